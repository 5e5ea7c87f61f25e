import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import App from "@/App";
import { PRODUCT_PAGE_URL } from "@/config";
import { SETTINGS_STORAGE_KEY } from "@/hooks/use-settings";
import { THEME_STORAGE_KEY } from "@/hooks/use-theme";
import type { FileInfo, FolderInfo } from "@/types";

// The back end as the page sees it: every command answer and event goes through this fake.
const shell = vi.hoisted(() => ({
  handlers: new Map<string, (payload: unknown) => void>(),
  unsubscribers: new Map<string, () => Promise<void>>(),
  answers: new Map<string, (args: Record<string, unknown>) => Promise<unknown>>(),
  invokeCommand: vi.fn(),
  subscribeEvent: vi.fn(),
  openExternalUrl: vi.fn(),
}));

vi.mock("@/shell", () => ({
  invokeCommand: shell.invokeCommand,
  subscribeEvent: shell.subscribeEvent,
  openExternalUrl: shell.openExternalUrl,
  toAssetUrl: (path: string) => "asset://localhost/" + encodeURIComponent(path),
  WINDOW_EVENTS: {
    dragEntered: "shell://drag-entered",
    dragLeft: "shell://drag-left",
    filesDropped: "shell://files-dropped",
  },
}));

// The panels are tested on their own; here they are stand-ins that hand App the values a user would produce.
const panel = vi.hoisted(() => ({
  infos: [] as FileInfo[],
  browserFiles: [] as File[],
  folders: [] as FolderInfo[],
  selection: [] as string[],
}));

vi.mock("@/components/file-drop-zone", () => ({
  FileDropZone: (props: { onBackendFilesAdded: (i: FileInfo[]) => void; onFilesAdded: (f: File[]) => void }) => (
    <div>
      <button onClick={() => props.onBackendFilesAdded(panel.infos)}>stub-add-backend</button>
      <button onClick={() => props.onFilesAdded(panel.browserFiles)}>stub-add-browser</button>
    </div>
  ),
}));
vi.mock("@/components/oversize-warning", () => ({ OversizeWarning: () => null }));
vi.mock("@/components/file-list", () => ({
  FileList: (props: { files: unknown[] }) => <div data-testid="file-list">{props.files.length}</div>,
}));
vi.mock("@/components/settings-panel", () => ({
  SettingsPanel: (props: { outputPath: string; onOutputPathChange: (p: string) => void }) => (
    <div>
      <span data-testid="output-path">{props.outputPath}</span>
      <button onClick={() => props.onOutputPathChange("")}>stub-clear-output</button>
    </div>
  ),
}));
vi.mock("@/components/batch-folder-panel", () => ({
  BatchFolderPanel: (props: {
    onParentFolderChange: (p: string) => void;
    onFoldersChange: (f: FolderInfo[]) => void;
    onSelectedFoldersChange: (s: Set<string>) => void;
  }) => (
    <button
      onClick={() => {
        props.onParentFolderChange("/parent");
        props.onFoldersChange(panel.folders);
        props.onSelectedFoldersChange(new Set(panel.selection));
      }}
    >
      stub-scan
    </button>
  ),
}));

interface Deferred {
  promise: Promise<unknown>;
  resolve: (value?: unknown) => void;
  reject: (reason: unknown) => void;
}

function deferred(): Deferred {
  let resolve!: (value?: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function answer(cmd: string, impl: (args: Record<string, unknown>) => Promise<unknown>) {
  shell.answers.set(cmd, impl);
}

function callsOf(cmd: string): Record<string, unknown>[] {
  return shell.invokeCommand.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args ?? {});
}

function emit(event: string, payload: unknown) {
  const handler = shell.handlers.get(event);
  if (!handler) throw new Error(`no handler for ${event}`);
  act(() => handler(payload));
}

const info = (name: string): FileInfo => ({ path: `/in/${name}`, name, size: 100 });

async function renderApp({ outputPath = "/out" }: { outputPath?: string } = {}) {
  localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ outputPath }));
  const view = render(<App />);
  await waitFor(() => expect(shell.unsubscribers.size).toBe(2));
  return view;
}

function startButton() {
  return screen.getByRole("button", { name: "処理開始" });
}

async function startFilesJob(infos: FileInfo[]) {
  panel.infos = infos;
  fireEvent.click(screen.getByText("stub-add-backend"));
  await act(async () => {
    fireEvent.click(startButton());
  });
}

