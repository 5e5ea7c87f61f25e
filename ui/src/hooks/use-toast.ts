// Notifications: a list of open toasts, oldest first, with ids that are never reused while the page lives.
import { useCallback, useRef, useState } from "react";

export type ToastType = "error" | "warning";

export interface Toast {
  id: string;
  type: ToastType;
  title: string;
  message: string;
  duration: number;
}

export const ERROR_TOAST_DURATION_MS = 8000;
export const WARNING_TOAST_DURATION_MS = 6000;

export function useToast() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const counter = useRef(0);

  const addToast = useCallback((type: ToastType, title: string, message: string, duration: number) => {
    counter.current += 1;
    const id = `toast-${counter.current}`;
    setToasts((current) => [...current, { id, type, title, message, duration }]);
    return id;
  }, []);

  const removeToast = useCallback((id: string) => {
    setToasts((current) => (current.some((toast) => toast.id === id) ? current.filter((toast) => toast.id !== id) : current));
  }, []);

  const showError = useCallback(
    (title: string, message: string) => addToast("error", title, message, ERROR_TOAST_DURATION_MS),
    [addToast],
  );

  const showWarning = useCallback(
    (title: string, message: string) => addToast("warning", title, message, WARNING_TOAST_DURATION_MS),
    [addToast],
  );

  return { toasts, addToast, removeToast, showError, showWarning };
}
