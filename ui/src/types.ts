// Records shared between the page's components and the back end's command answers and events.

/** One entry of the files tab's image list. `path` is empty for files from the browser's own file input. */
export interface FileItem {
  id: string;
  name: string;
  path: string;
  size: number;
}

/** One listed image as the back end describes it. */
export interface FileInfo {
  path: string;
  name: string;
  size: number;
}

/** One folder found by the recursive scan. */
export interface FolderInfo {
  path: string;
  relative_path: string;
  name: string;
  image_count: number;
}

export interface ImageDimensions {
  width: number;
  height: number;
}

export type OutputFormat = "original" | "png" | "jpg" | "webp";

/** The user's settings, kept in local storage. Stored keys that this record does not know are carried along. */
export interface Settings {
  scale: number;
  outputPath: string;
  namingPattern: string;
  outputFormat: OutputFormat;
}

/** Payload of "upscale-progress", sent before each image. */
export interface UpscaleProgress {
  current_file: string;
  processed: number;
  total: number;
  percentage: number;
}

/** Payload of "upscale-complete"; single-file jobs send no `oversized`. */
export interface UpscaleComplete {
  success: number;
  failed: number;
  skipped: number;
  oversized?: number;
}

/** The counts the completion dialog shows. */
export interface ProcessingResult {
  success: number;
  failed: number;
  skipped: number;
  oversized: number;
}

/** Request of `start_upscaling`. */
export interface UpscaleOptions {
  files: string[];
  scale: number;
  output_path: string;
  naming_pattern: string;
  output_format: string;
}

/** Request of `start_batch_upscaling`. */
export interface BatchUpscaleOptions {
  parent_folder: string;
  folders: string[];
  scale: number;
  output_path: string;
  naming_pattern: string;
  output_format: string;
}

/** Title and message of a failed operation, shown as an error toast. */
export type ErrorHandler = (title: string, message: string) => void;
