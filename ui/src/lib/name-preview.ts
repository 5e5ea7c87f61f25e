// Live preview of the output file name shown under the naming-pattern field. It is a sketch of the back end's
// naming rule, not the rule itself: no cleaning, no counter, only the first {original}/{scale}/{date}, UTC date.

import type { OutputFormat } from "@/types";

/** Largest {index:N} width that is padded; the back end honours no larger width either. */
export const MAX_PREVIEW_INDEX_WIDTH = 65_535;

// ASCII digits only (no u flag), one or more; "{index:}" is not a token.
const INDEX_TOKEN = /\{index(?::(\d+))?\}/g;

function utcDateStamp(now: Date): string {
  const year = String(now.getUTCFullYear()).padStart(4, "0");
  const month = String(now.getUTCMonth() + 1).padStart(2, "0");
  const day = String(now.getUTCDate()).padStart(2, "0");
  return `${year}${month}${day}`;
}

function indexReplacement(digits: string | undefined): string {
  if (digits === undefined) return "1";
  // A width of thousands of digits parses to Infinity; capping keeps the preview cheap whatever was typed.
  const width = Math.min(Number.parseInt(digits, 10), MAX_PREVIEW_INDEX_WIDTH);
  return Number.isFinite(width) && width > 1 ? "1".padStart(width, "0") : "1";
}

function replaceFirst(text: string, token: string, value: string): string {
  const at = text.indexOf(token);
  if (at < 0) return text;
  return text.slice(0, at) + value + text.slice(at + token.length);
}

export function buildNamePreview(
  pattern: string,
  scale: number,
  outputFormat: OutputFormat | string,
  now: Date = new Date(),
): string {
  let name = replaceFirst(pattern, "{original}", "image");
  name = replaceFirst(name, "{scale}", `${scale}x`);
  name = replaceFirst(name, "{date}", utcDateStamp(now));
  name = name.replace(INDEX_TOKEN, (_match, digits: string | undefined) => indexReplacement(digits));
  const extension = outputFormat === "original" ? "png" : outputFormat;
  return `${name}.${extension}`;
}
