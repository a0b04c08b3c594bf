// The page controls: knobs, number boxes, selects, switches and the VU meters, driven by
// the plug-in's values and by the user's mouse, wheel and keyboard.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { kConcurrency, kParams, launchBrowser, normalised, onStep, openEditor, scvfd, spvfd } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function openedEditor(options) {
  const editor = await openEditor(browser, options);
  await editor.open();
  await editor.takeSent();
  return editor;
}

const reports = async (editor) => (await editor.takeSent()).filter((m) => m.msg === 'SPVFUI');
const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} is not ${b}`);
const knobAngle = (page, id) => page.evaluate((i) => {
  const m = /^rotate\(([-0-9.e]+)deg\)$/.exec(document.querySelector(`#${i} .rotator`).style.transform);
  return m ? Number(m[1]) : NaN;
}, id);

async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
}

describe('knobs', { concurrency: kConcurrency }, () => {
  test('the angle runs from -135 to 135 degrees and the box shows tenths of a dB; values are clamped', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cases = [
      [0, -135, '-18'],
      [0.5, 0, '0'],
      [1, 135, '18'],
      [0.512345, -135 + 270 * 0.512345, '0.4'],
      [1.5, 135, '18'],
      [-0.25, -135, '-18'],
    ];
    for (const [v, angle, text] of cases) {
      await editor.call(`SPVFD(0, ${v})`);
      assert.ok(Math.abs(await knobAngle(page, 'input-level') - angle) < 1e-6, `value ${v}`);
      assert.equal(await page.inputValue('#input-level-val'), text, `value ${v}`);
    }
    assert.equal(await editor.value(0), 0);
    assert.deepEqual(await reports(editor), []);
    await editor.close();
  });

  test('before any value arrives a knob points at -135 degrees with an empty box', async () => {
    const editor = await openEditor(browser);
    assert.equal(await knobAngle(editor.page, 'output-level'), -135);
    assert.equal(await editor.page.inputValue('#output-level-val'), '');
    await editor.close();
  });

  test('dragging up by the full height raises a knob by 0.25, with Shift held by 0.0625; the end of the range holds', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const height = await page.evaluate(() => GetControlByParamId(3)[0]._height);
    const [x, y] = await centre(page, '#output-level');
    const drag = async (dy) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - dy, { steps: 4 });
      await page.mouse.up();
    };
    await drag(40);
    close(await editor.value(3), onStep(3, 0.5 + (40 / height) * 0.25), 'plain drag');
    assert.equal(await page.evaluate(() => document.getElementById('output-level').classList.contains('captured-control')), false);

    await editor.call(spvfd(3, 0.5));
    await page.keyboard.down('Shift');
    await page.keyboard.down('Shift'); // a repeated key-down gears down only once
    await drag(40);
    await page.keyboard.up('Shift');
    close(await editor.value(3), onStep(3, 0.5 + (40 / height) * 0.0625), 'fine drag');

    await editor.call(spvfd(3, 0.95));
    await drag(Math.round(height));
    assert.equal(await editor.value(3), 1);
    const last = (await reports(editor)).at(-1);
    assert.deepEqual(last, { msg: 'SPVFUI', paramIdx: 3, value: 1 });
    await editor.close();
  });

  test('fine steps follow Shift as the pointer and wheel events carry it, and end when the page loses the focus', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cdp = await page.context().newCDPSession(page);
    const height = await page.evaluate(() => GetControlByParamId(3)[0]._height);
    const [x, y] = await centre(page, '#output-level');
    const mouse = (type, at, buttons, shift, more = {}) => cdp.send('Input.dispatchMouseEvent',
      { type, x, y: at, button: 'left', buttons, clickCount: 1, modifiers: shift ? 8 : 0, ...more });
    const drag = async (shift) => {
      await editor.call(spvfd(3, 0.5));
      await mouse('mouseMoved', y, 0, shift);
      await mouse('mousePressed', y, 1, shift);
      for (let i = 1; i <= 4; ++i) await mouse('mouseMoved', y - 10 * i, 1, shift);
      await mouse('mouseReleased', y - 40, 0, shift);
      return editor.value(3);
    };
    const coarse = onStep(3, 0.5 + (40 / height) * 0.25), fine = onStep(3, 0.5 + (40 / height) * 0.0625);
    // Shift held since before the page had the keyboard: the page saw no key-down.
    close(await drag(true), fine, 'Shift held from before');
    // Shift pressed in the page and let go in another window.
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, modifiers: 8 });
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    close(await drag(false), coarse, 'Shift let go elsewhere');
    // The wheel alike: a notch moves a knob by 9 steps, with Shift by 2.
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, modifiers: 8 });
    await editor.call(spvfd(0, 0.5));
    const [wx, wy] = await centre(page, '#input-level');
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x: wx, y: wy, deltaX: 0, deltaY: -100, modifiers: 0 });
    await page.waitForFunction(() => GetControlByParamId(0)[0].getValue() !== 0.5);
    close(await editor.value(0), normalised(0, 0.9), 'a wheel event without Shift');
    await editor.close();
  });

  test('one wheel notch towards the user lowers a knob by 0.025 and a number field by 0.0125, in whole steps', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.mouse.move(...(await centre(page, '#input-level')));
    await page.mouse.wheel(0, 100);
    await page.mouse.move(...(await centre(page, '#bias')));
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => GetControlByParamId(5)[0].getValue() !== 0.5);
    close(await editor.value(0), 0.475, 'knob');
    close(await editor.value(5), normalised(5, 0.2), 'number field: 0.15 dB, two steps of 0.1 dB');
    assert.deepEqual((await reports(editor)).map((m) => m.paramIdx), [0, 5]);
    await editor.close();
  });

  test('a disabled field ignores the wheel and offers no drag', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(spvfd(14, 1)); // legacy mode disables Hi Freq EQ
    await page.mouse.move(...(await centre(page, '#hfeq')));
    assert.notEqual(await page.evaluate(() => document.getElementById('hfeq').style.cursor), 'ns-resize');
    await page.mouse.wheel(0, -300);
    await editor.call(spvfd(14, 0));
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => GetControlByParamId(6)[0].getValue() !== 0.5);
    close(await editor.value(6), 0.5125, 'only the enabled notch');
    assert.deepEqual((await reports(editor)).map((m) => m.paramIdx), [6]);
    await editor.close();
  });

  test('typing into the knob box sets the value on Enter or when leaving it; an emptied box keeps the value', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.fill('#input-level-val', '6.25');
    await page.press('#input-level-val', 'Enter');
    close(await editor.value(0), normalised(0, 6.3), 'typed, to the step');
    assert.equal(await page.inputValue('#input-level-val'), '6.3');
    assert.equal(await page.evaluate(() => document.activeElement.id), '', 'Enter takes the focus away');

    await page.fill('#input-level-val', '40');
    await page.focus('#bias');
    assert.equal(await editor.value(0), 1);
    assert.equal(await page.inputValue('#input-level-val'), '18');

    await page.fill('#input-level-val', '');
    await page.press('#input-level-val', 'Enter');
    assert.equal(await editor.value(0), 1);
    assert.equal(await page.inputValue('#input-level-val'), '18');
    assert.deepEqual((await reports(editor)).map((m) => m.value), [normalised(0, 6.3), 1]);
    await editor.close();
  });
});

