// The page's only road to the back end: commands over the WebKit script bridge, events the shell dispatches
// on the window, asset-protocol addresses for local files and opening links in the default browser.

/** Shell names of the window's drag events. */
export const WINDOW_EVENTS = {
  dragEntered: "shell://drag-entered",
  dragLeft: "shell://drag-left",
  filesDropped: "shell://files-dropped",
} as const;

/** Payload of `WINDOW_EVENTS.filesDropped`. */
export interface FilesDroppedPayload {
  paths: string[];
}

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unsubscribe = () => Promise<void>;

const UNAVAILABLE = "shell bridge unavailable";
const SHELL_EVENT = "vodevaz:event";

interface ShellMessage {
  cmd: string;
  args: string;
}

interface ShellEventDetail {
  event: string;
  payload: unknown;
}

interface ShellWindow {
  webkit?: { messageHandlers?: { vodevaz?: { postMessage(message: ShellMessage): Promise<unknown> } } };
  __VODEVAZ_AUTOMATION__?: boolean;
  __shell?: unknown;
}

function rejectionText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return String(error);
}

/**
 * Calls a back-end command (or a shell facility) with its argument object. Resolves with the parsed JSON answer;
 * rejects with the rejection's text as a plain string, so callers can show it unchanged.
 */
export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = (window as unknown as ShellWindow).webkit?.messageHandlers?.vodevaz;
  if (!bridge) throw UNAVAILABLE;
  let answer: unknown;
  try {
    answer = await bridge.postMessage({ cmd, args: JSON.stringify(args) });
  } catch (error) {
    throw rejectionText(error);
  }
  // Answers travel as JSON text: objects crossing the bridge would lose their key order.
  if (typeof answer !== "string") return answer as T;
  try {
    return JSON.parse(answer) as T;
  } catch (error) {
    throw rejectionText(error);
  }
}

// One entry per subscription, so the same function subscribed twice is two independent subscriptions.
const handlers = new Map<string, Set<{ handler: EventHandler<never> }>>();
let listening = false;

function parsePayload(payload: unknown): unknown {
  if (typeof payload !== "string") return payload ?? null;
  try {
    return JSON.parse(payload);
  } catch {
    return payload;
  }
}

function dispatch(event: Event): void {
  const detail = (event as CustomEvent<ShellEventDetail>).detail;
  if (!detail || typeof detail.event !== "string") return;
  const entries = handlers.get(detail.event);
  if (!entries || entries.size === 0) return;
  const payload = parsePayload(detail.payload);
  // Copy first: a handler may unsubscribe itself or others while we walk.
  for (const entry of [...entries]) {
    if (!entries.has(entry)) continue;
    try {
      (entry.handler as EventHandler<unknown>)(payload);
    } catch (error) {
      console.error(`Event handler for ${detail.event} failed:`, error);
    }
  }
}

function ensureListening(): void {
  if (listening) return;
  window.addEventListener(SHELL_EVENT, dispatch);
  listening = true;
}

/**
 * Registers `handler` for every event of that name, then asks the shell to deliver them. Resolves with the
 * operation that ends the subscription: the handler is removed at once, then the shell is told.
 */
export async function subscribeEvent<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unsubscribe> {
  ensureListening();
  const entry = { handler: handler as EventHandler<never> };
  let entries = handlers.get(name);
  if (!entries) {
    entries = new Set();
    handlers.set(name, entries);
  }
  entries.add(entry);
  const removeLocal = () => {
    const current = handlers.get(name);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) handlers.delete(name);
  };
  let eventId: unknown;
  try {
    eventId = await invokeCommand<number>("plugin:event|listen", { event: name });
  } catch (error) {
    removeLocal();
    throw error;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    removeLocal();
    await invokeCommand("plugin:event|unlisten", { event: name, eventId });
  };
}

/** Address of the shell's asset protocol for a local file: the whole path encoded as one component. */
export function toAssetUrl(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

/** Hands a web address to the system's default browser. */
export function openExternalUrl(url: string): Promise<void> {
  return invokeCommand<void>("plugin:shell|open", { path: url });
}

if (typeof window !== "undefined" && (window as unknown as ShellWindow).__VODEVAZ_AUTOMATION__ === true) {
  (window as unknown as ShellWindow).__shell = {
    invokeCommand,
    subscribeEvent,
    toAssetUrl,
    openExternalUrl,
    WINDOW_EVENTS,
  };
}
