// The page build: checks the page against the plug-in's side of their contract (the parameter
// table and the editor tags, as web/tools/PageContract.cpp writes them), writes the tags into
// the page logic, and inlines Bootstrap, the fonts, the pictures and the page's own styles and
// scripts into one self-contained, plain-ASCII document with LF line ends.
//   node web/build-page.mjs CONTRACT.json OUT.html
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.dirname(fileURLToPath(import.meta.url));
const rootDir = path.dirname(webDir);
const modulesDir = path.join(rootDir, 'node_modules');

function fail(message) {
  process.stderr.write(`build-page: ${message}\n`);
  process.exit(1);
}

const [contractFile, out] = process.argv.slice(2);
if (!out || process.argv.length > 4) fail('usage: node web/build-page.mjs CONTRACT.json OUT.html');

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8').replace(/\r\n?/g, '\n');
  } catch (e) {
    fail(`cannot read ${file}: ${e.message}`);
  }
}

function readModuleFile(relative) {
  const file = path.join(modulesDir, relative);
  if (!fs.existsSync(file)) fail(`${file} is missing: run scripts/setup (it installs the npm packages)`);
  return fs.readFileSync(file);
}

if (!fs.existsSync(path.join(modulesDir, '.package-lock.json'))) {
  fail('node_modules is missing: run scripts/setup (it installs the npm packages)');
}

const hex = (c, width) => c.codePointAt(0).toString(16).toUpperCase().padStart(width, '0');

// Non-ASCII characters become escapes of the language they stand in.
const asciiCss = (text) => text.replace(/[^\x00-\x7f]/gu, (c) => `\\${hex(c, 6)} `);
const asciiJs = (text) => text.replace(/[^\x00-\x7f]/g, (c) => `\\u${hex(c, 4)}`);
const asciiHtml = (text) => text.replace(/[^\x00-\x7f]/gu, (c) => `&#x${hex(c, 1)};`);

