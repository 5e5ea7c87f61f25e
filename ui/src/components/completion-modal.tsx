// The dialog shown when a job has finished: its counts, the total and a way to open the output folder.
import type { ComponentType } from "react";
import { motion } from "motion/react";
import { ModalFrame } from "./modal-frame";
import { CircleCheck, CircleExclamationPoint, CircleX, FolderOpen, TriangleExclamationPoint } from "lucide-react";
import type { ProcessingResult } from "@/types";
import { cn } from "@/lib/utils";

interface CompletionModalProps {
  isOpen: boolean;
  onClose: () => void;
  onOpenFolder: () => void;
  result: ProcessingResult;
}

interface CountRow {
  key: keyof ProcessingResult;
  label: string;
  Icon: ComponentType<{ className?: string }>;
  boxClass: string;
  iconClass: string;
  delay: number;
}

const COUNT_ROWS: readonly CountRow[] = [
  { key: "success", label: "成功", Icon: CircleCheck, boxClass: "bg-green-500/10", iconClass: "text-green-400", delay: 0.3 },
  { key: "failed", label: "エラー", Icon: CircleX, boxClass: "bg-red-500/10", iconClass: "text-red-400", delay: 0.4 },
  {
    key: "skipped",
    label: "スキップ",
    Icon: CircleExclamationPoint,
    boxClass: "bg-yellow-500/10",
    iconClass: "text-yellow-400",
    delay: 0.5,
  },
  {
    key: "oversized",
    label: "サイズ超過",
    Icon: TriangleExclamationPoint,
    boxClass: "bg-amber-500/10",
    iconClass: "text-amber-400",
    delay: 0.55,
  },
];

export function CompletionModal({ isOpen, onClose, onOpenFolder, result }: CompletionModalProps) {
  if (!isOpen) return null;
  const total = result.success + result.failed + result.skipped + result.oversized;
  const hasProblems = result.failed > 0 || result.skipped > 0 || result.oversized > 0;
  return (
    <ModalFrame onClose={onClose} labelledBy="completion-title" backdropTestId="completion-backdrop" className="max-w-md">
        <div className="mb-4 flex justify-center">
          <motion.div
            data-testid="completion-icon"
            data-status={hasProblems ? "problems" : "success"}
            className={cn(
              "flex size-12 items-center justify-center rounded-full",
              hasProblems ? "bg-yellow-500/20" : "bg-green-500/20",
            )}
            initial={{ scale: 0 }}
            animate={{ scale: 1 }}
            transition={{ type: "spring", delay: 0.2 }}
          >
            {hasProblems ? (
              <CircleExclamationPoint className="size-7 text-yellow-400" aria-hidden="true" />
            ) : (
              <CircleCheck className="size-7 text-green-400" aria-hidden="true" />
            )}
          </motion.div>
        </div>
        <h2 id="completion-title" className="mb-6 text-center text-2xl font-bold">
          {hasProblems ? "処理完了（一部エラー）" : "処理完了"}
        </h2>
        <div className="mb-6 space-y-2">
          {COUNT_ROWS.filter((row) => result[row.key] > 0).map(({ key, label, Icon, boxClass, iconClass, delay }) => (
            <motion.div
              key={key}
              data-testid={`count-${key}`}
              className={cn("flex items-center justify-between rounded-lg p-3", boxClass)}
              initial={{ opacity: 0, x: -20 }}
              animate={{ opacity: 1, x: 0 }}
              transition={{ delay }}
            >
              <span className="flex items-center gap-2">
                <Icon className={cn("size-5", iconClass)} aria-hidden="true" />
                <span>{label}</span>
              </span>
              <span className="font-bold">{result[key]}枚</span>
            </motion.div>
          ))}
          <div data-testid="count-total" className="flex items-center justify-between rounded-lg bg-theme-bg p-3">
            <span>合計</span>
            <span className="font-bold text-theme-accent">{total}枚</span>
          </div>
        </div>
        <div className="flex gap-3">
          <button
            type="button"
            className="gradient-primary flex flex-1 cursor-pointer items-center justify-center gap-2 rounded-lg px-4 py-2 font-medium text-white"
            onClick={onOpenFolder}
          >
            <FolderOpen className="size-5" aria-hidden="true" />
            フォルダを開く
          </button>
          <button
            type="button"
            className="cursor-pointer rounded-lg border border-theme bg-theme-surface px-4 py-2"
            onClick={onClose}
          >
            閉じる
          </button>
        </div>
    </ModalFrame>
  );
}
