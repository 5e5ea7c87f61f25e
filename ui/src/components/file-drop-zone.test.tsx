import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { invokeCommand, subscribeEvent, WINDOW_EVENTS } from "@/shell";
import type { FileInfo } from "@/types";
import { FileDropZone } from "./file-drop-zone";

vi.mock("@/shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/shell")>()),
  invokeCommand: vi.fn(),
  subscribeEvent: vi.fn(),
}));

const invoke = vi.mocked(invokeCommand);
const subscribe = vi.mocked(subscribeEvent);
let handlers: Map<string, (payload: unknown) => void>;
let released: string[];

const info = (name: string): FileInfo => ({ path: `/pics/${name}`, name, size: 10 });

function setup() {
  const props = { onFilesAdded: vi.fn(), onBackendFilesAdded: vi.fn(), onError: vi.fn() };
  const view = render(<FileDropZone {...props} />);
  return { ...props, ...view };
}

async function emit(name: string, payload: unknown) {
  await waitFor(() => expect(handlers.has(name)).toBe(true));
  await act(async () => handlers.get(name)!(payload));
}

beforeEach(() => {
  handlers = new Map();
  released = [];
  subscribe.mockReset();
  subscribe.mockImplementation(async (name, handler) => {
    handlers.set(name, handler as (payload: unknown) => void);
    return async () => {
      handlers.delete(name);
      released.push(name);
    };
  });
  invoke.mockReset();
});

describe("FileDropZone drops", () => {
  it("subscribes to the three window events in order and releases them on unmount", async () => {
    const { unmount } = setup();
    await waitFor(() => expect(subscribe).toHaveBeenCalledTimes(3));
    expect(subscribe.mock.calls.map(([name]) => name)).toEqual([
      WINDOW_EVENTS.dragEntered,
      WINDOW_EVENTS.dragLeft,
      WINDOW_EVENTS.filesDropped,
    ]);
    unmount();
    expect(released.sort()).toEqual(Object.values(WINDOW_EVENTS).sort());
  });

  it("stops subscribing after a failure and logs it", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    subscribe.mockRejectedValueOnce("listen refused");
    setup();
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to set up file drop listener:", "listen refused"));
    expect(subscribe).toHaveBeenCalledTimes(1);
  });

  it("highlights while a drag is over the window", async () => {
    const { container } = setup();
    const zone = container.firstElementChild!;
    await emit(WINDOW_EVENTS.dragEntered, null);
    expect(zone).toHaveClass("border-theme-accent");
    await emit(WINDOW_EVENTS.dragLeft, null);
    expect(zone).not.toHaveClass("border-theme-accent");
    await emit(WINDOW_EVENTS.dragEntered, null);
    invoke.mockResolvedValue([]);
    await emit(WINDOW_EVENTS.filesDropped, { paths: ["/x"] });
    expect(zone).not.toHaveClass("border-theme-accent");
  });

  it.each([
    ["a non-empty answer is handed on", [info("a.png"), info("b.png")], true],
    ["an empty answer does nothing", [], false],
  ])("%s", async (_name, answer, handed) => {
    invoke.mockResolvedValue(answer);
    const { onBackendFilesAdded, onError } = setup();
    await emit(WINDOW_EVENTS.filesDropped, { paths: ["/pics/b", "/pics/a.png"] });
    expect(invoke).toHaveBeenCalledWith("get_file_info", { paths: ["/pics/b", "/pics/a.png"] });
    await waitFor(() => expect(onBackendFilesAdded).toHaveBeenCalledTimes(handed ? 1 : 0));
    if (handed) expect(onBackendFilesAdded).toHaveBeenCalledWith(answer);
    expect(onError).not.toHaveBeenCalled();
  });

  it("ignores a drop without paths", async () => {
    setup();
    await emit(WINDOW_EVENTS.filesDropped, { paths: [] });
    expect(invoke).not.toHaveBeenCalled();
  });

  it("shows a failed get_file_info as an error toast", async () => {
    invoke.mockRejectedValue("boom");
    const { onError, onBackendFilesAdded } = setup();
    await emit(WINDOW_EVENTS.filesDropped, { paths: ["/pics/a.png"] });
    await waitFor(() => expect(onError).toHaveBeenCalledWith("ファイル情報の取得に失敗", "boom"));
    expect(onBackendFilesAdded).not.toHaveBeenCalled();
  });

  it("hands drops to the handler received most recently", async () => {
    invoke.mockResolvedValue([info("a.png")]);
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<FileDropZone onFilesAdded={vi.fn()} onBackendFilesAdded={first} onError={vi.fn()} />);
    await waitFor(() => expect(subscribe).toHaveBeenCalledTimes(3));
    rerender(<FileDropZone onFilesAdded={vi.fn()} onBackendFilesAdded={second} onError={vi.fn()} />);
    await emit(WINDOW_EVENTS.filesDropped, { paths: ["/pics/a.png"] });
    await waitFor(() => expect(second).toHaveBeenCalledTimes(1));
    expect(first).not.toHaveBeenCalled();
    expect(subscribe).toHaveBeenCalledTimes(3);
  });
});

