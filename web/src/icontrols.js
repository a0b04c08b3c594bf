// icontrols: page controls bound to plug-in parameters (normalised values 0..1) or to
// control tags (meter readings in dB). Values the user makes are reported to the plug-in
// with SPVFUI unless the control is muted while a value from the plug-in is applied. Each
// user change is one gesture for the host (BPCFUI ... EPCFUI): a drag from press to release,
// a run of wheel or arrow-key steps, a typed value, a click. A gesture begins with its first
// value: a press or a click that changes nothing (one that only focuses a box) tells the host
// nothing. Until the plug-in has described its parameter a control takes no input: it knows
// no range to send.
'use strict';

// Milliseconds after the last of a run of wheel or arrow-key steps that its gesture ends.
const iStepGestureTime = 400;

// Takes the focus away from the focused element, if any.
function iBlurFocused() {
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
}

// Whether a number box keeps its text rather than showing the control's value: while the
// user types in it, values from the plug-in (and from other controls of the parameter) move
// the control but not the text; the user's own changes are shown at once. A box that has
// the focus but no typing yet shows every value, so that arrow keys step from the current one.
function iKeepsTypedText(control, box) {
  return box === document.activeElement && box._typed === true && !control._informHostOfParamChange;
}

// Typing in a number box: Enter, or leaving the box, sets the value from its text; a box
// whose text the user did not change sets nothing and shows the control's value (the
// plug-in may have moved it meanwhile, or hold a value between two steps, which the box
// shows rounded). Escape leaves the box showing the control's value and sets nothing, as
// does an emptied box or text that is no number ("--90", "-"). A comma typed or pasted is a
// decimal point, a minus sign or an en dash a minus. The arrow keys move the value by one
// step of the parameter at once, from the number the box holds.
function iBindNumberBox(control, box, show) {
  let cancelled = false;
  box._typed = false;
  iLimitBox(control, box);
  box.addEventListener('focus', () => { box._typed = false; });
  box.addEventListener('input', () => { box._typed = true; });
  box.addEventListener('beforeinput', (e) => {
    const text = e.data !== null && e.data !== undefined ? e.data : e.dataTransfer ? e.dataTransfer.getData('text/plain') : '';
    if (!/[,\u2212\u2013]/.test(text)) return;
    // A number box would drop these: 1,5 would read 15, and a minus sign lost would flip the value.
    e.preventDefault();
    document.execCommand('insertText', false, text.replace(/,/g, '.').replace(/[\u2212\u2013]/g, '-'));
  });
  box.addEventListener('blur', () => {
    // A number box reads as empty while its text is no number; only its validity tells.
    const number = box._typed && !cancelled && box.value.trim() !== '' && !(box.validity && box.validity.badInput);
    box._typed = false;
    cancelled = false;
    if (number) control.setValue(control.toNormalized(box.value));
    else show();
  });
  box.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault(); // not the browser's own stepping, which sends nothing
      if (box.disabled) return;
      const typed = box._typed && box.value.trim() !== '' ? Number(box.value) : NaN;
      box._typed = false;
      control.stepInGesture(e.key === 'ArrowUp' ? 1 : -1, typed);
      return;
    }
    if (e.key === 'Escape') cancelled = true;
    if (e.keyCode === 13 || e.key === 'Escape') box.blur();
  });
}

// A number box carries the parameter's range and step, as a spin button does.
function iLimitBox(control, box) {
  if (!box || box.tagName !== 'INPUT') return;
  box.min = String(control._minVal);
  box.max = String(control._maxVal);
  box.step = String(1 / control._step);
}

