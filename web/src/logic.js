// Page logic: the plug-in's information record (About text, track name, colour mode), the
// colour-mode choice, user presets, the legacy-mode dependencies, the deck picture and the
// corner resize.
'use strict';

/* @@EDITOR_TAGS@@ */

var plugInfo = { dark: 0 };
var uiratio = 800 / 650;
var uiminwidth = 400;
var uimaxwidth = 1600;

const kDarkSchemeQuery = '(prefers-color-scheme: dark)';

// 0, 1 or 2 for a colour mode given as a number or its text; null for anything else.
function ColourModeOf(mode) {
  if (typeof mode !== 'number' && typeof mode !== 'string') return null;
  if (typeof mode === 'string' && mode.trim() === '') return null;
  const m = Number(mode);
  return m === 0 || m === 1 || m === 2 ? m : null;
}

function handleUIModeChange(mode) {
  const m = ColourModeOf(mode);
  if (m === null) return;
  let theme = m === 2 ? 'dark' : 'light';
  if (m === 0) theme = window.matchMedia(kDarkSchemeQuery).matches ? 'dark' : 'light';
  document.documentElement.setAttribute('data-bs-theme', theme);
}

function handleDeckTypeChange(deck) {
  const pictures = document.querySelectorAll('.recorder-img');
  for (const picture of pictures) picture.style.display = 'none';
  // Each picture serves one machine at both tape speeds (deck values 2k and 2k + 1).
  const index = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'].indexOf(String(deck));
  if (index >= 0 && pictures[index >> 1]) pictures[index >> 1].style.display = 'block';
}

function updatePreferences() {
  const select = document.getElementById('dark');
  SAMFUI(kMsgTagPreferences, -1, JSON.stringify({ dark: select.value }));
}

// Follows the pointer while the primary button is held; a move without it (the release
// went where the page did not see it) ends the resize.
function dragResize(e) {
  if (!(e.buttons & 1)) {
    stopResize();
    return;
  }
  const width = Math.min(uimaxwidth, Math.max(uiminwidth, e.clientX));
  SAMFUI(kMsgTagResize, -1, JSON.stringify({ x: width, y: width / uiratio }));
}

function stopResize() {
  window.removeEventListener('mousemove', dragResize);
}

// Replaces the first occurrence of a placeholder in the text of an element's subtree, as
// plain text (the record's texts never become markup).
function ReplaceFirstText(root, placeholder, text) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(placeholder);
    if (at >= 0) {
      node.data = node.data.slice(0, at) + text + node.data.slice(at + placeholder.length);
      return;
    }
  }
}

// --- user presets ---------------------------------------------------------------------
// The plug-in answers every load and save with its outcome (message 103), and a save then
// with its list of presets (message 100).

var userPresets = [];
var currentPreset = null;  // the preset last loaded or saved
var pendingSave = null;    // the name sent for saving, until the plug-in answers
var replaceAsked = null;   // the existing name the save dialog asked about replacing
var presetProblem = '';    // why the last load failed, until the next preset action

// Why the plug-in would refuse a name (it must stay one file name in its folder), or ''.
function PresetNameProblem(name) {
  if (name === '') return 'Type a name for the preset.';
  if (/[\/\\]/.test(name)) return 'A preset name cannot contain "/" or "\\".';
  if (/[\x00-\x1f\x7f]/.test(name)) return 'A preset name cannot contain control characters.';
  if (name === '.' || name === '..') return 'This name cannot be used for a preset.';
  if (new TextEncoder().encode(name).length > 251) return 'This name is too long for a preset.';
  // Loading "Empty" restores the default settings, so a preset of that name could never be loaded.
  if (name === 'Empty') return '"Empty" is reserved for the default settings.';
  return '';
}

// The line below the name: a problem that stops the save (the field is marked invalid),
// or, as a note, a remark that does not.
function ShowPresetNameProblem(problem, note = false) {
  const line = document.getElementById('presetNameProblem');
  line.textContent = problem;
  line.className = note ? 'form-text' : 'invalid-feedback';
  document.getElementById('presetName').classList.toggle('is-invalid', problem !== '' && !note);
}

