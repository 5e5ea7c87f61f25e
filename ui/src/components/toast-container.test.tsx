import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastContainer } from "@/components/toast-container";
import { ToastItem } from "@/components/toast-item";
import type { Toast } from "@/hooks/use-toast";

const toast = (over: Partial<Toast>): Toast => ({
  id: "toast-1",
  type: "error",
  title: "題",
  message: "",
  duration: 8000,
  ...over,
});

describe("ToastItem", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    { type: "error", duration: 8000 },
    { type: "warning", duration: 6000 },
  ] as const)("a $type closes itself after $duration ms", ({ type, duration }) => {
    const onClose = vi.fn();
    render(<ToastItem toast={toast({ type, duration })} onClose={onClose} />);
    act(() => vi.advanceTimersByTime(duration - 1));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledExactlyOnceWith("toast-1");
  });

  it("shows the message only when there is one", () => {
    const { rerender } = render(<ToastItem toast={toast({ title: "T" })} onClose={() => {}} />);
    expect(screen.getByText("T").parentElement?.children).toHaveLength(1);
    rerender(<ToastItem toast={toast({ title: "T", message: "詳細" })} onClose={() => {}} />);
    expect(screen.getByText("詳細")).toBeInTheDocument();
  });

  it("closes at once from its button and cancels its timer when it goes away", () => {
    const onClose = vi.fn();
    const { unmount } = render(<ToastItem toast={toast({})} onClose={onClose} />);
    fireEvent.click(screen.getByRole("button"));
    expect(onClose).toHaveBeenCalledExactlyOnceWith("toast-1");
    unmount();
    act(() => vi.advanceTimersByTime(10000));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("ToastContainer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stacks two toasts oldest first, each on its own timer", () => {
    const onClose = vi.fn();
    const toasts = [
      toast({ id: "toast-1", type: "error", title: "older", duration: 8000 }),
      toast({ id: "toast-2", type: "warning", title: "newer", duration: 6000 }),
    ];
    render(<ToastContainer toasts={toasts} onClose={onClose} />);
    const items = [...document.querySelectorAll("[data-toast-id]")].map((el) => el.getAttribute("data-toast-id"));
    expect(items).toEqual(["toast-1", "toast-2"]);
    act(() => vi.advanceTimersByTime(6000));
    expect(onClose.mock.calls).toEqual([["toast-2"]]);
    act(() => vi.advanceTimersByTime(2000));
    expect(onClose.mock.calls).toEqual([["toast-2"], ["toast-1"]]);
  });
});