class iControl {
  constructor(options) {
    this._domElement = document.getElementById(options.id);
    this._paramIdx = -1;
    this._receiveMessage = -1;
    this._minVal = 0;
    this._maxVal = 1;
    this._defaultVal = 0;
    this._step = 10;
    this._displayType = 0;
    this._label = '';
    this._paramData = null;
    this._captured = false;
    this._gesture = false;      // the user holds the control (a press until its release)
    this._gestureBegun = false; // the host has heard the begin of the held gesture
    this._stepTimer = null;     // ends the gesture of a run of wheel or key steps
    this._described = false;    // the plug-in's description of the parameter has arrived
    this._informHostOfParamChange = true;
    this._changeCallback = function () {};

    if (options.paramData) {
      const id = options.paramData.id;
      if (id !== null && id !== undefined && id !== '' && Number.isFinite(Number(id))) this._paramIdx = Number(id);
      this.setParamData(options.paramData);
    }
    if (options.messageId !== undefined && options.messageId !== null) this._receiveMessage = options.messageId;
    this._value = options.value !== undefined ? options.value : this.toNormalized(this._defaultVal);

    this._domElement.addEventListener('dblclick', (e) => {
      if (!this.takesInput() || !this.takesDoubleClick()) return;
      this.setValue(this.toNormalized(this._defaultVal));
      e.stopPropagation();
    });
  }

  // Takes range, default, step (kept as its reciprocal), display type and unit label from
  // a parameter description; leaves the value and the drawing alone. Missing keys keep
  // what the control has.
  setParamData(paramData) {
    const num = (x) => (x === null || x === undefined || x === '' ? NaN : Number(x));
    const min = num(paramData.min), max = num(paramData.max), def = num(paramData.default);
    const step = num(paramData.step), displayType = num(paramData.displayType);
    if (Number.isFinite(min)) this._minVal = min;
    if (Number.isFinite(max)) this._maxVal = max;
    if (Number.isFinite(def)) this._defaultVal = def;
    if (Number.isFinite(step) && step > 0) this._step = 1 / step;
    if (Number.isFinite(displayType)) this._displayType = displayType;
    if (paramData.label !== null && paramData.label !== undefined) this._label = String(paramData.label);
    this._paramData = paramData;
  }

  // The plug-in's description of the parameter: range, default and step from then on.
  describe(paramData) {
    this.setParamData(paramData);
    this._described = true;
  }

  // Whether the user's input may change the control (and reach the plug-in).
  takesInput() {
    return this._paramIdx < 0 || this._described;
  }

  // Whether a double-click restores the default.
  takesDoubleClick() {
    return true;
  }

  // Every parameter of this plug-in is linear (display type 0); other display types are
  // treated the same way.
  fromNormalized(v) {
    return this._minVal + (this._maxVal - this._minVal) * v;
  }

  // Accepts a number or a field's text; an empty text counts as 0.
  toNormalized(real) {
    const x = typeof real === 'string' ? (real.trim() === '' ? 0 : Number(real)) : Number(real);
    const range = this._maxVal - this._minVal;
    return range === 0 ? 0 : (x - this._minVal) / range;
  }

  setValue(v) {
    v = Number(v);
    if (!Number.isFinite(v)) return;
    if (this._informHostOfParamChange && !this.takesInput()) return;
    v = Math.min(1, Math.max(0, v));
    // What the user sets lies on the parameter's step, so a box shows exactly what the
    // plug-in holds; values from the plug-in are taken as they come.
    if (this._informHostOfParamChange && this._paramIdx >= 0) v = this.snapToStep(v);
    if (v === this._value) return;
    this._value = v;
    if (this._informHostOfParamChange) {
      if (this._gesture) {
        if (!this._gestureBegun) {
          this._gestureBegun = true;
          BPCFUI(this._paramIdx);
        }
        SPVFUI(this._paramIdx, v);
      } else {
        BPCFUI(this._paramIdx);
        SPVFUI(this._paramIdx, v);
        EPCFUI(this._paramIdx);
      }
    }
    this._changeCallback.call(this, this.fromNormalized(v));
    this._domElement.dispatchEvent(new Event('change'));
    // Other controls of the same parameter follow without a second report.
    if (this._paramIdx < 0 || typeof GetControlByParamId !== 'function') return;
    for (const other of GetControlByParamId(this._paramIdx)) {
      if (other === this) continue;
      const inform = other._informHostOfParamChange;
      other.setInformHostOfParamChange(false);
      other.setValue(v);
      other.setInformHostOfParamChange(inform);
    }
  }