describe('number fields', { concurrency: kConcurrency }, () => {
  test('typed values: the nearest step is set, out of range the nearer end; an emptied box keeps the value', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cases = [
      // box, index, typed, value after, shown after, leaving by Enter (else by Tab)
      ['#bias', 5, '2.345', normalised(5, 2.3), '2.3', true],
      ['#bias', 5, '-9', 0, '-6', true],
      ['#hfeq', 6, '', 0.5, '12', true],
      ['#hfeq', 6, '', 0.5, '12', false],
      ['#hiss-level', 12, '', normalised(12, -76), '-76', true],
      ['#hiss-level', 12, '-200', 0, '-100', true],
      ['#hiss-level', 12, '', 0, '-100', false],
      ['#hiss-level', 12, '-77.4', normalised(12, -77), '-77', true],
    ];
    for (const [selector, idx, typed, value, shown, enter] of cases) {
      const what = `${selector} "${typed}"${enter ? '' : ', left'}`;
      await page.click(selector);
      await page.keyboard.press('Delete');
      if (typed !== '') await page.keyboard.type(typed);
      await page.keyboard.press(enter ? 'Enter' : 'Tab');
      close(await editor.value(idx), value, what);
      assert.equal(await page.inputValue(selector), shown, what);
    }
    assert.deepEqual((await reports(editor)).map((m) => [m.paramIdx, m.value]),
      [[5, normalised(5, 2.3)], [5, 0], [12, 0], [12, normalised(12, -77)]]);
    await editor.close();
  });

  test('text that is no number leaves the value as it was; a comma is a decimal point, a minus sign a minus', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(spvfd(0, normalised(0, 6)));
    const cases = [
      // box, index, typed (keys, or inserted at once as a paste does), shown after, real value sent or null
      ['#hiss-level', 12, '--90', '-76', null],
      ['#hiss-level', 12, '+-80', '-76', null],
      ['#input-level-val', 0, '-', '6', null],
      ['#bias', 5, '1,5', '1.5', 1.5],
      ['#hfeq', 6, { paste: '2,5' }, '2.5', 2.5],
      // A minus sign or an en dash, typed or pasted, is a minus.
      ['#bias', 5, '\u22123.5', '-3.5', -3.5],
      ['#bias', 5, { paste: '\u22120,5' }, '-0.5', -0.5],
      ['#input-level-val', 0, { paste: '\u20132' }, '-2', -2],
    ];
    for (const [selector, idx, typed, shown, sent] of cases) {
      await page.click(selector);
      if (typeof typed === 'string') await page.keyboard.type(typed);
      else await page.keyboard.insertText(typed.paste);
      await page.keyboard.press('Enter');
      const what = `${selector} ${JSON.stringify(typed)}`;
      assert.equal(await page.inputValue(selector), shown, what);
      const reported = (await reports(editor)).map((m) => m.value);
      assert.deepEqual(reported, sent === null ? [] : [normalised(idx, sent)], what);
    }
    await editor.close();
  });

  test('leaving a box whose text was not changed tells the plug-in nothing, also of a value between two steps', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    // The plug-in's values come with six decimals: 0.1 dB is 0.508333, never exactly the
    // value 0.1 reads as; 3.14159 dB lies between two steps and shows as 3.1.
    const held = [[5, 0.1], [6, 13.3], [12, -70], [0, 3.14159], [3, -3.7]];
    await editor.call(held.map(([idx, real]) => spvfd(idx, normalised(idx, real))));
    const values = async () => Promise.all(held.map(([idx]) => editor.value(idx)));
    const before = await values();
    assert.equal(await page.inputValue('#input-level-val'), '3.1');
    // Tabbing through every control, a click into a box and one on the panel, Enter in a box.
    await page.focus('#input-level-val');
    for (let i = 0; i < 16; ++i) await page.keyboard.press('Tab');
    await page.click('#output-level-val');
    await page.mouse.click(150, 600);
    await page.click('#bias');
    await page.keyboard.press('Enter');
    assert.deepEqual(await values(), before);
    assert.equal(await page.inputValue('#input-level-val'), '3.1');
    assert.deepEqual((await editor.takeSent()).filter((m) => m.msg !== 'SAMFUI'), []);
    await editor.close();
  });

  test('a box being typed in keeps the text while the plug-in moves its value; Escape cancels the typing', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    // The plug-in's values arrive every 50 ms while "Auto input" works, and follow each key.
    const typeSlowly = async (idx, text, values) => {
      for (const [i, key] of [...text].entries()) {
        await page.keyboard.type(key);
        await editor.call(spvfd(idx, values[i % values.length]));
      }
    };
    for (const [selector, idx] of [['#output-level-val', 3], ['#input-level-val', 0], ['#bias', 5], ['#hiss-level', 12]]) {
      const shown = (v) => String(Math.round(kParams[idx].min + (kParams[idx].max - kParams[idx].min) * v));
      await editor.call(spvfd(idx, 0.5));
      await page.click(selector);
      await typeSlowly(idx, '-4.5', [0.25, 0.75]);
      assert.equal(await page.inputValue(selector), '-4.5', `${selector} while typing`);
      close(await editor.value(idx), 0.75, `${selector} follows the plug-in`);
      await page.keyboard.press('Enter');
      const typed = Math.min(1, Math.max(0, normalised(idx, -4.5)));
      assert.deepEqual(await reports(editor), [{ msg: 'SPVFUI', paramIdx: idx, value: typed }], `${selector} sends what was typed`);

      // Escape: the box shows the plug-in's value again and nothing is sent.
      await page.click(selector);
      await typeSlowly(idx, '9', [0.25]);
      await page.keyboard.press('Escape');
      assert.equal(await page.inputValue(selector), shown(0.25), `${selector} after Escape`);
      assert.equal(await page.evaluate(() => document.activeElement.id), '', `${selector}: Escape gives the focus back`);
      // Focused without typing: the box shows each value as it comes, so that the arrow keys
      // step from the current one; left so, it still shows it.
      await page.click(selector);
      await editor.call(spvfd(idx, 1));
      assert.equal(await page.inputValue(selector), shown(1), `${selector} focused, untouched`);
      await page.focus('#group');
      assert.equal(await page.inputValue(selector), shown(1), `${selector} left untouched`);
      assert.deepEqual(await reports(editor), [], selector);
    }
    await editor.close();
  });

  test('double-clicking a control restores its default and reports it; in a box being edited it selects text', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(spvfd(6, 0.9), spvfd(0, 0.1));
    await page.dblclick('#hfeq');
    await page.dblclick('#input-level');
    assert.equal(await editor.value(6), 0.5);
    assert.equal(await editor.value(0), 0.5);
    assert.equal(await page.inputValue('#hfeq'), '12');
    const sent = await reports(editor);
    assert.deepEqual(sent.filter((m) => m.paramIdx === 6).at(-1).value, 0.5);
    assert.deepEqual(sent.filter((m) => m.paramIdx === 0).at(-1).value, 0.5);

    // Typing in a box, or just focused in it: a double-click edits the text.
    await editor.call(spvfd(12, normalised(12, -70)));
    await page.click('#hiss-level');
    await page.keyboard.type('-90');
    await page.dblclick('#hiss-level');
    assert.equal(await page.inputValue('#hiss-level'), '-90');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'hiss-level');
    await page.keyboard.press('Escape');
    await page.click('#bias');
    await page.dblclick('#bias');
    assert.deepEqual(await reports(editor), []);
    close(await editor.value(12), normalised(12, -70), 'not reset');
    assert.equal(await page.inputValue('#hiss-level'), '-70');
    await editor.close();
  });

  test('a select value from the plug-in takes the focus from a box being typed in, which then takes its text', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.fill('#input-level-val', '5');
    await editor.call(spvfd(7, normalised(7, 2)));
    assert.equal(await page.evaluate(() => document.activeElement.id), '');
    close(await editor.value(0), normalised(0, 5), 'typed value taken');
    const sent = await reports(editor);
    assert.deepEqual(sent.map((m) => m.paramIdx), [0]);
    await editor.close();
  });
});

