// Message glue between the page and the plug-in. The plug-in side evaluates calls of the
// global functions SPVFD, SCVFD and SAMFD; the page answers through IPlugSendMsg, which the
// web view defines before the page's scripts run. Anything arriving before the controls
// exist waits in queues and is applied one event-loop turn after setup.
'use strict';

var parameters = [];
var controls = [];
var eventQueue = [];
var paramQueue = [];
var setupReady = false;

// --- base64 <-> text (UTF-8 bytes, so ASCII texts map one character per byte) ---------

function DecodeBase64Text(base64) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder('utf-8').decode(bytes);
}

function EncodeBase64Text(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

// The JSON value a base64 text holds; undefined when it is not base64 or not JSON.
function DecodeBase64Json(base64) {
  try {
    return JSON.parse(DecodeBase64Text(base64));
  } catch (e) {
    return undefined;
  }
}

// --- page -> plug-in --------------------------------------------------------------------

function SendToPlugin(message) {
  if (typeof IPlugSendMsg === 'function') IPlugSendMsg(message);
}

function SPVFUI(paramIdx, value) {
  SendToPlugin({ msg: 'SPVFUI', paramIdx: paramIdx, value: value });
}

function SAMFUI(msgTag, ctrlTag, text) {
  SendToPlugin({
    msg: 'SAMFUI',
    msgTag: msgTag,
    ctrlTag: ctrlTag === undefined ? -1 : ctrlTag,
    data: EncodeBase64Text(text === undefined ? '0' : String(text)),
  });
}

function BPCFUI(paramIdx) {
  SendToPlugin({ msg: 'BPCFUI', paramIdx: paramIdx });
}

function EPCFUI(paramIdx) {
  SendToPlugin({ msg: 'EPCFUI', paramIdx: paramIdx });
}

function SMMFUI(statusByte, dataByte1, dataByte2) {
  SendToPlugin({ msg: 'SMMFUI', statusByte: statusByte, dataByte1: dataByte1, dataByte2: dataByte2 });
}

function SSMFUI(data) {
  SendToPlugin({ msg: 'SSMFUI', data: data });
}

// --- control lookup ----------------------------------------------------------------------

function AddControl(control) {
  controls.push(control);
}

function GetControlByParamId(paramIdx) {
  return controls.filter((c) => c.getParamIdx() >= 0 && c.getParamIdx() === Number(paramIdx));
}

function GetControlByMessageId(tag) {
  return controls.filter((c) => c.getMessageIdx() !== -1 && Number(c.getMessageIdx()) === Number(tag));
}

// A value from the plug-in: applied without reporting it back, and dropped for a control
// the user holds (dragging it, or in a run of wheel or key steps).
function OnParamChange(paramIdx, value) {
  for (const control of GetControlByParamId(paramIdx)) {
    if (control.isHeld()) continue;
    control.setInformHostOfParamChange(false);
    try {
      control.setValue(value);
    } finally {
      control.setInformHostOfParamChange(true);
    }
  }
}

function ApplyParamDescription(description) {
  if (!description || typeof description !== 'object') return;
  parameters.push(description);
  for (const control of GetControlByParamId(description.id)) control.describe(description);
}

function QueueOrDispatch(event) {
  if (setupReady) window.dispatchEvent(event);
  else eventQueue.push(event);
}

// --- plug-in -> page ----------------------------------------------------------------------

function SPVFD(paramIdx, value) {
  if (setupReady) OnParamChange(paramIdx, value);
  else paramQueue.push([paramIdx, value]);
}

function SCVFD(ctrlTag, value) {
  QueueOrDispatch(new CustomEvent('ControlChange', { detail: { tag: ctrlTag, value: value } }));
}

function SAMFD(msgTag, dataSize, base64) {
  const message = DecodeBase64Json(base64);
  if (message === undefined) return; // not base64 or not JSON: dropped
  if (message && message.id === 'params' && Array.isArray(message.params)) {
    SetupControls();
    for (const description of message.params) ApplyParamDescription(description);
  }
  QueueOrDispatch(new CustomEvent('ArbitraryMessage', { detail: { tag: msgTag, value: base64 } }));
}

function SCMFD(ctrlTag, msgTag, dataSize, base64) {
  if (Number(msgTag) !== -1) return;
  const description = DecodeBase64Json(base64);
  if (description === undefined) return;
  SetupControls();
  ApplyParamDescription(description);
}

function SMMFD(statusByte, dataByte1, dataByte2) {}

function SSMFD(offset, size, data) {}

// --- setup -------------------------------------------------------------------------------

function OnGlueControlSetup() {
  window.removeEventListener('ControlSetup', OnGlueControlSetup);
  setTimeout(() => {
    setupReady = true;
    const events = eventQueue;
    const values = paramQueue;
    eventQueue = [];
    paramQueue = [];
    for (const event of events) window.dispatchEvent(event);
    for (const [paramIdx, value] of values) OnParamChange(paramIdx, value);
  }, 0);
}

function SetupControls() {
  if (controls.length > 0) return;
  const attr = (el, name) => el.getAttribute(name);

  for (const el of document.querySelectorAll('[data-messageid]')) {
    const type = attr(el, 'data-controltype');
    if (type === 'vumeter') {
      AddControl(new iNeedleVUMeter({
        id: el.id, ticks: attr(el, 'data-ticks'), messageId: attr(el, 'data-messageid'),
        shape: attr(el, 'data-shape'), redifabove: attr(el, 'data-redifabove'),
      }));
    } else if (type === 'segment-meter') {
      AddControl(new iSegmentMeter({
        id: el.id, minVal: attr(el, 'data-minval'), maxVal: attr(el, 'data-maxval'),
        zeroVal: attr(el, 'data-zeroval'), decayTime: attr(el, 'data-decaytime'),
        messageId: attr(el, 'data-messageid'),
      }));
    }
  }

  for (const el of document.querySelectorAll('[data-paramid]')) {
    const paramData = {
      id: attr(el, 'data-paramid'), min: attr(el, 'data-min'), max: attr(el, 'data-max'),
      default: attr(el, 'data-default'), step: attr(el, 'data-step'),
      displayType: attr(el, 'data-displaytype'), label: attr(el, 'data-label'),
    };
    const options = { id: el.id, paramData: paramData };
    switch (attr(el, 'data-controltype')) {
      case 'knob': AddControl(new iRotatingKnob({ ...options, inputValueId: el.id + '-val' })); break;
      case 'vertical-fader': AddControl(new iVerticalFader({ ...options, inputValueId: el.id + '-val' })); break;
      case 'switch': AddControl(new iSwitch(options)); break;
      case 'button': AddControl(new iButton(options)); break;
      case 'draggable-input': AddControl(new iDraggableInput(options)); break;
      case 'select': AddControl(new iSelect(options)); break;
      case 'radio': AddControl(new iRadio(options)); break;
      default: break;
    }
  }

  window.addEventListener('ControlSetup', OnGlueControlSetup);
  window.addEventListener('ControlChange', (e) => {
    for (const control of GetControlByMessageId(e.detail.tag)) control.setValue(e.detail.value);
  });
  window.dispatchEvent(new CustomEvent('ControlSetup'));
}

document.addEventListener('DOMContentLoaded', SetupControls);