  getValue() { return this._value; }
  getParamIdx() { return this._paramIdx; }
  getMessageIdx() { return this._receiveMessage; }
  setMessageIdx(tag) { this._receiveMessage = tag; }
  getDomElement() { return this._domElement; }
  setCaptured(captured) { this._captured = captured; }
  isCaptured() { return this._captured; }
  setInformHostOfParamChange(inform) { this._informHostOfParamChange = inform; }
  setChangeCallback(callback) { this._changeCallback = callback; }

  // The normalised value of the whole step of the parameter nearest to v (normalised).
  snapToStep(v) {
    const r = this._step;
    return Math.min(1, Math.max(0, this.toNormalized(Math.round(this.fromNormalized(v) * r) / r)));
  }

  // Moves the value by whole steps of the parameter from the real value given (the
  // control's own when that is not a number), held within the range.
  stepBy(steps, from) {
    const r = this._step;
    const start = Number.isFinite(from) ? from : this.fromNormalized(this._value);
    const lowest = Math.ceil(this._minVal * r - 1e-9), highest = Math.floor(this._maxVal * r + 1e-9);
    const n = Math.min(highest, Math.max(lowest, Math.round(start * r) + steps));
    this.setValue(this.toNormalized(n / r));
  }

  // Whether the user holds the control, by a press or by a run of steps: values from the
  // plug-in do not move it meanwhile.
  isHeld() {
    return this._captured || this._gesture;
  }

  // One step of a run of wheel or arrow-key steps (stepBy). Steps that follow each other
  // within iStepGestureTime are one gesture, during which the plug-in's values are dropped,
  // as during a drag: its answers to earlier steps, which arrive late, cannot move the
  // control back under the next step, so every step counts from the one before it. A step
  // during a drag is part of the drag.
  stepInGesture(steps, from) {
    if (this._gesture && this._stepTimer === null) {
      this.stepBy(steps, from);
      return;
    }
    this.beginGesture();
    this.stepBy(steps, from);
    if (!this._gesture) return;
    clearTimeout(this._stepTimer);
    this._stepTimer = setTimeout(() => this.endGesture(), iStepGestureTime);
  }

  // A gesture spanning several changes (a drag, a run of steps): the host hears its begin
  // with the first change and its end only after one. The plug-in answers the end with the
  // value it holds, which the page, no longer holding the control, then shows.
  beginGesture() {
    if (this._gesture || this._paramIdx < 0) return;
    this._gesture = true;
    this._gestureBegun = false;
  }

  endGesture() {
    if (!this._gesture) return;
    this._gesture = false;
    clearTimeout(this._stepTimer);
    this._stepTimer = null;
    if (!this._gestureBegun) return;
    this._gestureBegun = false;
    EPCFUI(this._paramIdx);
  }
}

// Pixels a press may move and still count as a click.
const iDragThreshold = 3;

// A control changed by dragging (vertical unless options.horizontal), the mouse wheel and,
// with Shift held, four times finer steps. Whether Shift is held is read from each pointer
// and wheel event (the page may not have seen the key go down or up, when another window
// had the keyboard); leaving the window ends fine steps.
class iDraggable extends iControl {
  constructor(options) {
    super(options);
    this._horizontal = options.horizontal === true;
    this._normalGearing = this._horizontal ? 2 : 4;
    this._gearing = this._normalGearing;
    this._shiftDown = false;
    this._startX = -1;
    this._startY = -1;
    this._endX = -1;
    this._endY = -1;
    this._pressX = -1;
    this._pressY = -1;
    this._dragging = false;
    this._dragValue = this._value;
    this._wheelRest = 0; // wheel travel in steps, not yet a whole one
    this._wheelTime = -Infinity; // time of the last wheel event (ms)
    this.measure();

    const el = this._domElement;
    // Drag sizes are cached; any change of the element (or of its size) re-reads them. A
    // control disabled while held lets go.
    new MutationObserver(() => {
      this.measure();
      if (el.disabled) this.cancelDrag();
    }).observe(el, { attributes: true, childList: true, subtree: true, characterData: true });
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.measure()).observe(el);