describe('number boxes, arrow keys and wheel', { concurrency: kConcurrency }, () => {
  test('the arrow keys move a box by the parameter\'s step at once, within the range, from the number it holds', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cases = [
      // box, index, start (real), keys, shown after, real values sent
      ['#input-level-val', 0, 17.9, ['ArrowUp', 'ArrowUp'], '18', [18]],
      ['#bias', 5, 0, ['ArrowDown', 'ArrowDown'], '-0.2', [-0.1, -0.2]],
      ['#hfeq', 6, 23.9, ['ArrowUp', 'ArrowUp', 'ArrowUp'], '24', [24]],
      ['#hiss-level', 12, -99, ['ArrowDown', 'ArrowDown', 'ArrowUp'], '-99', [-100, -99]],
    ];
    for (const [selector, idx, start, keys, shown, sent] of cases) {
      await editor.call(spvfd(idx, normalised(idx, start)));
      await page.click(selector);
      for (const key of keys) await page.keyboard.press(key);
      assert.equal(await page.inputValue(selector), shown, selector);
      const values = (await reports(editor)).map((m) => kParams[idx].min + m.value * (kParams[idx].max - kParams[idx].min));
      assert.equal(values.length, sent.length, `${selector}: ${values}`);
      values.forEach((v, i) => close(v, sent[i], selector));
      const p = kParams[idx];
      assert.deepEqual(await page.evaluate((s) => ['min', 'max', 'step'].map((a) => Number(document.querySelector(s)[a])), selector),
        [p.min, p.max, p.step], `${selector} carries the range and step`);
    }
    // From a typed number; Enter then takes nothing more.
    await page.click('#bias');
    await page.keyboard.type('2.5');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.inputValue('#bias'), '2.6');
    await page.keyboard.press('Enter');
    const sent = await reports(editor);
    assert.equal(sent.length, 1);
    close(sent[0].value, normalised(5, 2.6), 'stepped from the typed number');
    await editor.close();
  });

  test('the wheel over a knob\'s focused box turns the knob', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.click('#output-level-val');
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => GetControlByParamId(3)[0].getValue() !== 0.5);
    close(await editor.value(3), 0.525, 'one notch');
    assert.equal(await page.inputValue('#output-level-val'), '0.9');
    assert.equal((await reports(editor)).length, 1);
    await editor.close();
  });
});

