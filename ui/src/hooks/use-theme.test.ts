import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { THEMES, THEME_STORAGE_KEY, nextTheme, useTheme, type ThemeId } from "@/hooks/use-theme";

describe("useTheme", () => {
  it.each([
    { stored: null, theme: "topaz", attribute: "topaz" },
    { stored: "", theme: "topaz", attribute: "topaz" },
    { stored: "blue", theme: "topaz", attribute: "topaz" },
    { stored: "dark", theme: "dark", attribute: null },
    { stored: "light", theme: "light", attribute: "light" },
    { stored: "cyan", theme: "cyan", attribute: "cyan" },
  ])("stored $stored gives $theme", ({ stored, theme, attribute }) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    const { result } = renderHook(() => useTheme());
    expect(result.current.theme).toBe(theme);
    expect(document.documentElement.getAttribute("data-theme")).toBe(attribute);
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe(theme);
  });

  it("removes the attribute for dark and sets it again for another theme", () => {
    const { result } = renderHook(() => useTheme());
    act(() => result.current.setTheme("dark"));
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    act(() => result.current.setTheme("quartz"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("quartz");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("quartz");
  });

  it.each<[ThemeId, ThemeId]>([
    ["light", "sapphire"],
    ["sapphire", "amber"],
    ["amber", "quartz"],
    ["quartz", "topaz"],
    ["topaz", "cyan"],
    ["cyan", "dark"],
    ["dark", "light"],
  ])("after %s comes %s", (from, to) => {
    expect(nextTheme(from)).toBe(to);
  });

  it("returns to the start after seven steps", () => {
    let id: ThemeId = "topaz";
    const seen: ThemeId[] = [];
    for (let i = 0; i < THEMES.length; i++) {
      id = nextTheme(id);
      seen.push(id);
    }
    expect(id).toBe("topaz");
    expect(new Set(seen).size).toBe(7);
  });

  it("names the cyan theme emerald", () => {
    expect(THEMES.find((t) => t.id === "cyan")).toMatchObject({ name: "エメラルド", icon: "🟩" });
  });
});
