// A single-file job through the page with the real upscaler: start, the job view, pause and resume, the
// completion dialog, opening the output folder, a cancelled job, and the help dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';
import {
  OUTPUT_PLACEHOLDER,
  dropUntil,
  identify,
  pageText,
  readLines,
  recordingOpener,
  typeInto,
  unexpectedConsoleErrors,
  waitForFile,
  waitForNoText,
  waitForText,
} from './lib/page.mjs';

const OUTPUT_FIELD = `input[placeholder="${OUTPUT_PLACEHOLDER}"]`;

let app;
let fixtures;
let opener;

before(async () => {
  fixtures = tempFolder();
  convert(['rose:', join(fixtures, 'rose-a.png')]);
  convert(['rose:', join(fixtures, 'rose-b.png')]);
  opener = recordingOpener(fixtures);
  app = await AppSession.start({ env: { PATH: `${opener.bin}:${process.env.PATH}` } });
});

after(async () => {
  await app?.close();
});

// Records every progress event and every distinct look of the job view, and presses the given job-view
// button the moment the first image begins, while the upscaler is still working on it.
async function watchJob(pressOnFirstImage) {
  const answer = await app.run(
    `window.__e2eProgress = [];
     window.__e2eViews = [];
     const record = () => {
       const main = document.querySelector('main');
       const title = main.querySelector('h2');
       const fill = main.querySelector('.gradient-primary');
       const view = { title: title ? title.textContent : null, text: main.innerText,
                      fill: fill ? fill.style.width : null };
       const last = window.__e2eViews[window.__e2eViews.length - 1];
       if (!last || last.text !== view.text || last.fill !== view.fill) window.__e2eViews.push(view);
     };
     window.__e2eObserver?.disconnect();
     window.__e2eObserver = new MutationObserver(record);
     window.__e2eObserver.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
     window.__e2eUnsubscribe?.();
     window.__e2eUnsubscribe = await window.__shell.subscribeEvent('upscale-progress', (payload) => {
       window.__e2eProgress.push(payload);
       if (window.__e2eProgress.length === 1 && args[0]) {
         const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === args[0]);
         if (button) button.click();
         else window.__e2eProgress.push({ missingButton: args[0] });
       }
     });
     return true;`,
    [pressOnFirstImage],
  );
  assert.deepEqual(answer, { value: true });
}

async function recorded() {
  return app.execute('return { progress: window.__e2eProgress, views: window.__e2eViews };');
}

// The completion dialog's title (the job view's count line also ends in 処理完了).
async function waitForDialogTitle(title) {
  await app.waitFor(`document.querySelector('#completion-title')?.textContent === ${JSON.stringify(title)}`, 30000);
}

async function addRoses() {
  await dropUntil(app, [join(fixtures, 'rose-a.png'), join(fixtures, 'rose-b.png')],
    `document.body.innerText.includes('追加された画像: 2枚')`);
}