beforeEach(() => {
  shell.handlers.clear();
  shell.unsubscribers.clear();
  shell.answers.clear();
  shell.invokeCommand.mockReset();
  shell.subscribeEvent.mockReset();
  shell.openExternalUrl.mockReset();
  shell.openExternalUrl.mockResolvedValue(undefined);
  answer("get_max_file_size", async () => 52_428_800);
  answer("is_free_version", async () => false);
  shell.invokeCommand.mockImplementation((cmd: string, args?: Record<string, unknown>) => {
    const impl = shell.answers.get(cmd);
    return impl ? impl(args ?? {}) : Promise.resolve(null);
  });
  shell.subscribeEvent.mockImplementation(async (name: string, handler: (p: unknown) => void) => {
    shell.handlers.set(name, handler);
    const unsubscribe = vi.fn(async () => {
      shell.handlers.delete(name);
    });
    shell.unsubscribers.set(name, unsubscribe);
    return unsubscribe;
  });
  panel.infos = [];
  panel.browserFiles = [];
  panel.folders = [];
  panel.selection = [];
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("start-up", () => {
  it("asks for the size limit and the edition, follows both events and lets go of them on unmount", async () => {
    const { unmount } = await renderApp();
    expect(shell.invokeCommand.mock.calls.map(([cmd]) => cmd)).toEqual(["get_max_file_size", "is_free_version"]);
    expect(shell.subscribeEvent.mock.calls.map(([name]) => name)).toEqual(["upscale-progress", "upscale-complete"]);
    unmount();
    for (const unsubscribe of shell.unsubscribers.values()) expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it.each([
    { free: true, banner: true },
    { free: false, banner: false },
  ])("is_free_version $free shows the banner: $banner", async ({ free, banner }) => {
    answer("is_free_version", async () => free);
    await renderApp();
    await act(async () => {});
    expect(screen.queryByRole("note") !== null).toBe(banner);
  });

  it("opens the product page from the banner and ignores a refusal", async () => {
    answer("is_free_version", async () => true);
    shell.openExternalUrl.mockRejectedValue("refused");
    await renderApp();
    fireEvent.click(await screen.findByRole("button", { name: "製品版について" }));
    expect(shell.openExternalUrl).toHaveBeenCalledWith(PRODUCT_PAGE_URL);
    await act(async () => {});
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("warns and keeps the default limit when the size limit cannot be read", async () => {
    answer("get_max_file_size", async () => Promise.reject("boom"));
    answer("is_free_version", async () => Promise.reject("nope"));
    await renderApp();
    expect(await screen.findByText("設定の読み込みに失敗")).toBeInTheDocument();
    expect(screen.getByText("ファイルサイズ上限のデフォルト値(50MB)を使用します")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("Failed to get max file size:", "boom");
    expect(console.error).toHaveBeenCalledWith("Failed to check version:", "nope");
    expect(screen.queryByRole("note")).toBeNull();
  });
});

describe("page states", () => {
  it.each([
    { state: "idle", title: null, buttons: [] as string[] },
    { state: "running", title: "処理中...", buttons: ["⏸ 一時停止", "✕ キャンセル"] },
    { state: "paused", title: "一時停止中...", buttons: ["▶ 再開", "✕ キャンセル"] },
  ])("$state", async ({ state, title, buttons }) => {
    answer("start_upscaling", () => new Promise(() => {}));
    await renderApp();
    if (state !== "idle") await startFilesJob([info("a.png")]);
    if (state === "paused") {
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "⏸ 一時停止" }));
      });
    }
    if (title === null) {
      expect(startButton()).toBeInTheDocument();
      expect(screen.queryByText("処理中...")).toBeNull();
    } else {
      expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
      expect(screen.queryByRole("button", { name: "処理開始" })).toBeNull();
      const labels = within(screen.getByRole("heading", { name: title }).parentElement!)
        .getAllByRole("button")
        .map((b) => b.textContent);
      expect(labels).toEqual(buttons);
      for (const tab of screen.getAllByRole("tab")) expect(tab).toBeDisabled();
    }
  });
});

describe("handleStartProcessing", () => {
  it.each([
    { name: "an empty list", add: false, outputPath: "/out" },
    { name: "no output folder", add: true, outputPath: "" },
  ])("with $name the start button is disabled and nothing is sent", async ({ add, outputPath }) => {
    await renderApp({ outputPath });
    panel.infos = [info("a.png")];
    if (add) fireEvent.click(screen.getByText("stub-add-backend"));
    expect(startButton()).toBeDisabled();
    fireEvent.click(startButton());
    expect(callsOf("start_upscaling")).toEqual([]);
  });

  it("refuses a list whose entries all lack a path and returns to idle without a call", async () => {
    await renderApp();
    panel.browserFiles = [new File(["x"], "a.png", { type: "image/png" }), new File(["y"], "b.png", { type: "image/png" })];
    fireEvent.click(screen.getByText("stub-add-browser"));
    await act(async () => {
      fireEvent.click(startButton());
    });
    expect(screen.getByText("有効なファイルがありません")).toBeInTheDocument();
    expect(screen.getByText("ファイル選択ボタンを使用して画像を追加してください")).toBeInTheDocument();
    expect(callsOf("start_upscaling")).toEqual([]);
    expect(startButton()).toBeInTheDocument();
  });

  it("sends the two paths of three entries and counts three until the back end reports its total", async () => {
    answer("start_upscaling", () => new Promise(() => {}));
    await renderApp();
    panel.browserFiles = [new File(["x"], "nopath.png", { type: "image/png" })];
    panel.infos = [info("a.png")];
    fireEvent.click(screen.getByText("stub-add-backend"));
    fireEvent.click(screen.getByText("stub-add-browser"));
    panel.infos = [info("c.png")];
    await startFilesJob([info("c.png")]);
    expect(JSON.stringify(callsOf("start_upscaling"))).toBe(
      JSON.stringify([
        {
          options: {
            files: ["/in/a.png", "/in/c.png"],
            scale: 2,
            output_path: "/out",
            naming_pattern: "{original}_{scale}",
            output_format: "original",
          },
        },
      ]),
    );
    expect(screen.getByTestId("processing-count")).toHaveTextContent("0 / 3 画像処理完了");
    emit("upscale-progress", { current_file: "a.png", processed: 0, total: 2, percentage: 0 });
    expect(screen.getByTestId("processing-count")).toHaveTextContent("0 / 2 画像処理完了");
    expect(screen.getByText("現在: a.png")).toBeInTheDocument();
  });

  it("shows a rejected start as an error and returns to idle without the dialog", async () => {
    answer("start_upscaling", async () => Promise.reject("Failed to create output directory: denied"));
    await renderApp();
    await startFilesJob([info("a.png")]);
    expect(screen.getByText("処理エラー")).toBeInTheDocument();
    expect(screen.getByText("Failed to create output directory: denied")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("Processing error:", "Failed to create output directory: denied");
    expect(startButton()).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("writes its console notes in order", async () => {
    await renderApp();
    await startFilesJob([info("a.png")]);
    const notes = vi.mocked(console.log).mock.calls.map(([first]) => first);
    expect(notes).toEqual([
      "handleStartProcessing called",
      "Files:",
      "Settings:",
      "File paths to process:",
      "Invoking start_upscaling command...",
      "Command invoked successfully",
    ]);
  });
});

describe("handleStartBatchProcessing", () => {
  async function openBatch() {
    fireEvent.click(screen.getByRole("tab", { name: "一括バッチ" }));
    panel.folders = [
      { path: "/parent", relative_path: ".", name: "parent", image_count: 2 },
      { path: "/parent/a", relative_path: "a", name: "a", image_count: 3 },
      { path: "/parent/b", relative_path: "b", name: "b", image_count: 4 },
    ];
  }

  it.each([
    { name: "nothing selected", selection: [] as string[], outputPath: "/out" },
    { name: "no output folder", selection: ["/parent"], outputPath: "" },
  ])("with $name the start button is disabled", async ({ selection, outputPath }) => {
    await renderApp({ outputPath });
    await openBatch();
    panel.selection = selection;
    fireEvent.click(screen.getByText("stub-scan"));
    expect(startButton()).toBeDisabled();
  });

  it("sends the selection in its order and counts the images of the selected folders", async () => {
    answer("start_batch_upscaling", () => new Promise(() => {}));
    await renderApp();
    await openBatch();
    panel.selection = ["/parent/b", "/parent"];
    fireEvent.click(screen.getByText("stub-scan"));
    await act(async () => {
      fireEvent.click(startButton());
    });
    expect(JSON.stringify(callsOf("start_batch_upscaling"))).toBe(
      JSON.stringify([
        {
          options: {
            parent_folder: "/parent",
            folders: ["/parent/b", "/parent"],
            scale: 2,
            output_path: "/out",
            naming_pattern: "{original}_{scale}",
            output_format: "original",
          },
        },
      ]),
    );
    expect(screen.getByTestId("processing-count")).toHaveTextContent("0 / 6 画像処理完了");
  });

  it("shows a rejected batch as an error and returns to idle", async () => {
    answer("start_batch_upscaling", async () => Promise.reject("bad folder"));
    await renderApp();
    await openBatch();
    panel.selection = ["/parent"];
    fireEvent.click(screen.getByText("stub-scan"));
    await act(async () => {
      fireEvent.click(startButton());
    });
    expect(screen.getByText("バッチ処理エラー")).toBeInTheDocument();
    expect(screen.getByText("bad folder")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("Batch processing error:", "bad folder");
    expect(startButton()).toBeInTheDocument();
  });
});

describe("steering", () => {
  it("changes the flags only after the back end has answered", async () => {
    answer("start_upscaling", () => new Promise(() => {}));
    const pause = deferred();
    const resume = deferred();
    const cancel = deferred();
    answer("pause_upscaling", () => pause.promise);
    answer("resume_upscaling", () => resume.promise);
    answer("cancel_upscaling", () => cancel.promise);
    await renderApp();
    await startFilesJob([info("a.png")]);

    fireEvent.click(screen.getByRole("button", { name: "⏸ 一時停止" }));
    expect(callsOf("pause_upscaling")).toHaveLength(1);
    expect(screen.getByRole("heading", { name: "処理中..." })).toBeInTheDocument();
    await act(async () => pause.resolve(null));
    expect(screen.getByRole("heading", { name: "一時停止中..." })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "▶ 再開" }));
    expect(screen.getByRole("heading", { name: "一時停止中..." })).toBeInTheDocument();
    await act(async () => resume.resolve(null));
    expect(screen.getByRole("heading", { name: "処理中..." })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "✕ キャンセル" }));
    await act(async () => cancel.resolve(null));
    // A cancel keeps the view until the job reports itself complete.
    expect(screen.getByRole("heading", { name: "処理中..." })).toBeInTheDocument();
    emit("upscale-complete", { success: 0, failed: 0, skipped: 1 });
    expect(screen.getByRole("heading", { name: "処理完了（一部エラー）" })).toBeInTheDocument();
  });

  it.each([
    { button: "⏸ 一時停止", cmd: "pause_upscaling", title: "一時停止に失敗", prefix: "Failed to pause:" },
    { button: "✕ キャンセル", cmd: "cancel_upscaling", title: "キャンセルに失敗", prefix: "Failed to cancel:" },
  ])("a rejected $cmd shows $title and keeps the view", async ({ button, cmd, title, prefix }) => {
    answer("start_upscaling", () => new Promise(() => {}));
    answer(cmd, async () => Promise.reject("not running"));
    await renderApp();
    await startFilesJob([info("a.png")]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: button }));
    });
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith(prefix, "not running");
    expect(screen.getByRole("heading", { name: "処理中..." })).toBeInTheDocument();
  });

  it("a pause answer arriving after the job ended leaves the next job running", async () => {
    answer("start_upscaling", () => new Promise(() => {}));
    const pause = deferred();
    answer("pause_upscaling", () => pause.promise);
    await renderApp();
    await startFilesJob([info("a.png")]);
    fireEvent.click(screen.getByRole("button", { name: "⏸ 一時停止" }));
    emit("upscale-complete", { success: 1, failed: 0, skipped: 0 });
    await act(async () => pause.resolve(null));
    fireEvent.click(screen.getByRole("button", { name: "閉じる" }));
    await act(async () => {
      fireEvent.click(startButton());
    });
    expect(screen.getByRole("heading", { name: "処理中..." })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "⏸ 一時停止" })).toBeInTheDocument();
  });
});

