// The files tab's list with 10,000 entries under jsdom: first render, and scrolling through the list.
// jsdom lays nothing out, so the list box is told its height; images never load there.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterAll, beforeAll, bench, describe, vi } from "vitest";
import { FileList } from "@/components/file-list";
import type { FileItem } from "@/types";

vi.mock("@/shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/shell")>()),
  // Dimension requests never answer: the benchmark measures the list, not the bridge.
  invokeCommand: () => new Promise(() => undefined),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const COUNT = 10_000;
const files: FileItem[] = Array.from({ length: COUNT }, (_, i) => ({
  id: `id-${i}`,
  name: `image-${String(i).padStart(5, "0")}.png`,
  path: `/data/images/image-${String(i).padStart(5, "0")}.png`,
  size: 100_000 + i,
}));
const noop = () => undefined;

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return Number.parseFloat(this.style.height) || 0;
    },
  });
});
afterAll(() => {
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

describe(`FileList with ${COUNT} entries`, () => {
  bench("first render and unmount", () => {
    render(<FileList files={files} onRemove={noop} onClearAll={noop} />);
    cleanup();
  });

  let box: HTMLElement | null = null;
  let offset = 0;
  bench(
    "one scroll step of 600 px (10 rows)",
    async () => {
      offset = (offset + 600) % (COUNT * 60 - 186);
      await act(async () => {
        box!.scrollTop = offset;
        fireEvent.scroll(box!);
      });
    },
    {
      setup: () => {
        const view = render(<FileList files={files} onRemove={noop} onClearAll={noop} />);
        box = view.getByRole("separator").previousElementSibling as HTMLElement;
        offset = 0;
      },
      teardown: () => cleanup(),
    },
  );

  bench("rows in the DOM after the render (reported as a check, not timed)", () => {
    const view = render(<FileList files={files} onRemove={noop} onClearAll={noop} />);
    const rows = view.container.querySelectorAll("p.truncate").length;
    if (rows !== 9) throw new Error(`expected 9 rows in the DOM, found ${rows}`);
    cleanup();
  }, { iterations: 1, time: 0 });
});
