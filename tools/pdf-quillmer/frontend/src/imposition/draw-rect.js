// The draw-rectangles panel (`pageDrawRectOverlay`) in drawing mode: while it is open the large
// preview is a drawing surface for up to 16 boxes that may reach past the page into the bleed
// (−2..3 of the page); a box is drawn, picked from a rectangle drawn earlier, moved, resized
// by its eight handles, listed in mm of the reference page and given text. Applying draws them
// on the current, selected or all pages (odd, even or both) and keeps the panel open; the boxes
// remember the objects they drew, so applying again replaces those rectangles. Property mode
// (one rectangle selected with the object tool) lives in draw-rect-properties.js and shares
// this panel's markup; the pointer's gestures and the pick from the page are
// draw-rect-gestures.js. The "draw-rect-js" plug-in asks for it as a prompt (hook
// `drawRectDialog`).
//
// `fonts`: the stamp-font preview loader; `fontSelects`: {loadSystemFontSelects()}, which fills
// the font select from the system fonts; `openPreviewPane()` opens a collapsed preview pane.

import './draw-rect.css';

import { $, mountMarkup } from '../lib/dom.js';
import { boxStyle, pickBoxIndex } from '../lib/boxes.js';
import { selectOnly } from '../pages/selection.js';
import { createDrawRectGestures } from './draw-rect-gestures.js';
import { createDrawRectRun } from './draw-rect-run.js';
import { createDrawRectProperties } from './draw-rect-properties.js';
import {
  DRAW_RECT_MAX_BOXES,
  DRAW_RECT_TEXT,
  drawRectAnchorHint,
  drawRectHint,
  drawRectPageSize,
  drawRectTargets,
  normalizeRectBox,
  normalizeRectBoxes,
  rectBoxInMM,
  rectRowText,
  scaledRectFontSize,
} from './draw-rect-rules.js';
import drawRectMarkup from './draw-rect.html?raw';
import { mmToPt } from '../lib/units.js';
import { RESIZE_HANDLES } from '../preview-tools/handles.js';
import { nudgeStep } from '../preview-tools/nudges.js';

export const DRAW_RECT_ID = 'pageDrawRectOverlay';
const HEADER = Object.freeze({
  title: '사각형 그리기',
  subtitle: '미리보기에서 드래그해 그리고, 그린 사각형을 다시 눌러 수정합니다. 대지를 넘길 수 있습니다.',
});
const TEXT = Object.freeze({
  drawing: '미리보기에서 드래그해 그리고, 그린 사각형을 다시 눌러 수정하세요. (Alt+A=적용 · Esc=닫기)',
  againNewTab: '새 탭에 만들었습니다. 설정창에서 이어서 수정할 수 있습니다.',
  again: '적용했습니다. 사각형을 다시 눌러 수정한 뒤 Alt+A로 적용하세요.',
});
const FIELD_REFRESH_MS = 140;
const FIELDS = Object.freeze({ inpDrawRectX: 'x', inpDrawRectY: 'y', inpDrawRectW: 'width', inpDrawRectH: 'height' });

export function mountDrawRectPanel(doc = document) {
  mountMarkup(drawRectMarkup, doc);
}

const checked = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;
const numberOr = (text, fallback) => (String(text ?? '').trim() === '' || !Number.isFinite(Number(text)) ? fallback : Number(text));
const isField = (target) => ['INPUT', 'TEXTAREA', 'SELECT'].includes(target?.tagName);

