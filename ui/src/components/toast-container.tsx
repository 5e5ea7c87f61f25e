// The toast stack in the top right corner, oldest at the top; leaving toasts play their exit first.
import { AnimatePresence } from "motion/react";
import type { Toast } from "@/hooks/use-toast";
import { ToastItem } from "@/components/toast-item";

interface ToastContainerProps {
  toasts: Toast[];
  onClose: (id: string) => void;
}

export function ToastContainer({ toasts, onClose }: ToastContainerProps) {
  return (
    <div className="fixed top-4 right-4 z-50 flex flex-col gap-2">
      <AnimatePresence>
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} onClose={onClose} />
        ))}
      </AnimatePresence>
    </div>
  );
}
