// Shows the editor of a running `ferrovane editor` session in headless Chromium: the
// session's web-view operations (one JSON line each on its standard output) are carried
// out in the page, and the page's IPlugSendMsg objects go back on its standard input, one
// line each, as {"page": "<the object's JSON>"}; the driver's own events ({"event": ...})
// are the only other lines, so nothing a page sends can pass for one.
//
//   node web/editor-driver.mjs [--play] [--track NAME] [--seconds S] [--screenshot FILE]
//
// As a module: startEditorSession() gives the page, the session's host notes and close().
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function defaultHostPath() {
  return process.env.FERROVANE_HOST || path.join(rootDir, 'build', 'host', 'ferrovane');
}

// Headless Chromium as the editor is shown in: the system's browser, no network services.
export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

export async function startEditorSession({ host = defaultHostPath(), play = false, track = '', env = {},
  width = 800, height = 650, screen = { width: 1920, height: 1080 } } = {}) {
  const args = ['editor'];
  if (play) args.push('--play');
  if (track) args.push('--track', track);
  const child = spawn(host, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));

  const browser = await launchBrowser();
  // A desktop's screen: the page asks for a smaller editor on a screen under 900 pixels.
  const context = await browser.newContext({ viewport: { width, height }, screen });
  await context.route('**/*', (route) => route.abort()); // the page needs no network
  // Before the first document exists, as the web view injects it into every document.
  const send = (object) => { if (child.stdin.writable) child.stdin.write(`${JSON.stringify(object)}\n`); };
  await context.exposeBinding('__ferrovaneSend', (_source, text) => {
    if (child.stdin.writable) child.stdin.write(`${JSON.stringify({ page: String(text) })}\n`);
  });
  await context.addInitScript(() => {
    window.IPlugSendMsg = (message) => window.__ferrovaneSend(JSON.stringify(message));
  });
  const page = await context.newPage();

  // Operations run one after another, in the order the session issued them. Scripts that
  // arrive while the page is busy are evaluated together in one call (each on its own,
  // in order), so a slow browser never falls behind the session's 50 ms ticks.
  const hostNotes = [];
  const waiters = [];
  const pending = [];
  let pumping = false;
  let loaded;
  const firstLoad = new Promise((resolve) => { loaded = resolve; });
  async function pump() {
    if (pumping) return;
    pumping = true;
    try {
      while (pending.length) {
        const op = pending.shift();
        if (op.op === 'load') {
          await page.setContent(op.html);
          send({ event: 'loaded' });
          loaded();
        } else if (op.op === 'resize') {
          await page.setViewportSize({ width: Math.max(1, op.width), height: Math.max(1, op.height) });
        } else if (op.op === 'eval') {
          const scripts = [op.script];
          while (pending.length && pending[0].op === 'eval') scripts.push(pending.shift().script);
          await page.evaluate((list) => {
            for (const script of list) {
              try { (0, eval)(script); } catch { /* one failing script does not stop the rest */ }
            }
          }, scripts).catch(() => {});
        }
      }
    } catch { /* the browser went away: the session is closing */ }
    pumping = false;
  }
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    let op;
    try { op = JSON.parse(line); } catch { return; }
    if (op.op && op.op.startsWith('host-')) {
      hostNotes.push(op);
      for (const w of [...waiters]) if (w.match(op)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(op); }
      return;
    }
    pending.push(op);
    pump();
  });

  await firstLoad;
  return {
    page,
    hostNotes,
    // Resolves with the first host note (present or coming) for which match is true.
    waitForHostNote(match, timeoutMs = 5000) {
      const found = hostNotes.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const waiter = { match, resolve };
        waiters.push(waiter);
        setTimeout(() => {
          const i = waiters.indexOf(waiter);
          if (i >= 0) { waiters.splice(i, 1); reject(new Error('no such host note in time')); }
        }, timeoutMs);
      });
    },
    async close() {
      send({ event: 'close' });
      child.stdin.end();
      const code = await exited;
      await browser.close();
      return code;
    },
  };
}

async function main() {
  const argv = process.argv.slice(2);
  const option = (name) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : undefined; };
  const session = await startEditorSession({ play: argv.includes('--play'), track: option('--track') || '' });
  const seconds = Number(option('--seconds') || 3);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const screenshot = option('--screenshot');
  if (screenshot) {
    await session.page.screenshot({ path: screenshot });
    console.log(`editor-driver: screenshot in ${screenshot}`);
  }
  const code = await session.close();
  process.exitCode = code ?? 1;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((error) => { console.error(`editor-driver: ${error.message}`); process.exitCode = 1; });
}
