// The real window: title and size, the bridge, rejections, the page's policy, the asset protocol,
// permissions and events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';

let app;
let fixtures;

before(async () => {
  fixtures = tempFolder();
  convert(['-size', '640x480', 'gradient:blue-white', join(fixtures, 'テスト画像.png')]);
  writeFileSync(join(fixtures, 'notes.txt'), 'not an image');
  app = await AppSession.start();
});

after(async () => {
  await app?.close();
});

test('the window is titled Vodevaz with a 900 x 890 content area', async () => {
  assert.equal(await app.title(), 'Vodevaz');
  const size = await app.execute('return [window.innerWidth, window.innerHeight];');
  assert.deepEqual(size, [900, 890]);
  await app.screenshot('start-page');
});

test('the window cannot be made smaller than 700 x 600 but can be enlarged', async () => {
  await app.setWindowRect({ width: 500, height: 400 });
  assert.deepEqual(await app.execute('return [window.innerWidth, window.innerHeight];'), [700, 600]);
  await app.setWindowRect({ width: 1200, height: 1000 });
  assert.deepEqual(await app.execute('return [window.innerWidth, window.innerHeight];'), [1200, 1000]);
  await app.setWindowRect({ width: 900, height: 890 });
});

test('the page loads under its policy without a console error', () => {
  assert.deepEqual(app.consoleErrors(), []);
});

test('an inline command answers through the bridge with its exact JSON', async () => {
  const png = join(fixtures, 'テスト画像.png');
  const answer = await app.run(
    'return JSON.stringify(await window.__shell.invokeCommand("get_image_dimensions", { path: args[0] }));',
    [png],
  );
  assert.deepEqual(answer, { value: '{"width":640,"height":480}' });
  assert.deepEqual(await app.invoke('is_free_version'), { value: true });
  assert.deepEqual(await app.invoke('get_max_file_size'), { value: 52428800 });
});

test('unknown names and unreadable arguments are rejected with the shell texts', async () => {
  assert.deepEqual(await app.invoke('start_upscale'), { error: 'Command start_upscale not found' });
  assert.deepEqual(await app.invoke('is_directory', { path: 5 }), {
    error: 'invalid args `path` for command `is_directory`: invalid type: integer `5`, expected a string',
  });
});

test('the page runs under its policy: foreign scripts and remote images are refused', async () => {
  const result = await app.run(`
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(inline);
    const remote = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('refused');
      img.src = 'https://example.org/x.png';
    });
    await new Promise((r) => setTimeout(r, 200));
    return { inlineRan: !!window.__inlineRan, remote, violations };
  `);
  assert.equal(result.value.inlineRan, false);
  assert.equal(result.value.remote, 'refused');
  assert.ok(result.value.violations.some((d) => d.startsWith('script-src')), JSON.stringify(result.value));
  assert.ok(result.value.violations.some((d) => d.startsWith('img-src')), JSON.stringify(result.value));
});

test('thumbnails load through the asset protocol only inside its scope', async () => {
  const load = (path) =>
    app.run(
      `return await new Promise((resolve) => {
         const img = new Image();
         img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
         img.onerror = () => resolve('refused');
         img.src = window.__shell.toAssetUrl(args[0]);
       });`,
      [path],
    );
  assert.deepEqual(await load(join(fixtures, 'テスト画像.png')), { value: [640, 480] });
  assert.deepEqual(await load(join(fixtures, 'notes.txt')), { value: 'refused' });
  assert.deepEqual(await load('/etc/passwd'), { value: 'refused' });
});

test('shell facilities: dialog and file-system commands refused, events and window queries allowed', async () => {
  const dialog = await app.invoke('plugin:dialog|open', {});
  assert.ok(dialog.error && /not allowed/.test(dialog.error), JSON.stringify(dialog));
  const fs = await app.invoke('plugin:fs|read_file', { path: '/etc/passwd' });
  assert.ok(fs.error && /not allowed/.test(fs.error), JSON.stringify(fs));
  const setTitle = await app.invoke('plugin:window|set_title', { value: 'x' });
  assert.ok(setTitle.error && /not allowed/.test(setTitle.error), JSON.stringify(setTitle));
  assert.deepEqual(await app.invoke('plugin:window|title'), { value: 'Vodevaz' });
  const open = await app.invoke('plugin:shell|open', { path: '/tmp' });
  assert.ok(open.error, JSON.stringify(open));

  const received = await app.run(`
    const got = [];
    const unsubscribe = await window.__shell.subscribeEvent('e2e-ping', (payload) => got.push(payload));
    await window.__shell.invokeCommand('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } });
    await new Promise((r) => setTimeout(r, 300));
    await unsubscribe();
    await window.__shell.invokeCommand('plugin:event|emit', { event: 'e2e-ping', payload: { n: 2 } });
    await new Promise((r) => setTimeout(r, 300));
    return got;
  `);
  assert.deepEqual(received, { value: [{ n: 1 }] });
});

test('a drop reaches the page as absolute paths', async () => {
  const got = await app.run(`
    const seen = [];
    const off = await window.__shell.subscribeEvent(window.__shell.WINDOW_EVENTS.filesDropped, (p) => seen.push(p));
    await window.__shell.invokeCommand('plugin:automation|drop', { paths: ['/tmp/a b.png', '/tmp/写真'] });
    await new Promise((r) => setTimeout(r, 300));
    await off();
    return seen;
  `);
  assert.deepEqual(got, { value: [{ paths: ['/tmp/a b.png', '/tmp/写真'] }] });
});
