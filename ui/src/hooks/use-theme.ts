// The colour theme: one of seven ids, applied as the root element's data-theme attribute and kept in storage.
import { useCallback, useEffect, useState } from "react";

export const THEME_STORAGE_KEY = "image-upscaler-theme";

export type ThemeId = "light" | "sapphire" | "amber" | "quartz" | "topaz" | "cyan" | "dark";

export interface ThemeOption {
  id: ThemeId;
  icon: string;
  name: string;
  colorClass: string;
}

/** The themes in the order the header's theme button walks through them. */
export const THEMES: readonly ThemeOption[] = [
  { id: "light", icon: "\u2600\uFE0F", name: "ライト", colorClass: "text-amber-500" },
  { id: "sapphire", icon: "\u{1F4A0}", name: "サファイア", colorClass: "text-blue-400" },
  { id: "amber", icon: "\u{1F536}", name: "アンバー", colorClass: "text-amber-500" },
  { id: "quartz", icon: "\u{1FA78}", name: "クォーツ", colorClass: "text-rose-400" },
  { id: "topaz", icon: "\u{1F48E}", name: "トパーズ", colorClass: "text-sky-400" },
  { id: "cyan", icon: "\u{1F7E9}", name: "エメラルド", colorClass: "text-cyan-400" },
  { id: "dark", icon: "\u{1F319}", name: "ダーク", colorClass: "text-gray-400" },
];

export const DEFAULT_THEME: ThemeId = "topaz";

export function isThemeId(value: unknown): value is ThemeId {
  return THEMES.some((theme) => theme.id === value);
}

export function normalizeTheme(value: unknown): ThemeId {
  return isThemeId(value) ? value : DEFAULT_THEME;
}

export function themeOption(id: ThemeId): ThemeOption {
  return THEMES.find((theme) => theme.id === id) ?? THEMES.find((theme) => theme.id === DEFAULT_THEME)!;
}

/** The theme after `id` in cycle order; after the last comes the first. */
export function nextTheme(id: ThemeId): ThemeId {
  const index = THEMES.findIndex((theme) => theme.id === id);
  return THEMES[(index + 1) % THEMES.length].id;
}

function readStoredTheme(): ThemeId {
  try {
    return normalizeTheme(localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return DEFAULT_THEME;
  }
}

/** Dark is the style sheet's default, so it is the absence of the attribute. */
export function applyTheme(id: ThemeId): void {
  const root = document.documentElement;
  if (id === "dark") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", id);
  try {
    localStorage.setItem(THEME_STORAGE_KEY, id);
  } catch {
    // The theme still applies for this page; it is just not remembered.
  }
}

// Applied while the first render runs, before anything is painted: painted first in the root's dark
// colours, every themed element would play its colour transition into the stored theme at each start.
function initialTheme(): ThemeId {
  const id = readStoredTheme();
  applyTheme(id);
  return id;
}

export function useTheme() {
  const [theme, setThemeState] = useState<ThemeId>(initialTheme);

  useEffect(() => {
    applyTheme(theme);
  }, [theme]);

  const setTheme = useCallback((id: string) => {
    setThemeState(normalizeTheme(id));
  }, []);

  return { theme, setTheme };
}