describe('values on the step', { concurrency: kConcurrency }, () => {
  // Whether a normalised value of a parameter is a whole number of its steps.
  const isOnStep = (idx, v) => {
    const p = kParams[idx];
    const steps = (p.min + v * (p.max - p.min)) / p.step;
    return Math.abs(steps - Math.round(steps)) < 1e-6;
  };

  test('a wheel notch moves whole steps, at least one; a slow drag adds up; every value sent lies on the step', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cases = [
      // box, index, Shift held, notches (100 towards the user), shown afterwards, and whether
      // the notches come as a sideways scroll (as browsers turn a wheel with Shift held)
      ['#hiss-level', 12, false, [100, 100, -100], '-77'],
      ['#bias', 5, false, [100], '-0.2'],
      ['#bias', 5, true, [100], '-0.3'],
      ['#bias', 5, true, [100], '-0.4', true],
      ['#input-level', 0, true, [-100], '0.2'],
      ['#input-level', 0, true, [-100, -100], '0.6', true],
    ];
    for (const [selector, idx, shift, notches, shown, sideways] of cases) {
      await page.mouse.move(...(await centre(page, selector)));
      if (shift) await page.keyboard.down('Shift');
      for (const d of notches) await (sideways ? page.mouse.wheel(d, 0) : page.mouse.wheel(0, d));
      if (shift) await page.keyboard.up('Shift');
      const box = selector === '#input-level' ? '#input-level-val' : selector;
      await page.waitForFunction(([b, text]) => document.querySelector(b).value === text, [box, shown]);
      const sent = await reports(editor);
      assert.equal(sent.length, notches.length, selector);
      assert.ok(sent.every((m) => isOnStep(idx, m.value)), `${selector}: ${sent.map((m) => m.value)}`);
      close(sent.at(-1).value, normalised(idx, Number(shown)), selector);
    }

    // A drag of one pixel per move on Hi Freq EQ: each move is less than a step (0.1 dB).
    const height = await page.evaluate(() => GetControlByParamId(6)[0]._height);
    const [x, y] = await centre(page, '#hfeq');
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let dy = 1; dy <= 40; ++dy) await page.mouse.move(x, y - dy);
    await page.mouse.up();
    const sent = await reports(editor);
    assert.ok(sent.length > 1 && sent.every((m) => isOnStep(6, m.value)), `${sent.map((m) => m.value)}`);
    close(await editor.value(6), onStep(6, 0.5 + (40 / height) * 0.125), 'moved as far as the drag went');
    await editor.close();
  });
});

