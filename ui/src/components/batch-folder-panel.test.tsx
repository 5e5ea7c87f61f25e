import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { invokeCommand, subscribeEvent, WINDOW_EVENTS } from "@/shell";
import type { ErrorHandler, FolderInfo } from "@/types";
import { BatchFolderPanel, WRONG_DROP_WARNING_MS } from "./batch-folder-panel";

vi.mock("@/shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/shell")>()),
  invokeCommand: vi.fn(),
  subscribeEvent: vi.fn(),
}));

const invoke = vi.mocked(invokeCommand);
const subscribe = vi.mocked(subscribeEvent);

const folder = (relative: string, count: number): FolderInfo => ({
  path: relative === "." ? "/p" : `/p/${relative}`,
  relative_path: relative,
  name: relative === "." ? "p" : relative.split("/").pop()!,
  image_count: count,
});
const FOUND = [folder(".", 2), folder("a", 3), folder("a/b", 4)];

const WARNING =
  "一括バッチモードではフォルダをドロップしてください。個別のファイルを処理する場合は「ファイル選択」タブをご利用ください。";

type Answer = unknown | ((args: Record<string, unknown> | undefined) => Promise<unknown>);
let answers: Record<string, Answer>;
let handlers: Map<string, (payload: unknown) => void>;
let state: { parentFolder: string; folders: FolderInfo[]; selected: string[] };
let onError: Mock<ErrorHandler>;

function Harness({ initialParent = "", initialFolders = [] as FolderInfo[], initialSelected = [] as string[] }) {
  const [parentFolder, setParentFolder] = useState(initialParent);
  const [folders, setFolders] = useState(initialFolders);
  const [selected, setSelected] = useState(new Set(initialSelected));
  state = { parentFolder, folders, selected: [...selected] };
  return (
    <BatchFolderPanel
      parentFolder={parentFolder}
      onParentFolderChange={setParentFolder}
      folders={folders}
      onFoldersChange={setFolders}
      selectedFolders={selected}
      onSelectedFoldersChange={setSelected}
      onError={onError}
    />
  );
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  answers = {};
  handlers = new Map();
  onError = vi.fn<ErrorHandler>();
  invoke.mockReset();
  invoke.mockImplementation(async (cmd, args) => {
    const answer = answers[cmd];
    if (typeof answer === "function") return answer(args);
    if (answer instanceof Rejection) throw answer.text;
    return answer;
  });
  subscribe.mockReset();
  subscribe.mockImplementation(async (name, handler) => {
    handlers.set(name, handler as (payload: unknown) => void);
    return async () => {
      handlers.delete(name);
    };
  });
});

afterEach(() => {
  vi.useRealTimers();
});