describe("progress", () => {
  it.each([
    { percentage: 50, total: 4, count: "2 / 4", percent: "50%" },
    { percentage: 33.5, total: 3, count: "1 / 3", percent: "34%" },
    { percentage: 75, total: 4, count: "3 / 4", percent: "75%" },
    { percentage: 0, total: 5, count: "0 / 5", percent: "0%" },
  ])("$percentage % of $total shows $count and $percent", async ({ percentage, total, count, percent }) => {
    answer("start_upscaling", () => new Promise(() => {}));
    await renderApp();
    await startFilesJob([info("a.png")]);
    emit("upscale-progress", { current_file: "x.png", processed: 0, total, percentage });
    expect(screen.getByTestId("progress-count")).toHaveTextContent(count);
    expect(screen.getByTestId("processing-count")).toHaveTextContent(`${count} 画像処理完了`);
    expect(screen.getByTestId("progress-percent")).toHaveTextContent(percent);
  });
});

describe("completion dialog", () => {
  async function complete(payload: Record<string, number | undefined>) {
    answer("start_upscaling", () => new Promise(() => {}));
    await renderApp();
    await startFilesJob([info("a.png")]);
    emit("upscale-complete", payload);
  }

  it.each([
    { name: "success only", payload: { success: 3, failed: 0, skipped: 0 }, title: "処理完了", rows: ["success"], total: "3枚", status: "success" },
    {
      name: "no oversized key",
      payload: { success: 2, failed: 1, skipped: 0 },
      title: "処理完了（一部エラー）",
      rows: ["success", "failed"],
      total: "3枚",
      status: "problems",
    },
    { name: "a cancelled job", payload: { success: 0, failed: 0, skipped: 2 }, title: "処理完了（一部エラー）", rows: ["skipped"], total: "2枚", status: "problems" },
    {
      name: "a batch with oversized files",
      payload: { success: 1, failed: 0, skipped: 0, oversized: 2 },
      title: "処理完了（一部エラー）",
      rows: ["success", "oversized"],
      total: "3枚",
      status: "problems",
    },
    { name: "no image at all", payload: { success: 0, failed: 0, skipped: 0 }, title: "処理完了", rows: [], total: "0枚", status: "success" },
  ])("$name", async ({ payload, title, rows, total, status }) => {
    await complete(payload);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading")).toHaveTextContent(new RegExp(`^${title.replace(/[()（）]/g, "\\$&")}$`));
    const shown = ["success", "failed", "skipped", "oversized"].filter((key) => within(dialog).queryByTestId(`count-${key}`));
    expect(shown).toEqual(rows);
    expect(within(dialog).getByTestId("count-total")).toHaveTextContent(`合計${total}`);
    expect(within(dialog).getByTestId("completion-icon")).toHaveAttribute("data-status", status);
    expect(startButton()).toBeInTheDocument();
  });

  it("closes on a backdrop click but not on a panel click", async () => {
    await complete({ success: 1, failed: 0, skipped: 0 });
    fireEvent.click(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.click(screen.getByTestId("completion-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens the output folder and stays open", async () => {
    await complete({ success: 1, failed: 0, skipped: 0 });
    fireEvent.click(screen.getByRole("button", { name: "フォルダを開く" }));
    expect(callsOf("open_folder")).toEqual([{ path: "/out" }]);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("does nothing for フォルダを開く without an output folder", async () => {
    await complete({ success: 1, failed: 0, skipped: 0 });
    fireEvent.click(screen.getByText("stub-clear-output"));
    fireEvent.click(screen.getByRole("button", { name: "フォルダを開く" }));
    expect(callsOf("open_folder")).toEqual([]);
  });

  it("shows a failed open as an error toast", async () => {
    answer("open_folder", async () => Promise.reject("Failed to open folder: gone"));
    await complete({ success: 1, failed: 0, skipped: 0 });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "フォルダを開く" }));
    });
    expect(screen.getByText("フォルダを開けませんでした")).toBeInTheDocument();
    expect(screen.getByText("Failed to open folder: gone")).toBeInTheDocument();
  });
});

describe("header", () => {
  it.each([
    { name: "the backdrop", close: () => fireEvent.click(screen.getByTestId("help-backdrop")) },
    {
      name: "the cross",
      close: () => fireEvent.click(within(screen.getByRole("dialog")).getAllByRole("button", { name: "閉じる" })[0]),
    },
    {
      name: "the footer button",
      close: () => fireEvent.click(within(screen.getByRole("dialog")).getAllByRole("button", { name: "閉じる" })[1]),
    },
  ])("the help dialog closes from $name and not from a panel click", async ({ close }) => {
    await renderApp();
    fireEvent.click(screen.getByTitle("使い方ガイド"));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: "使い方ガイド" })).toBeInTheDocument();
    fireEvent.click(dialog);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    close();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("walks through the seven themes and back", async () => {
    await renderApp();
    const button = screen.getByTitle("テーマを切り替え");
    expect(button).toHaveTextContent("💎トパーズ");
    fireEvent.click(button);
    expect(button).toHaveTextContent("🟩エメラルド");
    expect(document.documentElement.getAttribute("data-theme")).toBe("cyan");
    fireEvent.click(button);
    expect(button).toHaveTextContent("🌙ダーク");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    for (let i = 0; i < 5; i++) fireEvent.click(button);
    expect(button).toHaveTextContent("💎トパーズ");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("topaz");
  });

  it("keeps the state of the files tab across a tab switch", async () => {
    await renderApp();
    panel.infos = [info("a.png"), info("b.png")];
    fireEvent.click(screen.getByText("stub-add-backend"));
    fireEvent.click(screen.getByRole("tab", { name: "一括バッチ" }));
    expect(screen.queryByTestId("file-list")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "ファイル選択" }));
    expect(screen.getByTestId("file-list")).toHaveTextContent("2");
  });
});