// The button names the current preset, to a screen reader too; a failed load is told at
// once (the status line is an alert) and stays the button's description until the next
// preset action.
function ShowCurrentPreset() {
  const button = document.getElementById('preset');
  button.textContent = currentPreset === null ? 'Presets' : currentPreset;
  button.title = presetProblem !== '' ? presetProblem : currentPreset === null ? '' : currentPreset;
  button.setAttribute('aria-label', currentPreset === null ? 'User preset' : 'User preset: ' + currentPreset);
  const status = document.getElementById('preset-status');
  if (status.textContent !== presetProblem) status.textContent = presetProblem;
}

function ShowPresetList() {
  const list = document.getElementById('preset-list');
  const items = [];
  if (presetProblem !== '') {
    const problem = document.createElement('span');
    problem.className = 'dropdown-item-text text-danger';
    problem.textContent = presetProblem;
    items.push(problem);
  }
  for (const name of userPresets) {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'dropdown-item' + (name === currentPreset ? ' active' : '');
    item.textContent = name;
    item.title = name;
    item.addEventListener('click', () => LoadPreset(name));
    items.push(item);
  }
  if (userPresets.length === 0) {
    const none = document.createElement('span');
    none.className = 'dropdown-item-text text-body-secondary';
    none.textContent = 'No presets saved yet';
    items.push(none);
  }
  list.replaceChildren(...items.map((item) => {
    const li = document.createElement('li');
    li.appendChild(item);
    return li;
  }));
}

// Sends a load; the preset becomes the current one when the plug-in says it was applied.
function LoadPreset(name) {
  SAMFUI(kMsgTagLoadPreset, -1, name);
  presetProblem = '';
  ShowCurrentPreset();
  ShowPresetList();
}

// Sends the typed name for saving; a name of an existing preset only after a second Save.
function SavePreset() {
  const name = document.getElementById('presetName').value.trim();
  const problem = PresetNameProblem(name);
  ShowPresetNameProblem(problem);
  if (problem !== '' || pendingSave !== null) return;
  // Names that differ in case are different presets.
  if (userPresets.includes(name) && replaceAsked !== name) {
    replaceAsked = name;
    ShowPresetNameProblem('A preset named "' + name + '" exists. Save again to replace it.', true);
    return;
  }
  replaceAsked = null;
  pendingSave = name;
  presetProblem = '';
  document.getElementById('savePresetModalOk').disabled = true;
  SAMFUI(kMsgTagSavePreset, -1, name);
  ShowCurrentPreset();
  ShowPresetList();
}

function OnUserPresets(list) {
  if (!Array.isArray(list)) return;
  userPresets = list.filter((name) => typeof name === 'string')
    .sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base', numeric: true }));
  if (currentPreset !== null && !userPresets.includes(currentPreset)) currentPreset = null;
  ShowCurrentPreset();
  ShowPresetList();
}

// The plug-in's answer to a load or a save: {action: "load" or "save", name, ok}.
function OnPresetResult(result) {
  if (!result || typeof result !== 'object' || typeof result.name !== 'string' || typeof result.ok !== 'boolean') return;
  if (result.action === 'save') {
    if (result.ok) currentPreset = result.name;
    if (pendingSave !== null) {
      const name = pendingSave;
      pendingSave = null;
      document.getElementById('savePresetModalOk').disabled = false;
      if (result.ok) bootstrap.Modal.getOrCreateInstance('#savePresetModal').hide();
      else ShowPresetNameProblem('The plug-in could not save the preset "' + name + '".');
    }
  } else if (result.action === 'load') {
    // A preset that could not be loaded leaves the current one, which the plug-in still holds.
    if (result.ok) currentPreset = result.name;
    else presetProblem = 'Could not load the preset "' + result.name + '".';
  }
  ShowCurrentPreset();
  ShowPresetList();
}

function OnArbitraryMessage(msgTag, base64) {
  if (Number(msgTag) === kMsgTagUserPresets) {
    OnUserPresets(DecodeBase64Json(base64));
    return;
  }
  if (Number(msgTag) === kMsgTagPresetResult) {
    OnPresetResult(DecodeBase64Json(base64));
    return;
  }
  if (Number(msgTag) !== kMsgTagPlugInfo) return;
  const record = DecodeBase64Json(base64);
  if (!record || typeof record !== 'object' || Array.isArray(record)) return;
  plugInfo = record;
  const about = document.getElementById('aboutModal');
  const text = (x) => (x === undefined || x === null ? '' : String(x));
  ReplaceFirstText(about, '{plugInfo.version}', text(record.version));
  ReplaceFirstText(about, '{plugInfo.buildDate}', text(record.buildDate));
  ReplaceFirstText(about, '{plugInfo.copyright}', text(record.copyright));
  const trackName = text(record.trackname) === '' ? 'Track with no name' : text(record.trackname);
  for (const el of document.querySelectorAll('.track-name')) {
    el.textContent = trackName;
    el.title = trackName;
  }
  handleUIModeChange(record.dark);
}

