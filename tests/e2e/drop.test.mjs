// A real drag and drop from another GTK window onto the application's window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { AppSession, tempFolder, convert } from './lib/driver.mjs';

let app;
let source;
let fixtures;

before(async () => {
  fixtures = tempFolder();
  convert(['rose:', join(fixtures, 'ローズ.png')]);
  app = await AppSession.start();
  source = spawn(process.env.VODEVAZ_DRAG_SOURCE, [join(fixtures, 'ローズ.png')], { stdio: 'ignore' });
  for (let i = 0; i < 50; i++) {
    try {
      execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^drag-source$'], { stdio: 'ignore' });
      break;
    } catch {
      await sleep(100);
    }
  }
  await app.execute(`
    window.__drag = [];
    const ev = window.__shell.WINDOW_EVENTS;
    window.__shell.subscribeEvent(ev.dragEntered, () => window.__drag.push('entered'));
    window.__shell.subscribeEvent(ev.dragLeft, () => window.__drag.push('left'));
    window.__shell.subscribeEvent(ev.filesDropped, (p) => window.__drag.push(p));
    return true;`);
});

after(async () => {
  source?.kill();
  await app?.close();
});

function mouse(...args) {
  execFileSync('xdotool', args);
}

async function dragFromSourceTo(points) {
  mouse('mousemove', '1150', '150');
  await sleep(200);
  mouse('mousedown', '1');
  for (const [x, y] of points) {
    mouse('mousemove', String(x), String(y));
    await sleep(60);
  }
}

test('a drag that leaves again reports entered then left', async () => {
  const path = [];
  for (let x = 1100; x >= 500; x -= 50) path.push([x, 400]);
  for (let x = 500; x <= 1150; x += 50) path.push([x, 400]);
  await dragFromSourceTo(path);
  mouse('mouseup', '1');
  await sleep(500);
  assert.deepEqual(await app.execute('return window.__drag.splice(0);'), ['entered', 'left']);
});

test('a drop reports entered then the absolute paths, and the files tab lists the picture', async () => {
  const path = [];
  for (let x = 1100; x >= 450; x -= 50) path.push([x, 400]);
  await dragFromSourceTo(path);
  mouse('mouseup', '1');
  await app.waitFor('window.__drag.length >= 2', 10000);
  assert.deepEqual(await app.execute('return window.__drag.splice(0);'), [
    'entered',
    { paths: [join(fixtures, 'ローズ.png')] },
  ]);
  await app.waitFor(`document.body.textContent.includes('ローズ.png')`, 10000);
  // The view did not navigate to the dropped file.
  assert.equal(await app.execute('return location.href;'), 'app://localhost/index.html');
});
