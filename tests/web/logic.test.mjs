// The page logic: the information record, colour modes and the About box, the legacy-mode
// dependencies, the deck pictures, resizing from the corner and saving a preset.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { kConcurrency, kDefaultRecord, launchBrowser, normalised, openEditor, samfd, setSystemScheme, spvfd } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function openedEditor(options = {}, record = kDefaultRecord) {
  const editor = await openEditor(browser, options);
  await editor.open(record);
  return editor;
}

const theme = (page) => page.getAttribute('html', 'data-bs-theme');
// The About paragraph's lines (text nodes between the line breaks).
const aboutText = (page) => page.evaluate(() => [...document.querySelector('#aboutModal .modal-body p').childNodes]
  .filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('\n'));

async function openAbout(page) {
  const shown = page.evaluate(() => new Promise((resolve) =>
    document.getElementById('aboutModal').addEventListener('shown.bs.modal', () => resolve(), { once: true })));
  await page.click('.plug-logo');
  await shown;
}

async function closeAbout(page) {
  await page.click('#aboutModalOk');
  await page.waitForSelector('#aboutModal', { state: 'hidden' });
}

describe('information record', { concurrency: kConcurrency }, () => {
  test('fills the About text and the track name; a second record changes the track name and mode only', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    assert.equal(await page.textContent('.track-name'), 'test');
    assert.equal(await theme(page), 'light');
    await editor.open();
    assert.equal(await aboutText(page), 'Version 2.1.3\nCopyright 2025 Ostrel\nBuilt on May  9 2025');
    assert.equal(await page.textContent('.track-name'), 'Lead Vocal');
    await editor.call(samfd(-2, JSON.stringify({ ...kDefaultRecord, version: '9.9.9', trackname: '', dark: 2 })));
    assert.equal(await aboutText(page), 'Version 2.1.3\nCopyright 2025 Ostrel\nBuilt on May  9 2025');
    assert.equal(await page.textContent('.track-name'), 'Track with no name');
    assert.equal(await theme(page), 'dark');
    await editor.close();
  });

  test('record texts are shown as text, and names beyond ASCII arrive intact', async () => {
    const editor = await openedEditor({}, { ...kDefaultRecord, trackname: 'Bass <b>DI</b> \u00e9t\u00e9 \u266b', copyright: '<i>x</i>' });
    const { page } = editor;
    assert.equal(await page.textContent('.track-name'), 'Bass <b>DI</b> \u00e9t\u00e9 \u266b');
    assert.equal(await page.locator('#aboutModal i').count(), 0);
    assert.match(await aboutText(page), /<i>x<\/i>/);
    await editor.close();
  });

  test('other messages and the parameter descriptions pass without effect', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(samfd(100, '["Verse","Chorus"]'), samfd(-1, JSON.stringify({ id: 'params', params: [] })),
      samfd(7, JSON.stringify({ trackname: 'nope', dark: 2 })));
    assert.equal(await page.textContent('.track-name'), 'Lead Vocal');
    assert.equal(await theme(page), 'light');
    assert.deepEqual(await editor.takeSent(), []);
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });
});

