// The window's drag events for one panel: a highlight flag while a drag is over the window, and the
// dropped paths handed to the latest `onDrop`. Subscribed in the order entered, left, dropped while
// the panel is mounted; a failed subscription is reported on the console and ends the set-up.
import { useEffect, useRef, useState } from "react";
import { subscribeEvent, WINDOW_EVENTS, type FilesDroppedPayload, type Unsubscribe } from "@/shell";

export function useWindowDrop(onDrop: (paths: string[]) => void, failureNote: string): boolean {
  const [isDragging, setIsDragging] = useState(false);
  // Subscribed once; the handler must still reach the caller's latest state and props.
  const latest = useRef(onDrop);
  latest.current = onDrop;

  useEffect(() => {
    let active = true;
    const held: Unsubscribe[] = [];
    const subscriptions: Array<[string, (payload: never) => void]> = [
      [WINDOW_EVENTS.dragEntered, () => setIsDragging(true)],
      [WINDOW_EVENTS.dragLeft, () => setIsDragging(false)],
      [
        WINDOW_EVENTS.filesDropped,
        (payload: FilesDroppedPayload | null) => {
          setIsDragging(false);
          latest.current(payload?.paths ?? []);
        },
      ],
    ];

    (async () => {
      try {
        for (const [name, handler] of subscriptions) {
          const unsubscribe = await subscribeEvent(name, handler);
          if (!active) {
            // The panel went away while the shell was answering.
            void unsubscribe().catch(() => undefined);
            return;
          }
          held.push(unsubscribe);
        }
      } catch (error) {
        console.error(failureNote, error);
      }
    })();

    return () => {
      active = false;
      for (const unsubscribe of held) void unsubscribe().catch(() => undefined);
    };
  }, [failureNote]);

  return isDragging;
}
