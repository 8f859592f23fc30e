// The numbering panel (`numberingOverlay`), docked as a settings panel beside the large preview.
// While it is open the preview is a drawing surface for up to eight number boxes (the panel's
// preview tool comes first, so it takes presses before any other tool); the boxes show the
// labels of the first output page in the chosen font. Applying stamps the numbers through the
// numbering run; the panel stays open afterwards. The "numbering-js" plug-in asks for its
// settings as a prompt (hook `numberingDialog`).
//
// Millimetres are those of the reference page: the preview's page, else the first target, else
// the tab's first page, at its size as it shows (pages/page-box-mm.js).

import './numbering-panel.css';

import { $, mountMarkup, nextFrame } from '../lib/dom.js';
import { boxStyle } from '../lib/boxes.js';
import { bindApplyButtons, readResultDestination, setResultDestination } from '../pages/apply-buttons.js';
import { createNumberBoxEditor } from './number-box-editor.js';
import { numberingRefusal, targetsOfSettings } from './numbering-run.js';
import {
  MAX_NUMBERING_BOXES,
  NUMBERING_TEXT as TEXT,
  anchorAlignment,
  anchorHint,
  anchorOf,
  cleanNumberingBoxes,
  labelPreviewMetrics,
  numberingOpenValues,
  numberingScope,
  numberingScopeHint,
  readNumberingFields,
} from './numbering-rules.js';
import { boxInMM, boxPageSize, boxRowText } from '../pages/page-box-mm.js';
import { numberingValue, padNumber } from './numbering-values.js';
import markup from './numbering-panel.html?raw';
import { startGesture } from '../preview-tools/gesture.js';
import { RESIZE_HANDLES } from '../preview-tools/handles.js';
import { nudgeStep } from '../preview-tools/nudges.js';

export const NUMBERING_ID = 'numberingOverlay';
const OVERLAY_ID = 'numberingSelectOverlay';
const DESTINATION_PREFIX = 'numbering';
const FIELDS = Object.freeze({ inpNumberingX: 'x', inpNumberingY: 'y', inpNumberingW: 'width', inpNumberingH: 'height' });
const TOOL_HINT = '넘버링 · 드래그로 영역 그리기';
const TEXT_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

export function mountNumberingPanel(doc = document) {
  mountMarkup(markup, doc);
}

const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;
const clamp01 = (v) => Math.min(1, Math.max(0, v));

