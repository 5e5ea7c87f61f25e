import { afterEach, describe, expect, it, vi } from "vitest";
import { WINDOW_EVENTS, invokeCommand, openExternalUrl, subscribeEvent, toAssetUrl } from "@/shell";

type Post = (message: { cmd: string; args: string }) => Promise<unknown>;

function installBridge(post: Post) {
  const postMessage = vi.fn(post);
  (window as unknown as { webkit?: unknown }).webkit = { messageHandlers: { vodevaz: { postMessage } } };
  return postMessage;
}

function deliver(event: string, payload: string) {
  window.dispatchEvent(new CustomEvent("vodevaz:event", { detail: { event, payload } }));
}

afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

describe("invokeCommand", () => {
  it("rejects with a plain text outside the window", async () => {
    await expect(invokeCommand("is_free_version")).rejects.toBe("shell bridge unavailable");
  });

  it("sends the arguments as JSON text and parses the answer keeping key order", async () => {
    const post = installBridge(async () => '{"path":"/a","name":"a","size":3}');
    const answer = await invokeCommand("get_file_info", { paths: ["/a"] });
    expect(post).toHaveBeenCalledWith({ cmd: "get_file_info", args: '{"paths":["/a"]}' });
    expect(Object.keys(answer as object)).toEqual(["path", "name", "size"]);
  });

  it("sends an empty object when the command takes no arguments", async () => {
    const post = installBridge(async () => "null");
    await expect(invokeCommand("pause_upscaling")).resolves.toBeNull();
    expect(post).toHaveBeenCalledWith({ cmd: "pause_upscaling", args: "{}" });
  });

  it("turns an Error rejection into its message text", async () => {
    installBridge(async () => {
      throw new Error("Failed to open folder: gone");
    });
    await expect(invokeCommand("open_folder", { path: "/x" })).rejects.toBe("Failed to open folder: gone");
  });
});

describe("subscribeEvent", () => {
  it("calls the handler with the parsed payload until unsubscribed, then tells the shell", async () => {
    const post = installBridge(async ({ cmd }) => (cmd === "plugin:event|listen" ? "7" : "null"));
    const handler = vi.fn();
    const unsubscribe = await subscribeEvent("upscale-progress", handler);
    expect(post).toHaveBeenCalledWith({ cmd: "plugin:event|listen", args: '{"event":"upscale-progress"}' });
    deliver("upscale-progress", '{"current_file":"a.png","processed":0,"total":2,"percentage":0}');
    deliver("upscale-complete", '{"success":1}');
    expect(handler).toHaveBeenCalledExactlyOnceWith({ current_file: "a.png", processed: 0, total: 2, percentage: 0 });
    const done = unsubscribe();
    deliver("upscale-progress", "{}");
    await done;
    expect(handler).toHaveBeenCalledTimes(1);
    expect(post).toHaveBeenLastCalledWith({
      cmd: "plugin:event|unlisten",
      args: '{"event":"upscale-progress","eventId":7}',
    });
  });

  it("delivers a drop's paths and a null payload", async () => {
    installBridge(async () => "1");
    const dropped = vi.fn();
    const entered = vi.fn();
    await subscribeEvent(WINDOW_EVENTS.filesDropped, dropped);
    await subscribeEvent(WINDOW_EVENTS.dragEntered, entered);
    deliver("shell://files-dropped", '{"paths":["/a b/c.png"]}');
    deliver("shell://drag-entered", "null");
    expect(dropped).toHaveBeenCalledWith({ paths: ["/a b/c.png"] });
    expect(entered).toHaveBeenCalledWith(null);
  });

  it("drops the local handler when the shell refuses the subscription", async () => {
    installBridge(async () => {
      throw new Error("not allowed");
    });
    const handler = vi.fn();
    await expect(subscribeEvent("upscale-complete", handler)).rejects.toBe("not allowed");
    deliver("upscale-complete", "{}");
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("toAssetUrl", () => {
  it.each([
    ["/home/u/a.png", "asset://localhost/%2Fhome%2Fu%2Fa.png"],
    ["/tmp/space name/画像.jpg", "asset://localhost/%2Ftmp%2Fspace%20name%2F%E7%94%BB%E5%83%8F.jpg"],
    ["/x/#?%.webp", "asset://localhost/%2Fx%2F%23%3F%25.webp"],
  ])("%s", (path, url) => {
    expect(toAssetUrl(path)).toBe(url);
  });
});

describe("openExternalUrl", () => {
  it("asks the shell to open the address", async () => {
    const post = installBridge(async () => "null");
    await openExternalUrl("https://example.com/vodevaz");
    expect(post).toHaveBeenCalledWith({ cmd: "plugin:shell|open", args: '{"path":"https://example.com/vodevaz"}' });
  });
});
