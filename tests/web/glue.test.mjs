// The page's end of the framework protocol: queues before setup, muting of values from the
// plug-in, parameter descriptions, and the shape of the messages the page sends.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  b64, kConcurrency, kDefaultRecord, kParams, launchBrowser, onStep, openEditor, samfd, scvfd, spvfd,
} from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const paramsMessage = samfd(-1, JSON.stringify({ id: 'params', params: kParams }));

describe('before setup', { concurrency: kConcurrency }, () => {
  test('values, readings and messages wait in the queues and are applied events first, values in arrival order', async () => {
    const editor = await openEditor(browser, {
      beforeSetup: `
        window.__log = [];
        window.addEventListener('ArbitraryMessage', (e) =>
          __log.push({ tag: e.detail.tag, input: GetControlByParamId(0)[0].getValue() }));
        ${spvfd(0, 0.75)};
        ${scvfd(1, -120)};
        ${samfd(-2, JSON.stringify({ ...kDefaultRecord, trackname: 'Queued' }))};
        ${spvfd(0, 0.25)};
        window.__queued = { params: paramQueue.length, events: eventQueue.length, controls: controls.length };
      `,
    });
    const { page } = editor;
    assert.deepEqual(await page.evaluate(() => __queued), { params: 2, events: 2, controls: 0 });
    // The message was handled before any queued value reached the Input knob.
    assert.deepEqual(await page.evaluate(() => __log), [{ tag: -2, input: 0 }]);
    assert.equal(await editor.value(0), 0.25);
    assert.equal(await page.evaluate(() => GetControlByMessageId(1)[0]._vuVal), -120);
    assert.equal(await page.textContent('.track-name'), 'Queued');
    assert.deepEqual(await page.evaluate(() => [paramQueue.length, eventQueue.length]), [0, 0]);
    assert.deepEqual(await editor.takeSent(), [], 'queued values are not echoed');
    await editor.close();
  });

  test('a "params" message before the document is parsed builds the controls once', async () => {
    const editor = await openEditor(browser, { beforeSetup: `${paramsMessage}; window.__early = controls.length;` });
    const { page } = editor;
    assert.equal(await page.evaluate(() => __early), 17);
    assert.equal(await page.evaluate(() => controls.length), 17);
    // The descriptions reached the controls: the Hiss Level box works in whole dB of -100..-60.
    await editor.call(spvfd(12, 0.6));
    assert.equal(await page.inputValue('#hiss-level'), '-76');
    await editor.close();
  });
});

describe('before the descriptions', { concurrency: kConcurrency }, () => {
  // The user's ways of changing a control, each as {what, act}.
  const inputs = (page) => [
    ['typing 3 into Bias', async () => { await page.click('#bias'); await page.keyboard.type('3'); await page.keyboard.press('Enter'); }],
    ['an arrow key in Hiss Level', async () => { await page.focus('#hiss-level'); await page.keyboard.press('ArrowUp'); await page.keyboard.press('Tab'); }],
    ['a wheel notch on Input', async () => { const b = await page.locator('#input-level').boundingBox(); await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2); await page.mouse.wheel(0, -100); }],
    ['a drag on Output', async () => {
      const b = await page.locator('#output-level').boundingBox();
      const x = b.x + b.width / 2, y = b.y + b.height / 2;
      await page.mouse.move(x, y); await page.mouse.down(); await page.mouse.move(x, y - 40, { steps: 4 }); await page.mouse.up();
    }],
    ['a click on Bypass', () => page.click('#bypass')],
    ['a choice of deck', () => page.selectOption('#deck-type', '3')],
    ['a double click on Bias (typed 3 before)', () => page.dblclick('#bias')],
  ];

  test('until the plug-in describes the parameters the controls take no input and send nothing; the needles rest on their stop', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    for (const [what, act] of inputs(page)) {
      await act();
      assert.deepEqual(await editor.takeSent(), [], what);
    }
    assert.equal(await page.isChecked('#bypass'), false);
    assert.equal(await page.inputValue('#deck-type'), '0');
    assert.deepEqual(await page.evaluate(() => [1, 2].map((tag) => GetControlByMessageId(tag)[0]._envVuVal)), [-20, -20]);

    // Described, the same input reaches the plug-in.
    await editor.open();
    await editor.takeSent();
    for (const [what, act] of inputs(page)) {
      await act();
      assert.ok((await editor.takeSent()).some((m) => m.msg === 'SPVFUI'), what);
    }
    await editor.close();
  });
});

