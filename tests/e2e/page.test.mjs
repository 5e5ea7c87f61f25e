// The page in the real window: the seven themes through the header's theme button, and the files tab fed by
// window drops (thumbnails over the asset protocol, pixel dimensions, the size-limit warning).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';
import { drop, dropUntil, hexToRgb, pageText, unexpectedConsoleErrors, waitForNoText, waitForText } from './lib/page.mjs';

// Cycle order starting after the default theme, with the background and text colours each one gives the body.
const THEME_CYCLE = [
  { id: 'cyan', name: 'エメラルド', icon: '🟩', bg: '#07151c', text: '#e2e8f0' },
  { id: 'dark', name: 'ダーク', icon: '🌙', bg: '#1a1a1a', text: '#f3f4f6' },
  { id: 'light', name: 'ライト', icon: '☀️', bg: '#f7f8fa', text: '#020617' },
  { id: 'sapphire', name: 'サファイア', icon: '💠', bg: '#eef7ff', text: '#0b2545' },
  { id: 'amber', name: 'アンバー', icon: '🔶', bg: '#fff4e6', text: '#4a2204' },
  { id: 'quartz', name: 'クォーツ', icon: '🩸', bg: '#fff1f2', text: '#4c0519' },
  { id: 'topaz', name: 'トパーズ', icon: '💎', bg: '#07131f', text: '#e2e8f0' },
];

const THEME_BUTTON = 'button[title="テーマを切り替え"]';
const OVERSIZE_TITLE = 'ファイルサイズが上限（50MB）を超えています:';

let app;
let fixtures;

before(async () => {
  fixtures = tempFolder();
  convert(['rose:', join(fixtures, 'x.png')]);
  convert(['rose:', join(fixtures, 'x.jpg')]);
  convert(['rose:', join(fixtures, 'x.webp')]);
  convert(['rose:', join(fixtures, 'x.gif')]);
  execFileSync('truncate', ['-s', '52428801', join(fixtures, 'big.png')]);
  app = await AppSession.start();
});

after(async () => {
  await app?.close();
});

async function themeState() {
  return app.execute(`
    const style = getComputedStyle(document.body);
    const button = document.querySelector(arguments[0]);
    return {
      attribute: document.documentElement.getAttribute('data-theme'),
      stored: localStorage.getItem('image-upscaler-theme'),
      background: style.backgroundColor,
      color: style.color,
      button: button.textContent,
    };`, [THEME_BUTTON]);
}

test('the page starts on the default theme without a console error', async () => {
  // The theme is in place before the first paint: nothing is still fading in from the root's dark colours.
  await app.waitFor(`!!document.querySelector('header')`);
  const first = await app.execute(`return {
    attribute: document.documentElement.getAttribute('data-theme'),
    transitions: document.getAnimations().filter((a) => a instanceof CSSTransition).length,
  };`);
  assert.deepEqual(first, { attribute: 'topaz', transitions: 0 });
  await waitForText(app, '追加された画像: 0枚');
  const state = await themeState();
  assert.equal(state.attribute, 'topaz');
  assert.equal(state.stored, 'topaz');
  assert.equal(state.background, hexToRgb('#07131f'));
  assert.equal(state.button, '💎トパーズ');
  assert.deepEqual(unexpectedConsoleErrors(app), []);
});

test('the theme button walks through all seven themes and back', async () => {
  for (const theme of THEME_CYCLE) {
    await app.click(THEME_BUTTON);
    await app.waitFor(`localStorage.getItem('image-upscaler-theme') === ${JSON.stringify(theme.id)}`);
    // Let the colour transitions settle before the picture is taken.
    await new Promise((r) => setTimeout(r, 300));
    await app.screenshot(`theme-${theme.id}`);
    const state = await themeState();
    assert.equal(state.attribute, theme.id === 'dark' ? null : theme.id, theme.id);
    assert.equal(state.background, hexToRgb(theme.bg), theme.id);
    assert.equal(state.color, hexToRgb(theme.text), theme.id);
    assert.equal(state.button, `${theme.icon}${theme.name}`, theme.id);
  }
});

async function listRows() {
  return app.execute(`
    return [...document.querySelectorAll('main div.group')].map((row) => {
      const lines = row.querySelectorAll('p');
      const img = row.querySelector('img');
      return {
        name: lines[0].textContent,
        meta: lines[1].textContent,
        thumbnail: img ? { width: img.naturalWidth, complete: img.complete, hidden: img.classList.contains('opacity-0') } : null,
      };
    });`);
}

test('dropped images are listed with thumbnails and dimensions; a GIF is left out', async () => {
  await dropUntil(app, ['x.png', 'x.jpg', 'x.webp', 'x.gif'].map((name) => join(fixtures, name)),
    `document.body.innerText.includes('追加された画像: 3枚')`);
  await app.waitFor(`(() => {
    const rows = [...document.querySelectorAll('main div.group')];
    return rows.length === 3 && rows.every((row) => {
      const img = row.querySelector('img');
      return img && img.complete && img.naturalWidth > 0 && !img.classList.contains('opacity-0')
        && row.textContent.includes('70 x 46');
    });
  })()`);
  const rows = await listRows();
  assert.deepEqual(rows.map((r) => r.name), ['x.jpg', 'x.png', 'x.webp']);
  for (const row of rows) {
    assert.equal(row.thumbnail.width, 70, row.name);
    assert.match(row.meta, /^\d+(\.\d)? (B|KB)70 x 46$/, row.name);
  }
  assert.ok(!(await pageText(app)).includes('x.gif'));
  await app.screenshot('files-tab');
});

test('dropping an image already listed adds nothing', async () => {
  await drop(app, [join(fixtures, 'x.png')]);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await listRows()).length, 3);
  assert.ok((await pageText(app)).includes('追加された画像: 3枚'));
});

test('a file over the size limit is named in the warning and not added', async () => {
  await drop(app, [join(fixtures, 'big.png')]);
  await waitForText(app, OVERSIZE_TITLE);
  const warning = await app.execute(`return document.querySelector('[role="alert"]').innerText;`);
  assert.ok(warning.includes('big.png'), warning);
  assert.equal((await listRows()).length, 3);
  await app.waitFor(`getComputedStyle(document.querySelector('[role="alert"]')).opacity === '1'`);
  await app.screenshot('oversize-warning');
  // The warning goes by itself after a few seconds.
  await waitForNoText(app, OVERSIZE_TITLE, 15000);
  assert.equal((await listRows()).length, 3);
});

test('すべてクリア empties the list', async () => {
  await app.clickText('すべてクリア');
  await waitForText(app, '画像が追加されていません');
  assert.ok((await pageText(app)).includes('追加された画像: 0枚'));
});

test('the suite ends without a console error', () => {
  assert.deepEqual(unexpectedConsoleErrors(app), []);
});
