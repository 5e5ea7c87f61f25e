// The user's settings: loaded once from local storage over the defaults, written back on every change.
import { useCallback, useEffect, useState } from "react";
import type { Settings } from "@/types";

export const SETTINGS_STORAGE_KEY = "vodevaz-settings";

export const DEFAULT_SETTINGS: Settings = {
  scale: 2,
  outputPath: "",
  namingPattern: "{original}_{scale}",
  outputFormat: "original",
};

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Stored keys lie over the defaults; keys the settings do not know are kept and follow the four known ones in
 * their stored order. Values are taken as stored.
 */
export function loadSettings(): Settings {
  try {
    const text = localStorage.getItem(SETTINGS_STORAGE_KEY);
    if (!text) return { ...DEFAULT_SETTINGS };
    const parsed: unknown = JSON.parse(text);
    if (!isPlainObject(parsed)) return { ...DEFAULT_SETTINGS };
    return { ...DEFAULT_SETTINGS, ...parsed } as Settings;
  } catch (error) {
    console.error("Failed to load settings:", error);
    return { ...DEFAULT_SETTINGS };
  }
}

export function saveSettings(settings: Settings): void {
  try {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(settings));
  } catch (error) {
    console.error("Failed to save settings:", error);
  }
}

export function useSettings() {
  const [settings, setSettings] = useState<Settings>(DEFAULT_SETTINGS);
  // Saving stays off until the stored settings have been read, so the defaults never overwrite them.
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    setSettings(loadSettings());
    setLoaded(true);
  }, []);

  useEffect(() => {
    if (loaded) saveSettings(settings);
  }, [loaded, settings]);

  const updateSettings = useCallback((partial: Partial<Settings>) => {
    setSettings((current) => ({ ...current, ...partial }));
  }, []);

  return { settings, updateSettings };
}
