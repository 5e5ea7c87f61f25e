// Settings and theme survive a restart of the program (the web view keeps its local storage in the data
// folder), and the restored settings are the ones the next job uses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';
import {
  OUTPUT_PLACEHOLDER,
  PATTERN_PLACEHOLDER,
  chooseOption,
  dropUntil,
  fieldValue,
  identify,
  pageText,
  selectValue,
  typeInto,
  unexpectedConsoleErrors,
  waitForText,
} from './lib/page.mjs';

const OUTPUT_FIELD = `input[placeholder="${OUTPUT_PLACEHOLDER}"]`;
const PATTERN_FIELD = `input[placeholder="${PATTERN_PLACEHOLDER}"]`;
const PATTERN = '{original}_up_{index:3}';

let app;
let fixtures;
let dataHome;
let out;

before(() => {
  fixtures = tempFolder();
  dataHome = tempFolder('vodevaz-data-');
  out = join(fixtures, 'out');
  convert(['rose:', join(fixtures, 'rose.png')]);
});

after(async () => {
  await app?.close();
  rmSync(dataHome, { recursive: true, force: true });
});

test('the first start stores the defaults', async () => {
  app = await AppSession.start({ dataHome });
  await waitForText(app, '設定');
  await app.waitFor('localStorage.getItem("vodevaz-settings") !== null', 5000);
  assert.equal(
    await app.execute('return localStorage.getItem("vodevaz-settings");'),
    '{"scale":2,"outputPath":"","namingPattern":"{original}_{scale}","outputFormat":"original"}',
  );
  assert.equal(await selectValue(app, 'スケール'), '2');
});

test('changed settings and theme are stored as they are made', async () => {
  await chooseOption(app, 'スケール', '4倍');
  await chooseOption(app, '保存形式', 'WebP');
  await typeInto(app, PATTERN_FIELD, PATTERN);
  await typeInto(app, OUTPUT_FIELD, out);
  await app.click('button[title="テーマを切り替え"]');
  await app.waitFor(`localStorage.getItem('image-upscaler-theme') === 'cyan'`);
  assert.ok((await pageText(app)).includes('プレビュー: image_up_001.webp'));
  assert.equal(
    await app.execute('return localStorage.getItem("vodevaz-settings");'),
    JSON.stringify({ scale: 4, outputPath: out, namingPattern: PATTERN, outputFormat: 'webp' }),
  );
  assert.deepEqual(unexpectedConsoleErrors(app), []);
  await app.close({ keepData: true });
  app = undefined;
});

test('a new start with the same data folder shows them again', async () => {
  app = await AppSession.start({ dataHome });
  await waitForText(app, '設定');
  await app.waitFor(`document.documentElement.getAttribute('data-theme') === 'cyan'`);
  assert.equal(await selectValue(app, 'スケール'), '4');
  assert.equal(await selectValue(app, '保存形式'), 'webp');
  assert.equal(await fieldValue(app, PATTERN_FIELD), PATTERN);
  assert.equal(await fieldValue(app, OUTPUT_FIELD), out);
  const text = await pageText(app);
  assert.ok(text.includes('プレビュー: image_up_001.webp'), text);
  assert.ok(text.includes('エメラルド'), text);
  // The reset button shows because the pattern is not the default one.
  assert.equal(await app.execute('return !!document.querySelector(\'button[title="初期値にリセット"]\');'), true);
  await app.screenshot('settings-restored');
});

test('the next job uses the restored settings', async () => {
  await dropUntil(app, [join(fixtures, 'rose.png')], `document.body.innerText.includes('追加された画像: 1枚')`);
  await app.clickText('処理開始');
  await app.waitFor(`document.querySelector('#completion-title')?.textContent === '処理完了'`, 30000);
  assert.deepEqual(readdirSync(out), ['rose_up_001.webp']);
  assert.deepEqual(identify(join(out, 'rose_up_001.webp')), { format: 'WEBP', width: 280, height: 184 });
});

test('the suite ends without a console error', () => {
  assert.deepEqual(unexpectedConsoleErrors(app), []);
});
