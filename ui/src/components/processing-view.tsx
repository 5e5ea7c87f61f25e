// The job view shown instead of the panels while a job runs: title, current file, progress and the steering
// buttons.
import { ProgressBar } from "@/components/progress-bar";
import { completedCount } from "@/app/start-requests";

interface ProcessingViewProps {
  isPaused: boolean;
  currentFile: string;
  progress: number;
  totalFiles: number;
  onPause: () => void;
  onResume: () => void;
  onCancel: () => void;
}

export function ProcessingView({
  isPaused,
  currentFile,
  progress,
  totalFiles,
  onPause,
  onResume,
  onCancel,
}: ProcessingViewProps) {
  const completed = completedCount(progress, totalFiles);
  return (
    <div className="card flex flex-1 flex-col justify-center gap-6">
      <h2 className="text-center text-2xl font-semibold">{isPaused ? "一時停止中..." : "処理中..."}</h2>
      {currentFile !== "" && <p className="text-center text-theme-muted">現在: {currentFile}</p>}
      <ProgressBar progress={progress} total={totalFiles} completed={completed} />
      <p className="text-center text-theme-muted" data-testid="processing-count">
        {completed} / {totalFiles} 画像処理完了
      </p>
      <div className="flex justify-center gap-4">
        {isPaused ? (
          <button type="button" className="btn-secondary" onClick={onResume}>
            ▶ 再開
          </button>
        ) : (
          <button type="button" className="btn-secondary" onClick={onPause}>
            ⏸ 一時停止
          </button>
        )}
        <button type="button" className="btn-secondary" onClick={onCancel}>
          ✕ キャンセル
        </button>
      </div>
    </div>
  );
}