describe('small wheel deltas', { concurrency: kConcurrency }, () => {
  test('deltas smaller than a notch (a trackpad) add up, moving as far as notches of the same travel', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cases = [
      // element, index, deltas ('rest' waits past a run of steps), shown after, its box
      ['#hiss-level', 12, Array(30).fill(-10), '-73', '#hiss-level'],
      ['#hiss-level', 12, Array(60).fill(-5), '-73', '#hiss-level'],
      ['#bias', 5, Array(60).fill(-5), '0.6', '#bias'],
      ['#bias', 5, Array(10).fill(5), '-0.1', '#bias'], // half a notch: a notch moves two steps
      ['#input-level', 0, Array(30).fill(-10), '2.7', '#input-level-val'],
      // Turned back, the travel gathered the other way counts for nothing; so after a rest.
      ['#hiss-level', 12, [-60, 100], '-77', '#hiss-level'],
      ['#hiss-level', 12, [-60, 'rest', -60], '-76', '#hiss-level'],
    ];
    for (const [selector, idx, deltas, shown, box] of cases) {
      await page.waitForFunction((i) => !GetControlByParamId(i)[0].isHeld(), idx);
      await editor.call(spvfd(idx, normalised(idx, kParams[idx].default)));
      await page.evaluate(async ([sel, list]) => {
        const el = document.querySelector(sel);
        for (const d of list) {
          if (d === 'rest') await new Promise((resolve) => setTimeout(resolve, 600));
          else el.dispatchEvent(new WheelEvent('wheel', { deltaY: d, bubbles: true, cancelable: true }));
        }
      }, [selector, deltas]);
      const what = `${selector} ${deltas.length} deltas of ${deltas[0]}`;
      assert.equal(await page.inputValue(box), shown, what);
      const sent = await reports(editor);
      if (sent.length > 0) close(sent.at(-1).value, normalised(idx, Number(shown)), what);
      else assert.equal(shown, String(kParams[idx].default), what);
    }
    await editor.close();
  });
});

describe('number boxes, clicked and dragged', { concurrency: kConcurrency }, () => {
  const focused = (page) => page.evaluate(() => document.activeElement.id);

  test('a click into each box lets the user type a value that Enter sends to the plug-in', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const cases = [
      ['#input-level-val', 0, '4.5'],
      ['#output-level-val', 3, '-7'],
      ['#bias', 5, '2.5'],
      ['#hfeq', 6, '18.2'],
      ['#hiss-level', 12, '-90'],
    ];
    for (const [selector, idx, typed] of cases) {
      await page.click(selector);
      assert.equal(`#${await focused(page)}`, selector, `${selector} takes the focus`);
      assert.deepEqual(await reports(editor), [], `${selector}: a click changes nothing`);
      await page.keyboard.type(typed); // replaces the selected text
      await page.keyboard.press('Enter');
      const sent = await reports(editor);
      assert.equal(sent.length, 1, selector);
      assert.equal(sent[0].paramIdx, idx, selector);
      close(sent[0].value, normalised(idx, Number(typed)), selector);
      assert.equal(await page.inputValue(selector), typed, selector);
      assert.equal(await focused(page), '', `${selector}: Enter gives the focus back`);
    }
    await editor.close();
  });

  test('a drag on a box changes the value and leaves no box focused; a press moving under 3 pixels is a click', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const height = await page.evaluate(() => GetControlByParamId(6)[0]._height);
    const [x, y] = await centre(page, '#hfeq');
    const drag = async (dy, steps) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - dy, { steps });
      await page.mouse.up();
    };
    await drag(30, 3);
    close(await editor.value(6), onStep(6, 0.5 + (30 / height) * 0.125), 'dragged');
    assert.equal(await focused(page), '');
    assert.equal((await reports(editor)).length, 3);

    await drag(2, 2);
    close(await editor.value(6), onStep(6, 0.5 + (30 / height) * 0.125), 'a small move changes nothing');
    assert.equal(await focused(page), 'hfeq');
    assert.deepEqual(await reports(editor), []);

    // With the focus in the box the mouse edits its text and moves no value.
    await drag(30, 3);
    close(await editor.value(6), onStep(6, 0.5 + (30 / height) * 0.125), 'no drag while typing');
    assert.equal(await focused(page), 'hfeq');
    assert.deepEqual(await reports(editor), []);
    await editor.close();
  });

  test('a small move on a knob does not turn it', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const [x, y] = await centre(page, '#input-level');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 1, y - 2, { steps: 2 });
    await page.mouse.up();
    assert.equal(await editor.value(0), 0.5);
    assert.deepEqual(await reports(editor), []);
    await editor.close();
  });
});

