// The built document: one self-contained ASCII page in quirks mode, its parts in order, the
// element table, and the look it gives (fonts, pictures, colour modes).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { editorPageText, kConcurrency, launchBrowser, openEditor, pageContract } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The page's own choice of control for each kind of parameter (continuous ones are knobs or
// number boxes); ids and bindings come from the plug-in's table.
const kKnobs = ['input-level', 'output-level'];
const controlType = (p) => (p.kind === 'switch' ? 'switch' : p.kind === 'list' ? 'select'
  : kKnobs.includes(p.controlId) ? 'knob' : 'draggable-input');
const kElements = [
  // id, control type, binding attribute, value
  ['vu-meter-left', 'vumeter', 'data-messageid', String(pageContract().tags.kCtrlTagVUMeterLeft)],
  ['vu-meter-right', 'vumeter', 'data-messageid', String(pageContract().tags.kCtrlTagVUMeterRight)],
  ...pageContract().params.map((p) => [p.controlId, controlType(p), 'data-paramid', String(p.index)]),
];

const kOptions = {
  group: ['No Group', 'Group 1', 'Group 2', 'Group 3', 'Group 4', 'Group 5', 'Group 6', 'Group 7', 'Group 8'],
  oversampling: ['None', '2x', '4x', 'Auto'],
  'deck-type': ['Japan 15ips', 'Japan 30ips', 'Swiss 15ips', 'Swiss 30ips', 'Swiss2 15ips', 'Swiss2 30ips',
    'American 15ips', 'American 30ips', 'American 2 15ips', 'American 2 30ips'],
  'auto-gain-level': ['0VU', '+1VU', '+2VU', '+3VU', '+4VU', '+5VU', '+6VU'],
  dark: ['Auto', 'Light', 'Dark'],
};

