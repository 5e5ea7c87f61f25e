// The dashed drop box both tabs show: it highlights while a drag is over the window, with the upload
// bubble, a prompt line and the tab's own buttons; `extra` is drawn inside the box after its column.
import type { ReactNode } from "react";
import { motion } from "motion/react";
import { Upload } from "lucide-react";
import clsx from "clsx";

export interface DropBoxProps {
  isDragging: boolean;
  prompt: string;
  className?: string;
  children: ReactNode;
  extra?: ReactNode;
}

export function DropBox({ isDragging, prompt, className, children, extra }: DropBoxProps) {
  return (
    <motion.div
      className={clsx(
        "border-2 border-dashed p-4 transition-colors duration-200 hover:bg-theme-surface",
        isDragging ? "border-theme-accent" : "border-theme",
        className,
      )}
      whileHover={{ scale: 1.01 }}
      whileTap={{ scale: 0.99 }}
    >
      <div className="flex flex-col items-center gap-2">
        <motion.div
          className={clsx("rounded-full p-3", !isDragging && "bg-theme-surface")}
          animate={isDragging ? { y: -5, scale: 1.1 } : { y: 0, scale: 1 }}
          transition={{ duration: 0.2 }}
        >
          <Upload size={24} className={isDragging ? "text-theme-accent" : "text-theme-muted"} />
        </motion.div>
        <p className="text-sm text-theme-muted">{prompt}</p>
        {children}
      </div>
      {extra}
    </motion.div>
  );
}