    el.addEventListener('mousedown', (e) => {
      this.setFine(e.shiftKey);
      this.onMouseDown(e);
    });
    el.addEventListener('touchstart', (e) => {
      const t = e.touches[0];
      this.setFine(e.shiftKey);
      this.onPress(t ? t.clientX : -1, t ? t.clientY : -1);
    });
    document.addEventListener('mousemove', (e) => {
      if (!this._captured) return;
      this.setFine(e.shiftKey);
      if (e.buttons & 1) {
        e.preventDefault();
        this.onMove(e.clientX, e.clientY);
      } else if (this._pressX !== -1) {
        this.cancelDrag(); // the primary button went up where the page did not see it
      } else {
        this.onMove(-1, -1);
      }
    });
    document.addEventListener('touchmove', (e) => {
      if (!this._captured) return;
      this.setFine(e.shiftKey);
      const t = e.touches[0];
      this.onMove(t ? t.clientX : -1, t ? t.clientY : -1);
    });
    document.addEventListener('mouseup', () => this.onRelease());
    el.addEventListener('touchend', () => this.onRelease());
    // The pointer lost: the touch taken away, the page out of focus or hidden.
    el.addEventListener('touchcancel', () => this.cancelDrag());
    window.addEventListener('blur', () => {
      this.cancelDrag();
      this.setFine(false);
    });
    document.addEventListener('visibilitychange', () => { if (document.hidden) this.cancelDrag(); });
    el.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    document.addEventListener('keydown', (e) => { if (e.key === 'Shift') this.setFine(true); });
    document.addEventListener('keyup', (e) => { if (e.key === 'Shift') this.setFine(false); });
    el.addEventListener('mouseenter', () => {
      if (!this._captured && !el.disabled) el.style.cursor = this._horizontal ? 'ew-resize' : 'ns-resize';
    });
    el.addEventListener('mouseleave', () => { el.style.cursor = 'initial'; });
  }

  // Fine steps (Shift held) gear four times lower.
  setFine(fine) {
    this._shiftDown = fine === true;
    this._gearing = this._shiftDown ? this._normalGearing * 4 : this._normalGearing;
  }

  // A notch of 100 moves a knob by 0.025 of its range and a box by 0.0125 (four times less
  // with Shift), rounded to whole steps of the parameter, and at least one step. Smaller
  // deltas (a trackpad, a smooth-scrolling wheel) move as far for the same travel: they add
  // up until they make a whole step. Travel left over is dropped when the wheel turns back
  // or rests as long as ends a run of steps. Browsers turn a wheel turned with Shift held
  // into a sideways scroll: that delta counts then.
  onWheel(e) {
    if (e.currentTarget.disabled) return;
    e.preventDefault();
    this.setFine(e.shiftKey);
    const sign = this._horizontal ? 1 : -1;
    const turned = e.deltaY === 0 && e.shiftKey ? e.deltaX : e.deltaY;
    if (!Number.isFinite(turned) || turned === 0) return;
    const perNotch = Math.max(1, Math.round((0.05 / this._gearing) * (this._maxVal - this._minVal) * this._step));
    const travel = sign * (turned / 100) * perNotch;
    const rested = !(e.timeStamp - this._wheelTime <= iStepGestureTime);
    this._wheelTime = e.timeStamp;
    if (rested || Math.sign(travel) !== Math.sign(this._wheelRest)) this._wheelRest = 0;
    this._wheelRest += travel;
    // Within a rounding error of a whole step counts as one (ten deltas of a tenth).
    const steps = Math.trunc(this._wheelRest + Math.sign(this._wheelRest) * 1e-9);
    if (steps === 0) return;
    this._wheelRest -= steps;
    this.stepInGesture(steps);
  }

  measure() {
    const rect = this._domElement.getBoundingClientRect();
    this._height = rect.height;
    this._width = rect.width;
  }

  onMouseDown(e) {
    const primary = e.button === 0;
    this.onPress(primary ? e.clientX : -1, primary ? e.clientY : -1);
  }

  onPress(x, y) {
    this._startX = x;
    this._startY = y;
    this._pressX = x;
    this._pressY = y;
    this._dragging = false;
    // The drag moves this position, which the value follows step by step: moves smaller
    // than a step add up.
    this._dragValue = this._value;
    this.setCaptured(true);
    this._domElement.classList.add('captured-control');
    // A run of wheel or key steps ends at a press; a press with another button moves nothing.
    if (this._stepTimer !== null) this.endGesture();
    if (x !== -1) this.beginGesture();
  }

  onMove(x, y) {
    this._endX = x;
    this._endY = y;
    // A press that moves less than a few pixels is a click, not a drag; once past that,
    // the drag counts from the press.
    if (!this._dragging) {
      if (x === -1 || y === -1 || this._pressX === -1) return;
      if (Math.abs(x - this._pressX) < iDragThreshold && Math.abs(y - this._pressY) < iDragThreshold) return;
      this._dragging = true;
    }
    let delta = 0;
    // A position of -1 is unknown (no primary button held): no step, rather than a jump.
    if (this._horizontal) {
      if (x !== -1 && this._startX !== -1 && this._width > 0) delta = ((x - this._startX) / this._width) * 0.5 / this._gearing;
    } else if (y !== -1 && this._startY !== -1 && this._height > 0) {
      delta = ((this._startY - y) / this._height) * 0.5 / this._gearing;
    }
    this._dragValue = Math.min(1, Math.max(0, this._dragValue + delta));
    this.setValue(this._dragValue);
    this._startX = x;
    this._startY = y;
  }

  onRelease() {
    if (!this._captured) return;
    const click = !this._dragging && this._pressX !== -1;
    this.letGo();
    try {
      // Blurring a focused number field makes it take its typed value.
      if (!(click && this.onClick())) iBlurFocused();
    } finally {
      this.endGesture();
    }
  }

  // A drag that ends without a release: the control lets go where it is.
  cancelDrag() {
    if (!this._captured) return;
    this.letGo();
    this.endGesture();
  }

  letGo() {
    this._dragging = false;
    this.setCaptured(false);
    this._domElement.classList.remove('captured-control');
  }

  // A press and release without a drag; true when the control handled it.
  onClick() {
    return false;
  }
}