test('a job runs through the job view, pauses, resumes and reports its results', async () => {
  const out = join(fixtures, 'out');
  await addRoses();
  await typeInto(app, OUTPUT_FIELD, out);
  await app.waitFor(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '処理開始' && !b.disabled)`);

  await watchJob('⏸ 一時停止');
  await app.clickText('処理開始');

  // The pause lands while the first image is in hand: that image is finished, the second waits.
  await waitForText(app, '一時停止中...');
  await waitForFile(join(out, 'rose-a_2x.png'));
  await sleep(1500);
  const paused = await pageText(app);
  assert.ok(paused.includes('一時停止中...'), paused);
  assert.ok(paused.includes('現在: rose-a.png'), paused);
  assert.ok(paused.includes('0 / 2 画像処理完了'), paused);
  assert.ok(paused.includes('▶ 再開'), paused);
  assert.ok(!existsSync(join(out, 'rose-b_2x.png')), 'the second image started during the pause');
  assert.equal((await recorded()).progress.length, 1);
  await app.screenshot('job-view-paused');

  // Settings and tabs are locked away while the job runs.
  const tabsDisabled = await app.execute(`return [...document.querySelectorAll('[role="tab"]')].every((t) => t.disabled);`);
  assert.equal(tabsDisabled, true);

  // The help dialog opens over the paused job view, which stays behind it.
  await app.click('button[title="使い方ガイド"]');
  await app.waitFor(`document.querySelector('#help-title')?.textContent === '使い方ガイド'`);
  await sleep(500);
  await app.screenshot('help-over-job-view');
  await app.clickText('閉じる');
  await app.waitFor(`!document.querySelector('#help-title')`);
  assert.ok((await pageText(app)).includes('一時停止中...'));

  await app.clickText('▶ 再開');
  await waitForDialogTitle('処理完了');

  const { progress, views } = await recorded();
  assert.deepEqual(progress, [
    { current_file: 'rose-a.png', processed: 0, total: 2, percentage: 0 },
    { current_file: 'rose-b.png', processed: 1, total: 2, percentage: 50 },
  ]);
  // What the user saw along the way: the running view on the first image with the bar, then the pause,
  // then the running view again on the second image at half way.
  const seen = (predicate) => views.some(predicate);
  assert.ok(seen((v) => v.title === '処理中...' && v.text.includes('現在: rose-a.png') && v.fill !== null), JSON.stringify(views));
  assert.ok(seen((v) => v.title === '一時停止中...' && v.text.includes('現在: rose-a.png')), JSON.stringify(views));
  assert.ok(seen((v) => v.title === '処理中...' && v.text.includes('現在: rose-b.png') && v.text.includes('1 / 2 画像処理完了')),
    JSON.stringify(views));
  assert.ok(seen((v) => v.title === '処理中...' && /\n50%/.test(v.text)), JSON.stringify(views));

  // The completion dialog: the plain title, one success row of 2 and the total.
  await app.waitFor(`getComputedStyle(document.querySelector('[data-testid="count-success"]')).opacity === '1'`);
  const dialog = await app.execute(`return document.querySelector('[role="dialog"]').innerText;`);
  assert.match(dialog, /^処理完了\n/);
  assert.ok(!dialog.includes('一部エラー'), dialog);
  assert.equal(await app.execute(`return document.querySelector('[data-testid="count-success"]').innerText.replace(/\\s+/g, ' ').trim();`), '成功 2枚');
  for (const other of ['count-failed', 'count-skipped', 'count-oversized'])
    assert.equal(await app.execute(`return document.querySelector('[data-testid="${other}"]');`), null, other);
  assert.match(dialog.replace(/\s+/g, ' '), /合計 2枚/);
  await sleep(600);
  await app.screenshot('completion-dialog');

  // "フォルダを開く" hands the output folder to the file manager and leaves the dialog open.
  await app.clickText('フォルダを開く');
  const until = Date.now() + 10000;
  while (readLines(opener.log).length === 0 && Date.now() < until) await sleep(100);
  assert.deepEqual(readLines(opener.log), [out]);
  assert.ok((await pageText(app)).includes('フォルダを開く'));
  await app.clickText('閉じる');
  await waitForNoText(app, '合計');

  // Both results exist at twice the size and decode whole; nothing else is left in the folder.
  assert.deepEqual(readdirSync(out).sort(), ['rose-a_2x.png', 'rose-b_2x.png']);
  for (const name of ['rose-a_2x.png', 'rose-b_2x.png'])
    assert.deepEqual(identify(join(out, name)), { format: 'PNG', width: 140, height: 92 }, name);

  // Back to idle: the list is still there, the settings card again.
  const idle = await pageText(app);
  assert.ok(idle.includes('追加された画像: 2枚'), idle);
  assert.ok(idle.includes('設定'), idle);
});

test('a cancel finishes the image in hand and counts the rest as skipped', async () => {
  const out = join(fixtures, 'cancelled');
  await typeInto(app, OUTPUT_FIELD, out);
  await watchJob('✕ キャンセル');
  await app.clickText('処理開始');
  await waitForDialogTitle('処理完了（一部エラー）');
  await app.waitFor(`!!document.querySelector('[data-testid="count-skipped"]')`);
  const rows = await app.execute(`return ['count-success', 'count-skipped'].map((id) =>
    document.querySelector('[data-testid="' + id + '"]').innerText.replace(/\\s+/g, ' ').trim());`);
  assert.deepEqual(rows, ['成功 1枚', 'スキップ 1枚']);
  assert.equal((await recorded()).progress.length, 1);
  assert.deepEqual(readdirSync(out), ['rose-a_2x.png']);
  assert.deepEqual(identify(join(out, 'rose-a_2x.png')), { format: 'PNG', width: 140, height: 92 });
  await sleep(700);
  await app.screenshot('completion-dialog-cancelled');
  // A click on the backdrop closes it.
  await app.clickAt(20, 20);
  await waitForNoText(app, '処理完了（一部エラー）');
});

test('the help dialog opens from the header and closes again', async () => {
  await app.click('button[title="使い方ガイド"]');
  await waitForText(app, '使い方ガイド');
  const help = await app.execute(`return document.querySelector('[role="dialog"]').innerText;`);
  for (const heading of ['ファイル選択モード', '一括バッチモード', '設定項目', '処理中の操作', '注意事項'])
    assert.ok(help.includes(heading), heading);
  await sleep(500);
  await app.screenshot('help-dialog');
  await app.clickText('閉じる');
  await app.waitFor(`!document.querySelector('[role="dialog"]')`);
});

test('the suite ends without a console error', () => {
  assert.deepEqual(unexpectedConsoleErrors(app), []);
});
