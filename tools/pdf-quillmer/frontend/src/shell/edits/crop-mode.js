// The crop mode: the user draws the rectangle to keep on the large preview, adjusts it by its
// corners or moves it, and opens the crop dialog from it (Enter, a double click inside, or two
// clicks inside within 450 ms). Points snap to the tab's guides.
//
// The mode is one of the preview's tools: the stage hands it the left presses on the page
// (`tool.pointerDown`, then the moves and the release) and redraws its rectangle after every
// render, zoom, scroll and resize (`redraw`). The rectangle belongs to the current page; it is
// cleared when another page becomes current, when the mode ends and when the dialog opens from it.
//
// Rectangles are {left, top, right, bottom}, fractions of the page as shown from its top-left.
//
// `env`: pageCore, ui {showToast, setStatus}, hooks (CROP_MODE_HOOKS and the preview stage's
// page geometry and tool list), openCropDialog(options), now().

import './crop.css';

import { $ } from '../../lib/dom.js';
import { boxStyle } from '../../lib/boxes.js';
import { dragMoved, isTooSmall, moveRect, pointInRect, rectFromPoints, rectToMargins, resizeRect, resultSize, selectionStatus } from './crop-rules.js';
import { effectiveSize } from '../../pages/page-entry.js';
import { selectedItem, selectOnly } from '../../pages/selection.js';
import { optional, required } from '../../pages/page-hooks.js';

// What the crop mode reads of the preview stage and of the guides.
export const CROP_MODE_HOOKS = Object.freeze({
  previewCanvas: required(),
  clampPagePointFromClient: required(),
  pagePointFromClient: optional('no exact page-point reader: points come clamped into the page'),
  snapToGuides: required(),
});

export const CROP_MODE_TEXT = Object.freeze({
  hint: 'Crop · 드래그로 영역 · 모서리 조절 · Enter/더블클릭',
  on: 'Crop 모드: 사각형을 드래그한 뒤 모서리로 조절하세요. Enter 또는 안쪽 더블클릭으로 오려내기 창을 엽니다.',
  off: 'Crop 모드를 종료했습니다.',
  resizing: '모서리를 드래그해 영역을 조절하세요. 가이드에 스냅됩니다.',
  moving: '영역을 드래그해 이동하세요.',
  creating: '오려내기 영역을 드래그하세요. 놓으면 모서리로 크기를 조절할 수 있습니다.',
  tooSmall: '선택한 영역이 너무 작습니다.',
  created: '모서리로 크기를 조절할 수 있습니다. Enter 또는 더블클릭하면 오려내기 창이 열립니다.',
  adjusted: 'Enter 또는 더블클릭하면 오려내기 창이 열립니다.',
  noRectInMode: 'Crop 모드에서 오려낼 사각형을 드래그하세요.',
  noRect: 'Crop 버튼을 켠 뒤 사각형을 드래그하세요.',
  cannotMeasure: '선택한 영역을 계산할 수 없습니다.',
});

export const DOUBLE_CLICK_MS = 450;
const CORNERS = ['nw', 'ne', 'sw', 'se'];
const OVERLAY_ID = 'cropSelectOverlay';
const RECT_ID = 'cropSelectRect';

const clamp01 = (v) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
const clampPoint = (p) => ({ x: clamp01(p.x), y: clamp01(p.y) });