// The number shown for a real value: rounded to the parameter's step.
function iRoundToStep(real, stepReciprocal) {
  return Math.round(real * stepReciprocal) / stepReciprocal;
}

class iRotatingKnob extends iDraggable {
  constructor(options) {
    super(options);
    this._normalGearing = 2;
    this._gearing = 2;
    this._minAngle = -135;
    this._maxAngle = 135;
    this._angle = this._minAngle;
    const el = this._domElement;
    this._rotator = el.querySelector('.rotator');
    if (!this._rotator && el.contentDocument) this._rotator = el.contentDocument.querySelector('.rotator');
    // Drawn once before the number box is bound: the box stays empty until a value arrives.
    this._inputValue = null;
    this.updateKnob();
    this._inputValue = document.getElementById(options.inputValueId || options.id + '-val');
    const box = this._inputValue;
    if (box) {
      const fromBox = () => this.setValue(this.toNormalized(box.value));
      if (box.tagName === 'SELECT') {
        box.addEventListener('change', fromBox);
      } else {
        box.addEventListener('click', () => box.select());
        iBindNumberBox(this, box, () => this.updateKnob());
        // The wheel over the box turns the knob (not the browser's stepping of a focused box).
        box.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
      }
    }
  }

  setParamData(paramData) {
    super.setParamData(paramData);
    iLimitBox(this, this._inputValue);
  }

