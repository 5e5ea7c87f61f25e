// Closing the window while the upscaler works on an image ends the application and the upscaler.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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

test('closing the window during a job leaves no upscaler running', async (t) => {
  const folder = tempFolder();
  const input = join(folder, 'large-picture.png');
  // Large enough that the CPU device needs many seconds for it at scale 4.
  convert(['logo:', '-resize', '1600x1200', input]);
  const app = await AppSession.start();
  // Also when an assertion fails: a window left open would keep the suite waiting.
  t.after(() => app.close());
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
});

// The application copied beside the stand-in upscaler, which is told to sleep on every input, and
// started through a script that keeps its exit code.
function standInInstall(folder, inputs) {
  const dir = join(folder, 'app');
  const models = join(dir, 'resources', 'models', 'realesr-animevideov3');
  mkdirSync(join(dir, 'resources', 'bin'), { recursive: true });
  mkdirSync(join(models, 'stand-in'), { recursive: true });
  copyFileSync(process.env.VODEVAZ_BIN, join(dir, 'vodevaz'));
  copyFileSync(process.env.VODEVAZ_STAND_IN, join(dir, 'resources', 'bin', 'realesrgan-ncnn-vulkan'));
  chmodSync(join(dir, 'vodevaz'), 0o755);
  chmodSync(join(dir, 'resources', 'bin', 'realesrgan-ncnn-vulkan'), 0o755);
  for (const input of inputs) writeFileSync(join(models, 'stand-in', `${input.split('/').pop()}.ctl`), 'delay_ms=600000\n');
  const launcher = join(dir, 'launch');
  writeFileSync(launcher, `#!/bin/sh\n"${dir}/vodevaz" "$@"\necho $? > "${dir}/exit-code"\n`);
  chmodSync(launcher, 0o755);
  return { dir, launcher, upscaler: join(dir, 'resources', 'bin', 'realesrgan-ncnn-vulkan') };
}

test('closing the window during a job of several files starts no further upscaler and exits 0', async (t) => {
  const folder = tempFolder();
  const inputs = ['one.png', 'two.png', 'three.png'].map((name) => join(folder, name));
  for (const input of inputs) convert(['rose:', input]);
  const install = standInInstall(folder, inputs);
  const app = await AppSession.start({ binary: install.launcher });
  t.after(() => app.close());
  await app.execute(
    `window.__shell.invokeCommand('start_upscaling', { options: {
       files: arguments[0], scale: 2, output_path: arguments[1], naming_pattern: '{original}_{scale}',
       output_format: 'png' } }).catch(() => {});
     return true;`,
    [inputs, join(folder, 'out')],
  );
  assert.ok(await eventually(() => running(`${install.upscaler} -i ${inputs[0]}`), 20000), 'the upscaler did not start');

  await app.closeWindow();
  const exitCode = join(install.dir, 'exit-code');
  assert.ok(await eventually(() => existsSync(exitCode), 20000), 'the application did not end');
  assert.equal(readFileSync(exitCode, 'utf8').trim(), '0');
  assert.equal(running(install.upscaler), false, 'an upscaler is still running');
});