describe('document', { concurrency: kConcurrency }, () => {
  test('is plain ASCII with LF line ends and starts with the HTML 4.0 Transitional doctype', () => {
    const text = editorPageText();
    assert.ok(text.startsWith('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN" "http://www.w3.org/TR/REC-html40/loose.dtd">\n<html lang="en" data-bs-theme="light" style="font-size: 1.75vw">\n'));
    assert.equal(/[^\x00-\x7f]|\r/.test(text), false);
    assert.ok(text.endsWith('</html>\n'));
  });

  test('renders in quirks mode with its parts in order, and loads nothing from outside', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    const shape = await page.evaluate(() => ({
      mode: document.compatMode,
      head: [...document.head.children].map((e) => e.tagName + (e.getAttribute('charset') || e.getAttribute('name') || e.getAttribute('http-equiv') || '')),
      title: document.title,
      body: document.body.className,
      scripts: [...document.scripts].map((s) => [s.parentElement.tagName, s.src, s.textContent.length > 0]),
      bootstrapVersions: [...document.querySelectorAll('style, script')].map((e) => (/Bootstrap\s+v(5\.3\.[^\s(]+)/.exec(e.textContent) || [])[1] || ''),
      external: [...document.querySelectorAll('[src], [href]')].map((e) => e.getAttribute('src') || e.getAttribute('href'))
        .filter((u) => !u.startsWith('data:') && !u.startsWith('#')),
    }));
    assert.equal(shape.mode, 'BackCompat');
    assert.deepEqual(shape.head, ['METAUTF-8', 'METAviewport', 'METAX-UA-Compatible', 'TITLE', 'STYLE', 'STYLE']);
    assert.equal(shape.title, 'Ferrovane');
    assert.equal(shape.body, 'bg-body overflow-hidden');
    assert.deepEqual(shape.scripts, Array(4).fill(['BODY', '', true]));
    assert.deepEqual(shape.bootstrapVersions, ['5.3.0-alpha1', '', '5.3.2', '', '', '']);
    const order = await page.evaluate(() => [...document.scripts].map((s) =>
      ['function SPVFD', 'class iControl', 'function handleDeckTypeChange'].findIndex((m) => s.textContent.includes(m))));
    assert.deepEqual(order, [-1, 0, 1, 2]);
    assert.deepEqual(shape.external, []);
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(editor.requests, []);
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });

  test('the element table: bindings, options, labels and no range attributes', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    for (const [id, type, attribute, value] of kElements) {
      const el = await page.evaluate((i) => {
        const e = document.getElementById(i);
        return { type: e.dataset.controltype, attrs: e.getAttributeNames().filter((a) => a.startsWith('data-')) };
      }, id);
      assert.equal(el.type, type, id);
      assert.deepEqual(el.attrs.sort(), ['data-controltype', attribute].sort(), id);
      assert.equal(await page.getAttribute(`#${id}`, attribute), value, id);
    }
    for (const [id, texts] of Object.entries(kOptions)) {
      const options = await page.evaluate((i) => [...document.querySelectorAll(`#${i} option`)].map((o) => [o.value, o.textContent]), id);
      assert.deepEqual(options, texts.map((t, i) => [String(i), t]), id);
    }
    const labels = await page.evaluate(() => [...document.querySelectorAll('#t-st label')].map((l) => [l.textContent, l.htmlFor]));
    assert.deepEqual(labels, [['Input', 'input-level-val'], ['Output', 'output-level-val'], ['Group', 'group'],
      ['Oversampling', 'oversampling'], ['Link I/O', 'link-io'], ['Bias', 'bias'], ['Hi Freq EQ', 'hfeq'],
      ['Analog I/O', 'analog-io'], ['Deck Type', 'deck-type'], ['Hiss Level', 'hiss-level'], ['Hiss', 'hiss'],
      ['Auto Gain Level', 'auto-gain-level'], ['Auto Gain', 'auto-gain'], ['Brennick', 'legacy-mode'], ['Bypass', 'bypass']]);
    const aria = await page.evaluate(() => [...document.querySelectorAll('input[type=number]')].map((e) => [e.id, e.getAttribute('aria-label')]));
    assert.deepEqual(aria, [['input-level-val', 'input level'], ['output-level-val', 'output level'], ['bias', 'bias level'],
      ['hfeq', 'hi freq eq'], ['hiss-level', 'hiss level']]);
    await editor.close();
  });

  test('the control grid shows five rows: three, three, three, three and Bypass alone', async () => {
    const editor = await openEditor(browser);
    const rows = await editor.page.evaluate(() => {
      const byTop = new Map();
      for (const cell of document.querySelector('.group-controls').children) {
        const top = Math.round(cell.getBoundingClientRect().top);
        byTop.set(top, [...(byTop.get(top) || []), cell.querySelector('label').textContent]);
      }
      return [...byTop.values()];
    });
    assert.deepEqual(rows, [['Group', 'Oversampling', 'Link I/O'], ['Bias', 'Hi Freq EQ', 'Analog I/O'],
      ['Deck Type', 'Hiss Level', 'Hiss'], ['Auto Gain Level', 'Auto Gain', 'Brennick'], ['Bypass']]);
    await editor.close();
  });

  test('until the controls are built the meters show the scale with the needle at the -20 dB stop', async () => {
    const editor = await openEditor(browser, {
      beforeSetup: 'window.__static = document.getElementById("vu-meter-right").innerHTML;',
    });
    const { page } = editor;
    const compare = await page.evaluate(() => {
      const holder = document.createElement('div');
      holder.innerHTML = window.__static;
      const marks = (root) => [...root.querySelectorAll('.scaleGroup > *')].map((e) =>
        [e.tagName, e.getAttribute('class'), e.getAttribute('x') || e.getAttribute('x1'), e.getAttribute('fill') || e.getAttribute('stroke'), e.textContent]);
      const angle = (root) => Number(/rotate\(([-0-9.e]+)\)/.exec(root.querySelector('.needleGroup').getAttribute('transform'))[1]);
      const built = document.getElementById('vu-meter-right-svg');
      return { same: JSON.stringify(marks(holder)) === JSON.stringify(marks(built)), count: marks(holder).length,
        staticAngle: angle(holder), viewBox: holder.firstElementChild.getAttribute('viewBox') };
    });
    assert.deepEqual(compare, { same: true, count: 22, staticAngle: compare.staticAngle, viewBox: '0 0 400 220' });
    assert.ok(Math.abs(compare.staticAngle + 38.00) < 0.005);
    await editor.close();
  });
});

describe('keyboard and screen readers', { concurrency: kConcurrency }, () => {
  test('each control reached with Tab shows a ring of at least 2 pixels while focused, and none without the focus', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    const outline = () => page.evaluate(() => {
      const e = document.activeElement;
      const s = getComputedStyle(e);
      return { id: e === document.body ? null : e.id || e.className, style: s.outlineStyle, width: parseFloat(s.outlineWidth) };
    });
    // Once round the page (the focus leaves it after the last control).
    const seen = [];
    for (let tabs = 0; tabs < 40; ++tabs) {
      await page.keyboard.press('Tab');
      const o = await outline();
      if (o.id === null) continue;
      if (o.id === seen[0]) break;
      seen.push(o.id);
      assert.ok(o.style !== 'none' && o.width >= 2, `${o.id}: ${o.style} ${o.width}px`);
    }
    assert.ok(['group', 'hfeq', 'deck-type', 'bypass', 'preset', 'preset-save'].every((id) => seen.includes(id)), seen.join(' '));
    const unfocused = await page.evaluate((ids) => {
      document.activeElement.blur();
      return ids.map((id) => document.getElementById(id)).filter((e) => e && getComputedStyle(e).outlineStyle !== 'none').map((e) => e.id);
    }, seen);
    assert.deepEqual(unfocused, []);
    await editor.close();
  });

  test('the meters are pictures named by their side, the knob drawings are hidden, and no tick list is read', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    for (const name of ['Left VU meter', 'Right VU meter']) {
      assert.equal(await page.getByRole('img', { name, exact: true }).count(), 1, name);
    }
    const tree = await page.locator('body').ariaSnapshot();
    assert.doesNotMatch(tree, /-20 -10|-10 -7/, 'tick list');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.knob-svg')].map((e) => e.getAttribute('aria-hidden'))),
      ['true', 'true']);
    await editor.close();
  });
});

