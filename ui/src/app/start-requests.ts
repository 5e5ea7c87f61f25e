// The checks of the two start buttons and the requests they send, apart from React state so each step can be
// followed on its own.
import type { BatchUpscaleOptions, FileItem, FolderInfo, Settings, UpscaleOptions } from "@/types";

export interface Notice {
  title: string;
  message: string;
}

export const NO_FILES_WARNING: Notice = {
  title: "画像が選択されていません",
  message: "処理する画像を追加してください",
};
export const NO_OUTPUT_WARNING: Notice = { title: "出力先が未設定", message: "出力先フォルダを選択してください" };
export const NO_VALID_FILES_ERROR: Notice = {
  title: "有効なファイルがありません",
  message: "ファイル選択ボタンを使用して画像を追加してください",
};
export const NO_FOLDERS_WARNING: Notice = {
  title: "フォルダが選択されていません",
  message: "処理対象のフォルダを選択してください",
};

/** Outcome of the files tab's checks: stop with a warning, or count the entries and send the paths. */
export type FilesStartPlan =
  | { kind: "warning"; notice: Notice }
  | { kind: "start"; totalFiles: number; paths: string[]; options: UpscaleOptions | null };

export function planFilesStart(files: readonly FileItem[], settings: Settings): FilesStartPlan {
  if (files.length === 0) return { kind: "warning", notice: NO_FILES_WARNING };
  if (settings.outputPath === "") return { kind: "warning", notice: NO_OUTPUT_WARNING };
  // Entries from the browser's own file input have no path: they are counted but cannot be sent.
  const paths = files.map((file) => file.path).filter((path) => path !== "");
  const options: UpscaleOptions | null =
    paths.length === 0
      ? null
      : {
          files: paths,
          scale: settings.scale,
          output_path: settings.outputPath,
          naming_pattern: settings.namingPattern,
          output_format: settings.outputFormat,
        };
  return { kind: "start", totalFiles: files.length, paths, options };
}

export type BatchStartPlan =
  | { kind: "warning"; notice: Notice }
  | { kind: "start"; totalFiles: number; options: BatchUpscaleOptions };

export function planBatchStart(
  parentFolder: string,
  folders: readonly FolderInfo[],
  selectedFolders: ReadonlySet<string>,
  settings: Settings,
): BatchStartPlan {
  if (selectedFolders.size === 0) return { kind: "warning", notice: NO_FOLDERS_WARNING };
  if (settings.outputPath === "") return { kind: "warning", notice: NO_OUTPUT_WARNING };
  const totalFiles = folders
    .filter((folder) => selectedFolders.has(folder.path))
    .reduce((sum, folder) => sum + folder.image_count, 0);
  return {
    kind: "start",
    totalFiles,
    options: {
      parent_folder: parentFolder,
      folders: [...selectedFolders],
      scale: settings.scale,
      output_path: settings.outputPath,
      naming_pattern: settings.namingPattern,
      output_format: settings.outputFormat,
    },
  };
}

/**
 * Images finished, from the last percentage. The back end sends a 32-bit float, so 2 of 3 arrives as
 * 66.666664 %; a small relative tolerance keeps such a value from being floored to one image fewer.
 */
export function completedCount(progress: number, totalFiles: number): number {
  const exact = (progress / 100) * totalFiles;
  const nearest = Math.round(exact);
  return Math.abs(exact - nearest) <= Math.max(1, Math.abs(exact)) * 1e-5 ? nearest : Math.floor(exact);
}