describe("FileDropZone pickers", () => {
  it.each([
    ["📄 ファイルを選択", "select_files"],
    ["📁 フォルダを選択", "select_folder_images"],
  ])("%s hands a non-empty answer on", async (label, command) => {
    invoke.mockResolvedValue([info("a.png")]);
    const { onBackendFilesAdded } = setup();
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(invoke).toHaveBeenCalledWith(command);
    await waitFor(() => expect(onBackendFilesAdded).toHaveBeenCalledWith([info("a.png")]));
  });

  it.each([["📄 ファイルを選択"], ["📁 フォルダを選択"]])("%s does nothing when dismissed", async (label) => {
    invoke.mockResolvedValue([]);
    const { onBackendFilesAdded, onError } = setup();
    fireEvent.click(screen.getByRole("button", { name: label }));
    await waitFor(() => expect(invoke).toHaveBeenCalled());
    await act(async () => undefined);
    expect(onBackendFilesAdded).not.toHaveBeenCalled();
    expect(onError).not.toHaveBeenCalled();
  });

  it("opens the browser's file input after a failed file picker", async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(() => undefined);
    invoke.mockRejectedValue("ファイル選択ダイアログがタイムアウトしました");
    const { onError } = setup();
    fireEvent.click(screen.getByRole("button", { name: "📄 ファイルを選択" }));
    await waitFor(() => expect(onError).toHaveBeenCalledWith("ファイル選択に失敗", "ファイル選択ダイアログがタイムアウトしました"));
    expect(click).toHaveBeenCalledTimes(1);
  });

  it("offers no second way after a failed folder picker", async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(() => undefined);
    invoke.mockRejectedValue("Invalid path");
    const { onError } = setup();
    fireEvent.click(screen.getByRole("button", { name: "📁 フォルダを選択" }));
    await waitFor(() => expect(onError).toHaveBeenCalledWith("フォルダ選択に失敗", "Invalid path"));
    expect(click).not.toHaveBeenCalled();
  });

  it.each([
    ["keeps only the three image types", ["image/png", "image/gif", "image/webp", "image/jpeg", ""], 3],
    ["hands nothing on when none is an image", ["text/plain"], 0],
  ])("browser input %s", (_name, types, kept) => {
    const { onFilesAdded, container } = setup();
    const input = container.querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(input).toHaveAttribute("accept", "image/jpeg,image/png,image/webp");
    const files = types.map((type, i) => new File(["x"], `f${i}`, { type }));
    fireEvent.change(input, { target: { files } });
    expect(onFilesAdded).toHaveBeenCalledTimes(kept > 0 ? 1 : 0);
    if (kept > 0) expect(onFilesAdded.mock.calls[0][0].map((f: File) => f.type)).toEqual(["image/png", "image/webp", "image/jpeg"]);
  });
});