  setValue(v) {
    super.setValue(v);
    this.updateKnob();
  }

  updateKnob() {
    let angle = this._minAngle + (this._maxAngle - this._minAngle) * this._value;
    angle = Math.min(this._maxAngle, Math.max(this._minAngle, angle));
    this._angle = angle;
    if (this._rotator) this._rotator.style.transform = 'rotate(' + angle + 'deg)';
    if (this._inputValue && !iKeepsTypedText(this, this._inputValue)) {
      this._inputValue.value = iRoundToStep(this.fromNormalized(this._value), this._step);
    }
  }
}

// A number box that is dragged like a knob, or clicked into and typed in.
class iDraggableInput extends iDraggable {
  constructor(options) {
    super(options);
    iBindNumberBox(this, this._domElement, () => this.draw());
    this.draw();
  }

  setParamData(paramData) {
    super.setParamData(paramData);
    iLimitBox(this, this._domElement);
  }

  onMouseDown(e) {
    // While the box has the focus the mouse edits its text; so do the later presses of a
    // double-click whose first press found the box being edited.
    const editing = document.activeElement === this._domElement;
    if (!(e.detail > 1)) this._editingAtPress = editing;
    if (editing) return;
    // Otherwise the box takes the focus only when the press turns out to be a click.
    e.preventDefault();
    super.onMouseDown(e);
  }

  // A double-click in a box being edited selects a word of its text.
  takesDoubleClick() {
    return !(this._editingAtPress && document.activeElement === this._domElement);
  }

  onClick() {
    const el = this._domElement;
    if (el.disabled) return false;
    el.focus();
    el.select();
    return true;
  }

  setValue(v) {
    v = Number(v);
    const el = this._domElement;
    const min = el.getAttribute('min'), max = el.getAttribute('max');
    if (min !== null && min !== '' && this.fromNormalized(v) < Number(min)) v = this.toNormalized(Number(min));
    if (max !== null && max !== '' && this.fromNormalized(v) > Number(max)) v = this.toNormalized(Number(max));
    super.setValue(v);
    this.draw();
  }

  draw() {
    if (iKeepsTypedText(this, this._domElement)) return;
    this._domElement.value = iRoundToStep(this.fromNormalized(this._value), this._step);
  }
}

class iSelect extends iControl {
  constructor(options) {
    super(options);
    const el = this._domElement;
    el.addEventListener('change', () => {
      iBlurFocused();
      this.setValue(this.toNormalized(el.value));
    });
  }

  setValue(v) {
    v = Number(v);
    if (!Number.isFinite(v)) return;
    // Input refused: the select goes back to the item it showed.
    if (this._informHostOfParamChange && !this.takesInput()) v = this._value;
    v = Math.min(1, Math.max(0, v));
    // Whole item, halves upward; the base step's change event then snaps the value to it.
    this._domElement.value = String(Math.floor(this.fromNormalized(v) + 0.5));
    super.setValue(v);
  }
}

class iSwitch extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener('click', () => {
      this.setValue(this._value === 0 ? 1 : 0);
      this.updateSwitch();
      iBlurFocused();
    });
    this.updateSwitch();
  }

  setValue(v) {
    super.setValue(v);
    this.updateSwitch();
  }

  updateSwitch() {
    const on = this._value === 1;
    if (this._domElement.type === 'checkbox') this._domElement.checked = on;
    else this._domElement.classList.toggle('on', on);
  }
}

// A click sends 1 and then 0.
class iButton extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener('click', () => {
      this.setValue(1);
      this.setValue(0);
    });
  }
}

