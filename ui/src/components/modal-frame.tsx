// The frame both dialogs share: a fixed layer over the window centring the panel, a blurred dark
// backdrop that fades in and closes the dialog on a click, and a card that grows and rises into place.
import type { ReactNode } from "react";
import { motion } from "motion/react";
import { cn } from "@/lib/utils";

export interface ModalFrameProps {
  onClose: () => void;
  labelledBy: string;
  backdropTestId: string;
  className?: string;
  children: ReactNode;
}

export function ModalFrame({ onClose, labelledBy, backdropTestId, className, children }: ModalFrameProps) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4">
      <motion.div
        data-testid={backdropTestId}
        className="absolute inset-0 bg-black/60 backdrop-blur-sm"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        onClick={onClose}
      />
      <motion.div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className={cn("card relative w-full", className)}
        initial={{ opacity: 0, scale: 0.9, y: 20 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
      >
        {children}
      </motion.div>
    </div>
  );
}
