// The files tab's list card: a virtualised, resizable list of the added images, with thumbnails and pixel
// dimensions fetched in the background in small chunks so that thousands of entries stay cheap.

import { useCallback, useEffect, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ImageIcon } from "lucide-react";
import { invokeCommand } from "@/shell";
import type { FileItem, ImageDimensions } from "@/types";
import { useVerticalResize } from "@/hooks/use-vertical-resize";
import { FileListItem, type ImageStatus } from "./file-list-item";
import { ResizeGrip } from "./resize-grip";

export const DIMENSION_CHUNK_SIZE = 10;
export const DIMENSION_CHUNK_PAUSE_MS = 50;
/** Quiet time after the last change of the list before dimensions are asked for. */
export const DIMENSION_FETCH_DELAY_MS = 100;
export const ROW_HEIGHT = 60;
export const OVERSCAN_ROWS = 5;
export const LIST_HEIGHT_INITIAL = 186;
export const LIST_HEIGHT_MIN = 100;
export const LIST_HEIGHT_MAX = 500;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * A table by entry id kept outside React state: merging one chunk must not copy a table of thousands of
 * entries. `merge` applies all entries in one step and redraws once.
 */
function useIdTable<V>() {
  const table = useRef(new Map<string, V>()).current;
  const [, setVersion] = useState(0);
  const merge = useCallback(
    (entries: ReadonlyArray<readonly [string, V]>) => {
      if (entries.length === 0) return;
      for (const [id, value] of entries) table.set(id, value);
      setVersion((version) => version + 1);
    },
    [table],
  );
  return [table, merge] as const;
}

async function fetchDimensions(
  pending: readonly FileItem[],
  merge: (entries: ReadonlyArray<readonly [string, ImageDimensions]>) => void,
): Promise<void> {
  for (let start = 0; start < pending.length; start += DIMENSION_CHUNK_SIZE) {
    const chunk = pending.slice(start, start + DIMENSION_CHUNK_SIZE);
    const answers = await Promise.all(
      chunk.map((file) =>
        invokeCommand<ImageDimensions>("get_image_dimensions", { path: file.path }).then(
          (dimensions) => [file.id, dimensions] as const,
          (error: unknown) => {
            console.error(`Failed to get dimensions for ${file.name}:`, error);
            return null;
          },
        ),
      ),
    );
    merge(answers.filter((answer) => answer !== null));
    if (start + DIMENSION_CHUNK_SIZE < pending.length) await sleep(DIMENSION_CHUNK_PAUSE_MS);
  }
}

export interface FileListProps {
  files: FileItem[];
  onRemove: (id: string) => void;
  onClearAll: () => void;
}

export function FileList({ files, onRemove, onClearAll }: FileListProps) {
  const [dimensions, mergeDimensions] = useIdTable<ImageDimensions>();
  const [imageStatus, mergeImageStatus] = useIdTable<Exclude<ImageStatus, "loading">>();
  const { height, startResize } = useVerticalResize(LIST_HEIGHT_INITIAL, LIST_HEIGHT_MIN, LIST_HEIGHT_MAX);
  const scrollRef = useRef<HTMLDivElement>(null);
  const filesRef = useRef(files);
  filesRef.current = files;

  // Only showing the list and changes of `files` schedule a pass; merged answers never do, so a failed entry
  // is asked again once per change of the list, not in a loop.
  useEffect(() => {
    if (!files.some((file) => !dimensions.has(file.id))) return;
    const timer = setTimeout(() => {
      const pending = filesRef.current.filter((file) => !dimensions.has(file.id));
      void fetchDimensions(pending, mergeDimensions);
    }, DIMENSION_FETCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [files, dimensions, mergeDimensions]);

  const handleImageLoad = useCallback((id: string) => mergeImageStatus([[id, "loaded"]]), [mergeImageStatus]);
  const handleImageError = useCallback((id: string) => mergeImageStatus([[id, "error"]]), [mergeImageStatus]);

  const virtualizer = useVirtualizer({
    count: files.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN_ROWS,
    getItemKey: (index) => files[index].id,
  });

  return (
    <div className="card">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="text-lg font-semibold text-theme">追加された画像: {files.length}枚</h3>
        {files.length > 0 && (
          <button type="button" className="text-sm text-theme-muted" onClick={onClearAll}>
            すべてクリア
          </button>
        )}
      </div>
      <div ref={scrollRef} className="overflow-y-auto" style={{ height }}>
        {files.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center text-theme-muted">
            <ImageIcon size={32} className="opacity-50" />
            <p className="mt-2 text-sm">画像が追加されていません</p>
          </div>
        ) : (
          <div className="relative w-full" style={{ height: files.length * ROW_HEIGHT }}>
            {virtualizer.getVirtualItems().map((row) => {
              const file = files[row.index];
              return (
                <div
                  key={row.key}
                  className="absolute left-0 top-0 w-full"
                  style={{ height: ROW_HEIGHT, transform: `translateY(${row.index * ROW_HEIGHT}px)` }}
                >
                  <FileListItem
                    file={file}
                    dimensions={dimensions.get(file.id)}
                    onRemove={onRemove}
                    imageStatus={imageStatus.get(file.id) ?? "loading"}
                    onImageLoad={handleImageLoad}
                    onImageError={handleImageError}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
      <ResizeGrip onMouseDown={startResize} />
    </div>
  );
}
