// The shift dialog (`pageShiftOverlay`): horizontal and vertical distances in mm for the
// selected or all pages (odd, even or both), a preview of the first target moved by them, and
// the apply into the current tab or a new one. It docks as a settings panel and stays open
// after an apply. The "page-shift" feature asks for it as a prompt (hook `shiftDialog`); the
// menu entry runs that feature, or opens the dialog when the feature is missing.

import { $, mountMarkup } from '../lib/dom.js';
import { effectiveSize } from '../pages/page-entry.js';
import { selectOnly } from '../pages/selection.js';
import { hideProgressOverlay, setProgress, showProgressOverlay } from '../pages/progress.js';
import { CENTER_GUIDES_CLASS, CENTER_GUIDE_INSET_KEY, insetBox } from '../pages/center-guide-box.js';
import { readPreference } from '../pages/preferences.js';
import { SHIFT_TEXT, createShiftRun } from './shift-run.js';
import { displayMM, isNoMove, readOffset, shiftHint, shiftPreviewGuideLines, shiftTargets } from './shift-rules.js';
import shiftDialogMarkup from './shift-dialog.html?raw';

export const SHIFT_ID = 'pageShiftOverlay';
const DEFAULT_TITLE = '페이지 이동';
const DEFAULT_SUBTITLE = '내용을 mm 단위로 옮깁니다. 페이지 크기는 변하지 않습니다.';
const PREVIEW_BOX = Object.freeze({ width: 220, height: 280 });
const GUIDE_COLOR = '#0284c7';

export function mountShiftDialog(doc = document) {
  mountMarkup(shiftDialogMarkup, doc);
}

const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;