// A radio button, checked while its own value equals the parameter's real value.
class iRadio extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener('change', () => {
      if (this._domElement.checked) this.setValue(this.toNormalized(this._domElement.value));
    });
  }

  setValue(v) {
    super.setValue(v);
    this._domElement.checked = Number(this._domElement.value) === Math.round(this.fromNormalized(this._value));
  }
}

// A text field that holds the real value.
class iText extends iControl {
  constructor(options) {
    super(options);
    this._domElement.addEventListener('change', () => this.setValue(this.toNormalized(this._domElement.value)));
  }

  setValue(v) {
    super.setValue(v);
    this._domElement.value = iRoundToStep(this.fromNormalized(this._value), this._step);
  }
}

// A fader whose inner element of class "cursor" moves with the value.
class iVerticalFader extends iDraggable {
  constructor(options) {
    super(options);
    this._cursor = this._domElement.querySelector('.cursor');
    this.updateFader();
  }

  setValue(v) {
    super.setValue(v);
    this.updateFader();
  }

  updateFader() {
    if (this._cursor) this._cursor.style.bottom = (this._value * 100) + '%';
  }
}

// A meter of segments lit up to the latest reading (dB); readings fall back over decayTime ms.
class iSegmentMeter extends iControl {
  constructor(options) {
    super(options);
    const num = (x, d) => (x === null || x === undefined || x === '' || !Number.isFinite(Number(x)) ? d : Number(x));
    this._minVal = num(options.minVal, -60);
    this._maxVal = num(options.maxVal, 6);
    this._zeroVal = num(options.zeroVal, 0);
    this._decayTime = num(options.decayTime, 300);
    this._level = this._minVal;
    this._segments = Array.from(this._domElement.children);
    this.draw();
  }

  setValue(db) {
    db = Number(db);
    if (!Number.isFinite(db)) return;
    this._level = db;
    this.draw();
  }

  draw() {
    const n = this._segments.length;
    const range = this._maxVal - this._minVal;
    const lit = range > 0 ? Math.round(n * (this._level - this._minVal) / range) : 0;
    this._segments.forEach((s, i) => s.classList.toggle('on', i < lit));
  }
}

const iSvgNamespace = 'http://www.w3.org/2000/svg';
// Arial where the system has it, else the embedded Arimo with Arial's metrics: the scale
// labels take the same room everywhere.
const iScaleFont = 'Arial, Arimo';

function iSvgElement(name, attributes) {
  const el = document.createElementNS(iSvgNamespace, name);
  for (const [key, value] of Object.entries(attributes)) el.setAttribute(key, String(value));
  return el;
}