function AddCornerHandle() {
  const handle = document.createElement('div');
  handle.className = 'resize-handle';
  Object.assign(handle.style, {
    // 48 pixels with 8 pixel borders at the design width of 800, smaller in a narrower
    // window, so that it stays clear of the panel and the logo.
    position: 'absolute', right: '0px', bottom: '0px', width: 'min(48px, 3.43rem)', height: 'min(48px, 3.43rem)',
    borderBottom: 'min(8px, 0.572rem) solid rgb(255,205,67)', borderRight: 'min(8px, 0.572rem) solid rgb(255,205,67)',
    boxSizing: 'border-box',
  });
  handle.addEventListener('mouseover', () => { handle.style.cursor = 'nwse-resize'; });
  handle.addEventListener('mouseout', () => { handle.style.cursor = 'initial'; });
  handle.addEventListener('mousedown', (e) => {
    e.preventDefault(); // no text selection or image drag while resizing
    window.addEventListener('mousemove', dragResize);
  });
  window.addEventListener('mouseup', stopResize);
  window.addEventListener('blur', stopResize);
  document.body.appendChild(handle);
}

function OnPageSetup() {
  window.matchMedia(kDarkSchemeQuery).addEventListener('change', () => handleUIModeChange(plugInfo.dark));

  for (const legacy of GetControlByParamId(14)) {
    legacy.setChangeCallback(function () {
      const disabled = Boolean(this._value);
      for (const option of document.querySelectorAll('#deck-type option[value="4"], #deck-type option[value="5"]')) {
        option.disabled = disabled;
      }
      document.getElementById('hfeq').disabled = disabled;
    });
  }
  for (const deck of GetControlByParamId(7)) deck.setChangeCallback(handleDeckTypeChange);

  const root = document.documentElement;
  uiratio = root.clientWidth / root.clientHeight;
  uiminwidth = root.clientWidth / 2;
  uimaxwidth = root.clientWidth * 2;

  AddCornerHandle();
  handleDeckTypeChange(0);

  document.getElementById('savePresetModalOk').addEventListener('click', SavePreset);
  document.getElementById('presetName').addEventListener('keydown', (e) => { if (e.key === 'Enter') SavePreset(); });
  // Another name asks again before it replaces a preset.
  document.getElementById('presetName').addEventListener('input', () => {
    if (replaceAsked === null) return;
    replaceAsked = null;
    ShowPresetNameProblem('');
  });
  ShowPresetList();

  if (window.screen.height < 900) SAMFUI(kMsgTagResize, -1, JSON.stringify({ x: 800, y: 600 }));
}

function OnAboutShown() {
  const select = document.getElementById('dark');
  const mode = ColourModeOf(plugInfo.dark);
  select.value = mode === null ? '' : String(mode);
  if (mode === null) select.selectedIndex = -1;
}

window.addEventListener('ArbitraryMessage', (e) => OnArbitraryMessage(e.detail.tag, e.detail.value));
window.addEventListener('ControlSetup', OnPageSetup);
document.getElementById('aboutModal').addEventListener('shown.bs.modal', OnAboutShown);
// The wordmark opens the About box from the keyboard too, the way a click does (the box
// gives the focus back to it on closing).
document.querySelector('footer .plug-logo').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  e.target.click();
});
document.getElementById('savePresetModal').addEventListener('show.bs.modal', () => {
  pendingSave = null;
  replaceAsked = null;
  document.getElementById('savePresetModalOk').disabled = false;
  ShowPresetNameProblem('');
});
document.getElementById('savePresetModal').addEventListener('shown.bs.modal', () => {
  document.getElementById('presetName').select();
});
// One reaction per change, however often the dialog opens.
document.getElementById('dark').addEventListener('change', () => {
  const select = document.getElementById('dark');
  handleUIModeChange(select.value);
  plugInfo.dark = select.value;
  updatePreferences();
});