// `ui`: showToast, setBusy, setStatus, errorText; `fontPreview`: the page's stamp-font loader;
// `fontSelects`: {loadSystemFontSelects()}, which fills the font select from the system fonts;
// `preview`: {openPreviewPane(), singlePageView()}; `runNumbering(settings, context)`: the run.
export function createNumberingPanel({ pageCore, ui, hooks, fontPreview, fontSelects, preview, runNumbering, registerEscapeCloser }) {
  const editor = createNumberBoxEditor({ toast: (text, type) => ui.showToast(text, type) });
  let pending = null;
  let lastArrow = null;
  // The press under way, as the preview tools read it; the editor holds what it does.
  let pointer = null;

  const panel = () => $(NUMBERING_ID);
  const isNumberingOpen = () => Boolean(panel()) && !panel().hidden;
  const session = () => pageCore.store.activeSession();

  const fontSelect = () => $('selNumberingFont');
  const defaultFontOffered = () => [...(fontSelect()?.options ?? [])].some((o) => o.value === '' && !o.disabled);
  // The chosen option, or none for the default font (whose preview is the default stack).
  const fontOption = () => {
    const select = fontSelect();
    return select && select.value ? select.selectedOptions[0] : undefined;
  };

  function readSettings() {
    const fields = readNumberingFields({
      startNumber: $('inpNumberingStart').value,
      increment: $('inpNumberingIncrement').value,
      copies: $('inpNumberingCopies').value,
      digitCount: $('inpNumberingDigits').value,
      fontSizePt: $('inpNumberingFontSize').value,
      color: $('inpNumberingColor').value,
      baselineMM: $('inpNumberingBaseline').value,
    });
    const duplex = $('chkNumberingDuplex').checked;
    return {
      scope: numberingScope(checkedValue('numberingScope')),
      ...fields,
      fontPath: fontSelect()?.value ?? '',
      ...anchorAlignment(checkedValue('numberingTextAnchor')),
      sameNumber: $('chkNumberingSameNumber').checked,
      duplex,
      mirror: duplex && $('chkNumberingMirror').checked,
      boxes: cleanNumberingBoxes(editor.boxes()),
      resultDestination: readResultDestination(DESTINATION_PREFIX, 'newTab'),
    };
  }

  function referenceEntry() {
    const tab = session();
    if (!tab) return null;
    return pageCore.selectedItem() ?? targetsOfSettings(tab, readSettings())[0] ?? tab.items[0] ?? null;
  }
  const referenceSize = () => boxPageSize(referenceEntry());

  // ---- drawing ----

  function boxElement(box, index, settings, look) {
    const el = document.createElement('div');
    const isSelected = editor.selected().includes(index);
    el.className = `numbering-box${isSelected ? ' is-selected' : ''}`;
    el.dataset.index = String(index);
    el.dataset.align = settings.align;
    el.dataset.vAlign = settings.vAlign;
    Object.assign(el.style, boxStyle(box));
    const badge = Object.assign(document.createElement('span'), { className: 'numbering-box-index-badge', textContent: String(index + 1) });
    const label = Object.assign(document.createElement('span'), { className: 'numbering-box-label', textContent: look.labels[index] });
    Object.assign(label.style, {
      color: settings.color,
      fontFamily: look.fontFamily,
      fontSize: `${look.fontPx}px`,
      transform: look.shiftPx ? `translateY(${look.shiftPx}px)` : '',
    });
    el.append(badge, label);
    if (isSelected) {
      for (const handle of RESIZE_HANDLES) {
        const h = document.createElement('span');
        h.className = 'numbering-box-handle';
        h.dataset.handle = handle;
        el.append(h);
      }
    }
    return el;
  }

  function refreshFields(size) {
    const boxes = editor.boxes();
    const picked = editor.selected().length > 0 ? editor.selected() : [editor.primary()].filter((i) => boxes[i]);
    for (const [id, key] of Object.entries(FIELDS)) {
      const input = $(id);
      input.disabled = boxes.length === 0;
      if (document.activeElement === input) continue;
      const values = picked.map((i) => boxInMM(boxes[i], size)[key]);
      input.value = values.length > 0 && values.every((v) => v === values[0]) ? values[0].toFixed(1) : '';
    }
  }

  function renderMarquee() {
    const rect = editor.marquee();
    const el = $('numberingMarquee');
    if (!el) return;
    el.hidden = !rect;
    if (!rect) return;
    Object.assign(el.style, boxStyle(rect));
  }

  function renderNumberingBoxes() {
    if (!isNumberingOpen()) return;
    editor.clean();
    const settings = readSettings();
    const boxes = editor.boxes();
    const size = referenceSize();
    const previewHeight = $(OVERLAY_ID)?.getBoundingClientRect().height ?? 0;
    const metrics = labelPreviewMetrics(settings, size.heightMM, previewHeight);
    if (settings.fontPath) fontPreview.loadFontPreview(settings.fontPath, () => renderNumberingBoxes());
    const look = {
      ...metrics,
      fontFamily: fontPreview.fontFamilyList(settings.fontPath, fontOption()),
      labels: boxes.map((_, i) =>
        padNumber(numberingValue(settings.startNumber, settings.increment, 0, i, boxes.length, settings.sameNumber), settings.digitCount),
      ),
    };
    $('numberingSelectBoxes')?.replaceChildren(...boxes.map((b, i) => boxElement(b, i, settings, look)));
    renderMarquee();
    $('numberingBoxCount').textContent = `영역 ${boxes.length}/${MAX_NUMBERING_BOXES} (mm)`;
    $('numberingBoxList').replaceChildren(
      ...boxes.map((b, i) => {
        const row = document.createElement('div');
        row.className = `numbering-box-row${editor.selected().includes(i) ? ' is-selected' : ''}`;
        row.setAttribute('role', 'option');
        row.dataset.index = String(i);
        row.textContent = boxRowText(b, i, size);
        return row;
      }),
    );
    refreshFields(size);
    $('btnNumberingArray').disabled = boxes.length !== 1;
    $('numberingScopeHint').textContent = numberingScopeHint(settings.duplex, settings.scope);
    $('numberingTextAnchorHint').textContent = anchorHint(anchorOf(settings.align, settings.vAlign));
  }

  // ---- the preview tool ----

  function pointOf(event) {
    const rect = $(OVERLAY_ID)?.getBoundingClientRect();
    if (!rect || rect.width < 8 || rect.height < 8) return null;
    return { x: (event.clientX - rect.left) / rect.width, y: (event.clientY - rect.top) / rect.height };
  }
  const clamped = (p) => ({ x: clamp01(p.x), y: clamp01(p.y) });

  function targetOf(event) {
    const handle = event.target?.closest?.('.numbering-box-handle');
    const boxEl = event.target?.closest?.('.numbering-box');
    if (!boxEl) return null;
    const index = Number(boxEl.dataset.index);
    return handle ? { kind: 'handle', index, handle: handle.dataset.handle } : { kind: 'box', index };
  }

  const modifiers = (event) => ({ shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey });

  const tool = {
    name: 'numbering',
    usesPointer: true,
    hint: TOOL_HINT,
    isOn: () => isNumberingOpen(),
    turnOff: () => {},
    pointerDown: (event) => {
      if (!isNumberingOpen() || event.button !== 0) return false;
      const p = pointOf(event);
      if (!p || p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) return false;
      // No text selection or native drag may start under a gesture: either cancels the pointer.
      event.preventDefault?.();
      pointer = startGesture(event);
      editor.press(p, targetOf(event), modifiers(event));
      renderNumberingBoxes();
      return true;
    },
    pointerMove: (event) => {
      if (!editor.gesture() || !pointer?.owns(event)) return;
      const moved = pointer.track(event.clientX, event.clientY, event.shiftKey);
      const p = pointOf(event);
      if (!p) return;
      editor.drag(clamped(p), { ...modifiers(event), moved });
      renderNumberingBoxes();
    },
    pointerUp: (event) => {
      if (!editor.gesture() || (pointer && !pointer.owns(event))) return;
      pointer = null;
      // A cancelled pointer carries no place: the gesture ends where it last was.
      if (event.type === 'pointercancel') {
        editor.release();
        renderNumberingBoxes();
        return;
      }
      const p = pointOf(event);
      editor.release(p ? clamped(p) : undefined);
      renderNumberingBoxes();
    },
  };

  // ---- keys ----

  function numberingKeydown(event) {
    if (!isNumberingOpen()) return false;
    const ctrl = event.ctrlKey || event.metaKey;
    const key = String(event.key ?? '').toLowerCase();
    if (ctrl && !event.shiftKey && (key === 'z' || event.code === 'KeyZ')) {
      if (!editor.canUndo()) return false;
      event.preventDefault?.();
      boxUndo();
      return true;
    }
    if (TEXT_TAGS.has(event.target?.tagName)) return false;
    if (event.key === 'Delete' || event.key === 'Backspace') {
      // Consumed even without a selection: the page list's Delete must not remove pages here.
      event.preventDefault?.();
      if (editor.deleteSelected()) renderNumberingBoxes();
      return true;
    }
    // The preview tools' arrow steps, Cmd counting as Ctrl; boxes are y down, the steps y up.
    const step = nudgeStep({ key: event.key, ctrlKey: ctrl, altKey: event.altKey, shiftKey: event.shiftKey });
    if (step && editor.selected().length > 0) {
      event.preventDefault?.();
      const repeat = Boolean(event.repeat) && lastArrow === event.key;
      lastArrow = event.key;
      editor.nudge(step.x, -step.y, referenceSize(), repeat);
      renderNumberingBoxes();
      return true;
    }
    if (ctrl && key === 'a') {
      event.preventDefault?.();
      editor.selectAll();
      renderNumberingBoxes();
      return true;
    }
    return false;
  }

  function boxUndo() {
    if (!isNumberingOpen() || !editor.canUndo()) return false;
    editor.undo();
    renderNumberingBoxes();
    return true;
  }

  // ---- controls ----

  function syncDuplex() {
    const duplex = $('chkNumberingDuplex').checked;
    const mirror = $('chkNumberingMirror');
    mirror.disabled = !duplex;
    if (!duplex) mirror.checked = false;
    if (duplex) $('numberingScopeFirstTwo').checked = true;
  }

  function chooseFont(fontPath) {
    const select = fontSelect();
    if (select && fontPath && [...select.options].some((o) => o.value === fontPath && !o.disabled)) select.value = fontPath;
  }

  function apply(destination) {
    setResultDestination(DESTINATION_PREFIX, destination);
    const settings = readSettings();
    const refusal = numberingRefusal(settings, targetsOfSettings(session(), settings), defaultFontOffered());
    if (refusal) {
      ui.showToast(refusal.text, refusal.type);
      return undefined;
    }
    if (pending) {
      settle(settings);
      return undefined;
    }
    return runGuarded(settings);
  }

  const runGuarded = pageCore.documentOperation((context, settings) => runNumbering(settings, context), '넘버링 적용', {
    requiresPages: true,
  });

  // Handlers are set, not added: wiring again at each opening replaces them.
  function wire() {
    const root = panel();
    if (!root) return;
    root.onchange = (event) => {
      if (event.target?.id === 'chkNumberingDuplex') syncDuplex();
      renderNumberingBoxes();
    };
    root.oninput = (event) => {
      if (!FIELDS[event.target?.id]) renderNumberingBoxes();
    };
    for (const [id, key] of Object.entries(FIELDS)) {
      const input = $(id);
      input.onfocus = () => editor.snapshot();
      input.oninput = () => {
        editor.setField(key, input.value, referenceSize());
        renderNumberingBoxes();
      };
    }
    $('numberingBoxList').onclick = (event) => {
      const index = Number(event.target.closest?.('[data-index]')?.dataset.index);
      if (!Number.isInteger(index)) return;
      editor.pickFromList(index, { toggle: event.ctrlKey || event.metaKey, add: event.shiftKey });
      renderNumberingBoxes();
    };
    const edit = (fn) => () => {
      if (fn()) renderNumberingBoxes();
    };
    $('btnNumberingAddBox').onclick = edit(() => editor.addBox(referenceSize()));
    $('btnNumberingDeleteBox').onclick = edit(() => editor.deleteSelected());
    $('btnNumberingBoxUp').onclick = edit(() => editor.moveInList(-1));
    $('btnNumberingBoxDown').onclick = edit(() => editor.moveInList(1));
    $('btnNumberingArray').onclick = edit(() => {
      const size = referenceSize();
      return editor.makeArray({
        cols: $('inpNumberingArrayCols').value || 2,
        rows: $('inpNumberingArrayRows').value || 1,
        gapHMM: $('inpNumberingArrayGapH').value === '' ? 5 : Number($('inpNumberingArrayGapH').value),
        gapVMM: $('inpNumberingArrayGapV').value === '' ? 5 : Number($('inpNumberingArrayGapV').value),
        pageWidthMM: size.widthMM,
        pageHeightMM: size.heightMM,
        horizontal: !$('numberingArrayByColumns').checked,
      });
    });
    for (const button of root.querySelectorAll('[data-align]')) {
      button.onclick = edit(() => editor.align(button.dataset.align));
    }
    $('btnNumberingClose').onclick = () => closeNumberingDialog(true);
    $('btnNumberingCancel').onclick = () => closeNumberingDialog(true);
    bindApplyButtons(DESTINATION_PREFIX, 'btnNumberingApply', (destination) => apply(destination));
  }

  // ---- opening and closing ----

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  function setFields(values) {
    $('inpNumberingStart').value = String(values.startNumber);
    $('inpNumberingIncrement').value = String(values.increment);
    $('inpNumberingCopies').value = String(values.copies);
    $('inpNumberingDigits').value = String(values.digitCount);
    $('inpNumberingFontSize').value = String(values.fontSizePt);
    $('inpNumberingColor').value = /^#[0-9a-fA-F]{6}$/.test(String(values.color)) ? values.color : '#000000';
    $('inpNumberingBaseline').value = String(values.baselineMM);
    $('chkNumberingSameNumber').checked = values.sameNumber;
    $('chkNumberingDuplex').checked = values.duplex;
    $('chkNumberingMirror').checked = values.mirror;
    const anchor = document.querySelector(`input[name="numberingTextAnchor"][value="${anchorOf(values.align, values.vAlign)}"]`);
    if (anchor) anchor.checked = true;
    setResultDestination(DESTINATION_PREFIX, values.resultDestination);
  }

  function showOverPreview() {
    for (const other of hooks.get('previewTools')) {
      if (other !== tool && other?.isOn?.()) other.turnOff?.();
    }
    preview.openPreviewPane();
    preview.singlePageView();
    $(OVERLAY_ID).hidden = false;
    $('largePreviewFrame')?.classList.add('numbering-drawing');
  }

  // Resolves once the panel is shown (with `asPrompt`: with the settings it is applied with, or
  // null). The font list is filled first, so the options' font can be chosen from it.
  async function openNumberingDialog(options = {}) {
    const hasPages = () => (session()?.items.length ?? 0) > 0;
    if (!hasPages()) {
      ui.showToast(TEXT.noPages, 'info');
      return options.asPrompt ? null : undefined;
    }
    await fontSelects.loadSystemFontSelects();
    // The tab may have been closed or emptied while the font list loaded.
    if (!hasPages()) return options.asPrompt ? null : undefined;
    const tab = session();
    settle(null);
    wire();
    $('numberingTitle').textContent = options.title || TEXT.title;
    $('numberingSubtitle').textContent = options.subtitle || TEXT.subtitle;
    const values = numberingOpenValues(options);
    $(values.scope === 'firstTwo' ? 'numberingScopeFirstTwo' : 'numberingScopeSelected').checked = true;
    if (values.scope === 'selected' && tab.selectedIds.size === 0) {
      tab.selectedIds = new Set([tab.items[0].id]);
      tab.anchorId = tab.items[0].id;
      pageCore.renderAll();
    }
    setFields(values);
    syncDuplex();
    editor.reset(values.boxes);
    chooseFont(values.fontPath);
    const fontPath = fontSelect()?.value;
    if (fontPath) fontPreview.loadFontPreview(fontPath, () => renderNumberingBoxes());
    hooks.call('beforeDialogOpen');
    showOverPreview();
    hooks.call('openInspector', NUMBERING_ID);
    panel().hidden = false;
    nextFrame(() => {
      renderNumberingBoxes();
      $('largePreviewFrame')?.focus?.();
      ui.setStatus(TEXT.drawing);
    });
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  function closeNumberingDialog(cancelled = true) {
    if (!isNumberingOpen()) {
      settle(null);
      return;
    }
    const settings = readSettings();
    editor.clearUndo();
    editor.cancelGesture();
    editor.reset([]);
    $('numberingMarquee').hidden = true;
    $(OVERLAY_ID).hidden = true;
    $('numberingSelectBoxes').replaceChildren();
    $('largePreviewFrame')?.classList.remove('numbering-drawing');
    panel().hidden = true;
    hooks.call('closeInspector', NUMBERING_ID);
    settle(cancelled ? null : settings);
    $('numberingTitle').textContent = TEXT.title;
    $('numberingSubtitle').textContent = TEXT.subtitle;
  }

  registerEscapeCloser?.(NUMBERING_ID, () => closeNumberingDialog(true));
  if (hooks.has('registerInspectorCloser')) hooks.call('registerInspectorCloser', NUMBERING_ID, () => closeNumberingDialog(true));

  return {
    isNumberingOpen,
    openNumberingDialog,
    closeNumberingDialog,
    renderNumberingBoxes,
    readSettings,
    editor,
    defaultFontOffered,
    currentScope: () => (panel() ? numberingScope(checkedValue('numberingScope')) : 'selected'),
    afterRun: () => {
      editor.clearUndo();
      if (isNumberingOpen()) nextFrame(() => renderNumberingBoxes());
    },
    hooks: {
      previewTools: tool,
      previewOverlayRedraws: () => renderNumberingBoxes(),
      panelKeydown: numberingKeydown,
      numberingPanelUndo: boxUndo,
      numberingDialog: {
        open: (options) => openNumberingDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runNumbering(settings, context),
        readForm: () => (isNumberingOpen() ? readSettings() : null),
        // Boxes start empty at each opening unless the caller brings them.
        storedForm: ({ boxes, ...rest } = {}) => rest,
        redrawOverlays: () => renderNumberingBoxes(),
      },
    },
  };
}
