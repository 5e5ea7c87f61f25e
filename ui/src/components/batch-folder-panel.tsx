// The batch tab: a parent folder chosen by picker or drop is scanned for image folders, which the user
// selects for a batch job. The parent folder, the folder list and the selection belong to App.

import { useEffect, useRef, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { Check, Folder, RefreshCw, TriangleAlert, Trash2 } from "lucide-react";
import clsx from "clsx";
import { useWindowDrop } from "@/hooks/use-window-drop";
import { invokeCommand } from "@/shell";
import { DropBox } from "./drop-box";
import type { ErrorHandler, FolderInfo } from "@/types";
import { useVerticalResize } from "@/hooks/use-vertical-resize";
import { ResizeGrip } from "./resize-grip";

export const FOLDER_LIST_HEIGHT_INITIAL = 158;
export const FOLDER_LIST_HEIGHT_MIN = 100;
export const FOLDER_LIST_HEIGHT_MAX = 400;
export const WRONG_DROP_WARNING_MS = 5_000;

// Shared by every mounting of the panel: a scan's answer stands only while no later scan (or a clear) has
// begun, so the list shown always belongs to the parent folder shown, also across leaving the tab.
let latestScan = 0;

export interface BatchFolderPanelProps {
  parentFolder: string;
  onParentFolderChange: (path: string) => void;
  folders: FolderInfo[];
  onFoldersChange: (folders: FolderInfo[]) => void;
  selectedFolders: Set<string>;
  onSelectedFoldersChange: (selected: Set<string>) => void;
  onError: ErrorHandler;
}

export function BatchFolderPanel({
  parentFolder,
  onParentFolderChange,
  folders,
  onFoldersChange,
  selectedFolders,
  onSelectedFoldersChange,
  onError,
}: BatchFolderPanelProps) {
  // The scan whose answer the panel waits for; an older or cleared one no longer counts.
  const [pendingScan, setPendingScan] = useState<number | null>(null);
  const [showWrongDropWarning, setShowWrongDropWarning] = useState(false);
  const { height: listHeight, startResize } = useVerticalResize(
    FOLDER_LIST_HEIGHT_INITIAL,
    FOLDER_LIST_HEIGHT_MIN,
    FOLDER_LIST_HEIGHT_MAX,
  );
  const isScanning = pendingScan !== null;

  const scanParentFolder = (path: string) => {
    const scan = ++latestScan;
    onParentFolderChange(path);
    // Until the answer comes, nothing of the previous folder may be shown or sent with this one.
    onFoldersChange([]);
    onSelectedFoldersChange(new Set());
    setPendingScan(scan);
    invokeCommand<FolderInfo[]>("scan_folders_recursive", { parentPath: path })
      .then(
        (found) => {
          if (scan !== latestScan) return;
          onFoldersChange(found);
          onSelectedFoldersChange(new Set(found.map((folder) => folder.path)));
        },
        (error: unknown) => {
          console.error("Failed to scan folders:", error);
          onError("フォルダのスキャンに失敗", String(error));
          if (scan !== latestScan) return;
          onFoldersChange([]);
          onSelectedFoldersChange(new Set());
        },
      )
      .finally(() => setPendingScan((pending) => (pending === scan ? null : pending)));
  };

  // A drop answered later must reach the latest scan function and props.
  const scanRef = useRef(scanParentFolder);
  scanRef.current = scanParentFolder;

  // Every wrong drop has its own warning timer; none is cancelled by a later drop, all by unmounting.
  const warningTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const timers = warningTimers.current;
    return () => {
      for (const timer of timers) clearTimeout(timer);
    };
  }, []);

  const isDragging = useWindowDrop((paths) => {
    const first = paths[0];
    if (first === undefined) return;
    invokeCommand<boolean>("is_directory", { path: first }).then(
      (isDirectory) => {
        if (isDirectory) {
          setShowWrongDropWarning(false);
          scanRef.current(first);
          return;
        }
        setShowWrongDropWarning(true);
        const timer = setTimeout(() => {
          warningTimers.current.delete(timer);
          setShowWrongDropWarning(false);
        }, WRONG_DROP_WARNING_MS);
        warningTimers.current.add(timer);
      },
      (error: unknown) => {
        console.error("Failed to check path:", error);
        scanRef.current(first);
      },
    );
  }, "Failed to set up drag-drop listener:");

  const handleSelectFolder = () => {
    invokeCommand<string>("select_parent_folder").then(
      (path) => {
        if (path) scanRef.current(path);
      },
      (error: unknown) => {
        console.error("Failed to select parent folder:", error);
        onError("フォルダ選択に失敗", String(error));
      },
    );
  };

  const toggleFolder = (path: string) => {
    const next = new Set(selectedFolders);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    onSelectedFoldersChange(next);
  };

  const handleSelectAll = () => onSelectedFoldersChange(new Set(folders.map((folder) => folder.path)));
  const handleDeselectAll = () => onSelectedFoldersChange(new Set());
  const handleRefresh = () => {
    if (parentFolder) scanParentFolder(parentFolder);
  };
  const handleClear = () => {
    latestScan++; // a scan still pending must not bring the list back
    setPendingScan(null);
    onParentFolderChange("");
    onFoldersChange([]);
    onSelectedFoldersChange(new Set());
  };

  const selectedImageCount = folders.reduce(
    (sum, folder) => (selectedFolders.has(folder.path) ? sum + folder.image_count : sum),
    0,
  );

  return (
    <div className="space-y-4">
      <div className="mx-3">
        <DropBox
          isDragging={isDragging}
          prompt="親フォルダをドラッグ&ドロップ、または"
          className="relative rounded-xl"
          extra={
            <AnimatePresence>
              {showWrongDropWarning && (
                <motion.div
                  role="alert"
                  className="absolute bottom-2 left-2 right-2 flex items-start gap-2 rounded-lg bg-amber-600 px-3 py-2 text-xs text-amber-100"
                  initial={{ opacity: 0, y: -10 }}
                  animate={{ opacity: 1, y: 0 }}
                  exit={{ opacity: 0, y: -10 }}
                >
                  <TriangleAlert size={14} className="mt-0.5 shrink-0" />
                  <span>
                    一括バッチモードではフォルダをドロップしてください。個別のファイルを処理する場合は「ファイル選択」タブをご利用ください。
                  </span>
                </motion.div>
              )}
            </AnimatePresence>
          }
        >
          <button
            type="button"
            className="btn-secondary text-sm disabled:opacity-50"
            disabled={isScanning}
            onClick={handleSelectFolder}
          >
            📁 フォルダを選択
          </button>
        </DropBox>

        {parentFolder && (
          <div className="mt-2 flex items-center gap-2 rounded-lg border border-theme bg-theme-surface px-3 py-2">
            <Folder size={16} className="shrink-0 text-theme-accent" />
            <span className="shrink-0 text-xs text-theme-muted">親フォルダ:</span>
            <span className="min-w-0 truncate text-sm" title={parentFolder}>
              {parentFolder}
            </span>
          </div>
        )}
      </div>

      {parentFolder && (
        <div className="card">
          <div className="mb-2 flex items-center justify-between gap-2">
            <span className="text-sm font-medium">
              {`処理対象フォルダ: ${selectedFolders.size}/${folders.length}フォルダ (${selectedImageCount}枚)`}
            </span>
            <div className="flex shrink-0 items-center gap-2 text-xs">
              <button type="button" className="text-theme-accent" onClick={handleSelectAll}>
                すべて選択
              </button>
              <span className="text-theme-muted">|</span>
              <button type="button" className="text-theme-muted" onClick={handleDeselectAll}>
                すべて解除
              </button>
              <span className="text-theme-muted">|</span>
              <button
                type="button"
                className="flex items-center gap-1 text-theme-muted disabled:opacity-50"
                disabled={isScanning}
                onClick={handleRefresh}
              >
                <RefreshCw size={12} className={clsx(isScanning && "animate-spin")} />
                更新
              </button>
              <span className="text-theme-muted">|</span>
              <button type="button" className="flex items-center gap-1 text-red-400" onClick={handleClear}>
                <Trash2 size={12} />
                クリア
              </button>
            </div>
          </div>

          <div className="overflow-y-auto rounded-lg border border-theme" style={{ height: listHeight }}>
            {isScanning ? (
              <div className="flex h-full items-center justify-center text-sm text-theme-muted">スキャン中...</div>
            ) : folders.length === 0 ? (
              <div className="flex h-full items-center justify-center text-sm text-theme-muted">
                画像を含むフォルダがありません
              </div>
            ) : (
              folders.map((folder) => {
                const selected = selectedFolders.has(folder.path);
                return (
                  <div
                    key={folder.path}
                    role="checkbox"
                    aria-checked={selected}
                    className="flex cursor-pointer items-center gap-3 border-b border-theme px-3 py-2"
                    onClick={() => toggleFolder(folder.path)}
                  >
                    <span
                      className={clsx(
                        "flex h-5 w-5 shrink-0 items-center justify-center rounded border-2",
                        selected ? "border-theme-accent" : "border-theme bg-theme-surface",
                      )}
                    >
                      {selected && <Check size={14} className="text-theme-on-accent" />}
                    </span>
                    <span className="min-w-0 flex-1 truncate text-sm">{folder.relative_path}</span>
                    <span className="shrink-0 text-xs text-theme-muted">{`${folder.image_count}枚`}</span>
                  </div>
                );
              })
            )}
          </div>

          <ResizeGrip onMouseDown={startResize} />
        </div>
      )}
    </div>
  );
}
