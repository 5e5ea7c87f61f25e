import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, SETTINGS_STORAGE_KEY, useSettings } from "@/hooks/use-settings";

const DEFAULT_TEXT = '{"scale":2,"outputPath":"","namingPattern":"{original}_{scale}","outputFormat":"original"}';

describe("useSettings", () => {
  it.each([
    { name: "empty storage", stored: null, settings: DEFAULT_SETTINGS, written: DEFAULT_TEXT },
    { name: "empty text", stored: "", settings: DEFAULT_SETTINGS, written: DEFAULT_TEXT },
    {
      name: "only scale stored",
      stored: '{"scale":4}',
      settings: { ...DEFAULT_SETTINGS, scale: 4 },
      written: '{"scale":4,"outputPath":"","namingPattern":"{original}_{scale}","outputFormat":"original"}',
    },
    {
      name: "unknown key kept after the four",
      stored: '{"theme":"x","outputFormat":"png","scale":4}',
      settings: { ...DEFAULT_SETTINGS, scale: 4, outputFormat: "png", theme: "x" },
      written: '{"scale":4,"outputPath":"","namingPattern":"{original}_{scale}","outputFormat":"png","theme":"x"}',
    },
    {
      name: "all four stored",
      stored: '{"outputPath":"/out","scale":4,"namingPattern":"{index}","outputFormat":"webp"}',
      settings: { scale: 4, outputPath: "/out", namingPattern: "{index}", outputFormat: "webp" },
      written: '{"scale":4,"outputPath":"/out","namingPattern":"{index}","outputFormat":"webp"}',
    },
  ])("loads $name and rewrites the stored text", ({ stored, settings, written }) => {
    if (stored !== null) localStorage.setItem(SETTINGS_STORAGE_KEY, stored);
    const { result } = renderHook(() => useSettings());
    expect(result.current.settings).toEqual(settings);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(written);
  });

  it("keeps the defaults and overwrites text that is not JSON", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem(SETTINGS_STORAGE_KEY, "{not json");
    const { result } = renderHook(() => useSettings());
    expect(result.current.settings).toEqual(DEFAULT_SETTINGS);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(DEFAULT_TEXT);
    expect(error).toHaveBeenCalledWith("Failed to load settings:", expect.any(SyntaxError));
  });

  it("writes once per update, merging the given keys", () => {
    const { result } = renderHook(() => useSettings());
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    act(() => result.current.updateSettings({ outputPath: "/a" }));
    act(() => result.current.updateSettings({ scale: 4 }));
    expect(setItem).toHaveBeenCalledTimes(2);
    expect(result.current.settings).toEqual({ ...DEFAULT_SETTINGS, outputPath: "/a", scale: 4 });
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(
      '{"scale":4,"outputPath":"/a","namingPattern":"{original}_{scale}","outputFormat":"original"}',
    );
  });

  it("keeps the settings in effect when the storage write fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const quota = new DOMException("full", "QuotaExceededError");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw quota;
    });
    const { result } = renderHook(() => useSettings());
    act(() => result.current.updateSettings({ outputPath: "/kept" }));
    expect(result.current.settings.outputPath).toBe("/kept");
    expect(error).toHaveBeenCalledWith("Failed to save settings:", quota);
  });

  it("merges two updates made together without losing either", () => {
    const { result } = renderHook(() => useSettings());
    act(() => {
      result.current.updateSettings({ outputPath: "/x" });
      result.current.updateSettings({ namingPattern: "{date}" });
    });
    expect(result.current.settings).toMatchObject({ outputPath: "/x", namingPattern: "{date}" });
  });
});
