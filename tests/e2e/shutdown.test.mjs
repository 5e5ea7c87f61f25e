// Closing the window while the upscaler works on an image ends the application and the upscaler.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';

function running(pattern) {
  try {
    return execFileSync('pgrep', ['-f', pattern], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

async function eventually(condition, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (condition()) return true;
    await sleep(100);
  }
  return condition();
}

test('closing the window during a job leaves no upscaler running', async () => {
  const folder = tempFolder();
  const input = join(folder, 'large-picture.png');
  // Large enough that the CPU device needs many seconds for it at scale 4.
  convert(['logo:', '-resize', '1600x1200', input]);
  const app = await AppSession.start();
  await app.execute(
    `window.__shell.invokeCommand('start_upscaling', { options: {
       files: [arguments[0]], scale: 4, output_path: arguments[1], naming_pattern: '{original}_{scale}',
       output_format: 'png' } }).catch(() => {});
     return true;`,
    [input, join(folder, 'out')],
  );
  const upscaler = `realesrgan-ncnn-vulkan -i ${input}`;
  assert.ok(await eventually(() => running(upscaler), 20000), 'the upscaler did not start');

  await app.closeWindow();
  assert.ok(await eventually(() => !running(upscaler), 10000), 'the upscaler is still running');
  assert.ok(await eventually(() => !running(`${process.env.VODEVAZ_BIN} --automation`), 10000),
    'the application is still running');
  await app.close();
});