export function createDrawRect({ App, pageCore, ui, hooks, fonts, fontSelects, registerEscapeCloser, openPreviewPane }) {
  const { store } = pageCore;
  const run = createDrawRectRun({ App, pageCore, ui });
  const state = {
    boxes: [],
    selection: [],
    drawing: false,
    appliedCount: 0,
    tabMayChange: false,
  };
  let pending = null;
  let fieldTimer = null;
  let closerRegistered = false;

  const panel = () => $(DRAW_RECT_ID);
  const isShown = () => Boolean(panel()) && !panel().hidden;
  const isDrawRectDrawing = () => isShown() && state.drawing;
  const session = () => store.activeSession();
  const primary = () => state.selection.at(-1) ?? -1;

  // ---- settings ----

  function readSettings() {
    const [vPart, hPart] = (checked('drawRectTextAnchor') ?? 'center-center').split('-');
    return {
      scope: checked('pageDrawRectScope') ?? 'current',
      parity: checked('pageDrawRectParity') ?? 'all',
      boxes: normalizeRectBoxes(state.boxes),
      cornerMM: Math.max(0, numberOr($('inpDrawRectCorner').value, 0)),
      strokeMM: Math.max(0, numberOr($('inpDrawRectStroke').value, 0.4)),
      drawStroke: $('chkDrawRectStroke').checked,
      strokeColor: $('inpDrawRectStrokeColor').value,
      drawFill: $('chkDrawRectFill').checked,
      fillColor: $('inpDrawRectFillColor').value,
      fontPath: $('selDrawRectFont').value,
      fontSizePt: Math.min(200, Math.max(4, numberOr($('inpDrawRectFontSize').value, 12))),
      charSpacingPt: Math.min(80, Math.max(-40, numberOr($('inpDrawRectCharSpacing').value, 0))),
      baselineMM: numberOr($('inpDrawRectBaseline').value, 0),
      textColor: $('inpDrawRectTextColor').value,
      vertical: $('drawRectWriteV').checked,
      align: hPart === 'left' || hPart === 'right' ? hPart : 'center',
      vAlign: vPart === 'top' || vPart === 'bottom' ? vPart : 'center',
      resultDestination: 'current',
    };
  }

  const targetsOf = (settings) => {
    const tab = session();
    return drawRectTargets(tab?.items, tab?.selectedIds, pageCore.selectedItem()?.id, settings).map((t) => t.item);
  };
  // The reference page: the selected one, else the first target, else the first page.
  const referenceEntry = () => pageCore.selectedItem() ?? targetsOf(readSettings())[0] ?? session()?.items[0] ?? null;
  const referenceSize = () => drawRectPageSize(referenceEntry());
  const fieldFontSize = () => Math.min(200, Math.max(4, numberOr($('inpDrawRectFontSize').value, 12)));

  function fontFamily() {
    const path = $('selDrawRectFont').value;
    if (!path) return fonts.fontFamilyList('');
    fonts.loadFontPreview(path, () => renderBoxes());
    return fonts.fontFamilyList(path, $('selDrawRectFont').selectedOptions[0]);
  }

  // ---- drawing the boxes and the panel's lists ----

  function boxElement(box, i, look) {
    const el = document.createElement('div');
    el.className = `numbering-box draw-rect-box${state.selection.includes(i) ? ' is-selected' : ''}`;
    el.dataset.index = String(i);
    Object.assign(el.style, {
      ...boxStyle(box),
      borderRadius: `${look.corner}px`,
      border: look.border,
      background: look.background,
    });
    el.append(Object.assign(document.createElement('span'), { className: 'numbering-box-index-badge', textContent: String(i + 1) }));
    const label = document.createElement('span');
    label.className = 'draw-rect-box-label';
    label.textContent = box.text ?? '';
    label.hidden = !box.text?.trim();
    const size = Number(box.fontSizePt) >= 4 ? Number(box.fontSizePt) : look.fontSizePt;
    const px = Math.max(8, (size / look.pageHeightPt) * look.layerHeight);
    Object.assign(label.style, {
      color: look.textColor,
      fontFamily: look.fontFamily,
      fontSize: `${px}px`,
      letterSpacing: `${(look.charSpacingPt / size) * px}px`,
      lineHeight: look.vertical ? '1.05' : '1.2',
      writingMode: look.vertical ? 'vertical-rl' : '',
      justifyContent: look.justify,
      alignItems: look.alignItems,
      textAlign: look.vertical ? '' : look.align,
      transform: look.baselinePx ? `translateY(${look.baselinePx}px)` : '',
    });
    el.append(label);
    if (state.selection.includes(i)) {
      for (const handle of RESIZE_HANDLES) {
        el.append(Object.assign(document.createElement('span'), { className: `numbering-box-handle handle-${handle}`, title: '' }));
        el.lastChild.dataset.handle = handle;
      }
    }
    return el;
  }

  function boxLook(settings) {
    const size = referenceSize();
    const layerHeight = $('drawRectSelectOverlay')?.clientHeight || 0;
    const scale = layerHeight / size.heightMM;
    const hex = (c) => (/^#?[0-9a-f]{6}$/i.test(c ?? '') ? c.replace(/^#?/, '#') : '#000000');
    const fill = hex(settings.fillColor);
    const rgba = `rgba(${parseInt(fill.slice(1, 3), 16)}, ${parseInt(fill.slice(3, 5), 16)}, ${parseInt(fill.slice(5, 7), 16)}, 0.55)`;
    const along = { left: 'flex-start', right: 'flex-end', center: 'center' };
    const across = { top: 'flex-start', bottom: 'flex-end', center: 'center' };
    return {
      corner: settings.cornerMM * scale,
      border: settings.drawStroke ? `${Math.max(1, settings.strokeMM * scale)}px solid ${settings.strokeColor}` : 'none',
      background: settings.drawFill ? rgba : 'rgba(23, 59, 86, 0.06)',
      textColor: settings.textColor,
      fontFamily: fontFamily(),
      fontSizePt: settings.fontSizePt,
      pageHeightPt: mmToPt(size.heightMM),
      layerHeight,
      charSpacingPt: settings.charSpacingPt,
      vertical: settings.vertical,
      align: settings.align,
      // Vertical writing runs its columns from the right: the row axis is then the column.
      justify: along[settings.align],
      alignItems: across[settings.vAlign],
      baselinePx: settings.baselineMM * scale,
    };
  }

  function renderBoxes() {
    if (!isDrawRectDrawing()) return;
    const look = boxLook(readSettings());
    $('drawRectSelectBoxes').replaceChildren(...state.boxes.map((b, i) => boxElement(b, i, look)));
  }

  function renderFields() {
    if (!isShown()) return;
    const size = referenceSize();
    $('drawRectBoxCount').textContent = String(state.boxes.length);
    $('drawRectBoxList').replaceChildren(
      ...state.boxes.map((b, i) => {
        const row = document.createElement('div');
        row.className = `numbering-box-row${state.selection.includes(i) ? ' is-selected' : ''}`;
        row.setAttribute('role', 'option');
        row.dataset.index = String(i);
        row.textContent = rectRowText(b, i, size);
        return row;
      }),
    );
    const picked = state.selection.map((i) => state.boxes[i]).filter(Boolean);
    for (const [id, key] of Object.entries(FIELDS)) {
      const input = $(id);
      input.disabled = picked.length === 0;
      if (document.activeElement === input) continue;
      const values = picked.map((b) => rectBoxInMM(b, size)[key]);
      input.value = values.length > 0 && values.every((v) => v === values[0]) ? String(values[0]) : '';
    }
    const text = $('txtDrawRectText');
    if (document.activeElement !== text && picked.length > 0) {
      const texts = picked.map((b) => b.text ?? '');
      text.value = texts.every((t) => t === texts[0]) ? texts[0] : '';
    }
    const sizeField = $('inpDrawRectFontSize');
    if (document.activeElement !== sizeField && picked.length > 0) {
      const sizes = picked.map((b) => (Number(b.fontSizePt) >= 4 ? Number(b.fontSizePt) : fieldFontSize()));
      if (sizes.every((s) => Math.abs(s - sizes[0]) < 0.05)) sizeField.value = String(Math.round(sizes[0] * 10) / 10);
    }
    refreshHint();
  }

  function refreshHint() {
    const settings = readSettings();
    const hint = drawRectHint(settings, targetsOf(settings).length, state.boxes.length, properties.isOn());
    $('pageDrawRectHint').textContent = hint.text;
    $('pageDrawRectHint').classList.toggle('is-error', hint.error);
    $('drawRectTextAnchorHint').textContent = drawRectAnchorHint(settings.align, settings.vAlign, settings.vertical);
  }

  function renderAll() {
    renderBoxes();
    renderFields();
  }

  function scheduleFields() {
    if (fieldTimer) return;
    fieldTimer = setTimeout(() => {
      fieldTimer = null;
      renderFields();
    }, FIELD_REFRESH_MS);
  }

  // ---- gestures on the preview ----

  const gestures = createDrawRectGestures({
    pageCore,
    ui,
    hooks,
    listObjects: run.listObjects,
    panel: { state, isDrawing: isDrawRectDrawing, fieldFontSize, renderAll, renderBoxes, scheduleFields },
  });
  const { pointerDown, pointerMove, pointerUp, showMarquee } = gestures;

  const tool = {
    name: 'drawRect',
    usesPointer: true,
    hint: '사각형 그리기 · 드래그로 그리기',
    isOn: () => isDrawRectDrawing(),
    turnOff: () => {},
    pointerDown,
    pointerMove,
    pointerUp,
  };

  // ---- buttons, fields and keys ----

  function addBox() {
    if (state.boxes.length >= DRAW_RECT_MAX_BOXES) {
      ui.showToast(`사각형은 ${DRAW_RECT_MAX_BOXES}개까지 지정할 수 있습니다.`, 'info');
      return;
    }
    const size = referenceSize();
    const at = 0.08 + 0.02 * state.boxes.length;
    const box = normalizeRectBox({
      left: at,
      top: at,
      right: at + 40 / size.widthMM,
      bottom: at + 20 / size.heightMM,
      text: $('txtDrawRectText').value,
      fontSizePt: fieldFontSize(),
    });
    state.boxes.push(box);
    state.selection = [state.boxes.length - 1];
    renderAll();
  }

  function deleteSelected() {
    if (state.selection.length === 0) return;
    const p = primary();
    const gone = new Set(state.selection);
    state.boxes = state.boxes.filter((_, i) => !gone.has(i));
    state.selection = state.boxes.length > 0 ? [Math.min(p, state.boxes.length - 1)] : [];
    renderAll();
  }

  function moveInList(step) {
    const p = primary();
    const q = p + step;
    if (p < 0 || !state.boxes[q]) return;
    [state.boxes[p], state.boxes[q]] = [state.boxes[q], state.boxes[p]];
    state.selection = [q];
    renderAll();
  }

  function setField(key, text) {
    if (String(text).trim() === '' || !Number.isFinite(Number(text))) return;
    const v = Number(text);
    const size = referenceSize();
    state.boxes = state.boxes
      .map((b, i) => {
        if (!state.selection.includes(i)) return b;
        const mm = rectBoxInMM(b, size);
        const x = key === 'x' ? v : b.left * size.widthMM;
        const y = key === 'y' ? v : b.top * size.heightMM;
        const w = key === 'width' ? v : (b.right - b.left) * size.widthMM;
        const h = key === 'height' ? v : (b.bottom - b.top) * size.heightMM;
        const next = normalizeRectBox({ ...b, left: x / size.widthMM, top: y / size.heightMM, right: (x + w) / size.widthMM, bottom: (y + h) / size.heightMM });
        if (next && (key === 'width' || key === 'height') && mm.width > 0 && mm.height > 0) {
          next.fontSizePt = scaledRectFontSize(Number(b.fontSizePt) >= 4 ? b.fontSizePt : fieldFontSize(), b, next);
        }
        return next;
      })
      .filter(Boolean);
    state.selection = state.selection.filter((i) => i < state.boxes.length);
    renderAll();
  }

  // The preview tools' arrow steps, Cmd counting as Ctrl; boxes are y down, the steps y up.
  function nudge(event) {
    const step = nudgeStep({ key: event.key, ctrlKey: event.ctrlKey || event.metaKey, altKey: event.altKey, shiftKey: event.shiftKey });
    if (!step) return;
    const size = referenceSize();
    const dx = step.x / size.widthMM;
    const dy = -step.y / size.heightMM;
    state.boxes = state.boxes.map((b, i) =>
      state.selection.includes(i) ? (normalizeRectBox({ ...b, left: b.left + dx, right: b.right + dx, top: b.top + dy, bottom: b.bottom + dy }) ?? b) : b,
    );
    renderAll();
  }

  function keyDown(event) {
    if (properties.isOn() && isShown()) return properties.keyDown(event);
    if (!isDrawRectDrawing()) return false;
    if (event.altKey && (event.key === 'a' || event.key === 'A')) {
      event.preventDefault();
      applyFromPanel();
      return true;
    }
    if (isField(event.target)) return false;
    if (event.key === 'Delete' || event.key === 'Backspace') {
      deleteSelected();
      return true;
    }
    if (event.key.startsWith('Arrow') && state.selection.length > 0) {
      nudge(event);
      event.preventDefault();
      return true;
    }
    if ((event.ctrlKey || event.metaKey) && (event.key === 'a' || event.key === 'A')) {
      state.selection = state.boxes.map((_, i) => i);
      renderAll();
      event.preventDefault();
      return true;
    }
    return false;
  }

  // ---- opening, closing, applying ----

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  function setHeader(title, subtitle) {
    $('pageDrawRectTitle').textContent = title;
    $('pageDrawRectSubtitle').textContent = subtitle;
  }

  function showLayer(on) {
    const layer = $('drawRectSelectOverlay');
    layer.hidden = !on;
    if (!on) $('drawRectSelectBoxes').replaceChildren();
    showMarquee(null);
    $('largePreviewFrame')?.classList.toggle('draw-rect-drawing', on);
  }

  function closeDrawRectDialog(cancelled = true) {
    if (properties.isOn() && !state.drawing) {
      properties.leave();
      return;
    }
    if (!isShown() && !state.drawing) return;
    const wasDrawing = state.drawing;
    state.drawing = false;
    gestures.cancel();
    showLayer(false);
    panel().hidden = true;
    hooks.call('closeInspector', DRAW_RECT_ID);
    const settings = readSettings();
    if (cancelled) {
      state.boxes = [];
      state.selection = [];
    }
    if (wasDrawing) {
      settle(cancelled && state.appliedCount === 0 ? null : { ...settings, applied: state.appliedCount > 0, appliedCount: state.appliedCount });
    }
    setHeader(HEADER.title, HEADER.subtitle);
  }

  function applyOptions(options) {
    const scope = options.scope === 'all' || options.scope === 'selected' ? options.scope : 'current';
    const tab = session();
    $(`pageDrawRectScope${scope[0].toUpperCase()}${scope.slice(1)}`).checked = true;
    if (scope !== 'all' && tab.selectedIds.size === 0) {
      selectOnly(tab, tab.items[0].id);
      pageCore.renderAll();
    }
    const parity = options.parity === 'odd' || options.parity === 'even' ? options.parity : 'all';
    $(`pageDrawRectParity${parity[0].toUpperCase()}${parity.slice(1)}`).checked = true;
    const set = (id, key) => {
      if (options[key] !== undefined && options[key] !== null) $(id).value = String(options[key]);
    };
    set('inpDrawRectCorner', 'cornerMM');
    set('inpDrawRectStroke', 'strokeMM');
    set('inpDrawRectStrokeColor', 'strokeColor');
    set('inpDrawRectFillColor', 'fillColor');
    set('inpDrawRectFontSize', 'fontSizePt');
    set('inpDrawRectCharSpacing', 'charSpacingPt');
    set('inpDrawRectBaseline', 'baselineMM');
    set('inpDrawRectTextColor', 'textColor');
    if (options.drawStroke !== undefined) $('chkDrawRectStroke').checked = options.drawStroke !== false;
    if (options.drawFill !== undefined) $('chkDrawRectFill').checked = options.drawFill !== false;
    if (typeof options.fontPath === 'string' && [...$('selDrawRectFont').options].some((o) => o.value === options.fontPath)) {
      $('selDrawRectFont').value = options.fontPath;
    }
    if (options.vertical !== undefined) $(options.vertical === true ? 'drawRectWriteV' : 'drawRectWriteH').checked = true;
    if (options.align !== undefined || options.vAlign !== undefined) {
      const v = options.vAlign === 'top' || options.vAlign === 'bottom' ? options.vAlign : 'center';
      const h = options.align === 'left' || options.align === 'right' ? options.align : 'center';
      const radio = panel().querySelector(`input[name="drawRectTextAnchor"][value="${v}-${h}"]`);
      if (radio) radio.checked = true;
    }
  }

  // Resolves once the panel is shown (with `asPrompt`: with the settings it is applied with, or
  // null). The font list is filled first, so the options' font can be chosen from it.
  async function openDrawRectDialog(options = {}) {
    const hasPages = () => (session()?.items.length ?? 0) > 0;
    if (!hasPages()) {
      ui.showToast(DRAW_RECT_TEXT.noPages, 'info');
      return options.asPrompt ? null : undefined;
    }
    await fontSelects.loadSystemFontSelects();
    // The tab may have been closed or emptied while the font list loaded.
    if (!hasPages()) return options.asPrompt ? null : undefined;
    settle(null);
    if (properties.isOn()) properties.leave({ quiet: true });
    hooks.call('beforeDialogOpen');
    registerCloser();
    setHeader(options.title || HEADER.title, options.subtitle || HEADER.subtitle);
    applyOptions(options);
    state.boxes = normalizeRectBoxes(Array.isArray(options.boxes) ? options.boxes : state.boxes);
    state.selection = state.boxes.length > 0 ? [0] : [];
    state.drawing = true;
    state.appliedCount = 0;
    state.tabMayChange = false;
    openPreviewPane?.();
    for (const other of hooks.get('previewTools')) {
      if (other !== tool && other?.isOn?.()) other.turnOff?.();
    }
    hooks.call('openInspector', DRAW_RECT_ID);
    panel().classList.remove('is-property-mode');
    panel().hidden = false;
    showLayer(true);
    requestAnimationFrame(() => {
      renderAll();
      $('largePreviewFrame')?.focus?.({ preventScroll: true });
      ui.setStatus(TEXT.drawing);
    });
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  function registerCloser() {
    if (closerRegistered || !hooks.has('registerInspectorCloser')) return;
    // Another panel taking the inspector ends property mode together with the object tool.
    hooks.call('registerInspectorCloser', DRAW_RECT_ID, () =>
      properties.isOn() && !state.drawing ? properties.leave({ toolOff: true }) : closeDrawRectDialog(true),
    );
    closerRegistered = true;
  }

  // The panel's own run: the boxes stay (their earlier objects forgotten) and, while the panel
  // is still open for drawing, learn which objects they drew on the results.
  async function runFromPanel(context, settings) {
    const result = await run.runDrawRect(context, settings);
    if (!result.ok) return result;
    state.appliedCount += 1;
    state.tabMayChange = state.tabMayChange || result.newTab;
    state.boxes = normalizeRectBoxes(settings.boxes).map(({ appliedSources, ...box }) => box);
    state.selection = state.boxes.length > 0 ? [0] : [];
    if (isDrawRectDrawing()) {
      if (!result.newTab) await run.linkDrawnRects(state.boxes, result.results);
      showLayer(true);
      requestAnimationFrame(() => requestAnimationFrame(() => renderAll()));
      ui.setStatus(result.newTab ? TEXT.againNewTab : TEXT.again);
      if (result.newTab && pending) settle({ applied: true, appliedCount: state.appliedCount, allowActiveSessionChange: true });
    } else if (isShown()) {
      closeDrawRectDialog(false);
    }
    return { ok: true, count: result.count, allowActiveSessionChange: result.allowActiveSessionChange };
  }
  const runGuarded = pageCore.documentOperation((context, settings) => runFromPanel(context, settings), HEADER.title, {
    requiresPages: true,
  });

  function applyFromPanel() {
    if (properties.isOn()) return properties.apply();
    const settings = readSettings();
    if (targetsOf(settings).length === 0) {
      const tab = session();
      const text = settings.scope === 'selected' && (tab?.selectedIds.size ?? 0) === 0 ? DRAW_RECT_TEXT.selectPages : drawRectHint(settings, 0, 0).text;
      $('pageDrawRectHint').textContent = text;
      ui.showToast(text, 'error');
      return undefined;
    }
    if (settings.boxes.length === 0) {
      $('pageDrawRectHint').textContent = DRAW_RECT_TEXT.drawFirst;
      ui.showToast(DRAW_RECT_TEXT.drawFirstToast, 'error');
      return undefined;
    }
    return runGuarded(settings);
  }

  const properties = createDrawRectProperties({
    App,
    pageCore,
    ui,
    hooks,
    panel: {
      element: panel,
      isDrawing: () => state.drawing,
      readSettings,
      // Property mode opens at once: the list fills when the catalogue is there.
      loadFontList: () => {
        void fontSelects.loadSystemFontSelects();
      },
      registerCloser,
      setHeader,
      defaultHeader: HEADER,
      setBoxes: (boxes) => {
        state.boxes = boxes;
        state.selection = boxes.length > 0 ? [0] : [];
        renderFields();
      },
      boxes: () => state.boxes,
      refreshHint,
      listObjects: run.listObjects,
    },
  });

  function wire() {
    if (!panel()) return;
    registerEscapeCloser?.(DRAW_RECT_ID, () => (properties.isOn() ? properties.leave({ status: true }) : closeDrawRectDialog(true)));
    panel().addEventListener('change', (event) => {
      if (event.target.name === 'pageDrawRectScope' || event.target.name === 'pageDrawRectParity') refreshHint();
      else renderAll();
    });
    panel().addEventListener('input', (event) => {
      const id = event.target.id;
      if (FIELDS[id]) setField(FIELDS[id], event.target.value);
      else if (id === 'txtDrawRectText') {
        for (const i of state.selection) if (state.boxes[i]) state.boxes[i].text = event.target.value;
        renderAll();
      } else if (id === 'inpDrawRectFontSize') {
        const v = numberOr(event.target.value, Number.NaN);
        if (v >= 4) for (const i of state.selection) if (state.boxes[i]) state.boxes[i].fontSizePt = Math.min(200, v);
        renderAll();
      } else if (event.target.type !== 'radio' && event.target.type !== 'checkbox') renderBoxes();
    });
    $('drawRectBoxList').addEventListener('click', (event) => {
      const index = Number(event.target.closest('[data-index]')?.dataset.index);
      if (!state.boxes[index]) return;
      state.selection = pickBoxIndex(state.selection, index, { toggle: event.ctrlKey || event.metaKey, add: event.shiftKey });
      renderAll();
    });
    $('btnDrawRectAddBox').addEventListener('click', addBox);
    $('btnDrawRectDeleteBox').addEventListener('click', deleteSelected);
    $('btnDrawRectBoxUp').addEventListener('click', () => moveInList(-1));
    $('btnDrawRectBoxDown').addEventListener('click', () => moveInList(1));
    $('btnPageDrawRectCloseTop').addEventListener('click', () => closeDrawRectDialog(true));
    $('btnPageDrawRectCancel').addEventListener('click', () => closeDrawRectDialog(true));
    $('btnPageDrawRectApplyCurrent').addEventListener('click', () => applyFromPanel());
    document.addEventListener(
      'keydown',
      (event) => {
        if (keyDown(event)) event.stopPropagation();
      },
      true,
    );
  }

  wire();
  return {
    openDrawRectDialog,
    closeDrawRectDialog,
    runDrawRect: (settings) => runGuarded(settings ?? readSettings()),
    isDrawRectDrawing,
    readSettings,
    properties,
    boxes: () => state.boxes,
    hooks: {
      previewTools: tool,
      previewOverlayRedraws: () => renderBoxes(),
      drawRectDialog: {
        open: (options) => openDrawRectDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runFromPanel(context, settings),
        readForm: () => readSettings(),
        redrawOverlays: () => renderBoxes(),
      },
    },
  };
}
