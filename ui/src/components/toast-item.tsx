// One notification: icon, title, optional message and a close button; it closes itself when its time runs out.
import { useEffect, useRef } from "react";
import { motion } from "motion/react";
import { CircleExclamationPoint, TriangleExclamationPoint, X } from "lucide-react";
import type { Toast } from "@/hooks/use-toast";
import { cn } from "@/lib/utils";

const TOAST_LOOK = {
  error: { Icon: CircleExclamationPoint, iconClass: "text-red-400", backgroundClass: "bg-red-500/10" },
  warning: { Icon: TriangleExclamationPoint, iconClass: "text-amber-400", backgroundClass: "bg-amber-500/10" },
} as const;

const HIDDEN = { opacity: 0, y: -20, scale: 0.95 };

interface ToastItemProps {
  toast: Toast;
  onClose: (id: string) => void;
}

export function ToastItem({ toast, onClose }: ToastItemProps) {
  // The latest onClose is used without restarting the timer when the parent hands a new function.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const timer = setTimeout(() => onCloseRef.current(toast.id), toast.duration);
    return () => clearTimeout(timer);
  }, [toast.id, toast.duration]);

  const { Icon, iconClass, backgroundClass } = TOAST_LOOK[toast.type];
  return (
    <motion.div
      role={toast.type === "error" ? "alert" : "status"}
      data-toast-id={toast.id}
      initial={HIDDEN}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={HIDDEN}
      className={cn(
        "flex max-w-md items-start gap-3 rounded-lg border border-theme p-4 shadow-lg backdrop-blur-sm",
        backgroundClass,
      )}
    >
      <Icon className={cn("mt-0.5 size-5 shrink-0", iconClass)} aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <p className="font-medium text-theme">{toast.title}</p>
        {toast.message !== "" && <p className="mt-1 text-sm text-theme-muted">{toast.message}</p>}
      </div>
      <button
        type="button"
        aria-label="閉じる"
        onClick={() => onClose(toast.id)}
        className="cursor-pointer rounded p-1"
      >
        <X className="size-4 text-theme-muted" aria-hidden="true" />
      </button>
    </motion.div>
  );
}

