// Names the files that were not added because they exceed the input size limit.

import { AnimatePresence, motion } from "motion/react";
import { TriangleAlert } from "lucide-react";

const MIB = 1024 * 1024;
const NAMES_SHOWN = 3;

export interface OversizeWarningProps {
  /** Names of the files over the limit; empty hides the warning. */
  oversizedFiles: string[];
  maxFileSize: number;
}

export function OversizeWarning({ oversizedFiles, maxFileSize }: OversizeWarningProps) {
  const shown = oversizedFiles.slice(0, NAMES_SHOWN);
  const more = oversizedFiles.length - shown.length;
  return (
    <AnimatePresence>
      {oversizedFiles.length > 0 && (
        <motion.div
          role="alert"
          className="flex gap-2 rounded-lg border border-theme bg-amber-600 px-3 py-2 text-amber-100"
          initial={{ opacity: 0, y: -10 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -10 }}
        >
          <TriangleAlert size={16} className="mt-0.5 shrink-0" />
          <div className="min-w-0 flex-1 text-xs">
            <p className="font-medium">ファイルサイズが上限（{Math.round(maxFileSize / MIB)}MB）を超えています:</p>
            <ul className="list-inside list-disc">
              {shown.map((name, index) => (
                <li key={`${index}:${name}`} className="truncate">
                  {name}
                </li>
              ))}
              {more > 0 && <li>{`...他 ${more} ファイル`}</li>}
            </ul>
          </div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
