// The page build: inlines Bootstrap, the fonts, the pictures and the page's own styles and
// scripts into one self-contained, plain-ASCII document with LF line ends.
//   node web/build-page.mjs OUT.html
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

const out = process.argv[2];
if (!out || process.argv.length > 3) fail('usage: node web/build-page.mjs OUT.html');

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
  return '<svg viewBox="0 0 400 220" preserveAspectRatio="xMidYMid meet" fill="none" xmlns="http://www.w3.org/2000/svg">' +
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
  LOGIC_JS: inlineScript(readText(path.join(webDir, 'src', 'logic.js')), 'logic.js'),
};

const skeleton = asciiHtml(readText(path.join(webDir, 'src', 'page.html')));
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
