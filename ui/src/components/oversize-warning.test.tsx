import { render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, describe, expect, it } from "vitest";
import { OversizeWarning } from "./oversize-warning";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

const names = (n: number) => Array.from({ length: n }, (_, i) => `photo-${i + 1}.png`);

describe("OversizeWarning", () => {
  it.each([
    [1, ["photo-1.png"]],
    [3, ["photo-1.png", "photo-2.png", "photo-3.png"]],
    [5, ["photo-1.png", "photo-2.png", "photo-3.png", "...他 2 ファイル"]],
    [6, ["photo-1.png", "photo-2.png", "photo-3.png", "...他 3 ファイル"]],
  ])("%i names show %j", (count, items) => {
    render(<OversizeWarning oversizedFiles={names(count)} maxFileSize={52_428_800} />);
    const list = within(screen.getByRole("alert")).getAllByRole("listitem");
    expect(list.map((item) => item.textContent)).toEqual(items);
  });

  it.each([
    [52_428_800, "50"],
    [1_572_864, "2"], // 1.5 MiB: halves round up
    [1_500_000, "1"],
  ])("states the limit of %i bytes as %s MB", (limit, mib) => {
    render(<OversizeWarning oversizedFiles={["a.png"]} maxFileSize={limit} />);
    expect(screen.getByText(`ファイルサイズが上限（${mib}MB）を超えています:`)).toBeInTheDocument();
  });

  it("shows nothing for an empty list", () => {
    render(<OversizeWarning oversizedFiles={[]} maxFileSize={52_428_800} />);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