describe('look', { concurrency: kConcurrency }, () => {
  test('the fonts and all pictures load with no network, at the pictures\' sizes; the meter scale falls back to Arimo', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const loaded = async (family) => (await document.fonts.load(`16px "${family}"`)).map((f) => [f.family, f.status]);
      return [await loaded('Oxanium'), await loaded('Titillium Web'), await loaded('Arimo'),
        getComputedStyle(document.querySelector('h3')).fontFamily, getComputedStyle(document.body).fontFamily,
        [...new Set([...document.querySelectorAll('.vumeter-container text')].map((t) => t.getAttribute('font-family')))]];
    });
    assert.deepEqual(fonts, [[['Oxanium', 'loaded']], [['Titillium Web', 'loaded']], [['Arimo', 'loaded']],
      'Oxanium, sans-serif', '"Titillium Web", sans-serif', ['Arial, Arimo']]);
    const pictures = await page.evaluate(() => [...document.images].map((i) => [i.className.split(' ').filter((c) => c.endsWith('-img') || c.endsWith('-logo'))[0], i.complete, i.naturalWidth, i.naturalHeight]));
    assert.deepEqual(pictures, [
      ['recorder-img', true, 342, 477], ['recorder-img', true, 522, 869], ['recorder-img', true, 606, 879],
      ['recorder-img', true, 331, 426], ['recorder-img', true, 474, 618],
      ['plug-logo', true, 507, 97], ['ostrel-logo', true, 526, 135], ['ostrel-logo', true, 526, 135], ['plug-logo', true, 507, 97],
    ]);
    await editor.close();
  });

  test('light mode: black artwork at half strength for the decks, full strength for the logos', async () => {
    const editor = await openEditor(browser);
    const styles = await editor.page.evaluate(() => ['.recorder-img', '.plug-logo', '.ostrel-logo'].map((s) => {
      const c = getComputedStyle(document.querySelector(s));
      return [c.opacity, c.filter];
    }));
    assert.deepEqual(styles, [['0.5', 'none'], ['1', 'none'], ['1', 'none']]);
    const primary = await editor.page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bs-primary').trim());
    assert.equal(primary, 'rgb(255,205,67)');
    await editor.close();
  });

  test('dark mode: white artwork at half strength, grey meters with the marks 1, 2 and 3 in the danger colour', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    await page.evaluate(() => handleUIModeChange(2));
    const look = await page.evaluate(() => {
      const art = ['.recorder-img', '.plug-logo', '.ostrel-logo'].map((s) => {
        const c = getComputedStyle(document.querySelector(s));
        return [c.opacity, c.filter];
      });
      const marks = [...document.querySelectorAll('#vu-meter-left-svg .scaleGroup > *')].map((e) => {
        const c = getComputedStyle(e);
        return [e.textContent || e.tagName, e.tagName === 'text' ? c.fill : c.stroke];
      });
      return { art, marks, needle: getComputedStyle(document.querySelector('#vu-meter-left .needleLine')).stroke };
    });
    assert.deepEqual(look.art, Array(3).fill(['0.5', 'invert(1)']));
    const grey = 'rgb(128, 128, 128)', danger = 'rgb(234, 134, 143)';
    const expected = [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3].flatMap((t) => [['line', t > 0 ? danger : grey], [String(t), t > 0 ? danger : grey]]);
    assert.deepEqual(look.marks, expected);
    assert.equal(look.needle, grey);
    await editor.close();
  });

  test('text and spacing follow the window width', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    const rootSize = () => page.evaluate(() => getComputedStyle(document.documentElement).fontSize);
    assert.equal(await rootSize(), '14px');
    await page.setViewportSize({ width: 400, height: 325 });
    assert.equal(await rootSize(), '7px');
    await editor.close();
  });

  test('hovering a knob fills its face with yellow; hovering a select gives it a yellow glow', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    await page.hover('#input-level');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('#input-level .knob-body')).fill === 'rgb(255, 205, 67)');
    await page.hover('#group');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('group')).boxShadow === 'rgb(255, 205, 67) 0px 0px 4px 4px');
    await editor.close();
  });
});
