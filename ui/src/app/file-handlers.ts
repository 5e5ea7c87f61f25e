// How the files tab's list grows: answers of the pickers and drops are checked against the size limit and
// against paths already listed; files from the browser's own input are appended as they are.

import { useCallback, useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import type { FileInfo, FileItem } from "@/types";

/** How long the size-limit warning stays after an addition that named files in it. */
export const OVERSIZE_WARNING_MS = 5_000;

export type IdSource = () => string;

const randomId: IdSource = () => crypto.randomUUID();

export interface SizeSplit {
  accepted: FileInfo[];
  oversized: FileInfo[];
}

/** Splits in order; a size of exactly the limit is accepted. */
export function splitBySize(infos: readonly FileInfo[], maxFileSize: number): SizeSplit {
  const accepted: FileInfo[] = [];
  const oversized: FileInfo[] = [];
  for (const info of infos) (info.size > maxFileSize ? oversized : accepted).push(info);
  return { accepted, oversized };
}

/**
 * Appends the incoming entries whose path is not yet listed. Repeats within `incoming` are all kept: only the
 * list as it stands is checked. Returns `current` itself when nothing is added, so the list does not change.
 */
export function appendNewFiles(
  current: FileItem[],
  incoming: readonly FileInfo[],
  newId: IdSource = randomId,
): FileItem[] {
  const listed = new Set(current.map((item) => item.path));
  const added = incoming
    .filter((info) => !listed.has(info.path))
    .map((info) => ({ id: newId(), name: info.name, path: info.path, size: info.size }));
  return added.length === 0 ? current : [...current, ...added];
}

/** Entries for files picked through the browser's input: no path, so they can be shown but never processed. */
export function browserFilesToItems(files: readonly File[], newId: IdSource = randomId): FileItem[] {
  return files.map((file) => ({ id: newId(), name: file.name, path: "", size: file.size }));
}

export interface FileHandlerOptions {
  maxFileSize: number;
  setFiles: Dispatch<SetStateAction<FileItem[]>>;
  setOversizedFiles: Dispatch<SetStateAction<string[]>>;
  newId?: IdSource;
}

export interface FileHandlers {
  handleBackendFilesAdded: (infos: FileInfo[]) => void;
  handleFilesAdded: (files: File[]) => void;
}

export function useFileHandlers({
  maxFileSize,
  setFiles,
  setOversizedFiles,
  newId = randomId,
}: FileHandlerOptions): FileHandlers {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const handleBackendFilesAdded = useCallback(
    (infos: FileInfo[]) => {
      const { accepted, oversized } = splitBySize(infos, maxFileSize);
      if (oversized.length > 0) {
        setOversizedFiles(oversized.map((info) => info.name));
        // Each addition gets its own timer and none is cancelled: an earlier timer also clears a later warning.
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          setOversizedFiles([]);
        }, OVERSIZE_WARNING_MS);
        timers.current.add(timer);
      }
      if (accepted.length === 0) return;
      // Functional update: two answers arriving close together are both checked against the latest list.
      setFiles((current) => appendNewFiles(current, accepted, newId));
    },
    [maxFileSize, setFiles, setOversizedFiles, newId],
  );

  const handleFilesAdded = useCallback(
    (files: File[]) => {
      if (files.length === 0) return;
      setFiles((current) => [...current, ...browserFilesToItems(files, newId)]);
    },
    [setFiles, newId],
  );

  return { handleBackendFilesAdded, handleFilesAdded };
}