class Rejection {
  constructor(readonly text: string) {}
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

async function mountScanned(found = FOUND) {
  answers.select_parent_folder = "/p";
  answers.scan_folders_recursive = found;
  render(<Harness />);
  await flush();
  fireEvent.click(screen.getByRole("button", { name: "📁 フォルダを選択" }));
  await flush();
}

async function drop(paths: string[]) {
  await act(async () => handlers.get(WINDOW_EVENTS.filesDropped)!({ paths }));
  await flush();
}

const header = () => screen.getByText(/^処理対象フォルダ: /).textContent;
const rows = () => screen.getAllByRole("checkbox");
const row = (relative: string) => rows().find((r) => within(r).queryByText(relative) !== null)!;

describe("BatchFolderPanel scanning", () => {
  it("selects every folder after a scan and counts them in the header", async () => {
    await mountScanned();
    expect(invoke).toHaveBeenCalledWith("scan_folders_recursive", { parentPath: "/p" });
    expect(state).toEqual({ parentFolder: "/p", folders: FOUND, selected: ["/p", "/p/a", "/p/a/b"] });
    expect(header()).toBe("処理対象フォルダ: 3/3フォルダ (9枚)");
    expect(rows().map((r) => r.textContent)).toEqual([".2枚", "a3枚", "a/b4枚"]);
    expect(screen.getByTitle("/p")).toHaveTextContent("/p");
  });

  it("shows the parent at once and スキャン中... while the scan is pending", async () => {
    let finish!: (found: FolderInfo[]) => void;
    answers.select_parent_folder = "/p";
    answers.scan_folders_recursive = () => new Promise((resolve) => (finish = resolve));
    render(<Harness />);
    await flush();
    const select = screen.getByRole("button", { name: "📁 フォルダを選択" });
    fireEvent.click(select);
    await flush();
    expect(state.parentFolder).toBe("/p");
    expect(screen.getByText("スキャン中...")).toBeInTheDocument();
    expect(select).toBeDisabled();
    expect(screen.getByRole("button", { name: "更新" })).toBeDisabled();
    await act(async () => finish(FOUND));
    expect(screen.queryByText("スキャン中...")).toBeNull();
    expect(select).toBeEnabled();
  });

  it("keeps the parent and empties list and selection when the scan fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mountScanned();
    answers.scan_folders_recursive = new Rejection("Invalid parent folder");
    fireEvent.click(screen.getByRole("button", { name: "更新" }));
    await flush();
    expect(state).toEqual({ parentFolder: "/p", folders: [], selected: [] });
    expect(onError).toHaveBeenCalledWith("フォルダのスキャンに失敗", "Invalid parent folder");
    expect(error).toHaveBeenCalledWith("Failed to scan folders:", "Invalid parent folder");
    expect(header()).toBe("処理対象フォルダ: 0/0フォルダ (0枚)");
    expect(screen.getByText("画像を含むフォルダがありません")).toBeInTheDocument();
    expect(screen.getByTitle("/p")).toBeInTheDocument();
  });

  it("shows the empty message when no folder holds images", async () => {
    await mountScanned([]);
    expect(state.selected).toEqual([]);
    expect(screen.getByText("画像を含むフォルダがありません")).toBeInTheDocument();
  });

  it.each([
    ["dismissed", "", false],
    ["rejected", new Rejection("フォルダ選択ダイアログがタイムアウトしました"), true],
  ])("a %s picker changes nothing", async (_name, answer, toast) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    answers.select_parent_folder = answer;
    render(<Harness />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "📁 フォルダを選択" }));
    await flush();
    expect(invoke).not.toHaveBeenCalledWith("scan_folders_recursive", expect.anything());
    expect(state.parentFolder).toBe("");
    expect(onError.mock.calls).toEqual(toast ? [["フォルダ選択に失敗", "フォルダ選択ダイアログがタイムアウトしました"]] : []);
  });

  it("lets only the latest scan stand when two overlap", async () => {
    const pending: Record<string, (found: FolderInfo[]) => void> = {};
    answers.is_directory = true;
    answers.scan_folders_recursive = (args: Record<string, unknown> | undefined) =>
      new Promise((resolve) => (pending[String(args?.parentPath)] = resolve));
    render(<Harness />);
    await flush();
    await drop(["/one"]);
    await drop(["/two"]);
    await act(async () => pending["/two"]([{ ...folder("x", 1), path: "/two/x" }]));
    await act(async () => pending["/one"]([{ ...folder("y", 1), path: "/one/y" }]));
    expect(state.parentFolder).toBe("/two");
    expect(state.selected).toEqual(["/two/x"]);
    expect(screen.queryByText("スキャン中...")).toBeNull();
  });
});

describe("BatchFolderPanel selection", () => {
  it("moves a folder selected again to the end of the order", async () => {
    await mountScanned();
    fireEvent.click(row("."));
    expect(state.selected).toEqual(["/p/a", "/p/a/b"]);
    expect(header()).toBe("処理対象フォルダ: 2/3フォルダ (7枚)");
    expect(row(".")).toHaveAttribute("aria-checked", "false");
    fireEvent.click(row("."));
    expect(state.selected).toEqual(["/p/a", "/p/a/b", "/p"]);
  });

  it.each([
    ["すべて選択", ["/p", "/p/a", "/p/a/b"]],
    ["すべて解除", []],
  ])("%s after toggles gives %j", async (button, expected) => {
    await mountScanned();
    fireEvent.click(row("a"));
    fireEvent.click(row("."));
    fireEvent.click(row("a"));
    expect(state.selected).toEqual(["/p/a/b", "/p/a"]);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(state.selected).toEqual(expected);
  });

  it("更新 scans the parent again and selects everything", async () => {
    await mountScanned();
    fireEvent.click(screen.getByRole("button", { name: "すべて解除" }));
    fireEvent.click(screen.getByRole("button", { name: "更新" }));
    await flush();
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "scan_folders_recursive")).toHaveLength(2);
    expect(state.selected).toEqual(["/p", "/p/a", "/p/a/b"]);
  });

  it("クリア empties everything and hides the strip and card", async () => {
    await mountScanned();
    fireEvent.click(screen.getByRole("button", { name: "クリア" }));
    expect(state).toEqual({ parentFolder: "", folders: [], selected: [] });
    expect(screen.queryByText(/^処理対象フォルダ/)).toBeNull();
    expect(screen.queryByText("親フォルダ:")).toBeNull();
  });

  it("クリア during a scan keeps the late answer out and frees the panel at once", async () => {
    const finish: Array<(found: FolderInfo[]) => void> = [];
    answers.select_parent_folder = "/p";
    answers.scan_folders_recursive = () => new Promise((resolve) => finish.push(resolve));
    render(<Harness />);
    await flush();
    const pick = screen.getByRole("button", { name: "📁 フォルダを選択" });
    fireEvent.click(pick);
    await flush();
    expect(pick).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "クリア" }));
    expect(pick).toBeEnabled();

    // A new scan is pending while the dropped one answers: it still shows as scanning.
    fireEvent.click(pick);
    await flush();
    await act(async () => finish[0](FOUND));
    expect(screen.getByText("スキャン中...")).toBeInTheDocument();
    expect(state.folders).toEqual([]);
    await act(async () => finish[1]([folder("a", 3)]));
    expect(screen.queryByText("スキャン中...")).toBeNull();
    expect(state).toEqual({ parentFolder: "/p", folders: [folder("a", 3)], selected: ["/p/a"] });
  });

  it("a new scan drops the previous folder's list and selection at once", async () => {
    await mountScanned();
    answers.is_directory = true;
    answers.scan_folders_recursive = () => new Promise(() => {});
    await drop(["/q"]);
    // Nothing of /p can be sent with /q: the start button has no folder to send.
    expect(state).toEqual({ parentFolder: "/q", folders: [], selected: [] });
    expect(header()).toBe("処理対象フォルダ: 0/0フォルダ (0枚)");
    expect(screen.getByText("スキャン中...")).toBeInTheDocument();
  });
});