describe('gestures', { concurrency: kConcurrency }, () => {
  // The page's messages for the host as one text: "B5 S5 S5 E5" is begin, two values, end.
  const gestureText = async (editor) => (await editor.takeSent()).filter((m) => m.msg !== 'SAMFUI')
    .map((m) => ({ BPCFUI: 'B', SPVFUI: 'S', EPCFUI: 'E' }[m.msg] + m.paramIdx)).join(' ');

  test('a drag is one gesture from its first change to release; a wheel step, a typed value, a choice or a click one each', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    for (const [selector, idx] of [['#output-level', 3], ['#bias', 5]]) {
      const [x, y] = await centre(page, selector);
      await page.mouse.move(x, y);
      await page.mouse.down();
      assert.equal(await gestureText(editor), '', `${selector}: nothing on press`);
      await page.mouse.move(x, y - 30, { steps: 3 });
      await page.mouse.up();
      assert.equal(await gestureText(editor), `B${idx} S${idx} S${idx} S${idx} E${idx}`, selector);
    }
    await page.mouse.move(...(await centre(page, '#input-level')));
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => GetControlByParamId(0)[0].getValue() !== 0.5 && !GetControlByParamId(0)[0].isHeld());
    await page.fill('#hiss-level', '-70');
    await page.press('#hiss-level', 'Enter');
    await page.selectOption('#group', '2');
    await page.click('#bypass');
    assert.equal(await gestureText(editor), 'B0 S0 E0 B12 S12 E12 B10 S10 E10 B11 S11 E11');
    await editor.close();
  });

  test('fast arrow-key or wheel steps are one gesture, ended after the last: late answers of the plug-in lose no step', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    // The plug-in answers a gesture's end with the value it holds, here 30 ms later, when
    // the next steps have been made.
    await page.evaluate(() => {
      const send = window.IPlugSendMsg;
      const held = {};
      window.IPlugSendMsg = (m) => {
        send(m);
        if (m.msg === 'SPVFUI') held[m.paramIdx] = m.value;
        if (m.msg !== 'EPCFUI') return;
        const answer = Number(held[m.paramIdx].toFixed(6));
        setTimeout(() => SPVFD(m.paramIdx, answer), 30);
      };
    });
    const cases = [
      // element (focused first), index, event, count, shown after, its box
      ['#bias', 5, 'key', 20, '2', '#bias'],
      ['#output-level-val', 3, 'key', 15, '1.5', '#output-level-val'],
      ['#hiss-level', 12, 'wheel', 12, '-64', '#hiss-level'],
      ['#input-level', 0, 'wheel', 10, '9', '#input-level-val'],
    ];
    for (const [selector, idx, kind, count, shown, box] of cases) {
      await page.focus(box);
      await page.evaluate(async ([sel, key, n]) => {
        const el = document.querySelector(sel);
        for (let k = 0; k < n; ++k) {
          el.dispatchEvent(key ? new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true })
            : new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }));
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      }, [selector, kind === 'key', count]);
      await page.waitForFunction((i) => !GetControlByParamId(i)[0].isHeld(), idx);
      await new Promise((resolve) => setTimeout(resolve, 100)); // the answer to the end
      assert.equal(await page.inputValue(box), shown, selector);
      const held = await editor.value(idx); // the plug-in's answer, with six decimals
      assert.ok(Math.abs(held - normalised(idx, Number(shown))) < 1e-6, `${selector}: ${held}`);
      assert.equal(await gestureText(editor), [`B${idx}`, ...Array(count).fill(`S${idx}`), `E${idx}`].join(' '), selector);
    }
    await editor.close();
  });

  test('a click that changes nothing, one that only focuses a box, sends no gesture', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    for (const selector of ['#bias', '#hfeq', '#hiss-level', '#input-level', '#output-level-val']) {
      await page.click(selector);
      assert.equal(await gestureText(editor), '', selector);
    }
    // A press on a knob that moves less than 3 pixels is a click, which turns nothing.
    const [x, y] = await centre(page, '#input-level');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 1, y + 1);
    await page.mouse.up();
    assert.equal(await gestureText(editor), '', 'a press under 3 pixels');
    // The focused box then takes a typed value as a gesture of its own.
    await page.click('#bias');
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    assert.equal(await gestureText(editor), 'B5 S5 E5');
    await editor.close();
  });

  test('a drag ends its gesture when the release is lost, the page loses the focus or the control is disabled', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const [x, y] = await centre(page, '#hfeq');
    const lose = [
      ['release outside the page', () => page.evaluate(([cx, cy]) =>
        document.dispatchEvent(new MouseEvent('mousemove', { clientX: cx, clientY: cy - 40, buttons: 0 })), [x, y])],
      ['focus lost', () => page.evaluate(() => window.dispatchEvent(new Event('blur')))],
      ['disabled', () => editor.call(spvfd(14, 1))],
    ];
    for (const [what, loseIt] of lose) {
      await editor.call(spvfd(14, 0));
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x, y - 20, { steps: 2 });
      await loseIt();
      await page.waitForFunction(() => !GetControlByParamId(6)[0].isCaptured());
      await page.mouse.move(x, y - 60, { steps: 2 }); // held no longer: moves nothing
      await page.mouse.up();
      assert.equal(await gestureText(editor), 'B6 S6 S6 E6', what);
      assert.equal(await page.evaluate(() => document.getElementById('hfeq').classList.contains('captured-control')), false, what);
    }
    await editor.close();
  });
});

