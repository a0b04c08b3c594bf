// Test harness for the editor page: loads the built document into headless Chromium with
// no base address and no network, stands in for the plug-in framework (IPlugSendMsg records
// the page's messages; SPVFD/SCVFD/SAMFD are called like the framework evaluates them).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The browser the editor is shown in.
export { launchBrowser } from '../../web/editor-driver.mjs';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// The plug-in's side of the page contract (the parameter table and the editor tags), as the
// C++ build wrote it for the page build: FERROVANE_PAGE_CONTRACT, else the one beside
// FERROVANE_EDITOR_PAGE, else the release build's.
export function locateContract() {
  if (process.env.FERROVANE_PAGE_CONTRACT) return process.env.FERROVANE_PAGE_CONTRACT;
  const page = process.env.FERROVANE_EDITOR_PAGE;
  return page ? path.join(path.dirname(page), 'PageContract.json') : path.join(rootDir, 'build', 'web', 'PageContract.json');
}

let contract;
export function pageContract() {
  if (contract === undefined) contract = JSON.parse(fs.readFileSync(locateContract(), 'utf8'));
  return contract;
}

// Runs the page build on the sources, with the given contract file; returns the document's
// path. Throws when the build refuses (its message on stderr).
export function buildPage(contractFile = locateContract()) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-page-'));
  const out = path.join(dir, 'EditorPage.html');
  execFileSync(process.execPath, [path.join(rootDir, 'web', 'build-page.mjs'), contractFile, out], { stdio: 'pipe' });
  return out;
}

// The document under test: FERROVANE_EDITOR_PAGE (the one the C++ build embedded), or a
// fresh build of the page sources.
function locatePage() {
  return process.env.FERROVANE_EDITOR_PAGE || buildPage();
}

// Tests within a file run side by side, each in its own browser context, and two files run
// at once: more pages in flight only stretch each wait on a loaded machine.
export const kConcurrency = Math.min(2, Math.max(1, Math.floor(os.availableParallelism() / 2)));

let pageText;
export function editorPageText() {
  if (pageText === undefined) pageText = fs.readFileSync(locatePage(), 'latin1');
  return pageText;
}

// The parameter table as the framework describes it to the page (message -1).
const kTypes = { continuous: 'float', switch: 'bool', list: 'enum' };
export const kParams = pageContract().params.map((p) => ({
  id: p.index, name: p.name, type: kTypes[p.kind], min: p.min, max: p.max, default: p.default, step: p.step,
  rate: 'control', displayType: 0, label: p.unit,
}));

export const normalised = (id, real) => (real - kParams[id].min) / (kParams[id].max - kParams[id].min);
// A normalised value moved to the nearest whole step of its parameter, as the page sends it.
export const onStep = (id, v) => {
  const p = kParams[id];
  const r = 1 / p.step;
  return normalised(id, Math.round((p.min + v * (p.max - p.min)) * r) / r);
};

export const kDefaultRecord = {
  buildDate: 'May  9 2025', copyright: 'Copyright 2025 Ostrel', dark: 0, factoryPresets: ['empty'],
  height: 650, manufacturer: 'Ostrel', name: 'Ferrovane', trackname: 'Lead Vocal', version: '2.1.3', width: 800,
};

// Switches the system colour scheme and lets a rendering update pass: the browser reports
// media-query changes only during rendering updates, so two switches within one frame would
// reach the page's listener as no change at all.
export async function setSystemScheme(page, colorScheme) {
  await page.emulateMedia({ colorScheme });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

export const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');
export const unb64 = (text) => Buffer.from(text, 'base64').toString('utf8');

// The framework's script texts.
export const spvfd = (idx, v) => `SPVFD(${idx}, ${v.toFixed(6)})`;
export const scvfd = (tag, v) => `SCVFD(${tag}, ${v.toFixed(6)})`;
export const samfd = (tag, text) => `SAMFD(${tag}, ${b64(text).length}, "${b64(text)}")`;

export function openingScripts(record = kDefaultRecord) {
  return [
    samfd(-1, JSON.stringify({ id: 'params', params: kParams })),
    ...kParams.map((p) => spvfd(p.id, normalised(p.id, p.default))),
    samfd(-2, JSON.stringify(record)),
    samfd(100, '[]'),
  ];
}

// Opens the page in a fresh context. beforeSetup: script text run when the document has
// been parsed, before the page builds its controls. Returns helpers around the page.
export async function openEditor(browser, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 800, height: 650 },
    screen: options.screen || { width: 1920, height: 1080 },
    colorScheme: options.colorScheme || 'light',
  });
  await context.route('**/*', (route) => route.abort()); // no network
  const errors = [];
  await context.addInitScript(() => {
    window.__sent = [];
    window.IPlugSendMsg = (message) => window.__sent.push(JSON.parse(JSON.stringify(message)));
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e));
  const requests = [];
  page.on('request', (r) => { if (!r.url().startsWith('data:')) requests.push(r.url()); });
  if (options.beforeSetup) {
    // Writes the document the way page.setContent does, with a DOMContentLoaded listener
    // added first, so it runs before the page builds its controls.
    await page.evaluate(({ html, beforeSetup }) => {
      document.open();
      document.addEventListener('DOMContentLoaded', () => (0, eval)(beforeSetup));
      document.write(html);
      document.close();
    }, { html: editorPageText(), beforeSetup: options.beforeSetup });
  } else {
    await page.setContent(editorPageText(), { waitUntil: 'load' });
  }
  // The glue becomes ready one event-loop turn after setup.
  await page.waitForFunction(() => typeof setupReady !== 'undefined' && setupReady);

  const editor = {
    page,
    context,
    errors,
    requests, // every request the page made outside itself (data: URLs excluded)
    // Evaluates framework calls in order, each as its own script.
    async call(...scripts) {
      for (const script of scripts.flat()) await page.evaluate(script);
    },
    async open(record = kDefaultRecord) {
      await editor.call(openingScripts(record));
    },
    // The messages the page handed to IPlugSendMsg, and forgets them.
    async takeSent() {
      return page.evaluate(() => window.__sent.splice(0));
    },
    // SAMFUI messages as {msgTag, ctrlTag, text}.
    async takeTagged() {
      return (await editor.takeSent()).filter((m) => m.msg === 'SAMFUI')
        .map((m) => ({ msgTag: m.msgTag, ctrlTag: m.ctrlTag, text: unb64(m.data) }));
    },
    async value(paramIdx) {
      return page.evaluate((i) => GetControlByParamId(i)[0].getValue(), paramIdx);
    },
    async close() {
      await context.close();
    },
  };
  return editor;
}
