// End to end: the offline host's editor session shown in Chromium. The plug-in drives the
// page through the web-view protocol and hears the page's messages; screenshots in light
// and dark mode are left for a person to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { defaultHostPath, startEditorSession } from '../../../web/editor-driver.mjs';

const rootDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const screenshotDir = process.env.FERROVANE_SCREENSHOT_DIR || path.join(rootDir, 'build', 'e2e-screenshots');
const host = defaultHostPath();

function dataDir(preferences) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-e2e-'));
  const folder = path.join(dir, 'Ferrovane');
  fs.mkdirSync(folder);
  if (preferences) fs.writeFileSync(path.join(folder, 'preferences.json'), JSON.stringify(preferences));
  return { dir, folder };
}

async function waitFor(page, predicate, arg, timeout = 30000) {
  await page.waitForFunction(predicate, arg, { timeout, polling: 50 });
}

test('the editor follows the plug-in and the plug-in follows the editor', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  const session = await startEditorSession({ play: true, track: 'Drums', env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    // The information record names the track; the meters move with the played signal.
    await waitFor(page, () => document.querySelector('.track-name').textContent === 'Drums');
    await waitFor(page, () => GetControlByMessageId(1)[0]._vuVal > -60 && GetControlByMessageId(2)[0]._vuVal > -60);

    // A click on "Bypass" reaches the plug-in, which tells the host.
    await page.click('#bypass');
    const note = await session.waitForHostNote((n) => n.op === 'host-param' && n.index === 11, 30000);
    assert.equal(note.value, 1);
    // Bypassed, the meters rest as in silence; they follow the signal again after it.
    await waitFor(page, () => GetControlByMessageId(1)[0]._vuVal === -120 && GetControlByMessageId(2)[0]._vuVal === -120);
    await page.click('#bypass');
    await waitFor(page, () => GetControlByMessageId(1)[0]._vuVal > -60 && GetControlByMessageId(2)[0]._vuVal > -60);

    // Turning the input knob's number box moves "Output level" too (Link I/O is on):
    // the plug-in tells the host and echoes the value to the page.
    await page.fill('#input-level-val', '6');
    await page.press('#input-level-val', 'Enter');
    const output = await session.waitForHostNote((n) => n.op === 'host-param' && n.index === 3 && n.value < 0.4, 30000);
    assert.ok(Math.abs(output.value - 1 / 3) < 1e-3);
    await waitFor(page, () => Number(document.querySelector('#output-level-val').value) === -6);

    fs.mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, 'editor-light.png') });
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

test('the stored colour mode opens the editor dark, and a new mode is stored', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir({ dark: 2 });
  const session = await startEditorSession({ play: true, env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    await waitFor(page, () => document.documentElement.getAttribute('data-bs-theme') === 'dark');
    await waitFor(page, () => GetControlByMessageId(1)[0]._vuVal > -60);
    fs.mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, 'editor-dark.png') });

    // Choosing "Light" in the About box, opened from the keyboard (the wordmark is reached
    // with Tab), stores mode 1 for the next instances.
    await page.focus('#preset');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#aboutModal.show');
    await page.selectOption('#dark', '1');
    const prefs = path.join(data.folder, 'preferences.json');
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline && !(fs.existsSync(prefs) && fs.readFileSync(prefs, 'utf8') === '{"dark":1}')) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(fs.readFileSync(prefs, 'utf8'), '{"dark":1}');
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