describe('selects', { concurrency: kConcurrency }, () => {
  test('a value from the plug-in leaves the select on the whole item with its exact normalised value, unreported', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.evaluate(() => {
      window.__deckValues = [];
      const deck = GetControlByParamId(7)[0];
      const show = deck._changeCallback;
      deck.setChangeCallback(function (real) { __deckValues.push(real); show.call(this, real); });
    });
    await editor.call('SPVFD(7, 0.333333)');
    assert.equal(await page.inputValue('#deck-type'), '3');
    assert.equal(await editor.value(7), 3 / 9);
    assert.deepEqual(await page.evaluate(() => __deckValues), [0.333333 * 9, 3]);
    await editor.call('SPVFD(2, 0.750000)', 'SPVFD(10, 0.062500)');
    assert.equal(await page.inputValue('#auto-gain-level'), '5'); // 4.5 rounds up
    assert.equal(await editor.value(2), 5 / 6);
    assert.equal(await page.inputValue('#group'), '1');
    assert.equal(await editor.value(10), 1 / 8);
    assert.deepEqual(await reports(editor), []);
    await editor.close();
  });

  test('the user choosing an item reports its normalised value once', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.selectOption('#deck-type', '9');
    await page.selectOption('#group', '8');
    await page.selectOption('#auto-gain-level', '0');
    await page.selectOption('#auto-gain-level', '6');
    assert.deepEqual(await reports(editor), [
      { msg: 'SPVFUI', paramIdx: 7, value: 1 },
      { msg: 'SPVFUI', paramIdx: 10, value: 1 },
      { msg: 'SPVFUI', paramIdx: 2, value: 1 },
    ]);
    await editor.close();
  });
});

describe('switches', { concurrency: kConcurrency }, () => {
  test('clicking a switch or its label toggles it and reports 1 or 0', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await page.click('#auto-gain');
    assert.equal(await page.isChecked('#auto-gain'), true);
    await page.click('label[for=auto-gain]');
    assert.equal(await page.isChecked('#auto-gain'), false);
    await page.click('label[for=analog-io]');
    assert.equal(await page.isChecked('#analog-io'), false);
    assert.deepEqual((await reports(editor)).map((m) => [m.paramIdx, m.value]), [[1, 1], [1, 0], [8, 0]]);
    await editor.close();
  });

  test('a switch value other than 0 or 1 shows unchecked and a click sets 0', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call('SPVFD(11, 0.5)');
    assert.equal(await page.isChecked('#bypass'), false);
    await page.click('#bypass');
    assert.equal(await page.isChecked('#bypass'), false);
    assert.deepEqual(await reports(editor), [{ msg: 'SPVFUI', paramIdx: 11, value: 0 }]);
    await editor.close();
  });
});

