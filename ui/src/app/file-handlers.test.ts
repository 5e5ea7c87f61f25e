import { act, renderHook } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FileInfo, FileItem } from "@/types";
import { appendNewFiles, browserFilesToItems, OVERSIZE_WARNING_MS, splitBySize, useFileHandlers } from "./file-handlers";

const LIMIT = 52_428_800;

const info = (name: string, size = 100, path = `/pics/${name}`): FileInfo => ({ path, name, size });

function counterIds() {
  let n = 0;
  return () => `id-${++n}`;
}

function useHarness(maxFileSize = LIMIT) {
  const [files, setFiles] = useState<FileItem[]>([]);
  const [oversizedFiles, setOversizedFiles] = useState<string[]>([]);
  const [newId] = useState(counterIds);
  const handlers = useFileHandlers({ maxFileSize, setFiles, setOversizedFiles, newId });
  return { files, oversizedFiles, ...handlers };
}

describe("splitBySize", () => {
  it.each([
    ["exactly the limit is accepted", LIMIT, true],
    ["one byte over is oversized", LIMIT + 1, false],
    ["zero bytes is accepted", 0, true],
  ])("%s", (_name, size, accepted) => {
    const split = splitBySize([info("a.png", size)], LIMIT);
    expect(split.accepted).toHaveLength(accepted ? 1 : 0);
    expect(split.oversized).toHaveLength(accepted ? 0 : 1);
  });

  it("keeps the order within both parts", () => {
    const list = [info("1", LIMIT + 1), info("2"), info("3", LIMIT + 5), info("4")];
    const split = splitBySize(list, LIMIT);
    expect(split.oversized.map((f) => f.name)).toEqual(["1", "3"]);
    expect(split.accepted.map((f) => f.name)).toEqual(["2", "4"]);
  });
});

describe("appendNewFiles", () => {
  const listed: FileItem[] = [{ id: "old", name: "a.png", path: "/pics/a.png", size: 1 }];

  it.each([
    ["a path already listed is dropped", [info("a.png")], ["/pics/a.png"]],
    ["a new path is appended", [info("b.png")], ["/pics/a.png", "/pics/b.png"]],
    ["repeats within one answer are all added", [info("b.png"), info("b.png")], ["/pics/a.png", "/pics/b.png", "/pics/b.png"]],
    ["comparison is exact text", [info("A.png")], ["/pics/a.png", "/pics/A.png"]],
  ])("%s", (_name, incoming, paths) => {
    expect(appendNewFiles(listed, incoming, counterIds()).map((f) => f.path)).toEqual(paths);
  });

  it("returns the same list when nothing is new", () => {
    expect(appendNewFiles(listed, [info("a.png")])).toBe(listed);
  });

  it("makes version-4 UUIDs by default", () => {
    const [added] = appendNewFiles([], [info("x.png")]);
    expect(added.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe("browserFilesToItems", () => {
  it("keeps name and size and leaves the path empty", () => {
    const file = new File(["12345"], "local.png", { type: "image/png" });
    expect(browserFilesToItems([file], counterIds())).toEqual([{ id: "id-1", name: "local.png", path: "", size: 5 }]);
  });
});

describe("useFileHandlers", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("names six oversized files and adds the accepted ones", () => {
    const { result } = renderHook(() => useHarness());
    const big = ["1", "2", "3", "4", "5", "6"].map((n) => info(`big${n}.png`, LIMIT + 1));
    act(() => result.current.handleBackendFilesAdded([...big, info("ok.png", LIMIT)]));
    expect(result.current.oversizedFiles).toEqual(big.map((f) => f.name));
    expect(result.current.files.map((f) => f.name)).toEqual(["ok.png"]);

    act(() => vi.advanceTimersByTime(OVERSIZE_WARNING_MS - 1));
    expect(result.current.oversizedFiles).toHaveLength(6);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.oversizedFiles).toEqual([]);
  });

  it("lets the first timer empty a second warning (0 ms and 3,000 ms)", () => {
    const { result } = renderHook(() => useHarness());
    act(() => result.current.handleBackendFilesAdded([info("first.png", LIMIT + 1)]));
    act(() => vi.advanceTimersByTime(3_000));
    act(() => result.current.handleBackendFilesAdded([info("second.png", LIMIT + 1)]));
    expect(result.current.oversizedFiles).toEqual(["second.png"]);

    act(() => vi.advanceTimersByTime(1_999));
    expect(result.current.oversizedFiles).toEqual(["second.png"]);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.oversizedFiles).toEqual([]);
  });

  it("leaves the warning alone when nothing is oversized", () => {
    const { result } = renderHook(() => useHarness());
    act(() => result.current.handleBackendFilesAdded([info("big.png", LIMIT + 1)]));
    act(() => result.current.handleBackendFilesAdded([info("small.png")]));
    expect(result.current.oversizedFiles).toEqual(["big.png"]);
  });

  it("uses the latest size limit", () => {
    const { result, rerender } = renderHook(({ limit }) => useHarness(limit), { initialProps: { limit: 10 } });
    act(() => result.current.handleBackendFilesAdded([info("a.png", 20)]));
    expect(result.current.files).toHaveLength(0);
    rerender({ limit: 100 });
    act(() => result.current.handleBackendFilesAdded([info("a.png", 20)]));
    expect(result.current.files).toHaveLength(1);
  });

  it.each([
    ["the same file chosen twice is added once", [[info("a.png")], [info("a.png")]], ["a.png"]],
    ["repeats within one incoming list are all added", [[info("a.png"), info("a.png")]], ["a.png", "a.png"]],
    ["a second answer adds only its new paths", [[info("a.png")], [info("a.png"), info("b.png")]], ["a.png", "b.png"]],
  ])("%s", (_name, answers, names) => {
    const { result } = renderHook(() => useHarness());
    for (const answer of answers) act(() => result.current.handleBackendFilesAdded(answer));
    expect(result.current.files.map((f) => f.name)).toEqual(names);
  });

  it("checks two answers applied in one batch against the latest list", () => {
    const { result } = renderHook(() => useHarness());
    act(() => {
      // Both calls see the same render; only functional updates keep them from adding a.png twice.
      result.current.handleBackendFilesAdded([info("a.png")]);
      result.current.handleBackendFilesAdded([info("a.png"), info("b.png")]);
    });
    expect(result.current.files.map((f) => f.name)).toEqual(["a.png", "b.png"]);
  });

  it("keeps the same list object when every entry is already listed", () => {
    const { result } = renderHook(() => useHarness());
    act(() => result.current.handleBackendFilesAdded([info("a.png")]));
    const before = result.current.files;
    act(() => result.current.handleBackendFilesAdded([info("a.png")]));
    expect(result.current.files).toBe(before);
  });

  it("appends browser files without size or duplicate checks", () => {
    const { result } = renderHook(() => useHarness(1));
    const file = new File(["123"], "local.png", { type: "image/png" });
    act(() => result.current.handleFilesAdded([file, file]));
    expect(result.current.files).toEqual([
      { id: "id-1", name: "local.png", path: "", size: 3 },
      { id: "id-2", name: "local.png", path: "", size: 3 },
    ]);
    expect(result.current.oversizedFiles).toEqual([]);
  });
});
