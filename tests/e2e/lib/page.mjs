// Helpers for driving the page as a user would: reading its text, waiting for it, typing into its fields,
// dropping paths on the window, and checking the files a job wrote.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// WebDriver key codes.
const CONTROL = '\uE009';
const BACKSPACE = '\uE003';

export const OUTPUT_PLACEHOLDER = '出力先フォルダを選択...';
export const PATTERN_PLACEHOLDER = '{original}_{scale}';

// The visible text of the page, as the user reads it.
export async function pageText(app) {
  return app.execute('return document.body.innerText;');
}

export async function waitForText(app, text, timeoutMs = 20000) {
  return app.waitFor(`document.body.innerText.includes(${JSON.stringify(text)})`, timeoutMs);
}

export async function waitForNoText(app, text, timeoutMs = 20000) {
  return app.waitFor(`!document.body.innerText.includes(${JSON.stringify(text)})`, timeoutMs);
}

// Replaces the content of a text field by typing: select all, delete, then the new text.
export async function typeInto(app, cssSelector, text) {
  await app.click(cssSelector);
  await app.sendKeys(cssSelector, `${CONTROL}a${CONTROL}${BACKSPACE}`);
  if (text !== '') await app.sendKeys(cssSelector, text);
}

export async function fieldValue(app, cssSelector) {
  return app.execute('return document.querySelector(arguments[0]).value;', [cssSelector]);
}

// The drop-down list under the label `labelText`.
function selectByLabel(labelText) {
  return `(() => {
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === ${JSON.stringify(labelText)});
    return label ? document.getElementById(label.htmlFor) : null;
  })()`;
}

export async function selectValue(app, labelText) {
  return app.execute(`const el = ${selectByLabel(labelText)}; return el ? el.value : null;`);
}

// Chooses an entry of a drop-down list by its visible label, the way a user's pick reaches the page: the
// list's value changes and a change event follows.
export async function chooseOption(app, labelText, optionLabel) {
  const ok = await app.execute(
    `const el = ${selectByLabel(labelText)};
     if (!el) return false;
     const option = [...el.options].find((o) => o.textContent.trim() === arguments[0]);
     if (!option) return false;
     el.focus();
     el.value = option.value;
     el.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    [optionLabel],
  );
  if (!ok) throw new Error(`no option ${optionLabel} under ${labelText}`);
}

// Delivers a drop of these paths on the window, through the same road as a real drop.
export async function drop(app, paths) {
  const answer = await app.invoke('plugin:automation|drop', { paths });
  if (answer.error) throw new Error(`drop refused: ${answer.error}`);
}

// A drop right after start-up can come before the panel has subscribed to drops; a drop of the same paths
// again changes nothing once they are taken, so drop until the page shows `expression` true.
export async function dropUntil(app, paths, expression, attempts = 5) {
  for (let attempt = 1; ; attempt++) {
    await drop(app, paths);
    try {
      return await app.waitFor(expression, 2000);
    } catch (error) {
      if (attempt === attempts) throw error;
    }
  }
}

// Console error lines minus the ones a suite expects (each a regular expression).
export function unexpectedConsoleErrors(app, expected = []) {
  return app.consoleErrors().filter((line) => !expected.some((pattern) => pattern.test(line)));
}

// "#0d223a" or "#fff" -> "rgb(13, 34, 58)", the form getComputedStyle answers.
export function hexToRgb(hex) {
  let digits = hex.replace('#', '');
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join('');
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

// What ImageMagick reads from a file: it decodes the whole image, so a truncated file fails here.
export function identify(path) {
  const text = execFileSync('identify', ['-regard-warnings', '-format', '%m %w %h\n', path], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const [format, width, height] = text.trim().split('\n')[0].split(' ');
  return { format, width: Number(width), height: Number(height) };
}

// A folder holding an `xdg-open` that only appends its arguments (one per line) to `log`.
export function recordingOpener(folder) {
  const bin = join(folder, 'stub-bin');
  const log = join(folder, 'xdg-open.log');
  mkdirSync(bin, { recursive: true });
  const script = join(bin, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`);
  chmodSync(script, 0o755);
  return { bin, log };
}

export async function waitForFile(path, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (existsSync(path)) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${path}`);
}

export function readLines(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter((l) => l !== '') : [];
}

// Waits until the application has written a line containing `text` to its output streams.
export async function waitForOutput(app, text, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (app.output.join('').includes(text)) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for the output line ${text}`);
}
