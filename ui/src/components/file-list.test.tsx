import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { invokeCommand } from "@/shell";
import type { FileItem, ImageDimensions } from "@/types";
import {
  DIMENSION_CHUNK_PAUSE_MS,
  DIMENSION_CHUNK_SIZE,
  DIMENSION_FETCH_DELAY_MS,
  FileList,
  LIST_HEIGHT_INITIAL,
} from "./file-list";

vi.mock("@/shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/shell")>()),
  invokeCommand: vi.fn(),
}));

const invoke = vi.mocked(invokeCommand);

interface PendingCall {
  path: string;
  resolve: (value: ImageDimensions) => void;
  reject: (reason: unknown) => void;
}
let calls: PendingCall[];

const makeFiles = (n: number, from = 0): FileItem[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `id-${from + i}`,
    name: `file-${from + i}.png`,
    path: `/pics/file-${from + i}.png`,
    size: 2048,
  }));

// jsdom lays nothing out; let the list box report the height its style gives it.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return Number.parseFloat(this.style.height) || 0;
    },
  });
});
afterAll(() => {
  // The real getter lives on Element.prototype; removing ours uncovers it again.
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  invoke.mockReset();
  invoke.mockImplementation(
    (_cmd, args) =>
      new Promise((resolve, reject) => {
        calls.push({ path: String(args?.path), resolve: resolve as PendingCall["resolve"], reject });
      }),
  );
});
afterEach(() => {
  vi.useRealTimers();
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function answer(from: number, to: number) {
  await act(async () => {
    for (const call of calls.slice(from, to)) call.resolve({ width: 640, height: 480 });
    await vi.advanceTimersByTimeAsync(0);
  });
}

const listProps = { onRemove: () => undefined, onClearAll: () => undefined };
const listBox = () => screen.getByRole("separator").previousElementSibling as HTMLElement;
const rowNames = () =>
  Array.from(listBox().querySelectorAll("p.truncate")).map((p) => p.textContent);

describe("FileList dimension fetch", () => {
  it("asks for 25 entries in chunks of 10, 10 and 5", async () => {
    render(<FileList files={makeFiles(25)} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS - 1);
    expect(calls).toHaveLength(0);
    await advance(1);
    expect(calls.map((c) => c.path)).toEqual(makeFiles(10).map((f) => f.path));

    // The next chunk waits for every answer of this one, then the pause.
    await answer(0, 9);
    await advance(1_000);
    expect(calls).toHaveLength(10);
    await answer(9, 10);
    await advance(DIMENSION_CHUNK_PAUSE_MS - 1);
    expect(calls).toHaveLength(10);
    await advance(1);
    expect(calls).toHaveLength(2 * DIMENSION_CHUNK_SIZE);

    await answer(10, 20);
    await advance(DIMENSION_CHUNK_PAUSE_MS);
    expect(calls.slice(20).map((c) => c.path)).toEqual(makeFiles(5, 20).map((f) => f.path));
    await answer(20, 25);
    await advance(10_000);
    expect(calls).toHaveLength(25);
  });

  it("shows the dimensions once they have arrived", async () => {
    render(<FileList files={makeFiles(1)} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    expect(screen.queryByText("640 x 480")).toBeNull();
    await answer(0, 1);
    expect(screen.getByText("640 x 480")).toBeInTheDocument();
  });

  it("asks again for a failed entry only after the next change of the list", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const files = makeFiles(1);
    const { rerender } = render(<FileList files={files} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    await act(async () => {
      calls[0].reject("The image format could not be determined");
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(error).toHaveBeenCalledWith("Failed to get dimensions for file-0.png:", "The image format could not be determined");
    await advance(10_000);
    expect(calls).toHaveLength(1);

    // Drawing again with the same list is no change.
    rerender(<FileList files={files} {...listProps} />);
    await advance(10_000);
    expect(calls).toHaveLength(1);

    rerender(<FileList files={[...files, ...makeFiles(1, 1)]} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    expect(calls.map((c) => c.path)).toEqual(["/pics/file-0.png", "/pics/file-0.png", "/pics/file-1.png"]);
  });

  it("turns a burst of changes into one pass", async () => {
    const { rerender } = render(<FileList files={makeFiles(1)} {...listProps} />);
    await advance(60);
    rerender(<FileList files={makeFiles(2)} {...listProps} />);
    await advance(60);
    rerender(<FileList files={makeFiles(3)} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS - 1);
    expect(calls).toHaveLength(0);
    await advance(1);
    expect(calls).toHaveLength(3);
  });

  it("lets a later pass ask again for entries still in flight", async () => {
    const { rerender } = render(<FileList files={makeFiles(1)} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    rerender(<FileList files={makeFiles(2)} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    expect(calls.map((c) => c.path)).toEqual(["/pics/file-0.png", "/pics/file-0.png", "/pics/file-1.png"]);
    // Answers of both passes merge without removing each other.
    await answer(0, 3);
    expect(screen.getAllByText("640 x 480")).toHaveLength(2);
  });

  it("schedules nothing for an empty list or a list whose dimensions are all known", async () => {
    const { rerender } = render(<FileList files={[]} {...listProps} />);
    await advance(1_000);
    expect(calls).toHaveLength(0);
    const files = makeFiles(2);
    rerender(<FileList files={files} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    await answer(0, 2);
    rerender(<FileList files={files.slice(0, 1)} {...listProps} />);
    await advance(1_000);
    expect(calls).toHaveLength(2);
  });

  it("fetches again after the list was hidden and shown anew", async () => {
    const files = makeFiles(1);
    const first = render(<FileList files={files} {...listProps} />);
    await advance(DIMENSION_FETCH_DELAY_MS);
    await answer(0, 1);
    first.unmount();
    render(<FileList files={files} {...listProps} />);
    expect(screen.queryByText("640 x 480")).toBeNull();
    await advance(DIMENSION_FETCH_DELAY_MS);
    expect(calls).toHaveLength(2);
  });
});

describe("FileList layout", () => {
  it.each([
    [0, "追加された画像: 0枚", false],
    [3, "追加された画像: 3枚", true],
  ])("with %i entries the title reads %s", (count, title, clearShown) => {
    render(<FileList files={makeFiles(count)} {...listProps} />);
    expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "すべてクリア" }) !== null).toBe(clearShown);
    expect(screen.queryByText("画像が追加されていません") !== null).toBe(!clearShown);
  });

  it("calls onClearAll and onRemove", () => {
    const onClearAll = vi.fn();
    const onRemove = vi.fn();
    render(<FileList files={makeFiles(2)} onClearAll={onClearAll} onRemove={onRemove} />);
    fireEvent.click(screen.getByRole("button", { name: "すべてクリア" }));
    expect(onClearAll).toHaveBeenCalledTimes(1);
    const row = screen.getByText("file-1.png").closest(".group") as HTMLElement;
    fireEvent.click(within(row).getByRole("button"));
    expect(onRemove).toHaveBeenCalledWith("id-1");
  });

  it("renders only the rows in view plus five on each side", async () => {
    render(<FileList files={makeFiles(10_000)} {...listProps} />);
    const inner = listBox().firstElementChild as HTMLElement;
    expect(inner.style.height).toBe(`${10_000 * 60}px`);
    // 186 px show rows 0 to 3; five more follow.
    expect(rowNames()).toEqual(makeFiles(9).map((f) => f.name));

    await act(async () => {
      listBox().scrollTop = 6_000;
      fireEvent.scroll(listBox());
      await vi.advanceTimersByTimeAsync(0);
    });
    // Rows 100 to 103 intersect the box at 6,000 px; 95 to 108 exist.
    expect(rowNames()).toEqual(makeFiles(14, 95).map((f) => f.name));
    const row100 = screen.getByText("file-100.png").closest(".absolute") as HTMLElement;
    expect(row100.style.transform).toBe("translateY(6000px)");
  });

  it("keeps a row's thumbnail state while it scrolls away and back", async () => {
    render(<FileList files={makeFiles(100)} {...listProps} />);
    fireEvent.error(screen.getByAltText("file-0.png"));
    expect(screen.queryByAltText("file-0.png")).toBeNull();
    fireEvent.load(screen.getByAltText("file-1.png"));
    await act(async () => {
      listBox().scrollTop = 3_000;
      fireEvent.scroll(listBox());
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.queryByText("file-0.png")).toBeNull();
    await act(async () => {
      listBox().scrollTop = 0;
      fireEvent.scroll(listBox());
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByText("file-0.png")).toBeInTheDocument();
    expect(screen.queryByAltText("file-0.png")).toBeNull();
    expect(screen.getByAltText("file-1.png")).not.toHaveClass("opacity-0");
  });

  it.each([
    ["400 px down stops at 500", 400, "500px"],
    ["200 px up stops at 100", -200, "100px"],
    ["50 px down gives 236", 50, "236px"],
  ])("dragging the grab bar %s", (_name, distance, height) => {
    render(<FileList files={makeFiles(3)} {...listProps} />);
    expect(listBox().style.height).toBe(`${LIST_HEIGHT_INITIAL}px`);
    fireEvent.mouseDown(screen.getByRole("separator"), { clientY: 300 });
    expect(document.body.style.cursor).toBe("ns-resize");
    expect(document.body.style.userSelect).toBe("none");
    fireEvent.mouseMove(document, { clientY: 300 + distance });
    expect(listBox().style.height).toBe(height);
    fireEvent.mouseUp(document);
    expect(document.body.style.cursor).toBe("");
    expect(document.body.style.userSelect).toBe("");
    fireEvent.mouseMove(document, { clientY: 0 });
    expect(listBox().style.height).toBe(height);
  });

  it("starts at 186 px again when shown anew", () => {
    const first = render(<FileList files={makeFiles(3)} {...listProps} />);
    fireEvent.mouseDown(screen.getByRole("separator"), { clientY: 0 });
    fireEvent.mouseMove(document, { clientY: 100 });
    fireEvent.mouseUp(document);
    first.unmount();
    render(<FileList files={makeFiles(3)} {...listProps} />);
    expect(listBox().style.height).toBe(`${LIST_HEIGHT_INITIAL}px`);
  });
});