describe('colour modes', { concurrency: kConcurrency }, () => {
  test('modes 1 and 2 set light and dark and ignore the system; mode 0 follows it while open', async () => {
    const editor = await openedEditor({ colorScheme: 'dark' }, { ...kDefaultRecord, dark: 1 });
    const { page } = editor;
    assert.equal(await theme(page), 'light');
    await editor.call(samfd(-2, JSON.stringify({ ...kDefaultRecord, dark: '2' })));
    assert.equal(await theme(page), 'dark');
    await setSystemScheme(page, 'light');
    assert.equal(await theme(page), 'dark');
    await editor.call(samfd(-2, JSON.stringify({ ...kDefaultRecord, dark: 0 })));
    assert.equal(await theme(page), 'light');
    await setSystemScheme(page, 'dark');
    await page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'dark');
    await setSystemScheme(page, 'light');
    await page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'light');
    await editor.close();
  });

  test('a record without "dark" or with an unknown mode leaves the mode, and the About select shows no choice', async () => {
    for (const dark of [undefined, 3, 'auto', '', null]) {
      const editor = await openedEditor({}, { ...kDefaultRecord, dark: 2 });
      const { page } = editor;
      const record = { ...kDefaultRecord, dark };
      if (dark === undefined) delete record.dark;
      await editor.call(samfd(-2, JSON.stringify(record)));
      assert.equal(await theme(page), 'dark', `dark ${dark}`);
      await openAbout(page);
      assert.equal(await page.evaluate(() => document.getElementById('dark').selectedIndex), -1, `dark ${dark}`);
      await editor.close();
    }
  });

  test('the About box shows the mode, and each pick applies it and sends message 999 once', async () => {
    const editor = await openedEditor({ colorScheme: 'light' }, { ...kDefaultRecord, dark: 0 });
    const { page } = editor;
    await openAbout(page);
    assert.equal(await page.inputValue('#dark'), '0');
    await page.selectOption('#dark', '2');
    assert.equal(await theme(page), 'dark');
    await closeAbout(page);
    await openAbout(page);
    assert.equal(await page.inputValue('#dark'), '2');
    await page.selectOption('#dark', '1');
    await closeAbout(page);
    assert.deepEqual(await editor.takeTagged(), [
      { msgTag: 999, ctrlTag: -1, text: '{"dark":"2"}' },
      { msgTag: 999, ctrlTag: -1, text: '{"dark":"1"}' },
    ]);
    assert.equal(await theme(page), 'light');
    await setSystemScheme(page, 'dark');
    assert.equal(await theme(page), 'light', 'the picked mode 1 ignores the system');
    await openAbout(page);
    await page.selectOption('#dark', '0');
    assert.equal(await theme(page), 'dark', 'mode 0 follows the system');
    await editor.close();
  });
});

describe('About box from the keyboard', { concurrency: kConcurrency }, () => {
  test('the wordmark is reached with Tab and opens the About box on Enter and Space', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const focused = () => page.evaluate(() => document.activeElement.className);
    assert.deepEqual(await page.evaluate(() => {
      const logo = document.querySelector('footer .plug-logo');
      return [logo.tabIndex, logo.getAttribute('role'), logo.getAttribute('aria-label')];
    }), [0, 'button', 'About Ferrovane']);
    await page.focus('#preset');
    await page.keyboard.press('Shift+Tab');
    assert.match(await focused(), /plug-logo/);
    for (const key of ['Enter', ' ']) {
      const shown = page.evaluate(() => new Promise((resolve) =>
        document.getElementById('aboutModal').addEventListener('shown.bs.modal', () => resolve(), { once: true })));
      await page.keyboard.press(key);
      await shown;
      // The colour mode is chosen with the keyboard too.
      await page.focus('#dark');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#aboutModal', { state: 'hidden' });
      await page.waitForFunction(() => document.activeElement.classList.contains('plug-logo'));
    }
    assert.deepEqual((await editor.takeTagged()).map((m) => m.text), ['{"dark":"1"}', '{"dark":"2"}']);
    await editor.close();
  });
});

describe('legacy mode', { concurrency: kConcurrency }, () => {
  test('turning it on disables decks 4 and 5 and Hi Freq EQ but keeps the chosen deck; off enables them', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const disabled = () => page.evaluate(() => [
      ...[...document.querySelectorAll('#deck-type option')].filter((o) => o.disabled).map((o) => o.value),
      document.getElementById('hfeq').disabled ? 'hfeq' : '']);
    await editor.call(spvfd(7, normalised(7, 4)));
    await page.click('#legacy-mode');
    assert.deepEqual(await disabled(), ['4', '5', 'hfeq']);
    assert.equal(await page.inputValue('#deck-type'), '4');
    assert.equal(await editor.value(7), 4 / 9);
    await editor.call(spvfd(14, 0));
    assert.deepEqual(await disabled(), ['']);
    await editor.call(spvfd(14, 1));
    assert.deepEqual(await disabled(), ['4', '5', 'hfeq']);
    assert.deepEqual((await editor.takeSent()).filter((m) => m.msg === 'SPVFUI').map((m) => [m.paramIdx, m.value]), [[14, 1]]);
    await editor.close();
  });
});

