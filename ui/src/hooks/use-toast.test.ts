import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useToast } from "@/hooks/use-toast";

describe("useToast", () => {
  it.each([
    { kind: "showError", type: "error", duration: 8000 },
    { kind: "showWarning", type: "warning", duration: 6000 },
  ] as const)("$kind adds a $type toast of $duration ms", ({ kind, type, duration }) => {
    const { result } = renderHook(() => useToast());
    let id = "";
    act(() => {
      id = result.current[kind]("題", "");
    });
    expect(id).toBe("toast-1");
    expect(result.current.toasts).toEqual([{ id: "toast-1", type, title: "題", message: "", duration }]);
  });

  it("never reuses a number after toasts were closed", () => {
    const { result } = renderHook(() => useToast());
    for (let i = 0; i < 3; i++) {
      let id = "";
      act(() => {
        id = result.current.showWarning(`t${i}`, "");
      });
      act(() => result.current.removeToast(id));
    }
    let next = "";
    act(() => {
      next = result.current.showError("next", "m");
    });
    expect(next).toBe("toast-4");
    expect(result.current.toasts.map((t) => t.id)).toEqual(["toast-4"]);
  });

  it("keeps the oldest first and ignores an unknown id", () => {
    const { result } = renderHook(() => useToast());
    act(() => {
      result.current.showError("a", "");
      result.current.showWarning("b", "");
    });
    const before = result.current.toasts;
    act(() => result.current.removeToast("toast-99"));
    expect(result.current.toasts).toBe(before);
    expect(before.map((t) => t.title)).toEqual(["a", "b"]);
  });
});
