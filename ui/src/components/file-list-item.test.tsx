import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FileItem } from "@/types";
import { FileListItem, type ImageStatus } from "./file-list-item";

const file: FileItem = { id: "e1", name: "写真 1.png", path: "/home/u/写真 1.png", size: 1536 };

function setup(overrides: Partial<Parameters<typeof FileListItem>[0]> = {}) {
  const props = {
    file,
    onRemove: vi.fn(),
    imageStatus: "loading" as ImageStatus,
    onImageLoad: vi.fn(),
    onImageError: vi.fn(),
    ...overrides,
  };
  const view = render(<FileListItem {...props} />);
  return { ...props, ...view };
}

describe("FileListItem", () => {
  it("loads the thumbnail from the asset address of the whole path", () => {
    setup();
    expect(screen.getByAltText("写真 1.png")).toHaveAttribute(
      "src",
      "asset://localhost/%2Fhome%2Fu%2F%E5%86%99%E7%9C%9F%201.png",
    );
  });

  it.each([
    ["loading", true, true, false],
    ["loaded", true, false, false],
    ["error", false, false, true],
  ] as const)("status %s: image %s, placeholder %s, icon %s", (status, image, placeholder, icon) => {
    const { container } = setup({ imageStatus: status });
    const img = screen.queryByAltText("写真 1.png");
    expect(img !== null).toBe(image);
    if (img) expect(img.classList.contains("opacity-0")).toBe(status !== "loaded");
    expect(container.querySelector(".animate-pulse") !== null).toBe(placeholder);
    expect(container.querySelector("svg.opacity-50") !== null).toBe(icon);
  });

  it("reports the image's load and error events with the entry id", () => {
    const { onImageLoad, onImageError } = setup();
    fireEvent.load(screen.getByAltText("写真 1.png"));
    expect(onImageLoad).toHaveBeenCalledWith("e1");
    fireEvent.error(screen.getByAltText("写真 1.png"));
    expect(onImageError).toHaveBeenCalledWith("e1");
  });

  it("reports an entry without a path as an error at once", () => {
    const { onImageError } = setup({ file: { ...file, path: "" } });
    expect(onImageError).toHaveBeenCalledWith("e1");
    expect(screen.queryByRole("img")).toBeNull();
  });

  it.each([
    [undefined, "1.5 KB"],
    [{ width: 1920, height: 1080 }, "1.5 KB1920 x 1080"],
  ])("shows size and dimensions %j", (dimensions, line) => {
    setup({ dimensions });
    expect(screen.getByText("1.5 KB").parentElement!.textContent).toBe(line);
  });

  it("removes by id", () => {
    const { onRemove } = setup();
    fireEvent.click(screen.getByRole("button"));
    expect(onRemove).toHaveBeenCalledWith("e1");
  });
});
