// The eyedropper: a tool of the large preview that shows the colour under the pointer. A hover
// reads one pixel of the preview canvas (never the back end); a click asks the back end for the
// colour the PDF itself stores at that point and pins the answer, so it stays shown when the
// pointer leaves the page. The sample is shown in the status bar (`statusColorSample`) and in
// the preview heading's result field (`previewMeasureResult`, shared with the measure tool).
//
// The pinned sample is the clicked one: later hovers show their own colour, and leaving the page
// shows the pinned one again. An answer that arrives after the tool was switched off (or off and
// on again) is dropped; answers of several quick clicks are shown in the order they arrive.
//
// `env`: pageCore, ui {setStatus}, hooks (EYEDROPPER_HOOKS, the stage's canvas and tool list),
// App (the bridge), readPixel(canvas, column, row) → [r, g, b, a] (tests replace it).

import './eyedropper.css';

import { $ } from '../../lib/dom.js';
import { toSavePayload } from '../../pages/save-payload.js';
import { selectedItem } from '../../pages/selection.js';
import { optional } from '../../pages/page-hooks.js';
import {
  canvasPixelAt,
  COLOR_SAMPLE_TEXT,
  colorSampleText,
  displayModeOf,
  lumaOf,
  mergeNativeSample,
  oneLineText,
  sampleTooltips,
} from './color-sample-text.js';

export const EYEDROPPER_HOOKS = Object.freeze({
  updatePreviewPanState: optional('the pan cursor follows the next render'),
});

const CANVAS_IDS = ['largePreview', 'largePreviewSecondary'];
const SAMPLE_CLASS = 'is-eyedropper-sample';

function readCanvasPixel(canvas, column, row) {
  const data = canvas.getContext('2d', { willReadFrequently: true })?.getImageData(column, row, 1, 1)?.data;
  if (!data) throw new Error('no pixels');
  return [data[0], data[1], data[2], data[3]];
}