// A needle VU meter: a fixed 400 x 220 drawing whose needle follows the latest reading
// (dB) with a 0.3 s smoothing, redrawn once per display frame. The smoothing runs in time,
// whatever the display's frame rate (a step settles to 0.1 % in 0.3 s), and on the reading
// held within the scale: the needle leaves its stop as soon as a reading comes back from
// below the scale, and a fall to silence takes as long as a fall to the lowest mark. Until
// the first reading the needle rests on its lower stop.
class iNeedleVUMeter extends iControl {
  constructor(options) {
    super(options);
    this._paramIdx = -1;
    const parsedTicks = typeof options.ticks === 'string' && options.ticks.trim() !== ''
      ? options.ticks.split(',').map((t) => parseInt(t, 10)).filter((t) => Number.isFinite(t)) : [];
    this._ticks = parsedTicks.length ? parsedTicks : [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3];
    this._x = options.shape === 'lin' ? 'lin' : 'log';
    const red = parseInt(options.redifabove, 10);
    this._redifabove = Number.isFinite(red) ? red : 0;
    this._minVal = this._ticks[0];
    this._maxVal = this._ticks[this._ticks.length - 1];
    this._vuVal = this._minVal;
    this._envVuVal = this._minVal;
    this._lastFrame = null; // time of the last frame drawn (ms), null before the first
    this._width = 400;
    this._height = 220;
    this._center = { x: 200, y: 220 };
    this._tickLength = 10;
    this._textOffset = 30;

    const svg = iSvgElement('svg', {
      id: options.id + '-svg', 'aria-hidden': 'true', viewBox: '0 0 400 220', preserveAspectRatio: 'xMidYMid meet', fill: 'none',
    });
    this._scaleGroup = iSvgElement('g', { class: 'scaleGroup', transform: 'translate(60, 50) scale(0.7, 1)' });
    this._needleGroup = iSvgElement('g', { class: 'needleGroup' });
    this._needleGroup.appendChild(iSvgElement('line', {
      class: 'needleLine', x1: 0, y1: 0, x2: 0, y2: 200, stroke: 'black', 'stroke-width': 4,
    }));
    svg.appendChild(this._scaleGroup);
    svg.appendChild(this._needleGroup);
    svg.appendChild(iSvgElement('circle', { cx: this._center.x, cy: this._center.y, r: 30, fill: 'black' }));
    this._domElement.replaceChildren(svg);
    this.drawScale();
    this.setNeedle();
    const frame = (now) => {
      this.advance(now);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  // x position (drawing units) of a level in dB.
  position(db) {
    if (this._x === 'lin') return 250 + (3 * db + 1) * 2;
    return (400 / 1.5) * Math.exp(2.1 * Math.log(1.055) * db);
  }

  drawScale() {
    for (const tick of this._ticks) {
      const x = this.position(tick);
      const alert = tick > this._redifabove;
      const colour = alert ? 'red' : 'black';
      this._scaleGroup.appendChild(iSvgElement('line', {
        class: alert ? 'tick-alert' : 'tick', x1: x, y1: 10, x2: x, y2: 10 + this._tickLength,
        stroke: colour, 'stroke-width': 4,
      }));
      const label = iSvgElement('text', {
        class: alert ? 'label-alert' : 'label', x: x, y: 20 + this._textOffset, 'font-family': iScaleFont,
        'font-size': 22, 'text-anchor': 'middle', fill: colour,
      });
      label.textContent = String(tick);
      this._scaleGroup.appendChild(label);
    }
  }

  // Sets the target reading only; meters report nothing to the plug-in.
  setValue(db) {
    db = Number(db);
    if (Number.isFinite(db)) this._vuVal = db;
  }

  // The smoothing factor for a frame dt seconds after the previous one: a step falls to
  // 0.1 % in 0.3 s (0.68129 a frame at 60 frames a second).
  static smoothingFor(dt) {
    return Math.pow(0.001, dt / 0.3);
  }

  // One display frame at time now (ms): the needle moves by the time since the last frame.
  // The first frame counts as one at 60 frames a second; a gap beyond 0.1 s (a page in the
  // background, a stalled display) counts as 0.1 s, so that one late frame does not put
  // the needle straight onto the reading.
  advance(now) {
    const last = this._lastFrame;
    this._lastFrame = now;
    const dt = last === null || !Number.isFinite(now - last) ? 1 / 60 : Math.min(0.1, Math.max(0, (now - last) / 1000));
    const target = Math.min(this._maxVal, Math.max(this._minVal, this._vuVal));
    const alpha = iNeedleVUMeter.smoothingFor(dt);
    this._envVuVal = target + alpha * (this._envVuVal - target);
    this.setNeedle();
  }

  // Draws the needle at the smoothed reading.
  setNeedle() {
    const level = Math.min(this._maxVal, Math.max(this._minVal, this._envVuVal));
    const x = this.position(level) - this._center.x;
    const angle = Math.atan(x / this._center.y) * 180 / Math.PI;
    this._needleGroup.setAttribute('transform',
      'translate(' + this._center.x + ', ' + this._center.y + ') scale(-1,-1) rotate(' + angle + ')');
  }
}
