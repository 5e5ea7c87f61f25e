// A small WebDriver client for the real window: starts WebKitWebDriver, which starts the application
// with --automation, and drives its page. Artifacts (screenshots) go to $VODEVAZ_ARTIFACTS.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const APP = process.env.VODEVAZ_BIN;
export const ARTIFACTS = process.env.VODEVAZ_ARTIFACTS ?? join(tmpdir(), 'vodevaz-e2e');
mkdirSync(ARTIFACTS, { recursive: true });

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function request(base, method, path, body, timeoutMs = 60000) {
  const response = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

// One application under WebDriver. `env` adds to the application's environment; `binary` is what
// the driver starts in place of the built application.
export class AppSession {
  static async start({ env = {}, dataHome, binary = APP } = {}) {
    if (!APP) throw new Error('VODEVAZ_BIN is not set');
    const home = dataHome ?? tempFolder('vodevaz-data-');
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, XDG_DATA_HOME: home, GSETTINGS_BACKEND: 'memory', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const session = new AppSession(driver, `http://127.0.0.1:${port}`, home);
    driver.stdout.on('data', (d) => session.output.push(d.toString()));
    driver.stderr.on('data', (d) => session.output.push(d.toString()));
    for (let i = 0; i < 100; i++) {
      try {
        const status = await request(session.base, 'GET', '/status', undefined, 1000);
        if (status.ready) break;
      } catch {
        await sleep(100);
      }
    }
    const created = await request(
      session.base,
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
        },
      },
      60000,
    );
    session.id = created.sessionId;
    // Element look-ups wait for the element, as the page may still be drawing.
    await request(session.base, 'POST', session.path('/timeouts'), { implicit: 10000 });
    // The shell client is there once the script has run; the page once React has drawn it.
    await session.waitFor("!!window.__shell && document.querySelector('#root').childElementCount > 0", 30000);
    return session;
  }

  constructor(driver, base, dataHome) {
    this.driver = driver;
    this.base = base;
    this.dataHome = dataHome;
    this.output = [];
  }

  path(p) {
    return `/session/${this.id}${p}`;
  }

  async execute(script, args = []) {
    return request(this.base, 'POST', this.path('/execute/sync'), { script, args });
  }

  // `script` is the body of an async function; its resolved value is returned (errors as {error}).
  async run(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.message !== undefined ? error.message : error) }));`;
    return request(this.base, 'POST', this.path('/execute/async'), { script: wrapped, args }, 120000);
  }

  // Calls a command through the page's shell client; answers {value} or {error}.
  async invoke(command, args = {}) {
    return this.run('return await window.__shell.invokeCommand(args[0], args[1]);', [command, args]);
  }

  async waitFor(expression, timeoutMs = 20000) {
    const until = Date.now() + timeoutMs;
    let last;
    while (Date.now() < until) {
      try {
        last = await this.execute(`return ${expression};`);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${expression}: ${last}`);
  }

  async title() {
    return request(this.base, 'GET', this.path('/title'));
  }

  async windowRect() {
    return request(this.base, 'GET', this.path('/window/rect'));
  }

  // Closes the window as a user would; the application ends with it.
  async closeWindow() {
    try {
      await request(this.base, 'DELETE', this.path('/window'), undefined, 10000);
    } catch {
      // the answer may not come once the application is gone
    }
  }

  async setWindowRect(rect) {
    return request(this.base, 'POST', this.path('/window/rect'), rect);
  }

  async screenshot(name) {
    const data = await request(this.base, 'GET', this.path('/screenshot'));
    const file = join(ARTIFACTS, `${name}.png`);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  async click(cssSelector) {
    const element = await request(this.base, 'POST', this.path('/element'), { using: 'css selector', value: cssSelector });
    const id = Object.values(element)[0];
    await request(this.base, 'POST', this.path(`/element/${id}/click`), {});
  }

  // A WebDriver element id for the first match of a CSS selector.
  async element(cssSelector) {
    const element = await request(this.base, 'POST', this.path('/element'), { using: 'css selector', value: cssSelector });
    return Object.values(element)[0];
  }

  // A real mouse click at a point of the viewport (CSS pixels), whatever element lies there.
  async clickAt(x, y) {
    const pointer = {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(x), y: Math.round(y) },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    };
    await request(this.base, 'POST', this.path('/actions'), { actions: [pointer] });
    await request(this.base, 'DELETE', this.path('/actions'));
  }

  // Types into an element as a user would (key events, so the page's input handlers run).
  async sendKeys(cssSelector, text) {
    const id = await this.element(cssSelector);
    await request(this.base, 'POST', this.path(`/element/${id}/value`), { text });
  }

  // Clicks the first element whose text content (trimmed) equals `text`, waiting for it to appear
  // (a loaded machine draws the page late).
  async clickText(text, selector = 'button', timeoutMs = 15000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const ok = await this.execute(
        `const el = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0]);
         if (!el) return false; el.click(); return true;`,
        [text, selector],
      );
      if (ok) return;
      if (Date.now() > until) throw new Error(`no ${selector} with text ${text}`);
      await sleep(100);
    }
  }

  consoleErrors() {
    return this.output.join('').split('\n').filter((line) => /CONSOLE .*ERROR/.test(line));
  }

  async close({ keepData = false } = {}) {
    try {
      if (this.id) await request(this.base, 'DELETE', this.path(''), undefined, 10000);
    } catch {
      // the application may already be gone
    }
    this.driver.kill('SIGTERM');
    await sleep(200);
    if (!keepData) rmSync(this.dataHome, { recursive: true, force: true });
  }
}

// Every folder a suite made under the system's temporary folder, removed when the suite ends
// however it ends.
const madeFolders = new Set();
process.on('exit', () => {
  for (const folder of madeFolders) rmSync(folder, { recursive: true, force: true });
});

// A fresh folder for fixtures.
export function tempFolder(prefix = 'vodevaz-e2e-') {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  madeFolders.add(folder);
  return folder;
}

// ImageMagick for fixtures: convert(['rose:', '/tmp/x.png']).
export function convert(args) {
  execFileSync('convert', args, { stdio: 'ignore' });
}
