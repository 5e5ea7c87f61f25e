// The batch tab in the real window with the real upscaler: a parent folder dropped on the window is scanned,
// its image folders are listed and selected, and the batch recreates the tree below the output folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';
import {
  OUTPUT_PLACEHOLDER,
  drop,
  dropUntil,
  identify,
  pageText,
  typeInto,
  unexpectedConsoleErrors,
  waitForNoText,
  waitForText,
} from './lib/page.mjs';

const OUTPUT_FIELD = `input[placeholder="${OUTPUT_PLACEHOLDER}"]`;
const WRONG_DROP = '一括バッチモードではフォルダをドロップしてください。';

let app;
let fixtures;
let parent;

before(async () => {
  fixtures = tempFolder();
  parent = join(fixtures, 'P');
  mkdirSync(join(parent, 'sub', 'deeper'), { recursive: true });
  mkdirSync(join(parent, 'empty'));
  convert(['rose:', join(parent, 'a.png')]);
  convert(['rose:', join(parent, 'sub', 'b.png')]);
  convert(['rose:', join(parent, 'sub', 'deeper', 'c.png')]);
  const oversized = join(fixtures, 'Q');
  mkdirSync(oversized);
  convert(['rose:', join(oversized, 'small.png')]);
  execFileSync('truncate', ['-s', '52428801', join(oversized, 'big.png')]);
  app = await AppSession.start();
  await app.clickText('一括バッチ', '[role="tab"]');
  await waitForText(app, '親フォルダをドラッグ&ドロップ、または');
});

after(async () => {
  await app?.close();
});

async function folderRows() {
  return app.execute(`return [...document.querySelectorAll('main [role="checkbox"]')].map((row) => ({
    path: row.querySelector('span.truncate').textContent,
    count: row.lastElementChild.textContent,
    checked: row.getAttribute('aria-checked'),
  }));`);
}

async function headerLabel() {
  return app.execute(`const span = [...document.querySelectorAll('main span')].find((s) => s.textContent.startsWith('処理対象フォルダ: '));
    return span ? span.textContent : null;`);
}

async function waitForDialogTitle(title) {
  await app.waitFor(`document.querySelector('#completion-title')?.textContent === ${JSON.stringify(title)}`, 60000);
}

async function countRows() {
  return app.execute(`return ['success', 'failed', 'skipped', 'oversized', 'total']
    .map((key) => document.querySelector('[role="dialog"] [data-testid="count-' + key + '"]'))
    .filter((row) => row !== null)
    .map((row) => row.innerText.replace(/\\s+/g, ' ').trim());`);
}

async function closeDialog() {
  await app.clickText('閉じる');
  await app.waitFor(`!document.querySelector('#completion-title')`);
}

test('a dropped file is refused with the folder hint and changes nothing', async () => {
  await dropUntil(app, [join(parent, 'a.png')], `document.body.innerText.includes(${JSON.stringify(WRONG_DROP)})`);
  assert.ok(!(await pageText(app)).includes('親フォルダ:'));
  await sleep(500);
  await app.screenshot('batch-wrong-drop');
});

test('a dropped parent folder lists its image folders, all selected', async () => {
  await drop(app, [parent]);
  await app.waitFor(`document.querySelectorAll('main [role="checkbox"]').length === 3`);
  assert.deepEqual(await folderRows(), [
    { path: '.', count: '1枚', checked: 'true' },
    { path: 'sub', count: '1枚', checked: 'true' },
    { path: 'sub/deeper', count: '1枚', checked: 'true' },
  ]);
  assert.equal(await headerLabel(), '処理対象フォルダ: 3/3フォルダ (3枚)');
  const text = await pageText(app);
  assert.ok(text.includes('親フォルダ:'), text);
  assert.ok(text.includes(parent), text);
  assert.ok(!text.includes('empty'), text);
});

test('the batch recreates the folder tree below the output folder', async () => {
  const out = join(fixtures, 'OUT');
  await typeInto(app, OUTPUT_FIELD, out);
  await app.screenshot('batch-tab');
  await app.clickText('処理開始');
  await waitForDialogTitle('処理完了');
  assert.deepEqual(await countRows(), ['成功 3枚', '合計 3枚']);
  await sleep(700);
  await app.screenshot('batch-completion');
  await closeDialog();

  const expected = [join(out, 'a_2x.png'), join(out, 'sub', 'b_2x.png'), join(out, 'sub', 'deeper', 'c_2x.png')];
  for (const file of expected) assert.deepEqual(identify(file), { format: 'PNG', width: 140, height: 92 }, file);
  assert.deepEqual(readdirSync(out).sort(), ['a_2x.png', 'sub']);
  assert.deepEqual(readdirSync(join(out, 'sub')).sort(), ['b_2x.png', 'deeper']);
  assert.deepEqual(readdirSync(join(out, 'sub', 'deeper')), ['c_2x.png']);
  assert.ok(!existsSync(join(out, 'empty')));

  // The batch tab comes back with the same folders and selection.
  assert.equal(await headerLabel(), '処理対象フォルダ: 3/3フォルダ (3枚)');
});

test('a deselected folder is left out of the batch', async () => {
  const out = join(fixtures, 'OUT2');
  await typeInto(app, OUTPUT_FIELD, out);
  await app.execute(`[...document.querySelectorAll('main [role="checkbox"]')].find((r) => r.textContent.startsWith('sub1')).click();`);
  await app.waitFor(`[...document.querySelectorAll('main [role="checkbox"]')].filter((r) => r.getAttribute('aria-checked') === 'true').length === 2`);
  assert.equal(await headerLabel(), '処理対象フォルダ: 2/3フォルダ (2枚)');
  await app.clickText('処理開始');
  await waitForDialogTitle('処理完了');
  assert.deepEqual(await countRows(), ['成功 2枚', '合計 2枚']);
  await closeDialog();
  assert.deepEqual(readdirSync(out).sort(), ['a_2x.png', 'sub']);
  assert.deepEqual(readdirSync(join(out, 'sub')), ['deeper']);
  assert.deepEqual(identify(join(out, 'sub', 'deeper', 'c_2x.png')), { format: 'PNG', width: 140, height: 92 });
});

test('an oversized file in a batch is skipped and counted', async () => {
  const out = join(fixtures, 'OUT3');
  await drop(app, [join(fixtures, 'Q')]);
  await app.waitFor(`document.querySelectorAll('main [role="checkbox"]').length === 1`);
  assert.equal(await headerLabel(), '処理対象フォルダ: 1/1フォルダ (2枚)');
  await typeInto(app, OUTPUT_FIELD, out);
  await app.clickText('処理開始');
  await waitForDialogTitle('処理完了（一部エラー）');
  assert.deepEqual(await countRows(), ['成功 1枚', 'サイズ超過 1枚', '合計 2枚']);
  await sleep(800);
  await app.screenshot('batch-completion-oversized');
  await closeDialog();
  assert.deepEqual(readdirSync(out), ['small_2x.png']);
});

test('クリア removes the parent folder and its list', async () => {
  await app.clickText('クリア');
  await waitForNoText(app, '親フォルダ:');
  assert.equal(await headerLabel(), null);
});

test('the suite ends without a console error', () => {
  assert.deepEqual(unexpectedConsoleErrors(app), []);
});