export function createCropMode({ pageCore, ui, hooks, openCropDialog, now = () => performance.now(), doc = globalThis.document }) {
  let on = false;
  let rect = null;
  let rectEntryId = null;
  // {mode "create" | "resize" | "move", pointerId, start, startRect, corner, moved}
  let drag = null;
  let lastClickAt = -Infinity;
  let openedByClicksAt = -Infinity;

  const frame = () => $('previewFrame') ?? $('largePreviewFrame');
  const session = () => pageCore.activeSession();
  const currentEntry = () => {
    const target = session();
    return target ? selectedItem(target) : null;
  };

  // ---- The overlay ----

  function ensureOverlay() {
    let overlay = $(OVERLAY_ID);
    if (!overlay) {
      overlay = doc.createElement('div');
      overlay.id = OVERLAY_ID;
      overlay.hidden = true;
    }
    overlay.classList.add('crop-select-overlay');
    let box = $(RECT_ID);
    if (!box) {
      box = doc.createElement('div');
      box.id = RECT_ID;
      overlay.append(box);
    }
    box.classList.add('crop-select-rect');
    for (const corner of CORNERS) {
      if (box.querySelector(`.crop-handle[data-corner="${corner}"]`)) continue;
      const handle = doc.createElement('div');
      handle.className = 'crop-handle';
      handle.dataset.corner = corner;
      box.append(handle);
    }
    return overlay;
  }

  // Lays the overlay over the page's canvas inside the current page's wrapper.
  function redraw() {
    if (rect && currentEntry()?.id !== rectEntryId) clearRect();
    const overlay = ensureOverlay();
    const wrapper = hooks.call('currentPageWrapper') ?? null;
    const canvas = hooks.call('previewCanvas') ?? null;
    if (!on || !rect || !wrapper || !canvas) {
      overlay.hidden = true;
      return;
    }
    if (overlay.parentElement !== wrapper) wrapper.append(overlay);
    const page = canvas.getBoundingClientRect();
    const host = wrapper.getBoundingClientRect();
    overlay.style.left = `${page.left - host.left - (wrapper.clientLeft || 0)}px`;
    overlay.style.top = `${page.top - host.top - (wrapper.clientTop || 0)}px`;
    overlay.style.width = `${page.width}px`;
    overlay.style.height = `${page.height}px`;
    const box = $(RECT_ID);
    Object.assign(box.style, boxStyle(rect));
    overlay.hidden = false;
  }

  function clearRect() {
    rect = null;
    rectEntryId = null;
    lastClickAt = -Infinity;
    const overlay = $(OVERLAY_ID);
    if (overlay) overlay.hidden = true;
  }

  // ---- Points ----

  function canvasRect() {
    return hooks.call('previewPageGeometry')?.canvasRect ?? hooks.call('previewCanvas')?.getBoundingClientRect() ?? null;
  }

  const snap = (point) => clampPoint(hooks.call('snapToGuides', point, canvasRect()) ?? point);

  function pointOf(event) {
    const canvas = hooks.call('previewCanvas');
    if (!canvas) return null;
    const raw =
      hooks.call('pagePointFromClient', event.clientX, event.clientY, canvas) ??
      hooks.call('clampPagePointFromClient', event.clientX, event.clientY, canvas) ??
      null;
    if (!raw || !Number.isFinite(raw.x) || !Number.isFinite(raw.y)) return null;
    return snap(clampPoint(raw));
  }

  // A moved rectangle snaps by its top-left corner, else by its bottom-right one.
  function snapMoved(moved) {
    const lead = snap({ x: moved.left, y: moved.top });
    const tail = snap({ x: moved.right, y: moved.bottom });
    const dx = lead.x !== moved.left ? lead.x - moved.left : tail.x - moved.right;
    const dy = lead.y !== moved.top ? lead.y - moved.top : tail.y - moved.bottom;
    return moveRect(moved, dx, dy);
  }

  const shownSize = () => {
    const entry = currentEntry();
    return entry ? effectiveSize(entry) : null;
  };

  // ---- The pointer ----

  function pointerDown(event) {
    if (!on || event.button !== 0) return false;
    const handle = event.target?.closest?.('.crop-handle');
    const entry = currentEntry();
    if (!entry) return false;
    if (rect && rectEntryId !== entry.id) clearRect();
    const start = pointOf(event);
    if (!start) return false;
    if (rect && handle?.dataset.corner) {
      drag = { mode: 'resize', corner: handle.dataset.corner };
      ui.setStatus(CROP_MODE_TEXT.resizing);
    } else if (rect && pointInRect(start, rect)) {
      drag = { mode: 'move' };
      ui.setStatus(CROP_MODE_TEXT.moving);
    } else {
      drag = { mode: 'create' };
      ui.setStatus(CROP_MODE_TEXT.creating);
    }
    Object.assign(drag, { pointerId: event.pointerId, start, startRect: rect, moved: false, entryId: entry.id });
    frame()?.classList.add('crop-selecting');
    event.preventDefault?.();
    return true;
  }

  function pointerMove(event) {
    if (!drag) return;
    const point = pointOf(event);
    if (!point) return;
    if (!drag.moved && !dragMoved(drag.mode, drag.start, point)) return;
    drag.moved = true;
    if (drag.mode === 'create') rect = rectFromPoints(drag.start, point);
    else if (drag.mode === 'resize') rect = resizeRect(drag.startRect, drag.corner, point);
    else rect = snapMoved(moveRect(drag.startRect, point.x - drag.start.x, point.y - drag.start.y));
    rectEntryId = drag.entryId;
    const shown = shownSize();
    if (shown) ui.setStatus(selectionStatus(rect, shown));
    redraw();
  }

  function keptTooSmall(r) {
    const shown = shownSize();
    return !shown || isTooSmall(resultSize(shown, rectToMargins(r, shown)));
  }

  function pointerUp() {
    if (!drag) return;
    const done = drag;
    drag = null;
    frame()?.classList.remove('crop-selecting');
    if (done.moved) {
      lastClickAt = -Infinity;
      if (!rect || keptTooSmall(rect)) {
        clearRect();
        redraw();
        ui.showToast(CROP_MODE_TEXT.tooSmall, 'error');
        return;
      }
      ui.setStatus(done.mode === 'create' ? CROP_MODE_TEXT.created : CROP_MODE_TEXT.adjusted);
      redraw();
      return;
    }
    if (done.mode === 'create') {
      // A click on the page outside the rectangle drops it.
      clearRect();
      redraw();
      return;
    }
    const at = now();
    if (at - lastClickAt <= DOUBLE_CLICK_MS) {
      lastClickAt = -Infinity;
      openedByClicksAt = at;
      openFromSelection();
      return;
    }
    lastClickAt = at;
  }

  // The browser's own double click after the two clicks above must not open the dialog again, nor
  // reach the stage's zoom reset.
  function dblclick(event) {
    if (!on) return false;
    if (now() - openedByClicksAt <= DOUBLE_CLICK_MS + 150) return true;
    if (!rect) return false;
    const onHandle = Boolean(event.target?.closest?.('.crop-handle'));
    const point = pointOf(event);
    if (!onHandle && !(point && pointInRect(point, rect))) return false;
    openFromSelection();
    return true;
  }

  // ---- Mode and dialog ----

  function setButtonState() {
    const button = $('btnCropMode');
    if (button) {
      button.setAttribute('aria-pressed', String(on));
      button.classList.toggle('active', on);
    }
    frame()?.classList.toggle('crop-mode', on);
    $('previewRulerHost')?.classList.toggle('is-crop-mode', on);
  }

  function setCropMode(value) {
    const next = Boolean(value);
    if (next) {
      // One preview tool at a time.
      for (const other of hooks.get('previewTools')) {
        if (other !== tool && other?.isOn?.()) other.turnOff?.();
      }
    }
    on = next;
    drag = null;
    frame()?.classList.remove('crop-selecting');
    clearRect();
    setButtonState();
    hooks.call('refreshPreviewToolHint');
    if (on) ui.setStatus(CROP_MODE_TEXT.on);
    redraw();
    return { ok: true, on };
  }

  function openFromSelection() {
    if (!rect) {
      ui.showToast(on ? CROP_MODE_TEXT.noRectInMode : CROP_MODE_TEXT.noRect);
      return { ok: false };
    }
    let margins;
    let entry;
    try {
      entry = session()?.items.find((e) => e.id === rectEntryId) ?? null;
      const shown = entry ? effectiveSize(entry) : null;
      if (!shown || !(shown.widthMM > 0) || !(shown.heightMM > 0)) throw new Error('no page size');
      margins = rectToMargins(rect, shown);
      if (isTooSmall(resultSize(shown, margins))) {
        ui.showToast(CROP_MODE_TEXT.tooSmall, 'error');
        return { ok: false };
      }
    } catch {
      ui.showToast(CROP_MODE_TEXT.cannotMeasure, 'error');
      return { ok: false };
    }
    clearRect();
    redraw();
    const target = session();
    selectOnly(target, entry.id);
    pageCore.renderAll();
    return openCropDialog({ trim: margins, scope: 'selected', parity: 'all' });
  }

  const tool = {
    name: 'crop',
    usesPointer: true,
    hint: CROP_MODE_TEXT.hint,
    isOn: () => on,
    turnOff: () => {
      if (on) setCropMode(false);
    },
    pointerDown,
    pointerMove,
    pointerUp,
    dblclick,
  };

  // Enter in the keyboard's order: a finished rectangle (no drag running) opens the dialog.
  const cropSelection = {
    isFinished: () => on && Boolean(rect) && !drag,
    apply: () => openFromSelection(),
  };

  // Escape: first the rectangle, then the mode itself.
  function registerEscapeClosers(registerEscapeCloser) {
    registerEscapeCloser?.('cropSelection', {
      isOpen: () => on && (Boolean(rect) || Boolean(drag)),
      close: () => {
        drag = null;
        frame()?.classList.remove('crop-selecting');
        clearRect();
      },
    });
    registerEscapeCloser?.('cropTool', { isOpen: () => on, close: () => setCropMode(false) });
  }

  return {
    tool,
    cropSelection,
    redraw,
    setCropMode,
    toggleCropMode: () => setCropMode(!on),
    openCropFromSelection: openFromSelection,
    registerEscapeClosers,
    isOn: () => on,
    selectionRect: () => (rect ? { ...rect } : null),
  };
}
