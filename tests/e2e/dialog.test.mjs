// The real GTK pickers: opened from the page, answered by typing a path into them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { AppSession, ARTIFACTS, tempFolder, convert } from './lib/driver.mjs';

let app;

before(async () => {
  app = await AppSession.start();
});

after(async () => {
  await app?.close();
});

function xdotool(args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

function appWindows() {
  const pid = execFileSync('pgrep', ['-n', '-f', `${process.env.VODEVAZ_BIN} --automation`], { encoding: 'utf8' }).trim();
  let ids = [];
  try {
    ids = xdotool(['search', '--onlyvisible', '--pid', pid, '.*']).split('\n').filter(Boolean);
  } catch {
    // none visible
  }
  return ids.map((id) => {
    try {
      return { id, name: xdotool(['getwindowname', id]) };
    } catch {
      return { id, name: '' };
    }
  });
}

// The picker is the toplevel that appears after the request. It has no title of its own, so GTK
// names it after the program; the application's unnamed helper windows are never it.
async function openPicker(command) {
  const before = new Set(appWindows().map((w) => w.id));
  await app.execute(
    `window.__pick = undefined;
     window.__shell.invokeCommand(arguments[0]).then(
       (value) => { window.__pick = { value }; },
       (error) => { window.__pick = { error: String(error) }; });
     return true;`,
    [command],
  );
  for (let i = 0; i < 100; i++) {
    const added = appWindows().find((w) => !before.has(w.id) && w.name !== '');
    if (added) {
      await sleep(500);
      xdotool(['windowfocus', '--sync', added.id]);
      return added.id;
    }
    await sleep(100);
  }
  throw new Error('the picker did not open');
}

// Types a folder into the picker's location bar and presses Return: a folder picker chooses it,
// a file picker opens it.
async function enterFolder(dialog, folder) {
  xdotool(['key', '--window', dialog, 'ctrl+l']);
  await sleep(300);
  xdotool(['type', '--window', dialog, '--delay', '20', folder + '/']);
  await sleep(300);
  xdotool(['key', '--window', dialog, 'Delete']); // drops the inline completion
  xdotool(['key', '--window', dialog, 'Return']);
}

test('select_parent_folder answers the folder typed into the real dialog', async () => {
  const folder = join(tempFolder(), 'フォルダ A');
  mkdirSync(folder);
  const dialog = await openPicker('select_parent_folder');
  // The picker is a window of its own: take the whole screen.
  execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'folder-picker.png')]);
  await enterFolder(dialog, folder);
  const answer = await app.waitFor('window.__pick', 20000);
  assert.deepEqual(answer, { value: folder });
});

test('select_files answers the files chosen in the real dialog, in its order', async () => {
  const folder = join(tempFolder(), '写真 B');
  mkdirSync(folder);
  convert(['rose:', join(folder, 'b.jpg')]);
  convert(['rose:', join(folder, 'a.png')]);
  writeFileSync(join(folder, 'notes.txt'), 'not an image');
  const dialog = await openPicker('select_files');
  // In a file picker Return on a folder opens it; the images filter leaves the two pictures.
  await enterFolder(dialog, folder);
  await sleep(1000);
  xdotool(['key', '--window', dialog, 'ctrl+a']);
  await sleep(300);
  execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'files-picker.png')]);
  xdotool(['key', '--window', dialog, 'Return']);
  const answer = await app.waitFor('window.__pick', 20000);
  const info = (name) => ({ path: join(folder, name), name, size: statSync(join(folder, name)).size });
  assert.deepEqual(answer, { value: [info('a.png'), info('b.jpg')] });
});

test('dismissing the picker answers the empty text', async () => {
  const dialog = await openPicker('select_output_folder');
  xdotool(['key', '--window', dialog, 'Escape']);
  const answer = await app.waitFor('window.__pick', 20000);
  assert.deepEqual(answer, { value: '' });
});