describe('deck pictures', { concurrency: kConcurrency }, () => {
  const shown = (page) => page.evaluate(() => [...document.querySelectorAll('.recorder-img')]
    .map((img, i) => (getComputedStyle(img).display !== 'none' ? i : -1)).filter((i) => i >= 0));

  test('every deck value from the plug-in or the user leaves exactly its machine shown', async () => {
    const editor = await openEditor(browser);
    const { page } = editor;
    assert.deepEqual(await shown(page), [0], 'the first picture at setup');
    await editor.open();
    for (let deck = 9; deck >= 0; --deck) {
      await editor.call(spvfd(7, normalised(7, deck)));
      assert.deepEqual(await shown(page), [deck >> 1], `deck ${deck} from the plug-in`);
    }
    for (const deck of [3, 8, 1, 6, 4]) {
      await page.selectOption('#deck-type', String(deck));
      assert.deepEqual(await shown(page), [deck >> 1], `deck ${deck} from the user`);
    }
    assert.deepEqual(await page.evaluate(() => { handleDeckTypeChange(2.5); return [...document.querySelectorAll('.recorder-img')].filter((i) => i.style.display !== 'none').length; }), 0);
    await editor.close();
  });
});

describe('resizing', { concurrency: kConcurrency }, () => {
  async function dragCorner(page, points, release = true) {
    const box = await page.locator('body > div:last-child').boundingBox();
    await page.mouse.move(Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2));
    await page.mouse.down();
    for (const [x, y] of points) await page.mouse.move(x, y);
    if (release) await page.mouse.up();
  }

  test('the corner handle asks for the pointer\'s width, clamped to half and twice the setup width, at the setup ratio', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    const handle = await page.evaluate(() => {
      const h = document.body.lastElementChild, s = getComputedStyle(h);
      return [s.position, s.right, s.bottom, s.width, s.height, s.borderBottom, s.borderRight];
    });
    assert.deepEqual(handle, ['absolute', '0px', '0px', '48px', '48px', '8px solid rgb(255, 205, 67)', '8px solid rgb(255, 205, 67)']);
    await page.hover('body > div:last-child');
    assert.equal(await page.evaluate(() => document.body.lastElementChild.style.cursor), 'nwse-resize');
    await dragCorner(page, [[700, 10], [100, 600], [2000, 600]]);
    await page.mouse.move(300, 300); // released: no more messages
    const sizes = (await editor.takeTagged()).map((m) => { assert.equal(m.msgTag, -99); return JSON.parse(m.text); });
    assert.deepEqual(sizes, [{ x: 700, y: 700 * 650 / 800 }, { x: 400, y: 400 * 650 / 800 }, { x: 1600, y: 1600 * 650 / 800 }]);
    await editor.close();
  });

  test('a resize whose release is lost ends at a move with no button held, or when the page loses the focus', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.takeTagged();
    const moves = (buttons) => page.evaluate((b) => {
      for (const x of [300, 350, 420]) window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: 100, buttons: b }));
    }, buttons);
    // A move with no button (the release went elsewhere), then hovering; the page's focus
    // lost, then moves with a button held for something else.
    for (const [lose, buttons] of [[() => moves(0), 0], [() => page.evaluate(() => window.dispatchEvent(new Event('blur'))), 1]]) {
      await dragCorner(page, [[700, 10]], false);
      await lose();
      await moves(buttons);
      await page.mouse.up();
      assert.deepEqual((await editor.takeTagged()).map((m) => JSON.parse(m.text)), [{ x: 700, y: 700 * 650 / 800 }]);
    }
    await editor.close();
  });

  test('the limits and the ratio come from the size the page has at setup', async () => {
    const editor = await openedEditor({ viewport: { width: 600, height: 600 } });
    const { page } = editor;
    assert.deepEqual(await page.evaluate(() => [uiratio, uiminwidth, uimaxwidth]), [1, 300, 1200]);
    await dragCorner(page, [[100, 100], [550, 100]]);
    assert.deepEqual((await editor.takeTagged()).map((m) => JSON.parse(m.text)), [{ x: 300, y: 300 }, { x: 550, y: 550 }]);
    await editor.close();
  });

  test('on a screen lower than 900 pixels setup asks once for 800 x 600, keeping the measured ratio', async () => {
    const low = await openedEditor({ screen: { width: 1366, height: 768 } });
    assert.deepEqual(await low.takeTagged(), [{ msgTag: -99, ctrlTag: -1, text: '{"x":800,"y":600}' }]);
    assert.equal(await low.page.evaluate(() => uiratio), 800 / 650);
    await low.close();
    const high = await openedEditor({ screen: { width: 1920, height: 900 } });
    assert.deepEqual(await high.takeTagged(), []);
    await high.close();
  });
});

