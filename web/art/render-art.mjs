// Renders the artwork drawings (*.svg here) to the PNG files the page build embeds, at the
// drawing's own pixel size, on a transparent background. Run after changing a drawing:
//   node web/art/render-art.mjs
// The PNGs are committed, so building the page needs no browser.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const artDir = path.dirname(fileURLToPath(import.meta.url));
const drawings = fs.readdirSync(artDir).filter((f) => f.endsWith('.svg')).sort();

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  for (const name of drawings) {
    const svg = fs.readFileSync(path.join(artDir, name), 'utf8');
    const size = svg.match(/<svg[^>]*\swidth="(\d+)"[^>]*\sheight="(\d+)"/);
    if (!size) throw new Error(`${name}: the root svg element needs whole-pixel width and height`);
    const [width, height] = [Number(size[1]), Number(size[2])];
    const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
    await page.setContent(`<!DOCTYPE html><html><body style="margin:0;background:transparent">${svg}</body></html>`);
    const out = path.join(artDir, name.replace(/\.svg$/, '.png'));
    await page.screenshot({ path: out, omitBackground: true, clip: { x: 0, y: 0, width, height } });
    await page.close();
    console.log(`${path.basename(out)}: ${width} x ${height}, ${fs.statSync(out).size} bytes`);
  }
} finally {
  await browser.close();
}
