// A list box height that the user changes by dragging a grip.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

/**
 * A height changed by dragging a grip: every pointer move sets start height + vertical distance, clamped.
 * While dragging, the whole page shows the resize cursor and text cannot be selected.
 */
export function useVerticalResize(initial: number, min: number, max: number) {
  const [height, setHeight] = useState(initial);
  const heightRef = useRef(initial);
  heightRef.current = height;
  const stopRef = useRef<(() => void) | null>(null);

  useEffect(() => () => stopRef.current?.(), []);

  const startResize = useCallback(
    (event: ReactMouseEvent) => {
      event.preventDefault();
      stopRef.current?.();
      const startY = event.clientY;
      const startHeight = heightRef.current;
      const body = document.body;
      const previousCursor = body.style.cursor;
      const previousUserSelect = body.style.userSelect;
      body.style.cursor = "ns-resize";
      body.style.userSelect = "none";
      const onMove = (move: MouseEvent) => {
        setHeight(Math.min(max, Math.max(min, startHeight + move.clientY - startY)));
      };
      const stop = () => {
        document.removeEventListener("mousemove", onMove);
        document.removeEventListener("mouseup", stop);
        body.style.cursor = previousCursor;
        body.style.userSelect = previousUserSelect;
        stopRef.current = null;
      };
      document.addEventListener("mousemove", onMove);
      document.addEventListener("mouseup", stop);
      stopRef.current = stop;
    },
    [min, max],
  );

  return { height, startResize };
}