describe("BatchFolderPanel drops", () => {
  it("subscribes to the three window events in order", async () => {
    render(<Harness />);
    await flush();
    expect(subscribe.mock.calls.map(([name]) => name)).toEqual([
      WINDOW_EVENTS.dragEntered,
      WINDOW_EVENTS.dragLeft,
      WINDOW_EVENTS.filesDropped,
    ]);
  });

  it("scans only the first of several dropped folders", async () => {
    answers.is_directory = true;
    answers.scan_folders_recursive = FOUND;
    render(<Harness />);
    await flush();
    await drop(["/p", "/q", "/r"]);
    expect(invoke.mock.calls).toEqual([
      ["is_directory", { path: "/p" }],
      ["scan_folders_recursive", { parentPath: "/p" }],
    ]);
    expect(state.parentFolder).toBe("/p");
    expect(state.selected).toHaveLength(3);
  });

  it("warns for 5,000 ms when the first dropped path is a file and changes nothing", async () => {
    await mountScanned();
    vi.useFakeTimers();
    answers.is_directory = false;
    const before = { ...state };
    await drop(["/p/a/x.png", "/q"]);
    expect(screen.getByRole("alert")).toHaveTextContent(WARNING);
    expect(state).toEqual(before);
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "scan_folders_recursive")).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(WRONG_DROP_WARNING_MS - 1);
    });
    expect(screen.getByRole("alert")).toBeInTheDocument();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("lets the first wrong drop's timer end a second warning", async () => {
    render(<Harness />);
    await flush();
    vi.useFakeTimers();
    answers.is_directory = false;
    await drop(["/a.png"]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_000);
    });
    await drop(["/b.png"]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2_000);
    });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("scans anyway when is_directory fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    answers.is_directory = new Rejection("bridge down");
    answers.scan_folders_recursive = FOUND;
    render(<Harness />);
    await flush();
    await drop(["/p"]);
    expect(error).toHaveBeenCalledWith("Failed to check path:", "bridge down");
    expect(state.parentFolder).toBe("/p");
    expect(onError).not.toHaveBeenCalled();
  });

  it("hides the warning when a folder is dropped next", async () => {
    answers.is_directory = false;
    answers.scan_folders_recursive = FOUND;
    render(<Harness />);
    await flush();
    await drop(["/a.png"]);
    expect(screen.getByRole("alert")).toBeInTheDocument();
    answers.is_directory = true;
    await drop(["/p"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("logs a failed subscription and works without drops", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    subscribe.mockImplementationOnce(async () => {
      throw "listen refused";
    });
    render(<Harness />);
    await flush();
    expect(error).toHaveBeenCalledWith("Failed to set up drag-drop listener:", "listen refused");
    expect(handlers.size).toBe(0);
    expect(screen.getByRole("button", { name: "📁 フォルダを選択" })).toBeEnabled();
  });

  it("releases the subscriptions on unmount", async () => {
    const { unmount } = render(<Harness />);
    await flush();
    expect(handlers.size).toBe(3);
    unmount();
    await flush();
    expect(handlers.size).toBe(0);
  });
});

describe("BatchFolderPanel list box", () => {
  it.each([
    ["beyond the bottom end", 1_000, "400px"],
    ["beyond the top end", -1_000, "100px"],
    ["inside the range", 42, "200px"],
  ])("dragging the grip %s", async (_name, distance, height) => {
    await mountScanned();
    const grip = screen.getByRole("separator");
    const box = grip.previousElementSibling as HTMLElement;
    expect(box.style.height).toBe("158px");
    fireEvent.mouseDown(grip, { clientY: 500 });
    expect(document.body.style.cursor).toBe("ns-resize");
    fireEvent.mouseMove(document, { clientY: 500 + distance });
    fireEvent.mouseUp(document);
    expect(box.style.height).toBe(height);
    expect(document.body.style.cursor).toBe("");
  });
});
