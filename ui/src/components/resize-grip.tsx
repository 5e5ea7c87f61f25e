// The grab bar under a resizable list box: a centred rounded handle with the vertical-resize cursor.
import type { MouseEvent } from "react";

export function ResizeGrip({ onMouseDown }: { onMouseDown: (event: MouseEvent) => void }) {
  return (
    <div
      role="separator"
      aria-orientation="horizontal"
      className="mt-1 flex h-2 cursor-ns-resize items-center justify-center"
      onMouseDown={onMouseDown}
    >
      <div className="h-1 w-12 rounded-full bg-theme-border" />
    </div>
  );
}
