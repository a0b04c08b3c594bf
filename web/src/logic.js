// Page logic: the plug-in's information record (About text, track name, colour mode), the
// colour-mode choice, the legacy-mode dependencies, the deck picture and the corner resize.
'use strict';

const kMsgTagPlugInfo = -2;
const kMsgTagSavePreset = 102;
const kMsgTagPreferences = 999;
const kMsgTagResize = -99;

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

function dragResize(e) {
  const width = Math.min(uimaxwidth, Math.max(uiminwidth, e.clientX));
  SAMFUI(kMsgTagResize, -1, JSON.stringify({ x: width, y: width / uiratio }));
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

function OnArbitraryMessage(msgTag, base64) {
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
  for (const el of document.querySelectorAll('.track-name')) el.textContent = trackName;
  handleUIModeChange(record.dark);
}

function AddCornerHandle() {
  const handle = document.createElement('div');
  handle.className = 'resize-handle';
  Object.assign(handle.style, {
    position: 'absolute', right: '0px', bottom: '0px', width: '48px', height: '48px',
    borderBottom: '8px solid rgb(255,205,67)', borderRight: '8px solid rgb(255,205,67)',
    boxSizing: 'border-box',
  });
  handle.addEventListener('mouseover', () => { handle.style.cursor = 'nwse-resize'; });
  handle.addEventListener('mouseout', () => { handle.style.cursor = 'initial'; });
  handle.addEventListener('mousedown', (e) => {
    e.preventDefault(); // no text selection or image drag while resizing
    window.addEventListener('mousemove', dragResize);
  });
  window.addEventListener('mouseup', () => window.removeEventListener('mousemove', dragResize));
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

  document.getElementById('savePresetModalOk').addEventListener('click', () => {
    SAMFUI(kMsgTagSavePreset, -1, document.getElementById('presetName').value);
  });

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
// One reaction per change, however often the dialog opens.
document.getElementById('dark').addEventListener('change', () => {
  const select = document.getElementById('dark');
  handleUIModeChange(select.value);
  plugInfo.dark = select.value;
  updatePreferences();
});
