// One row of the image list: thumbnail, name, size, pixel dimensions once known, and the remove button.

import { memo, useEffect } from "react";
import { ImageIcon, X } from "lucide-react";
import clsx from "clsx";
import { toAssetUrl } from "@/shell";
import { formatFileSize } from "@/lib/file-size";
import type { FileItem, ImageDimensions } from "@/types";

export type ImageStatus = "loading" | "loaded" | "error";

export interface FileListItemProps {
  file: FileItem;
  dimensions?: ImageDimensions;
  onRemove: (id: string) => void;
  imageStatus: ImageStatus;
  onImageLoad: (id: string) => void;
  onImageError: (id: string) => void;
}

function FileListItemRow({ file, dimensions, onRemove, imageStatus, onImageLoad, onImageError }: FileListItemProps) {
  const hasPath = file.path !== "";

  // Entries from the browser's own input have no path the asset protocol could serve.
  useEffect(() => {
    if (!hasPath && imageStatus !== "error") onImageError(file.id);
  }, [hasPath, imageStatus, onImageError, file.id]);

  return (
    <div className="group mb-1 flex h-14 items-center gap-3 rounded-lg bg-theme-bg p-2">
      <div className="relative flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded bg-theme-surface">
        {imageStatus === "error" || !hasPath ? (
          <ImageIcon size={20} className="text-theme-muted opacity-50" />
        ) : (
          <>
            <img
              src={toAssetUrl(file.path)}
              alt={file.name}
              className={clsx("h-full w-full object-cover", imageStatus !== "loaded" && "opacity-0")}
              onLoad={() => onImageLoad(file.id)}
              onError={() => onImageError(file.id)}
            />
            {imageStatus === "loading" && (
              <div className="absolute inset-0 h-10 w-10 animate-pulse rounded bg-theme-border" />
            )}
          </>
        )}
      </div>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm text-theme">{file.name}</p>
        <p className="flex gap-2 text-xs text-theme-muted">
          <span>{formatFileSize(file.size)}</span>
          {dimensions && <span>{`${dimensions.width} x ${dimensions.height}`}</span>}
        </p>
      </div>
      <button
        type="button"
        className="rounded p-1 opacity-0 transition-opacity group-hover:opacity-100 hover:bg-red-500/20"
        onClick={() => onRemove(file.id)}
      >
        <X size={20} className="text-red-400" />
      </button>
    </div>
  );
}

export const FileListItem = memo(FileListItemRow);