// Types into a number box the way a user does: a click, the value, Enter.
async function typeInto(page, selector, text) {
  await page.click(selector);
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

test('user presets: saved, listed and loaded through the plug-in', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  const session = await startEditorSession({ env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    await waitFor(page, () => document.querySelector('#preset-list').textContent === 'No presets saved yet');
    await waitFor(page, () => document.querySelector('#bias').value === '0');

    // Bias +2.5 dB, saved as "Mix 1".
    await typeInto(page, '#bias', '2.5');
    await page.click('#preset-save');
    await waitFor(page, () => document.activeElement.id === 'presetName');
    await page.keyboard.type('Mix 1');
    await page.click('#savePresetModalOk');
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.equal(await page.textContent('#preset'), 'Mix 1');
    assert.ok(fs.existsSync(path.join(data.folder, 'Mix 1.fxp')));

    // A name with a path separator is refused with a message and writes nothing.
    await page.click('#preset-save');
    await waitFor(page, () => document.activeElement.id === 'presetName');
    await page.keyboard.type('Drums/Room');
    await page.keyboard.press('Enter');
    assert.match(await page.textContent('#presetNameProblem'), /cannot contain "\/"/);
    await page.click('#savePresetModal .btn-close');
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.deepEqual(fs.readdirSync(data.folder).sort(), ['Mix 1.fxp']);

    // Another value, then "Mix 1" chosen from the list brings +2.5 dB back.
    await typeInto(page, '#bias', '-4');
    await waitFor(page, () => document.querySelector('#bias').value === '-4');
    await page.click('#preset');
    await page.click('#preset-list >> text="Mix 1"');
    await waitFor(page, () => document.querySelector('#bias').value === '2.5');

    fs.mkdirSync(screenshotDir, { recursive: true });
    await page.click('#preset');
    await page.screenshot({ path: path.join(screenshotDir, 'editor-presets.png') });
  } finally {
    assert.equal(await session.close(), 0);
  }
  // A new editor lists the preset from the folder.
  const again = await startEditorSession({ env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    await waitFor(again.page, () => document.querySelector('#preset-list').textContent === 'Mix 1');
  } finally {
    assert.equal(await again.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

test('a preset the plug-in cannot write is reported to the user', { skip: !fs.existsSync(host) }, async () => {
  // The data folder cannot be created: its parent is a file.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-e2e-'));
  fs.writeFileSync(path.join(dir, 'not-a-folder'), '');
  const session = await startEditorSession({ env: { FERROVANE_DATA_DIR: path.join(dir, 'not-a-folder', 'Ferrovane') } });
  try {
    const { page } = session;
    await waitFor(page, () => document.querySelector('#preset-list').textContent === 'No presets saved yet');
    await page.click('#preset-save');
    await waitFor(page, () => document.activeElement.id === 'presetName');
    await page.keyboard.type('Mix 1');
    await page.click('#savePresetModalOk');
    await waitFor(page, () => document.getElementById('presetNameProblem').textContent !== '');
    assert.equal(await page.textContent('#presetNameProblem'), 'The plug-in could not save the preset "Mix 1".');
    assert.equal(await page.isVisible('#presetNameProblem'), true);
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The bias a preset file holds.
const fileBias = (file) => Number(/"Bias level","value":([-\d.e]+)/.exec(fs.readFileSync(file).subarray(68).toString())[1]);

test('presets the plug-in cannot replace or load are reported; an existing one is replaced on a second Save', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  // "Keep" cannot be replaced nor loaded (a folder holds its place); "Damaged" is no program file.
  fs.mkdirSync(path.join(data.folder, 'Keep.fxp'));
  fs.writeFileSync(path.join(data.folder, 'Damaged.fxp'), 'CcnK but nothing else');
  const long = `Long ${'name '.repeat(40)}end`;
  fs.writeFileSync(path.join(data.folder, `${long}.fxp`), '');
  const session = await startEditorSession({ width: 400, height: 325, env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    await waitFor(page, () => document.querySelectorAll('#preset-list .dropdown-item').length === 3);
    await waitFor(page, () => document.querySelector('#bias').value === '0');
    const mix = path.join(data.folder, 'Mix 1.fxp');
    const problemLine = () => page.textContent('#presetNameProblem');
    async function save(name, presses) {
      await page.click('#preset-save');
      await waitFor(page, () => document.activeElement.id === 'presetName');
      await page.keyboard.type(name);
      for (let i = 0; i < presses; ++i) await page.keyboard.press('Enter');
    }

    await typeInto(page, '#bias', '2.5');
    await save('Mix 1', 1);
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.equal(fileBias(mix), 2.5);

    // The name exists: the first Save asks, the second replaces the file.
    await typeInto(page, '#bias', '-4');
    await save('Mix 1', 1);
    await waitFor(page, () => document.getElementById('presetNameProblem').textContent !== '');
    assert.equal(await problemLine(), 'A preset named "Mix 1" exists. Save again to replace it.');
    assert.equal(fileBias(mix), 2.5);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.equal(fileBias(mix), -4);
    assert.equal(await page.textContent('#preset'), 'Mix 1');

    // A preset whose file cannot be replaced: not reported as saved, though the list names it.
    await save('Keep', 2);
    await waitFor(page, () => document.getElementById('presetNameProblem').textContent.startsWith('The plug-in'));
    assert.equal(await problemLine(), 'The plug-in could not save the preset "Keep".');
    assert.equal(await page.isVisible('#presetNameProblem'), true);
    await page.click('#savePresetModal .btn-close');
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.equal(await page.textContent('#preset'), 'Mix 1');

    // Presets that cannot be loaded leave "Mix 1" current, and the menu says why.
    for (const name of ['Damaged', 'Keep']) {
      await page.click('#preset');
      await page.click(`#preset-list >> text="${name}"`);
      const message = `Could not load the preset "${name}".`;
      await waitFor(page, (m) => document.querySelector('#preset-list .text-danger')?.textContent === m, message);
      assert.equal(await page.textContent('#preset'), 'Mix 1');
      assert.equal(await page.getAttribute('#preset', 'title'), message);
      assert.equal(await page.inputValue('#bias'), '-4');
    }

    // The menu stays inside the editor; the long name ends in an ellipsis.
    await page.click('#preset');
    await page.waitForSelector('#preset-list.show');
    const menu = await page.evaluate(() => {
      const r = document.getElementById('preset-list').getBoundingClientRect();
      const item = [...document.querySelectorAll('#preset-list .dropdown-item')].find((e) => e.title.startsWith('Long'));
      return { left: r.left, right: r.right, clipped: item.scrollWidth > item.clientWidth };
    });
    assert.ok(menu.left >= -0.5 && menu.right <= 400.5 && menu.clipped, JSON.stringify(menu));
    fs.mkdirSync(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, 'editor-preset-problems.png') });
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

test('with "Auto input" on, a level can be typed in; Escape cancels; a disabled field ignores the wheel', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  const session = await startEditorSession({ play: true, env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    const noteCount = (index) => session.hostNotes.filter((n) => n.op === 'host-param' && n.index === index).length;
    await waitFor(page, () => GetControlByMessageId(1)[0]._vuVal > -60);
    await page.click('#link-io'); // Link I/O off: "Output level" is the user's own
    await page.click('#auto-gain');
    await session.waitForHostNote((n) => n.op === 'host-param' && n.index === 1 && n.value === 1, 30000);

    // Typed slowly, across the plug-in's 50 ms ticks that send both levels.
    const ticks = () => page.evaluate(() => window.__levelTicks);
    await page.evaluate(() => {
      window.__levelTicks = 0;
      const control = GetControlByParamId(3)[0];
      const setValue = control.setValue.bind(control);
      control.setValue = (v) => { if (!control._informHostOfParamChange) ++window.__levelTicks; setValue(v); };
    });
    await page.click('#output-level-val');
    for (const key of '-3.5') {
      await page.keyboard.type(key);
      await new Promise((resolve) => setTimeout(resolve, 120));
    }
    assert.ok(await ticks() >= 3, 'the plug-in sent the level meanwhile');
    assert.equal(await page.inputValue('#output-level-val'), '-3.5');
    await page.keyboard.press('Enter');
    const output = await session.waitForHostNote((n) => n.op === 'host-param' && n.index === 3, 30000);
    assert.ok(Math.abs(output.value - (18 - 3.5) / 36) < 1e-6, JSON.stringify(output));
    await waitFor(page, () => document.querySelector('#output-level-val').value === '-3.5');

    // Escape leaves the box showing the plug-in's value and sends nothing.
    const outputNotes = noteCount(3);
    await page.click('#output-level-val');
    await page.keyboard.type('9');
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('#output-level-val'), '-3.5');

    // Legacy mode disables Hi Freq EQ, which then ignores the wheel.
    await page.click('#legacy-mode');
    await session.waitForHostNote((n) => n.op === 'host-param' && n.index === 14 && n.value === 1, 30000);
    const box = await page.locator('#hfeq').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -300);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await page.inputValue('#hfeq'), '12');
    assert.equal(noteCount(6), 0);
    assert.equal(noteCount(3), outputNotes);
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

test('a value the plug-in sets while the user holds a box shows once it is let go; the host hears the drag as one gesture', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  const session = await startEditorSession({ env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    await waitFor(page, () => document.querySelector('#bias').value === '0');
    const box = await page.locator('#bias').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    // Pushed past +6 dB and held there.
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 400, { steps: 20 });
    await waitFor(page, () => document.querySelector('#bias').value === '6');
    // Meanwhile the plug-in goes back to its defaults (as a host's preset or a group would).
    await page.evaluate(() => SAMFUI(kMsgTagLoadPreset, -1, 'Empty'));
    await waitFor(page, () => document.querySelector('#preset').textContent === 'Empty');
    await page.mouse.move(x, y - 450, { steps: 5 }); // still at the top: nothing new to send
    await page.mouse.up();
    await waitFor(page, () => document.querySelector('#bias').value === '0', undefined, 5000);
    const gestures = session.hostNotes.filter((n) => n.op === 'host-gesture');
    assert.deepEqual(gestures.map((n) => [n.index, n.begin]), [[5, true], [5, false]]);
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

test('fast arrow keys and wheel notches reach the plug-in whole, each run one gesture; boxes left untouched tell the host nothing', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  const session = await startEditorSession({ env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    await waitFor(page, () => document.querySelector('#bias').value === '0' && document.querySelector('#hiss-level').value === '-76');
    // Key repeat at 50 a second in Bias, a free-spinning wheel over Hiss Level: the plug-in's
    // answers come back while further steps are made.
    await page.focus('#bias');
    await page.evaluate(async () => {
      const pause = () => new Promise((resolve) => setTimeout(resolve, 20));
      const bias = document.getElementById('bias'), hiss = document.getElementById('hiss-level');
      for (let k = 0; k < 40; ++k) {
        bias.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
        if (k < 12) hiss.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }));
        await pause();
      }
    });
    const params = (index) => session.hostNotes.filter((n) => n.op === 'host-param' && n.index === index);
    const gestures = () => session.hostNotes.filter((n) => n.op === 'host-gesture').map((n) => [n.index, n.begin]);
    await waitFor(page, () => !GetControlByParamId(5)[0].isHeld() && !GetControlByParamId(12)[0].isHeld());
    await waitFor(page, () => document.querySelector('#bias').value === '4' && document.querySelector('#hiss-level').value === '-64', undefined, 5000);
    assert.ok(Math.abs(params(5).at(-1).value - 10 / 12) < 1e-6, `Bias ${params(5).at(-1).value}`);
    assert.ok(Math.abs(params(12).at(-1).value - 36 / 40) < 1e-6, `Hiss level ${params(12).at(-1).value}`);
    assert.deepEqual(gestures().sort(), [[12, false], [12, true], [5, false], [5, true]]);

    // The plug-in's values come with six decimals; tabbing through every control changes none.
    const heard = session.hostNotes.length;
    await page.focus('#input-level-val');
    for (let i = 0; i < 16; ++i) await page.keyboard.press('Tab');
    await page.click('#output-level-val');
    await page.mouse.click(150, 600);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(session.hostNotes.slice(heard).filter((n) => n.op === 'host-param' || n.op === 'host-gesture'), []);
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});

test('screenshots at the smallest, the design and the largest size, light and dark', { skip: !fs.existsSync(host) }, async () => {
  fs.mkdirSync(screenshotDir, { recursive: true });
  for (const [width, height] of [[400, 325], [800, 650], [1600, 1300]]) {
    const data = dataDir();
    const session = await startEditorSession({ play: true, track: 'Drums', width, height, env: { FERROVANE_DATA_DIR: data.folder } });
    try {
      const { page } = session;
      await waitFor(page, () => document.querySelector('.track-name').textContent === 'Drums');
      await waitFor(page, () => GetControlByMessageId(1)[0]._vuVal > -60);
      await page.evaluate(() => document.fonts.ready);
      for (const scheme of ['light', 'dark']) {
        // Colour mode "Auto" follows the system.
        await page.emulateMedia({ colorScheme: scheme });
        await waitFor(page, (s) => document.documentElement.getAttribute('data-bs-theme') === s, scheme);
        await page.screenshot({ path: path.join(screenshotDir, `editor-${width}-${scheme}.png`) });
      }
    } finally {
      assert.equal(await session.close(), 0);
      fs.rmSync(data.dir, { recursive: true, force: true });
    }
  }
});

test('nothing the page sends passes for the driver\'s own events', { skip: !fs.existsSync(host) }, async () => {
  const data = dataDir();
  const session = await startEditorSession({ env: { FERROVANE_DATA_DIR: data.folder } });
  try {
    const { page } = session;
    await waitFor(page, () => parameters.length === 15);
    // Objects shaped like the driver's events, and a text that tries to start a line of its own.
    await page.evaluate(() => {
      IPlugSendMsg({ event: 'loaded' });
      IPlugSendMsg({ event: 'close' });
      window.__ferrovaneSend('{"msg":"none"}\n{"event":"close"}');
    });
    // The session still runs and has not opened the page a second time.
    await page.click('#bypass');
    const note = await session.waitForHostNote((n) => n.op === 'host-param' && n.index === 11, 30000);
    assert.equal(note.value, 1);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await page.evaluate(() => parameters.length), 15);
  } finally {
    assert.equal(await session.close(), 0);
    fs.rmSync(data.dir, { recursive: true, force: true });
  }
});
