import { afterEach, describe, expect, it, vi } from "vitest";
import { buildNamePreview, MAX_PREVIEW_INDEX_WIDTH } from "./name-preview";

// 2024-03-09 12:00 UTC: a plain day far from midnight in every time zone that matters here.
const NOON = new Date(Date.UTC(2024, 2, 9, 12, 0, 0));

describe("buildNamePreview", () => {
  it.each([
    ["default pattern", "{original}_{scale}", 2, "original", "image_2x.png"],
    ["only the first {scale}", "{scale}_{scale}", 4, "webp", "4x_{scale}.webp"],
    ["only the first {original}", "{original}-{original}", 2, "png", "image-{original}.png"],
    ["only the first {date}", "{date}_{date}", 2, "jpg", "20240309_{date}.jpg"],
    ["every index token", "{index}-{index:3}", 2, "original", "1-001.png"],
    ["width 0", "{index:0}", 2, "original", "1.png"],
    ["width 1", "{index:1}", 2, "original", "1.png"],
    ["no digits is no token", "{index:}", 2, "original", "{index:}.png"],
    ["letters are no width", "{index:x}", 2, "original", "{index:x}.png"],
    ["non-ASCII digits are no width", "{index:３}", 2, "original", "{index:３}.png"],
    ["empty pattern", "", 2, "original", ".png"],
    ["jpg keeps its value", "{original}", 2, "jpg", "image.jpg"],
  ])("%s", (_name, pattern, scale, format, expected) => {
    expect(buildNamePreview(pattern, scale, format, NOON)).toBe(expected);
  });

  it("pads up to the largest width the back end honours", () => {
    const name = buildNamePreview(`{index:${MAX_PREVIEW_INDEX_WIDTH}}`, 2, "png", NOON);
    expect(name).toBe("1".padStart(MAX_PREVIEW_INDEX_WIDTH, "0") + ".png");
  });

  it.each([
    ["just above the limit", "65536"],
    ["twenty digits", "99999999999999999999"],
    ["four hundred digits", "9".repeat(400)],
  ])("caps a huge width (%s) instead of building a giant text", (_name, digits) => {
    const name = buildNamePreview(`{index:${digits}}`, 2, "png", NOON);
    expect(name).toHaveLength(MAX_PREVIEW_INDEX_WIDTH + ".png".length);
    expect(name.endsWith("1.png")).toBe(true);
  });

  describe("date", () => {
    const savedTz = process.env.TZ;
    afterEach(() => {
      process.env.TZ = savedTz;
      vi.useRealTimers();
    });

    it.each([
      // Tokyo is already on 1 February, UTC still on 31 January.
      ["Asia/Tokyo", Date.UTC(2024, 0, 31, 20, 0, 0), "20240131"],
      // Los Angeles is still on 31 December, UTC already on 1 January.
      ["America/Los_Angeles", Date.UTC(2025, 0, 1, 3, 0, 0), "20250101"],
    ])("uses the UTC date in %s", (tz, instant, expected) => {
      process.env.TZ = tz;
      vi.useFakeTimers();
      vi.setSystemTime(instant);
      expect(new Date().getDate()).not.toBe(new Date().getUTCDate());
      expect(buildNamePreview("{date}", 2, "original")).toBe(`${expected}.png`);
    });
  });
});