const stripSourceMap = (text) => text.replace(/\n?\/[*/]# sourceMappingURL=[^\n]*/g, '');

function inlineScript(text, name) {
  const script = asciiJs(stripSourceMap(text)).trimEnd();
  if (/<\/script|<!--/i.test(script)) fail(`${name} holds a sequence that would end its inline script`);
  return script;
}

function inlineStyle(text, name) {
  const style = asciiCss(stripSourceMap(text)).replace(/^@charset "UTF-8";/, '').trimEnd();
  if (/<\/style/i.test(style)) fail(`${name} holds a sequence that would end its inline style`);
  return style;
}

const dataUrl = (mime, bytes) => `data:${mime};base64,${Buffer.from(bytes).toString('base64')}`;

// Latin subset of the fonts; the unicode range matches the subset the packages ship
// (Arimo's lacks U+2074).
const kLatinRange = 'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, ' +
  'U+0329, U+2000-206F, U+2074, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD';

function fontFace(family, relative, mime, format, range = kLatinRange) {
  return `@font-face {\n  font-family: "${family}";\n  font-style: normal;\n  font-display: swap;\n` +
    `  font-weight: 400;\n  src: url(${dataUrl(mime, readModuleFile(relative))}) format("${format}");\n` +
    `  unicode-range: ${range};\n}\n`;
}

// The meter scale's face: Arial where the system has it, else Arimo, which has Arial's
// metrics, so the labels take the same room everywhere.
const kScaleFont = 'Arial, Arimo';

// The meter's drawing as the page shows it until the controls are built: the same scale,
// the needle at its left stop (-20 dB).
function vuDrawing() {
  const ticks = [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3];
  const position = (db) => (400 / 1.5) * Math.exp(2.1 * Math.log(1.055) * db);
  let scale = '';
  for (const tick of ticks) {
    const x = position(tick);
    const alert = tick > 0;
    const colour = alert ? 'red' : 'black';
    scale += `<line class="${alert ? 'tick-alert' : 'tick'}" x1="${x}" y1="10" x2="${x}" y2="20" stroke="${colour}" stroke-width="4"></line>` +
      `<text class="${alert ? 'label-alert' : 'label'}" x="${x}" y="50" font-family="${kScaleFont}" font-size="22" text-anchor="middle" fill="${colour}">${tick}</text>`;
  }
  const angle = Math.atan((position(-20) - 200) / 220) * 180 / Math.PI;
  return '<svg aria-hidden="true" viewBox="0 0 400 220" preserveAspectRatio="xMidYMid meet" fill="none" xmlns="http://www.w3.org/2000/svg">' +
    `<g class="scaleGroup" transform="translate(60, 50) scale(0.7, 1)">${scale}</g>` +
    `<g class="needleGroup" transform="translate(200, 220) scale(-1,-1) rotate(${angle})">` +
    '<line class="needleLine" x1="0" y1="0" x2="0" y2="200" stroke="black" stroke-width="4"></line></g>' +
    '<circle cx="200" cy="220" r="30" fill="black"></circle></svg>';
}

const pictures = {};
for (const name of ['deck-1', 'deck-2', 'deck-3', 'deck-4', 'deck-5', 'wordmark', 'maker-logo']) {
  const file = path.join(webDir, 'art', `${name}.png`);
  if (!fs.existsSync(file)) fail(`picture ${file} is missing`);
  pictures[name] = dataUrl('image/png', fs.readFileSync(file));
}

// --- the contract with the plug-in -------------------------------------------------------

function readContract(file) {
  let contract;
  try {
    contract = JSON.parse(readText(file));
  } catch (e) {
    fail(`${file} is not the page contract: ${e.message}`);
  }
  if (!Array.isArray(contract.params) || typeof contract.tags !== 'object') fail(`${file} is not the page contract`);
  return contract;
}

// The opening tags of the elements bound to the plug-in, with their attributes.
function boundElements(html) {
  const elements = [];
  for (const m of html.matchAll(/<([a-z]+)\b([^>]*\bdata-(?:paramid|messageid)="[^"]*"[^>]*)>/g)) {
    const attrs = {};
    for (const a of m[2].matchAll(/([a-z-]+)="([^"]*)"/g)) attrs[a[1]] = a[2];
    elements.push({ tag: m[1], attrs });
  }
  return elements;
}

// The values of a select's options, in order.
function optionValues(html, id) {
  const m = new RegExp(`<select\\b[^>]*\\bid="${id}"[^>]*>([\\s\\S]*?)</select>`).exec(html);
  return m ? [...m[1].matchAll(/<option\b[^>]*\bvalue="([^"]*)"/g)].map((o) => o[1]) : [];
}

// Every parameter shown where its row says, by the element its kind needs, a list with one
// option per item (the option texts are the page's own), every bound element a parameter's
// or a control tag's; otherwise the build stops with the differences.
function checkContract(html, contract) {
  const problems = [];
  const elements = boundElements(html);
  const controlTypes = { continuous: ['knob', 'draggable-input'], switch: ['switch'], list: ['select'] };
  for (const p of contract.params) {
    const named = `parameter ${p.index} "${p.name}"`;
    const matches = elements.filter((e) => e.attrs.id === p.controlId);
    if (matches.length !== 1) {
      problems.push(`${named}: ${matches.length} bound elements with the id "${p.controlId}"`);
      continue;
    }
    const { attrs } = matches[0];
    if (attrs['data-paramid'] !== String(p.index)) problems.push(`${named}: "${p.controlId}" is bound to ${attrs['data-paramid']}`);
    if (!controlTypes[p.kind].includes(attrs['data-controltype']))
      problems.push(`${named}: a ${p.kind} parameter shown as a ${attrs['data-controltype']}`);
    if (p.kind === 'list') {
      const values = optionValues(html, p.controlId).join(',');
      const items = p.items.map((_, i) => String(i)).join(',');
      if (values !== items) problems.push(`${named}: "${p.controlId}" offers ${values} for the items ${items}`);
    }
  }
  const ids = new Set(contract.params.map((p) => p.controlId));
  const controlTags = Object.entries(contract.tags).filter(([name]) => name.startsWith('kCtrlTag')).map(([, v]) => String(v));
  for (const { attrs } of elements) {
    if ('data-paramid' in attrs && !ids.has(attrs.id))
      problems.push(`"${attrs.id}" is bound to parameter ${attrs['data-paramid']}, whose row names another element`);
    if ('data-messageid' in attrs && !controlTags.includes(attrs['data-messageid']))
      problems.push(`"${attrs.id}" is bound to control tag ${attrs['data-messageid']}, which the plug-in does not send`);
  }
  for (const tag of controlTags)
    if (!elements.some(({ attrs }) => attrs['data-messageid'] === tag)) problems.push(`no element shows control tag ${tag}`);
  if (problems.length > 0) fail(`the page does not match the plug-in:\n  ${problems.join('\n  ')}`);
}

// The page logic with the plug-in's tags in place of its marker line.
function withTags(logic, contract) {
  const marker = '/* @@EDITOR_TAGS@@ */';
  if (logic.split(marker).length !== 2) fail(`logic.js must hold the line ${marker} once`);
  const lines = Object.entries(contract.tags).map(([name, value]) => `const ${name} = ${value};`);
  return logic.replace(marker, `// The tags of plugin/EditorTags.h.\n${lines.join('\n')}`);
}

const contract = readContract(contractFile);
const skeletonSource = readText(path.join(webDir, 'src', 'page.html'));
checkContract(skeletonSource, contract);

const pageCss =
  fontFace('Oxanium', '@fontsource/oxanium/files/oxanium-latin-400-normal.woff', 'font/woff', 'woff') +
  fontFace('Titillium Web', '@fontsource/titillium-web/files/titillium-web-latin-400-normal.woff2', 'font/woff2', 'woff2') +
  fontFace('Arimo', '@fontsource/arimo/files/arimo-latin-400-normal.woff2', 'font/woff2', 'woff2',
    kLatinRange.replace(' U+2074,', '')) +
  readText(path.join(webDir, 'src', 'page.css'));

const parts = {
  BOOTSTRAP_CSS: inlineStyle(readModuleFile('bootstrap-css/dist/css/bootstrap.min.css').toString('utf8'), 'Bootstrap CSS'),
  PAGE_CSS: inlineStyle(pageCss, 'page.css'),
  VU_DRAWING: vuDrawing(),
  BOOTSTRAP_JS: inlineScript(readModuleFile('bootstrap-js/dist/js/bootstrap.bundle.min.js').toString('utf8'), 'Bootstrap JS'),
  GLUE_JS: inlineScript(readText(path.join(webDir, 'src', 'glue.js')), 'glue.js'),
  ICONTROLS_JS: inlineScript(readText(path.join(webDir, 'src', 'icontrols.js')), 'icontrols.js'),
  LOGIC_JS: inlineScript(withTags(readText(path.join(webDir, 'src', 'logic.js')), contract), 'logic.js'),
};

const skeleton = asciiHtml(skeletonSource);
const used = new Set();
const page = skeleton.replace(/@@(IMG:)?([A-Za-z0-9_-]+)@@/g, (marker, img, name) => {
  const value = img ? pictures[name] : parts[name];
  if (value === undefined) fail(`unknown marker ${marker} in page.html`);
  used.add(img ? `IMG:${name}` : name);
  return value;
});
for (const name of Object.keys(parts)) if (!used.has(name)) fail(`page.html lacks the marker @@${name}@@`);

if (/[^\x00-\x7f]/.test(page) || page.includes('\r')) fail('internal error: the document is not plain ASCII with LF line ends');

fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
const tmp = `${out}.tmp`;
fs.writeFileSync(tmp, page, 'latin1');
fs.renameSync(tmp, out);
