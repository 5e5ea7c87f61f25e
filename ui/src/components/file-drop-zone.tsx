// The files tab's drop zone: window-wide drops of files and folders, the file and folder pickers, and the
// browser's own file input as a second way when the file picker fails.

import { useRef, type ChangeEvent } from "react";
import { useWindowDrop } from "@/hooks/use-window-drop";
import { invokeCommand } from "@/shell";
import { DropBox } from "./drop-box";
import type { ErrorHandler, FileInfo } from "@/types";

const ACCEPTED_TYPES = ["image/jpeg", "image/png", "image/webp"];

export interface FileDropZoneProps {
  onFilesAdded: (files: File[]) => void;
  onBackendFilesAdded: (infos: FileInfo[]) => void;
  onError: ErrorHandler;
}

export function FileDropZone({ onFilesAdded, onBackendFilesAdded, onError }: FileDropZoneProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  // An answer must reach App's latest handlers (a newer size limit), not those of the drop's time.
  const latest = useRef({ onBackendFilesAdded, onError });
  latest.current = { onBackendFilesAdded, onError };
  const isDragging = useWindowDrop((paths) => {
    if (paths.length === 0) return;
    invokeCommand<FileInfo[]>("get_file_info", { paths }).then(
      (infos) => {
        if (infos.length > 0) latest.current.onBackendFilesAdded(infos);
      },
      (error: unknown) => latest.current.onError("ファイル情報の取得に失敗", String(error)),
    );
  }, "Failed to set up file drop listener:");

  const handleSelectFiles = () => {
    invokeCommand<FileInfo[]>("select_files").then(
      (infos) => {
        if (infos.length > 0) onBackendFilesAdded(infos);
      },
      (error: unknown) => {
        onError("ファイル選択に失敗", String(error));
        inputRef.current?.click();
      },
    );
  };

  const handleSelectFolder = () => {
    invokeCommand<FileInfo[]>("select_folder_images").then(
      (infos) => {
        if (infos.length > 0) onBackendFilesAdded(infos);
      },
      (error: unknown) => onError("フォルダ選択に失敗", String(error)),
    );
  };

  const handleInputChange = (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = Array.from(event.target.files ?? []).filter((file) => ACCEPTED_TYPES.includes(file.type));
    // Cleared so that choosing the same files again still reports a change.
    event.target.value = "";
    if (chosen.length > 0) onFilesAdded(chosen);
  };

  return (
    <DropBox
      isDragging={isDragging}
      prompt="画像/フォルダをドラッグ&ドロップ、または"
      className="rounded-lg"
      extra={
        <input
          ref={inputRef}
          type="file"
          accept="image/jpeg,image/png,image/webp"
          multiple
          className="hidden"
          onChange={handleInputChange}
        />
      }
    >
      <div className="flex gap-2">
        <button type="button" className="btn-secondary text-sm" onClick={handleSelectFiles}>
          📄 ファイルを選択
        </button>
        <button type="button" className="btn-secondary text-sm" onClick={handleSelectFolder}>
          📁 フォルダを選択
        </button>
      </div>
    </DropBox>
  );
}
