// The page's root: owns every value that outlives a panel, starts and steers jobs, follows their events and
// draws the frame, the job view and the overlays.
import { useCallback, useEffect, useRef, useState } from "react";
import { CircleQuestionMark } from "lucide-react";
import { invokeCommand, subscribeEvent, type Unsubscribe } from "@/shell";
import { useSettings } from "@/hooks/use-settings";
import { nextTheme, themeOption, useTheme } from "@/hooks/use-theme";
import { useToast } from "@/hooks/use-toast";
import { useFileHandlers } from "@/app/file-handlers";
import { NO_VALID_FILES_ERROR, planBatchStart, planFilesStart } from "@/app/start-requests";
import { FileDropZone } from "@/components/file-drop-zone";
import { OversizeWarning } from "@/components/oversize-warning";
import { FileList } from "@/components/file-list";
import { BatchFolderPanel } from "@/components/batch-folder-panel";
import { SettingsPanel } from "@/components/settings-panel";
import { ProcessingView } from "@/components/processing-view";
import { CompletionModal } from "@/components/completion-modal";
import { HelpModal } from "@/components/help-modal";
import { ToastContainer } from "@/components/toast-container";
import { EditionBanner } from "@/components/edition-banner";
import { cn } from "@/lib/utils";
import type {
  FileItem,
  FolderInfo,
  OutputFormat,
  ProcessingResult,
  UpscaleComplete,
  UpscaleProgress,
} from "@/types";

export type TabId = "files" | "batch";

export const DEFAULT_MAX_FILE_SIZE = 52_428_800;

const TABS: readonly { id: TabId; label: string }[] = [
  { id: "files", label: "ファイル選択" },
  { id: "batch", label: "一括バッチ" },
];

const EMPTY_RESULT: ProcessingResult = { success: 0, failed: 0, skipped: 0, oversized: 0 };

function countOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export default function App() {
  const { settings, updateSettings } = useSettings();
  const { theme, setTheme } = useTheme();
  const { toasts, removeToast, showError, showWarning } = useToast();

  const [activeTab, setActiveTab] = useState<TabId>("files");
  const [files, setFiles] = useState<FileItem[]>([]);
  const [isProcessing, setIsProcessing] = useState(false);
  const [isPaused, setIsPaused] = useState(false);
  const [progress, setProgress] = useState(0);
  const [totalFiles, setTotalFiles] = useState(0);
  const [currentFile, setCurrentFile] = useState("");
  const [showCompletionModal, setShowCompletionModal] = useState(false);
  const [processingResult, setProcessingResult] = useState<ProcessingResult>(EMPTY_RESULT);
  const [parentFolder, setParentFolder] = useState("");
  const [folders, setFolders] = useState<FolderInfo[]>([]);
  const [selectedFolders, setSelectedFolders] = useState<Set<string>>(() => new Set());
  const [showHelp, setShowHelp] = useState(false);
  const [maxFileSize, setMaxFileSize] = useState(DEFAULT_MAX_FILE_SIZE);
  const [oversizedFiles, setOversizedFiles] = useState<string[]>([]);
  const [isFreeVersion, setIsFreeVersion] = useState(false);

  // Which job a steering answer belongs to: an answer that arrives after its job has ended must not leave the
  // next job's view paused.
  const job = useRef({ id: 0, running: false });

  const beginJob = useCallback((total: number) => {
    job.current = { id: job.current.id + 1, running: true };
    setIsProcessing(true);
    setIsPaused(false);
    setProgress(0);
    setCurrentFile("");
    setTotalFiles(total);
  }, []);

  const endJob = useCallback(() => {
    job.current = { ...job.current, running: false };
    setIsProcessing(false);
    setIsPaused(false);
  }, []);

  useEffect(() => {
    let unmounted = false;
    const unsubscribers: Unsubscribe[] = [];

    invokeCommand<number>("get_max_file_size")
      .then((size) => {
        if (!unmounted) setMaxFileSize(size);
      })
      .catch((error: unknown) => {
        console.error("Failed to get max file size:", error);
        if (!unmounted) showWarning("設定の読み込みに失敗", "ファイルサイズ上限のデフォルト値(50MB)を使用します");
      });

    invokeCommand<boolean>("is_free_version")
      .then((free) => {
        if (!unmounted) setIsFreeVersion(free === true);
      })
      .catch((error: unknown) => {
        console.error("Failed to check version:", error);
      });

    const follow = <T,>(name: string, handler: (payload: T) => void) => {
      subscribeEvent<T>(name, handler)
        .then((unsubscribe) => {
          if (unmounted) unsubscribe().catch(() => {});
          else unsubscribers.push(unsubscribe);
        })
        .catch((error: unknown) => {
          console.error(`Failed to subscribe to ${name}:`, error);
        });
    };

    follow<UpscaleProgress>("upscale-progress", (payload) => {
      setCurrentFile(payload.current_file);
      setProgress(payload.percentage);
      setTotalFiles(payload.total);
    });

    follow<UpscaleComplete>("upscale-complete", (payload) => {
      endJob();
      setProcessingResult({
        success: countOf(payload.success),
        failed: countOf(payload.failed),
        skipped: countOf(payload.skipped),
        oversized: countOf(payload.oversized),
      });
      setShowCompletionModal(true);
    });

    return () => {
      unmounted = true;
      for (const unsubscribe of unsubscribers.splice(0)) unsubscribe().catch(() => {});
    };
  }, [endJob, showWarning]);

  const { handleBackendFilesAdded, handleFilesAdded } = useFileHandlers({
    maxFileSize,
    setFiles,
    setOversizedFiles,
  });

  const handleRemoveFile = useCallback((id: string) => {
    setFiles((current) => current.filter((file) => file.id !== id));
  }, []);

  const handleClearFiles = useCallback(() => setFiles([]), []);

  const handleStartProcessing = async () => {
    console.log("handleStartProcessing called");
    console.log("Files:", files);
    console.log("Settings:", settings);
    const plan = planFilesStart(files, settings);
    if (plan.kind === "warning") {
      showWarning(plan.notice.title, plan.notice.message);
      return;
    }
    beginJob(plan.totalFiles);
    console.log("File paths to process:", plan.paths);
    if (plan.options === null) {
      showError(NO_VALID_FILES_ERROR.title, NO_VALID_FILES_ERROR.message);
      endJob();
      return;
    }
    const started = job.current.id;
    try {
      console.log("Invoking start_upscaling command...");
      await invokeCommand("start_upscaling", { options: plan.options });
      console.log("Command invoked successfully");
    } catch (error) {
      console.error("Processing error:", error);
      showError("処理エラー", String(error));
      if (job.current.id === started) endJob();
    }
  };

  const handleStartBatchProcessing = async () => {
    console.log("handleStartBatchProcessing called");
    const plan = planBatchStart(parentFolder, folders, selectedFolders, settings);
    if (plan.kind === "warning") {
      showWarning(plan.notice.title, plan.notice.message);
      return;
    }
    beginJob(plan.totalFiles);
    const started = job.current.id;
    try {
      console.log("Invoking start_batch_upscaling command...");
      await invokeCommand("start_batch_upscaling", { options: plan.options });
      console.log("Batch command invoked successfully");
    } catch (error) {
      console.error("Batch processing error:", error);
      showError("バッチ処理エラー", String(error));
      if (job.current.id === started) endJob();
    }
  };

  const steer = (command: string, paused: boolean, failureTitle: string, consolePrefix: string) => {
    const pressedDuring = job.current.id;
    invokeCommand(command)
      .then(() => {
        if (job.current.running && job.current.id === pressedDuring) setIsPaused(paused);
      })
      .catch((error: unknown) => {
        console.error(consolePrefix, error);
        showError(failureTitle, String(error));
      });
  };

  const handlePause = () => steer("pause_upscaling", true, "一時停止に失敗", "Failed to pause:");
  const handleResume = () => steer("resume_upscaling", false, "再開に失敗", "Failed to resume:");
  // The view stays on until the back end reports the job complete.
  const handleCancel = () => steer("cancel_upscaling", false, "キャンセルに失敗", "Failed to cancel:");

  const handleOpenFolder = () => {
    if (settings.outputPath === "") return;
    invokeCommand("open_folder", { path: settings.outputPath }).catch((error: unknown) => {
      console.error("Failed to open folder:", error);
      showError("フォルダを開けませんでした", String(error));
    });
  };

  const cycleTheme = () => setTheme(nextTheme(theme));
  const currentTheme = themeOption(theme);

  const canStart =
    settings.outputPath !== "" && (activeTab === "files" ? files.length > 0 : selectedFolders.size > 0);

  return (
    <div className="flex h-full flex-col overflow-hidden p-4">
      {isFreeVersion && <EditionBanner />}

      <header className="mb-4 flex shrink-0 items-center justify-between border-b border-theme">
        <nav className="flex" role="tablist">
          {TABS.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={activeTab === tab.id}
              disabled={isProcessing}
              onClick={() => {
                if (!isProcessing) setActiveTab(tab.id);
              }}
              className={cn(
                "-mb-px cursor-pointer px-4 pt-2 font-medium transition-colors",
                // Every border is drawn in the theme colour, so the inactive tab gets none rather than a clear one.
                activeTab === tab.id ? "border-b-2 border-theme-accent pb-1.5 text-theme-accent" : "pb-2 text-theme-muted",
                isProcessing && "cursor-not-allowed opacity-50",
              )}
            >
              {tab.label}
            </button>
          ))}
        </nav>
        <div className="flex items-center gap-2 pb-1">
          <button
            type="button"
            title="使い方ガイド"
            aria-label="使い方ガイド"
            onClick={() => setShowHelp(true)}
            className="cursor-pointer rounded-lg p-2 text-theme-muted hover:bg-theme-surface"
          >
            <CircleQuestionMark className="size-5" aria-hidden="true" />
          </button>
          <button
            type="button"
            title="テーマを切り替え"
            onClick={cycleTheme}
            className="flex cursor-pointer items-center gap-2 rounded-lg px-3 py-2 hover:bg-theme-surface"
          >
            <span aria-hidden="true">{currentTheme.icon}</span>
            <span className={cn("text-sm font-medium", currentTheme.colorClass)}>{currentTheme.name}</span>
          </button>
        </div>
      </header>

      <main className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto">
        {isProcessing ? (
          <ProcessingView
            isPaused={isPaused}
            currentFile={currentFile}
            progress={progress}
            totalFiles={totalFiles}
            onPause={handlePause}
            onResume={handleResume}
            onCancel={handleCancel}
          />
        ) : (
          <>
            {activeTab === "files" ? (
              <>
                <div className="mx-3 flex flex-col gap-2">
                  <FileDropZone
                    onFilesAdded={handleFilesAdded}
                    onBackendFilesAdded={handleBackendFilesAdded}
                    onError={showError}
                  />
                  <OversizeWarning oversizedFiles={oversizedFiles} maxFileSize={maxFileSize} />
                </div>
                <FileList files={files} onRemove={handleRemoveFile} onClearAll={handleClearFiles} />
              </>
            ) : (
              <BatchFolderPanel
                parentFolder={parentFolder}
                onParentFolderChange={setParentFolder}
                selectedFolders={selectedFolders}
                onSelectedFoldersChange={setSelectedFolders}
                folders={folders}
                onFoldersChange={setFolders}
                onError={showError}
              />
            )}
            <SettingsPanel
              scale={settings.scale}
              onScaleChange={(scale: number) => updateSettings({ scale })}
              outputPath={settings.outputPath}
              onOutputPathChange={(outputPath: string) => updateSettings({ outputPath })}
              namingPattern={settings.namingPattern}
              onNamingPatternChange={(namingPattern: string) => updateSettings({ namingPattern })}
              outputFormat={settings.outputFormat}
              onOutputFormatChange={(outputFormat: OutputFormat) => updateSettings({ outputFormat })}
              onError={showError}
            />
            <button
              type="button"
              disabled={!canStart}
              onClick={activeTab === "files" ? handleStartProcessing : handleStartBatchProcessing}
              className={cn("btn-primary w-[250px] shrink-0 self-center", !canStart && "opacity-50")}
            >
              処理開始
            </button>
          </>
        )}
      </main>

      <CompletionModal
        isOpen={showCompletionModal}
        onClose={() => setShowCompletionModal(false)}
        onOpenFolder={handleOpenFolder}
        result={processingResult}
      />
      <HelpModal isOpen={showHelp} onClose={() => setShowHelp(false)} />
      <ToastContainer toasts={toasts} onClose={removeToast} />
    </div>
  );
}