// `previews`: the page's preview renderer (showPagePreview).
export function createShiftDialog({ App, pageCore, ui, hooks, previews, registerEscapeCloser }) {
  const { store } = pageCore;
  const runShift = createShiftRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay },
  });
  const runGuarded = pageCore.documentOperation((context, settings) => runShift(context, settings), DEFAULT_TITLE, {
    requiresPages: true,
  });
  let pending = null;
  let generation = 0;
  let cached = null; // {canvas, sizeMM}
  let closerRegistered = false;

  const dialog = () => $(SHIFT_ID);
  const isDocked = () => Boolean(dialog()?.classList.contains('numbering-inspector'));
  const session = () => store.activeSession();

  function readSettings() {
    return {
      scope: checkedValue('pageShiftScope') === 'all' ? 'all' : 'selected',
      parity: checkedValue('pageShiftParity') ?? 'all',
      offsetXMM: readOffset($('inpShiftX').value),
      offsetYMM: readOffset($('inpShiftY').value),
      resultDestination: $('pageShiftResultDestNewTab').checked ? 'newTab' : 'current',
    };
  }

  const targetsOf = (settings) => shiftTargets(session()?.items ?? [], session()?.selectedIds ?? new Set(), settings);

  function refreshHint() {
    const settings = readSettings();
    const hint = shiftHint(settings, targetsOf(settings).length, session()?.selectedIds?.size ?? 0);
    const element = $('pageShiftHint');
    element.textContent = hint.text;
    element.classList.toggle('is-error', hint.error);
    return hint;
  }

  function drawMessage(text, color) {
    const canvas = $('pageShiftPreview');
    const ctx = canvas.getContext?.('2d');
    if (!ctx) return;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.font = '12px sans-serif';
    ctx.fillStyle = color;
    ctx.fillText(text, 12, 24);
  }

  // The lines that stay put while the content moves: the tab's ruler guides and, while the
  // centre guides are shown, the centre cross and the inset box.
  function guideLinesFor(canvas, sizeMM) {
    const guides = { horizontal: [], vertical: [] };
    for (const guide of session()?.previewGuides ?? []) {
      if (!Number.isFinite(guide?.mm)) continue;
      (guide.axis === 'h' ? guides.horizontal : guides.vertical).push(guide.mm);
    }
    const center = Boolean($('app')?.classList.contains(CENTER_GUIDES_CLASS));
    const box = center ? insetBox(sizeMM.widthMM, sizeMM.heightMM, readPreference(CENTER_GUIDE_INSET_KEY)) : null;
    const inset = box ? { x: box.left, y: box.top } : null;
    return shiftPreviewGuideLines(canvas.width, canvas.height, sizeMM, { center, inset, guides });
  }

  function strokeGuides(ctx, canvas, sizeMM) {
    const lines = guideLinesFor(canvas, sizeMM);
    if (lines.length === 0) return;
    ctx.save();
    ctx.strokeStyle = GUIDE_COLOR;
    ctx.lineWidth = Math.max(1, Math.round(canvas.width / 400));
    ctx.beginPath();
    for (const line of lines) {
      ctx.moveTo(line.x1, line.y1);
      ctx.lineTo(line.x2, line.y2);
    }
    ctx.stroke();
    ctx.restore();
  }

  // The cached page moved by the offsets: + right and up.
  function drawShifted() {
    const canvas = $('pageShiftPreview');
    const ctx = canvas.getContext?.('2d');
    if (!ctx || !cached) return false;
    const { offsetXMM, offsetYMM } = readSettings();
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    const dx = (offsetXMM * canvas.width) / cached.sizeMM.widthMM;
    const dy = (-offsetYMM * canvas.height) / cached.sizeMM.heightMM;
    ctx.drawImage(cached.canvas, dx, dy, canvas.width, canvas.height);
    strokeGuides(ctx, canvas, cached.sizeMM);
    return true;
  }

  async function renderPreview() {
    const mine = ++generation;
    cached = null;
    const tab = session();
    const settings = readSettings();
    // The first target, else the first selected page, else the first page.
    const page = targetsOf(settings)[0] ?? tab?.items.find((e) => tab.selectedIds.has(e.id)) ?? tab?.items[0];
    if (!page) {
      drawMessage('미리볼 페이지 없음', '#6a8396');
      return;
    }
    const picture = document.createElement('canvas');
    try {
      await previews.showPagePreview(picture, page, { session: tab, position: tab.items.indexOf(page), box: PREVIEW_BOX, group: 'dialog' });
      if (mine !== generation) return;
      cached = { canvas: picture, sizeMM: effectiveSize(page) };
      drawShifted();
    } catch {
      if (mine !== generation) return;
      drawMessage('미리보기 오류', '#8a3a3a');
    }
  }

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  function closeShiftDialog() {
    generation += 1;
    cached = null;
    const element = dialog();
    if (element && !element.hidden) {
      element.hidden = true;
      if (isDocked()) hooks.call('closeInspector', SHIFT_ID);
    }
    settle(null);
    $('pageShiftTitle').textContent = DEFAULT_TITLE;
    $('pageShiftSubtitle').textContent = DEFAULT_SUBTITLE;
  }

  function openShiftDialog(options = {}) {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(SHIFT_TEXT.noPage, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    hooks.call('beforeDialogOpen');
    settle(null);
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', SHIFT_ID, () => closeShiftDialog());
      closerRegistered = true;
    }
    if (options.title) $('pageShiftTitle').textContent = options.title;
    if (options.subtitle) $('pageShiftSubtitle').textContent = options.subtitle;
    const scope = options.scope === 'all' ? 'all' : 'selected';
    $(scope === 'all' ? 'pageShiftScopeAll' : 'pageShiftScopeSelected').checked = true;
    if (scope === 'selected' && tab.selectedIds.size === 0) {
      selectOnly(tab, tab.items[0].id);
      pageCore.renderAll();
    }
    const parity = options.parity === 'odd' || options.parity === 'even' ? options.parity : 'all';
    $(`pageShiftParity${parity[0].toUpperCase()}${parity.slice(1)}`).checked = true;
    $(options.resultDestination === 'newTab' ? 'pageShiftResultDestNewTab' : 'pageShiftResultDestCurrent').checked = true;
    const given = Number.isFinite(Number(options.offsetXMM)) || Number.isFinite(Number(options.offsetYMM));
    $('inpShiftX').value = displayMM(readOffset(options.offsetXMM ?? 0));
    $('inpShiftY').value = displayMM(readOffset(options.offsetYMM ?? 0));
    refreshHint();
    hooks.call('openInspector', SHIFT_ID);
    dialog().hidden = false;
    renderPreview();
    (given ? $('inpShiftX') : $('pageShiftScopeSelected')).focus();
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  function apply(destination) {
    $(destination === 'newTab' ? 'pageShiftResultDestNewTab' : 'pageShiftResultDestCurrent').checked = true;
    const settings = readSettings();
    const hint = refreshHint();
    if (hint.error) {
      ui.showToast(hint.text, 'error');
      return undefined;
    }
    if (isNoMove(settings.offsetXMM, settings.offsetYMM)) {
      $('pageShiftHint').textContent = SHIFT_TEXT.noDistance;
      ui.showToast(SHIFT_TEXT.noDistance, 'error');
      return undefined;
    }
    if (pending) {
      settle(settings);
      if (!isDocked()) closeShiftDialog();
      return settings;
    }
    return runGuarded(settings).then((result) => {
      if (result?.ok) renderPreview();
      return result;
    });
  }

  function wire() {
    const element = dialog();
    if (!element) return;
    registerEscapeCloser?.(SHIFT_ID, () => closeShiftDialog());
    element.addEventListener('change', () => {
      refreshHint();
      renderPreview();
    });
    for (const id of ['inpShiftX', 'inpShiftY']) {
      $(id).addEventListener('input', () => {
        refreshHint();
        drawShifted();
      });
    }
    $('btnPageShiftPreview').addEventListener('click', () => {
      if (!drawShifted()) {
        $('pageShiftHint').textContent = '미리볼 페이지가 없습니다.';
        return;
      }
      const { offsetXMM, offsetYMM } = readSettings();
      if (!isNoMove(offsetXMM, offsetYMM)) ui.showToast(`미리보기: 가로 ${offsetXMM}mm · 세로 ${offsetYMM}mm`, 'info');
    });
    $('btnPageShiftClose').addEventListener('click', closeShiftDialog);
    $('btnPageShiftCancel').addEventListener('click', closeShiftDialog);
    $('btnPageShiftApplyCurrent').addEventListener('click', () => apply('current'));
    $('btnPageShiftApplyNewTab').addEventListener('click', () => apply('newTab'));
  }

  wire();
  return {
    openShiftDialog,
    closeShiftDialog,
    runShift,
    readSettings,
    guideLinesFor,
    hooks: {
      // The prompt and apply pair of the extension host ("page-shift" feature, promptShiftOptions).
      shiftDialog: {
        open: (options) => openShiftDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runShift(context, settings, { toast: false }),
        readForm: () => readSettings(),
      },
    },
  };
}