describe('VU meters', { concurrency: kConcurrency }, () => {
  const needleAngle = (page, id) => page.evaluate((i) => {
    const t = document.querySelector(`#${i} .needleGroup`).getAttribute('transform');
    return Number(/rotate\(([-0-9.e]+)\)/.exec(t)[1]);
  }, id);

  test('the scale marks sit where the level rule puts them, 1, 2 and 3 in red', async () => {
    const editor = await openEditor(browser);
    const marks = await editor.page.evaluate(() => [...document.querySelectorAll('#vu-meter-left-svg .scaleGroup line')]
      .map((l) => [Number(l.getAttribute('x1')), l.getAttribute('class'), l.getAttribute('stroke')]));
    const expected = [28.14, 86.63, 121.38, 151.99, 190.32, 212.97, 238.31, 266.67, 298.40, 333.91, 373.65];
    assert.equal(marks.length, expected.length);
    marks.forEach(([x, cls, stroke], i) => {
      assert.ok(Math.abs(x - expected[i]) < 0.005, `mark ${i} at ${x}`);
      assert.deepEqual([cls, stroke], i >= 8 ? ['tick-alert', 'red'] : ['tick', 'black']);
    });
    const labels = await editor.page.evaluate(() =>
      [...document.querySelectorAll('#vu-meter-left-svg .scaleGroup text')].map((t) => t.textContent).join(' '));
    assert.equal(labels, '-20 -10 -7 -5 -3 -2 -1 0 1 2 3');
    await editor.close();
  });

  test('the needle starts on the -20 dB stop and settles on each reading, held at the -20 and +3 dB stops', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    assert.ok(Math.abs(await needleAngle(page, 'vu-meter-left') + 38.00) < 0.01);
    assert.ok(Math.abs(await needleAngle(page, 'vu-meter-right') + 38.00) < 0.01);
    const settle = async (id, angle) => {
      await page.waitForFunction(([i, a]) => {
        const t = document.querySelector(`#${i} .needleGroup`).getAttribute('transform');
        return Math.abs(Number(/rotate\(([-0-9.e]+)\)/.exec(t)[1]) - a) < 0.01;
      }, [id, angle], { timeout: 5000 });
    };
    await editor.call(scvfd(1, -120), scvfd(2, 12));
    await settle('vu-meter-left', -38.00);
    await settle('vu-meter-right', 38.28);
    await editor.call(scvfd(1, 0));
    await settle('vu-meter-left', 16.86);
    const transform = await page.getAttribute('#vu-meter-left .needleGroup', 'transform');
    assert.match(transform, /^translate\(200, 220\) scale\(-1,-1\) rotate\(/);
    assert.deepEqual(await editor.takeSent(), [], 'meters report nothing');
    await editor.close();
  });

  test('the smoothing runs in time: a step settles to 99.9 % in 0.3 s at 60, 120 and 144 frames a second', async () => {
    const editor = await openEditor(browser);
    // The smoothed reading every 1/12 s for 0.5 s after a step from 0 to -10 dB, frames
    // coming at the given rate; and the factor of one frame at 60 frames a second.
    const run = (fps) => editor.page.evaluate((rate) => {
      const meter = GetControlByMessageId(1)[0];
      meter._lastFrame = 0;
      meter._envVuVal = 0;
      meter.setValue(-10);
      const seen = [];
      for (let frame = 1; frame <= rate / 2; ++frame) {
        meter.advance((1000 * frame) / rate);
        if ((frame * 12) % rate === 0) seen.push(meter._envVuVal);
      }
      return seen;
    }, fps);
    const at60 = await run(60);
    assert.equal(at60.length, 6);
    assert.ok(Math.abs(at60[0] + 10 * (1 - 0.68129 ** 5)) < 1e-4, `${at60[0]} after five frames`);
    assert.ok(Math.abs(await editor.page.evaluate(() => iNeedleVUMeter.smoothingFor(1 / 60)) - 0.68129) < 1e-5);
    const settled = await editor.page.evaluate(() => {
      const meter = GetControlByMessageId(1)[0];
      meter._lastFrame = 0;
      meter._envVuVal = 0;
      for (let frame = 1; frame <= 18; ++frame) meter.advance((1000 * frame) / 60);
      return meter._envVuVal;
    });
    assert.ok(Math.abs(settled + 10) <= 0.0100001, `${settled} after 18 frames`);
    for (const fps of [120, 144]) {
      const seen = await run(fps);
      assert.equal(seen.length, at60.length, `${fps}`);
      seen.forEach((v, i) => assert.ok(Math.abs(v - at60[i]) < 1e-9, `${fps} frames a second, at ${i + 1}/12 s: ${v} and ${at60[i]}`));
    }
    await editor.close();
  });

  test('a fall to silence takes as long as a fall to the lowest mark; a long gap between frames counts as 0.1 s', async () => {
    const editor = await openEditor(browser);
    // The smoothed reading over 18 frames at 60 a second after a step from 0 dB to the target.
    const fall = (target) => editor.page.evaluate((t) => {
      const meter = GetControlByMessageId(1)[0];
      meter._lastFrame = 0;
      meter._envVuVal = 0;
      meter.setValue(t);
      const seen = [];
      for (let frame = 1; frame <= 18; ++frame) {
        meter.advance((1000 * frame) / 60);
        seen.push(meter._envVuVal);
      }
      return seen;
    }, target);
    const silence = await fall(-120);
    assert.deepEqual(silence, await fall(-20));
    assert.ok(silence[0] > -20 * (1 - 0.68129) - 1e-6, `one frame after silence: ${silence[0]}`);
    assert.ok(Math.abs(silence.at(-1) + 20) <= 0.0200001);
    assert.deepEqual(await fall(12), await fall(3), 'above the scale alike');
    const late = await editor.page.evaluate(() => {
      const meter = GetControlByMessageId(1)[0];
      meter._lastFrame = 0;
      meter._envVuVal = 0;
      meter.setValue(-10);
      meter.advance(60000);
      return meter._envVuVal;
    });
    assert.ok(Math.abs(late + 10 * (1 - 0.001 ** (1 / 3))) < 1e-9, `${late}`);
    await editor.close();
  });
});
