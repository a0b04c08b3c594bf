// Layout audit at the smallest, the design and the largest editor size, in both colour
// modes: every text lies inside the window, no two texts overlap, the meter labels stand
// apart, and the corner handle covers nothing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { kConcurrency, kDefaultRecord, launchBrowser, openEditor } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Boxes of everything that shows text: visible text nodes, and form fields as a whole.
function measure() {
  const box = (r, what) => ({ what, left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const fields = 'input, select, button';
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!node.data.trim() || parent.closest(fields) || parent.closest('script, style, option')) continue;
    if (!parent.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) texts.push(box(r, node.data.trim()));
  }
  for (const field of document.querySelectorAll(fields)) {
    if (field.type === 'checkbox' || !field.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    texts.push(box(field.getBoundingClientRect(), `#${field.id}`));
  }
  const meters = [...document.querySelectorAll('.vumeter-container')].map((meter) => ({
    labels: [...meter.querySelectorAll('text')].map((t) => box(t.getBoundingClientRect(), t.textContent)),
    bottom: meter.getBoundingClientRect().bottom,
    caption: meter.nextElementSibling.getBoundingClientRect().top,
  }));
  // The handle shows as its right and bottom borders.
  const handle = document.querySelector('.resize-handle');
  const h = handle.getBoundingClientRect(), s = getComputedStyle(handle);
  const right = parseFloat(s.borderRightWidth), bottom = parseFloat(s.borderBottomWidth);
  const strips = [{ left: h.right - right, top: h.top, right: h.right, bottom: h.bottom },
    { left: h.left, top: h.bottom - bottom, right: h.right, bottom: h.bottom }];
  const covered = [...document.querySelectorAll('footer img, .group-controls')]
    .map((e) => box((e.classList.contains('group-controls') ? e.parentElement : e).getBoundingClientRect(), e.className));
  return { width: innerWidth, height: innerHeight, texts, meters, strips, covered };
}

// Overlap of more than a pixel: neighbours in an input group share their border.
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
  Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

const touch = (a, b) => a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;

describe('layout', { concurrency: kConcurrency }, () => {
  for (const [width, height] of [[400, 325], [800, 650], [1600, 1300]]) {
    for (const colorScheme of ['light', 'dark']) {
      test(`${width} x ${height}, ${colorScheme}`, async () => {
        const editor = await openEditor(browser, { viewport: { width, height }, colorScheme });
        const { page } = editor;
        await editor.open();
        assert.equal(await page.getAttribute('html', 'data-bs-theme'), colorScheme);
        await page.evaluate(() => document.fonts.ready);
        const m = await page.evaluate(measure);

        assert.ok(m.texts.length > 40, 'texts found');
        for (const t of m.texts) {
          assert.ok(t.left >= -0.5 && t.top >= -0.5 && t.right <= m.width + 0.5 && t.bottom <= m.height + 0.5,
            `"${t.what}" lies outside the window: ${JSON.stringify(t)}`);
        }
        for (let i = 0; i < m.texts.length; ++i) {
          for (let j = i + 1; j < m.texts.length; ++j) {
            assert.ok(!overlap(m.texts[i], m.texts[j]), `"${m.texts[i].what}" overlaps "${m.texts[j].what}"`);
          }
        }
        for (const meter of m.meters) {
          assert.equal(meter.labels.length, 11);
          for (let i = 1; i < meter.labels.length; ++i) {
            assert.ok(meter.labels[i].left > meter.labels[i - 1].right,
              `meter labels ${meter.labels[i - 1].what} and ${meter.labels[i].what} touch`);
          }
          // The caption sits clear of the meter's 3 pixel shadow.
          assert.ok(meter.caption >= meter.bottom + 3, `caption at ${meter.caption}, meter ends at ${meter.bottom}`);
        }
        for (const strip of m.strips) {
          for (const thing of [...m.texts, ...m.covered]) {
            assert.ok(!touch(strip, thing), `the corner handle touches "${thing.what}"`);
          }
        }
        await editor.close();
      });
    }
  }
});

describe('texts that grow', { concurrency: kConcurrency }, () => {
  test('a long track name stays one line inside its box, titled in full', async () => {
    const names = ['Kick_In_Sub_Trigger_Layer_Parallel_Compression_Bus_Print_Final_v12',
      'Lead vocal double tracked through the spare tape machine, second take, comped and printed'];
    for (const [width, height] of [[400, 325], [800, 650]]) {
      for (const trackname of names) {
        const editor = await openEditor(browser, { viewport: { width, height } });
        const { page } = editor;
        await editor.open({ ...kDefaultRecord, trackname });
        const m = await page.evaluate(() => {
          const el = document.querySelector('.track-name');
          const r = el.getBoundingClientRect(), column = el.parentElement.getBoundingClientRect();
          return { title: el.title, left: r.left, right: r.right, height: r.height, lineHeight: parseFloat(getComputedStyle(el).lineHeight),
            columnLeft: column.left, columnRight: column.right, pageHeight: document.documentElement.scrollHeight, innerHeight };
        });
        assert.equal(m.title, trackname);
        assert.ok(m.left >= m.columnLeft - 0.5 && m.right <= m.columnRight + 0.5, `${width}: the name leaves its column`);
        assert.ok(m.height < 2 * m.lineHeight, `${width}: the name takes more than one line`);
        assert.ok(m.pageHeight <= m.innerHeight, `${width}: the page grows beyond the window`);
        await editor.close();
      }
    }
  });

  test('the About box holds its texts at every size', async () => {
    for (const [width, height] of [[800, 650], [1600, 1300]]) {
      const editor = await openEditor(browser, { viewport: { width, height } });
      const { page } = editor;
      await editor.open();
      await page.click('footer .plug-logo');
      await page.waitForSelector('#aboutModal.show');
      const select = await page.evaluate(() => {
        const el = document.getElementById('dark');
        const style = getComputedStyle(el);
        const context = document.createElement('canvas').getContext('2d');
        context.font = `${style.fontSize} ${style.fontFamily}`;
        const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const widest = Math.max(...[...el.options].map((o) => context.measureText(o.text).width));
        return { room, widest };
      });
      assert.ok(select.widest <= select.room, `${width}: "UI Mode" shows ${select.widest} px of text in ${select.room} px`);
      await editor.close();
    }
  });
});