describe('after setup', { concurrency: kConcurrency }, () => {
  test('opening sends nothing back, and the controls show the values from the plug-in', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    assert.deepEqual(await editor.takeSent(), []);
    assert.equal(await page.inputValue('#input-level-val'), '0');
    assert.equal(await page.inputValue('#hfeq'), '12');
    assert.equal(await page.inputValue('#hiss-level'), '-76');
    assert.equal(await page.inputValue('#oversampling'), '3');
    assert.equal(await page.isChecked('#link-io'), true);
    assert.equal(await page.isChecked('#auto-gain'), false);
    assert.equal(await page.evaluate(() => parameters.length), 15);
    await editor.close();
  });

  test('a second "params" message re-applies the descriptions without building the controls again', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    const changed = kParams.map((p) => (p.id === 5 ? { ...p, min: -12, max: 12, step: 1 } : p));
    await editor.call(samfd(-1, JSON.stringify({ id: 'params', params: changed })));
    assert.equal(await page.evaluate(() => controls.length), 17);
    assert.equal(await page.evaluate(() => parameters.length), 30);
    await editor.call(spvfd(5, 0.75));
    assert.equal(await page.inputValue('#bias'), '6');
    await editor.close();
  });

  test('SCMFD with message tag -1 applies one description; other tags and MIDI or sysex calls change nothing', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    const description = { ...kParams[12], min: -120, max: -40 };
    await editor.call(
      `SCMFD(12, -1, 0, "${b64(JSON.stringify(description))}")`,
      `SCMFD(12, 7, 0, "${b64(JSON.stringify({ ...kParams[12], min: 0, max: 1 }))}")`,
      'SMMFD(144, 60, 100)', 'SSMFD(0, 3, "AAAA")');
    await editor.call(spvfd(12, 0.5));
    assert.equal(await page.inputValue('#hiss-level'), '-80');
    assert.equal(await page.evaluate(() => parameters.length), 16);
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });

  test('a message that is not base64 or not JSON is dropped', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    await page.evaluate(() => {
      window.__messages = 0;
      window.addEventListener('ArbitraryMessage', () => ++window.__messages);
    });
    await editor.call('SAMFD(-2, 3, "!!!")', `SAMFD(-2, 8, "${b64('not json')}")`, samfd(100, '[]'));
    assert.equal(await page.evaluate(() => __messages), 1);
    assert.equal(await page.textContent('.track-name'), 'Lead Vocal');
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });

  test('values and readings for unbound indices and tags change nothing', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    await editor.call(spvfd(15, 0.5), spvfd(-1, 0.5), scvfd(3, -6), scvfd(0, -6));
    assert.deepEqual(editor.errors, []);
    assert.deepEqual(await editor.takeSent(), []);
    await editor.close();
  });

  test('values from the plug-in are never reported back, user changes are, once', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    await editor.call(spvfd(0, 0.8), spvfd(7, 0.555556), spvfd(9, 0), spvfd(5, 0.25), spvfd(13, 0));
    assert.deepEqual(await editor.takeSent(), []);

    await page.selectOption('#oversampling', '1');
    await page.click('#bypass');
    const sent = await editor.takeSent();
    // Each as a gesture of its own for the host.
    assert.deepEqual(sent, [
      { msg: 'BPCFUI', paramIdx: 13 },
      { msg: 'SPVFUI', paramIdx: 13, value: 1 / 3 },
      { msg: 'EPCFUI', paramIdx: 13 },
      { msg: 'BPCFUI', paramIdx: 11 },
      { msg: 'SPVFUI', paramIdx: 11, value: 1 },
      { msg: 'EPCFUI', paramIdx: 11 },
    ]);
    assert.deepEqual(Object.keys(sent[1]), ['msg', 'paramIdx', 'value']);
    await editor.close();
  });

  test('a value from the plug-in for the control being dragged is dropped; the user value is reported', async () => {
    const editor = await openEditor(browser);
    await editor.open();
    const { page } = editor;
    const box = await page.locator('#input-level').boundingBox();
    const x = Math.round(box.x + box.width / 2), y = Math.round(box.y + box.height / 2);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await editor.call(spvfd(0, 0.9));
    assert.equal(await editor.value(0), 0.5);
    await page.mouse.move(x, y - 30, { steps: 3 });
    await page.mouse.up();
    const height = await page.evaluate(() => GetControlByParamId(0)[0]._height);
    const expected = onStep(0, 0.5 + (30 / height) * 0.25);
    assert.ok(Math.abs(await editor.value(0) - expected) < 1e-9);
    const reports = (await editor.takeSent()).filter((m) => m.msg === 'SPVFUI');
    assert.equal(reports.length, 3);
    assert.ok(reports.every((m) => m.paramIdx === 0));
    assert.ok(Math.abs(reports.at(-1).value - expected) < 1e-9);
    // Released: values from the plug-in apply again.
    await editor.call(spvfd(0, 0.9));
    assert.equal(await editor.value(0), 0.9);
    await editor.close();
  });

  test('without IPlugSendMsg the page still works as a display and sends nothing', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    await page.evaluate(() => { delete window.IPlugSendMsg; });
    await editor.open();
    await page.click('#hiss');
    assert.equal(await page.isChecked('#hiss'), false);
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });

  test('SAMFUI carries its text as base64, control tag -1 by default and "0" without text', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    await page.evaluate(() => { SAMFUI(102, -1, 'Take 1'); SAMFUI(5); BPCFUI(3); EPCFUI(3); });
    const sent = await editor.takeSent();
    assert.deepEqual(sent, [
      { msg: 'SAMFUI', msgTag: 102, ctrlTag: -1, data: b64('Take 1') },
      { msg: 'SAMFUI', msgTag: 5, ctrlTag: -1, data: b64('0') },
      { msg: 'BPCFUI', paramIdx: 3 },
      { msg: 'EPCFUI', paramIdx: 3 },
    ]);
    assert.deepEqual(Object.keys(sent[0]), ['msg', 'msgTag', 'ctrlTag', 'data']);
    await editor.close();
  });
});
