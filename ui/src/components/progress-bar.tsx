// The job's progress: an animated gradient fill, the finished count and the rounded percentage.
import { motion } from "motion/react";

interface ProgressBarProps {
  progress: number;
  total: number;
  completed: number;
}

export function ProgressBar({ progress, total, completed }: ProgressBarProps) {
  const width = Math.min(100, Math.max(0, progress));
  return (
    <div className="w-full">
      <div className="h-3 w-full overflow-hidden rounded-full bg-theme-bg">
        <motion.div
          data-testid="progress-fill"
          className="gradient-primary h-full rounded-full"
          initial={{ width: "0%" }}
          animate={{ width: `${width}%` }}
          transition={{ duration: 0.5, ease: "easeOut" }}
        />
      </div>
      <div className="mt-2 flex justify-between text-sm text-theme-muted">
        <span data-testid="progress-count">
          {completed} / {total}
        </span>
        <span data-testid="progress-percent">{Math.round(progress)}%</span>
      </div>
    </div>
  );
}