describe('user presets', { concurrency: kConcurrency }, () => {
  const menu = (page) => page.evaluate(() => [...document.querySelectorAll('#preset-list li')].map((li) => li.textContent));
  const shownPreset = (page) => page.textContent('#preset');
  const problem = (page) => page.evaluate(() => (document.getElementById('presetName').classList.contains('is-invalid')
    ? document.getElementById('presetNameProblem').textContent : ''));
  // The plug-in's answer to a load or a save.
  const answer = (action, name, ok) => samfd(103, JSON.stringify({ action, name, ok }));

  async function openSave(page) {
    await page.click('#preset-save');
    await page.waitForFunction(() => document.activeElement.id === 'presetName');
  }

  async function choose(page, name) {
    await page.click('#preset');
    await page.click(`#preset-list >> text="${name}"`);
  }

  test('the list from the plug-in fills the menu, sorted; a chosen preset is current once the plug-in has loaded it', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    assert.deepEqual(await menu(page), ['No presets saved yet']);
    assert.equal(await shownPreset(page), 'Presets');
    await editor.call(samfd(100, JSON.stringify(['mix 10', 'Warm <b>Tape</b>', 'Mix 2', '\u00c9t\u00e9', 'bright'])));
    assert.deepEqual(await menu(page), ['bright', '\u00c9t\u00e9', 'Mix 2', 'mix 10', 'Warm <b>Tape</b>']);
    assert.equal(await page.getAttribute('#preset-list li:nth-child(5) .dropdown-item', 'title'), 'Warm <b>Tape</b>');
    await editor.takeTagged();
    for (const name of ['Mix 2', '\u00c9t\u00e9', 'Mix 2']) {
      await choose(page, name);
      assert.deepEqual(await editor.takeTagged(), [{ msgTag: 101, ctrlTag: -1, text: name }], `choosing ${name}`);
      await editor.call(answer('load', name, true));
      assert.equal(await shownPreset(page), name);
    }
    // A preset gone from a later list is no longer shown as the current one.
    await editor.call(samfd(100, '["bright"]'));
    assert.equal(await shownPreset(page), 'Presets');
    assert.deepEqual(await menu(page), ['bright']);
    await editor.close();
  });

  test('a preset the plug-in could not load leaves the current one and says so until the next preset action', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(samfd(100, '["Good","Damaged","Dir"]'));
    await choose(page, 'Good');
    await editor.call(answer('load', 'Good', true));
    const failed = ['Could not load the preset "Damaged".', 'Damaged', 'Dir', 'Good'];
    await choose(page, 'Damaged');
    assert.equal(await shownPreset(page), 'Good', 'not current before the answer');
    await editor.call(answer('load', 'Damaged', false));
    assert.equal(await shownPreset(page), 'Good');
    assert.equal(await page.getAttribute('#preset', 'title'), 'Could not load the preset "Damaged".');
    // A screen reader hears the current preset with the button, and the failure at once.
    const alerts = () => page.getByRole('alert').filter({ hasText: 'Could not load' }).allTextContents();
    assert.equal(await page.getByRole('button', { name: 'User preset: Good', exact: true }).count(), 1);
    assert.deepEqual(await alerts(), ['Could not load the preset "Damaged".']);
    assert.deepEqual(await menu(page), failed);
    const line = '#preset-list li:first-child > *';
    assert.deepEqual(await page.evaluate((s) => [document.querySelector(s).tagName, document.querySelector(s).className], line),
      ['SPAN', 'dropdown-item-text text-danger']);
    // A new list keeps the message; the current preset stays active in the menu.
    await editor.call(samfd(100, '["Good","Damaged","Dir"]'));
    assert.deepEqual(await menu(page), failed);
    assert.equal(await page.textContent('#preset-list .active'), 'Good');

    // The next load clears it; a second failure names its own preset.
    await choose(page, 'Dir');
    assert.deepEqual(await menu(page), ['Damaged', 'Dir', 'Good']);
    assert.deepEqual(await alerts(), []);
    assert.equal(await page.getAttribute('#preset', 'title'), 'Good');
    await editor.call(answer('load', 'Dir', false));
    assert.equal(await page.getAttribute('#preset', 'title'), 'Could not load the preset "Dir".');
    // So does a save.
    await openSave(page);
    await page.keyboard.type('New');
    await page.keyboard.press('Enter');
    assert.deepEqual(await menu(page), ['Damaged', 'Dir', 'Good']);
    assert.equal(await shownPreset(page), 'Good');
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });

  test('"Save..." opens the dialog; Save or Enter sends the name, and the plug-in\'s answer closes the dialog', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.takeTagged();
    await openSave(page);
    await page.keyboard.type('  Warm Tape ');
    await page.click('#savePresetModalOk');
    assert.deepEqual(await editor.takeTagged(), [{ msgTag: 102, ctrlTag: -1, text: 'Warm Tape' }]);
    assert.equal(await page.isDisabled('#savePresetModalOk'), true, 'waiting for the plug-in');
    await editor.call(answer('save', 'Warm Tape', true), samfd(100, '["Warm Tape"]'));
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.equal(await shownPreset(page), 'Warm Tape');

    await openSave(page);
    await page.keyboard.type('Take 2');
    await page.keyboard.press('Enter');
    assert.deepEqual(await editor.takeTagged(), [{ msgTag: 102, ctrlTag: -1, text: 'Take 2' }]);
    await editor.call(answer('save', 'Take 2', true), samfd(100, '["Warm Tape","Take 2"]'));
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.deepEqual(await menu(page), ['Take 2', 'Warm Tape']);
    assert.equal(await shownPreset(page), 'Take 2');
    await editor.close();
  });

  test('saving under an existing name asks first; a second Save replaces it, another name asks anew', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(samfd(100, '["Good","Mix 1"]'));
    await editor.takeTagged();
    const note = () => page.evaluate(() => {
      const line = document.getElementById('presetNameProblem');
      return getComputedStyle(line).display === 'none' ? '' : line.textContent;
    });
    await openSave(page);
    await page.keyboard.type('Good');
    await page.keyboard.press('Enter');
    assert.equal(await note(), 'A preset named "Good" exists. Save again to replace it.');
    assert.equal(await problem(page), '', 'a note, not a problem');
    assert.equal(await page.isDisabled('#savePresetModalOk'), false);
    assert.deepEqual(await editor.takeTagged(), []);

    // Another name (names differing in case are other presets) is sent at once.
    await page.fill('#presetName', 'GOOD');
    assert.equal(await note(), '', 'changing the name clears the note');
    await page.click('#savePresetModalOk');
    assert.deepEqual(await editor.takeTagged(), [{ msgTag: 102, ctrlTag: -1, text: 'GOOD' }]);
    await editor.call(answer('save', 'GOOD', true), samfd(100, '["Good","Mix 1","GOOD"]'));
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });

    // Back to an existing name after changing it: asked again; Save twice replaces it.
    await openSave(page);
    await page.fill('#presetName', 'Mix 1');
    await page.click('#savePresetModalOk');
    await page.fill('#presetName', 'Mix 12');
    await page.fill('#presetName', 'Mix 1');
    await page.click('#savePresetModalOk');
    assert.equal(await note(), 'A preset named "Mix 1" exists. Save again to replace it.');
    assert.deepEqual(await editor.takeTagged(), []);
    await page.click('#savePresetModalOk');
    assert.deepEqual(await editor.takeTagged(), [{ msgTag: 102, ctrlTag: -1, text: 'Mix 1' }]);
    await editor.call(answer('save', 'Mix 1', true), samfd(100, '["Good","Mix 1","GOOD"]'));
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    assert.equal(await shownPreset(page), 'Mix 1');

    // Reopening the dialog asks again.
    await openSave(page);
    await page.fill('#presetName', 'Mix 1');
    await page.keyboard.press('Enter');
    assert.equal(await note(), 'A preset named "Mix 1" exists. Save again to replace it.');
    assert.deepEqual(await editor.takeTagged(), []);
    await editor.close();
  });

  test('a name the plug-in would refuse shows why and is not sent; a save the plug-in could not write shows that', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.takeTagged();
    await openSave(page);
    const cases = [
      ['', 'Type a name for the preset.'],
      ['   ', 'Type a name for the preset.'],
      ['Drums/Room', 'A preset name cannot contain "/" or "\\".'],
      ['C:\\Take', 'A preset name cannot contain "/" or "\\".'],
      ['..', 'This name cannot be used for a preset.'],
      ['x'.repeat(252), 'This name is too long for a preset.'],
      ['\u00e9'.repeat(126), 'This name is too long for a preset.'], // 252 bytes as UTF-8
      ['Empty', '"Empty" is reserved for the default settings.'],
    ];
    for (const [name, message] of cases) {
      await page.fill('#presetName', name);
      await page.click('#savePresetModalOk');
      assert.equal(await problem(page), message, JSON.stringify(name));
      assert.equal(await page.isVisible('#presetNameProblem'), true);
    }
    assert.deepEqual(await editor.takeTagged(), []);
    assert.equal(await page.isVisible('#savePresetModal'), true);

    // Accepted by the page, refused by the plug-in.
    await page.fill('#presetName', 'x'.repeat(251));
    await page.click('#savePresetModalOk');
    assert.equal(await problem(page), '');
    assert.equal((await editor.takeTagged()).length, 1);
    await editor.call(answer('save', 'x'.repeat(251), false), samfd(100, '[]'));
    assert.equal(await problem(page), `The plug-in could not save the preset "${'x'.repeat(251)}".`);
    assert.equal(await page.isVisible('#savePresetModal'), true);
    assert.equal(await page.isDisabled('#savePresetModalOk'), false);
    assert.equal(await shownPreset(page), 'Presets');

    // A preset that exists, whose file could not be replaced: the list still names it.
    await editor.call(samfd(100, '["Keep"]'));
    await page.fill('#presetName', 'Keep');
    await page.click('#savePresetModalOk');
    await page.click('#savePresetModalOk');
    assert.deepEqual(await editor.takeTagged(), [{ msgTag: 102, ctrlTag: -1, text: 'Keep' }]);
    await editor.call(answer('save', 'Keep', false), samfd(100, '["Keep"]'));
    assert.equal(await problem(page), 'The plug-in could not save the preset "Keep".');
    assert.equal(await page.isVisible('#savePresetModal'), true);
    assert.equal(await shownPreset(page), 'Presets');

    // Reopening the dialog starts without the old message.
    await page.click('#savePresetModal .btn-close');
    await page.waitForSelector('#savePresetModal', { state: 'hidden' });
    await openSave(page);
    assert.equal(await problem(page), '');
    await editor.close();
  });

  test('the menu is no wider than the editor: long names end in an ellipsis and their title holds them', async () => {
    for (const width of [400, 800]) {
      const editor = await openedEditor({ viewport: { width, height: width * 650 / 800 } });
      const { page } = editor;
      const long = 'Long ' + 'name '.repeat(60);
      await editor.call(samfd(100, JSON.stringify(['Short', long.trim()])));
      await choose(page, 'Short');
      await editor.call(answer('load', long.trim(), false));
      await page.click('#preset');
      await page.waitForSelector('#preset-list.show');
      const m = await page.evaluate(() => {
        const menu = document.getElementById('preset-list').getBoundingClientRect();
        const items = [...document.querySelectorAll('#preset-list li > *')].map((e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, right: r.right, clipped: e.scrollWidth > e.clientWidth, title: e.title };
        });
        return { left: menu.left, right: menu.right, items };
      });
      assert.ok(m.left >= -0.5 && m.right <= width + 0.5, `${width}: the menu spans ${m.left}..${m.right}`);
      for (const item of m.items) assert.ok(item.left >= m.left && item.right <= m.right, `${width}: an item sticks out`);
      assert.deepEqual(m.items.map((i) => [i.clipped, i.title]), [[false, ''], [true, long.trim()], [false, 'Short']], `${width}`);
      await editor.close();
    }
  });

  test('answers that are not well formed change nothing', async () => {
    const editor = await openedEditor();
    const { page } = editor;
    await editor.call(samfd(100, '["Good"]'));
    await choose(page, 'Good');
    await editor.call(answer('load', 'Good', true));
    for (const text of ['[]', 'null', '{"action":"load","ok":false}', '{"action":"other","name":"Good","ok":false}',
      '{"action":"load","name":"Good","ok":"true"}']) {
      await editor.call(samfd(103, text));
    }
    assert.equal(await shownPreset(page), 'Good');
    assert.deepEqual(await menu(page), ['Good']);
    assert.deepEqual(editor.errors, []);
    await editor.close();
  });
});
