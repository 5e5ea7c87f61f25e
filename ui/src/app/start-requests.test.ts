import { describe, expect, it } from "vitest";
import {
  NO_FILES_WARNING,
  NO_FOLDERS_WARNING,
  NO_OUTPUT_WARNING,
  completedCount,
  planBatchStart,
  planFilesStart,
} from "@/app/start-requests";
import type { FileItem, FolderInfo, Settings } from "@/types";

const settings: Settings = { scale: 4, outputPath: "/out", namingPattern: "{original}_{scale}", outputFormat: "png" };
const item = (id: string, path: string): FileItem => ({ id, name: `${id}.png`, path, size: 1 });
const folder = (path: string, image_count: number): FolderInfo => ({ path, relative_path: path, name: path, image_count });

describe("planFilesStart", () => {
  it.each([
    { name: "empty list", files: [], outputPath: "/out", notice: NO_FILES_WARNING },
    { name: "empty list and no output", files: [], outputPath: "", notice: NO_FILES_WARNING },
    { name: "no output folder", files: [item("a", "/a.png")], outputPath: "", notice: NO_OUTPUT_WARNING },
  ])("stops on $name", ({ files, outputPath, notice }) => {
    expect(planFilesStart(files, { ...settings, outputPath })).toEqual({ kind: "warning", notice });
  });

  it("counts every entry but sends only the paths", () => {
    const plan = planFilesStart([item("a", "/a.png"), item("b", ""), item("c", "/c.png")], settings);
    expect(plan).toEqual({
      kind: "start",
      totalFiles: 3,
      paths: ["/a.png", "/c.png"],
      options: { files: ["/a.png", "/c.png"], scale: 4, output_path: "/out", naming_pattern: "{original}_{scale}", output_format: "png" },
    });
  });

  it("has nothing to send when no entry has a path", () => {
    expect(planFilesStart([item("a", ""), item("b", "")], settings)).toEqual({
      kind: "start",
      totalFiles: 2,
      paths: [],
      options: null,
    });
  });
});

describe("planBatchStart", () => {
  const folders = [folder("/p", 2), folder("/p/a", 3), folder("/p/b", 5)];

  it.each([
    { name: "nothing selected", selected: [], outputPath: "/out", notice: NO_FOLDERS_WARNING },
    { name: "no output folder", selected: ["/p"], outputPath: "", notice: NO_OUTPUT_WARNING },
  ])("stops on $name", ({ selected, outputPath, notice }) => {
    expect(planBatchStart("/p", folders, new Set(selected), { ...settings, outputPath })).toEqual({ kind: "warning", notice });
  });

  it("sums the selected folders and sends them in selection order", () => {
    const plan = planBatchStart("/p", folders, new Set(["/p/b", "/p", "/gone"]), settings);
    expect(plan).toEqual({
      kind: "start",
      totalFiles: 7,
      options: {
        parent_folder: "/p",
        folders: ["/p/b", "/p", "/gone"],
        scale: 4,
        output_path: "/out",
        naming_pattern: "{original}_{scale}",
        output_format: "png",
      },
    });
    expect(Object.keys(plan.kind === "start" ? plan.options : {})).toEqual([
      "parent_folder",
      "folders",
      "scale",
      "output_path",
      "naming_pattern",
      "output_format",
    ]);
  });
});

describe("completedCount", () => {
  it.each([
    [0, 4, 0],
    [50, 4, 2],
    [75, 4, 3],
    [33.5, 3, 1],
    [Math.fround((2 / 3) * 100), 3, 2],
    [Math.fround((9999 / 10000) * 100), 10000, 9999],
    [99.9, 2, 1],
  ])("%f %% of %i is %i", (progress, total, completed) => {
    expect(completedCount(progress, total)).toBe(completed);
  });
});