export function createEyedropper({ pageCore, ui, hooks, App = {}, readPixel = readCanvasPixel }) {
  let on = false;
  let pinned = null; // {sample, text, mode}
  // Raised by every switch, so an answer asked before it is not shown after it.
  let generation = 0;

  const frame = () => $('largePreviewFrame');
  const currentEntry = () => {
    const session = pageCore.activeSession();
    return session ? selectedItem(session) : null;
  };
  const measureOn = () => hooks.get('previewTools').some((t) => t?.name === 'measure' && t.isOn?.());

  // ---- reading the screen ----

  function screenSampleAt(clientX, clientY) {
    for (const id of CANVAS_IDS) {
      const canvas = $(id);
      if (!canvas || !canvas.isConnected) continue;
      const box = canvas.getBoundingClientRect();
      const at = canvasPixelAt(box, canvas.width, canvas.height, clientX, clientY);
      if (!at) continue;
      let pixel;
      try {
        pixel = readPixel(canvas, at.column, at.row);
      } catch {
        continue;
      }
      let [r, g, b] = pixel;
      if (canvas.closest('.preview-page-wrapper')?.classList.contains('is-grayscale')) {
        r = g = b = lumaOf({ r, g, b });
      }
      return { r, g, b, a: pixel[3] };
    }
    return null;
  }

  function pagePointOf(event) {
    const canvas = hooks.call('previewCanvas');
    if (!canvas) return null;
    const given = hooks.call('pagePointFromClient', event.clientX, event.clientY, canvas);
    if (given !== undefined) return given ? { x: given.nx ?? given.x, y: given.ny ?? given.y } : null;
    const box = canvas.getBoundingClientRect();
    if (!(box.width > 0) || !(box.height > 0)) return null;
    const x = (event.clientX - box.left) / box.width;
    const y = (event.clientY - box.top) / box.height;
    if (x < 0 || x > 1 || y < 0 || y > 1) return null;
    return { x, y };
  }

  function displayMode(entry) {
    const badgeMode = $('previewColorMode')?.dataset.mode;
    return displayModeOf(entry, { badgeMode });
  }

  // ---- showing ----

  function showColorSample(sample, text, mode) {
    const line = oneLineText(text);
    const tips = sampleTooltips(sample, mode, line);
    const box = $('statusColorSample');
    if (box) {
      box.hidden = false;
      box.dataset.mode = mode || 'RGB';
    }
    const swatch = $('statusColorSwatch');
    if (swatch) swatch.style.backgroundColor = `rgb(${sample.r}, ${sample.g}, ${sample.b})`;
    const label = $('statusColorText');
    if (label) {
      label.textContent = line;
      label.title = tips.status;
    }
    const field = $('previewMeasureResult');
    if (field) {
      field.hidden = false;
      field.textContent = text;
      field.classList.add(SAMPLE_CLASS);
      field.title = tips.heading;
    }
  }

  function clearColorSample(force) {
    if (!force && pinned) {
      showColorSample(pinned.sample, pinned.text, pinned.mode);
      return;
    }
    const box = $('statusColorSample');
    if (box) {
      box.hidden = true;
      delete box.dataset.mode;
    }
    const swatch = $('statusColorSwatch');
    if (swatch) swatch.style.backgroundColor = '';
    const label = $('statusColorText');
    if (label) {
      label.textContent = '';
      label.title = '';
    }
    const field = $('previewMeasureResult');
    if (!field) return;
    field.title = '';
    if (on) {
      field.hidden = false;
      field.classList.add(SAMPLE_CLASS);
      field.textContent = COLOR_SAMPLE_TEXT.waiting;
      return;
    }
    field.classList.remove(SAMPLE_CLASS);
    if (!measureOn()) {
      field.textContent = '';
      field.hidden = true;
    }
  }

  function show(sample, mode, { pin }) {
    const text = colorSampleText(sample, mode);
    showColorSample(sample, text, mode);
    if (!pin) return;
    pinned = { sample, text, mode };
    ui.setStatus(COLOR_SAMPLE_TEXT.status(oneLineText(text)));
  }

  // ---- the pointer ----

  function sampleColorAtPointer(event, click) {
    event.preventDefault?.();
    event.stopPropagation?.();
    const screen = screenSampleAt(event.clientX, event.clientY);
    if (!screen) {
      clearColorSample(false);
      return;
    }
    const entry = currentEntry();
    const mode = displayMode(entry);
    const point = click ? pagePointOf(event) : null;
    const asksBackEnd = point && entry && !entry.isBlank && entry.filePath && typeof App.SamplePDFPageColor === 'function';
    if (!asksBackEnd) {
      show(screen, mode, { pin: click });
      return;
    }
    const asked = generation;
    const [item] = toSavePayload([entry]);
    const stillWanted = () => on && asked === generation;
    let request;
    try {
      request = Promise.resolve(App.SamplePDFPageColor(item, point.x, point.y));
    } catch (err) {
      request = Promise.reject(err);
    }
    request.then(
      (answer) => {
        if (stillWanted()) show(mergeNativeSample(screen, answer), mode, { pin: true });
      },
      () => {
        // A failed read is no error for the user: the screen's colour is what there is.
        if (stillWanted()) show(screen, mode, { pin: true });
      },
    );
  }

  // ---- the mode ----

  function setButtonState() {
    const button = $('btnEyedropper');
    if (button) {
      button.classList.toggle('active', on);
      button.setAttribute('aria-pressed', String(on));
    }
    frame()?.classList.toggle('eyedropper-mode', on);
    $('previewRulerHost')?.classList.toggle('is-eyedropper-mode', on);
  }

  function setEyedropperMode(value) {
    const next = Boolean(value);
    if (next) {
      // One preview tool at a time.
      for (const other of hooks.get('previewTools')) {
        if (other !== tool && other?.isOn?.()) other.turnOff?.();
      }
    }
    on = next;
    generation += 1;
    pinned = null;
    setButtonState();
    clearColorSample(true);
    hooks.call('refreshPreviewToolHint');
    if (on) ui.setStatus(COLOR_SAMPLE_TEXT.on);
    else hooks.call('updatePreviewPanState');
    return { ok: true, on };
  }

  const tool = {
    name: 'eyedropper',
    usesPointer: true,
    hint: COLOR_SAMPLE_TEXT.hint,
    isOn: () => on,
    turnOff: () => {
      if (on) setEyedropperMode(false);
    },
    pointerDown: (event) => {
      if (!on || event.button !== 0) return false;
      sampleColorAtPointer(event, true);
      return true;
    },
    pointerMove: (event) => sampleColorAtPointer(event, false),
    pointerUp: () => {},
    pointerHover: (event) => sampleColorAtPointer(event, false),
    pointerLeave: () => clearColorSample(false),
  };

  function registerEscapeClosers(registerEscapeCloser) {
    registerEscapeCloser?.('eyedropper', { isOpen: () => on, close: () => setEyedropperMode(false) });
  }

  return {
    tool,
    setEyedropperMode,
    toggleEyedropperMode: () => setEyedropperMode(!on),
    sampleColorAtPointer,
    showColorSample,
    clearColorSample,
    registerEscapeClosers,
    isOn: () => on,
    pinnedColorSample: () => (pinned ? { ...pinned.sample, text: pinned.text, mode: pinned.mode, pinned: true } : null),
    commands: {
      eyedropperTool: () => setEyedropperMode(!on),
      setEyedropperMode: (value) => setEyedropperMode(value),
    },
    hooks: { previewTools: tool },
  };
}
