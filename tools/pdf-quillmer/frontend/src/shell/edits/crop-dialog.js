// The crop dialog: margins on four sides or a size kept in the middle, for the selected or all
// pages, odd, even or both. It shows the model page's size before and after, a picture of the
// model with the cut-away bands shaded, and a hint that tells what an apply would do; the apply
// itself crops every target in one undo step.
//
// The dialog docks as a settings panel when the settings area is there (the `openInspector`
// hook), else it opens as a modal dialog; a docked panel stays open after an apply, starting
// over from the cropped page, and follows the selection (`refresh`).
//
// `env`: pageCore, previews (the preview renderer: `previewPicture`), ui {showToast, setStatus},
// hooks (the docking hooks and the page core's clearThumbnailCanvases).

import './crop.css';

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { paintPicture } from '../../rendering/page-render.js';
import { CROP_TEXT, cropEntryByMargins, cropPlan, fieldText, firstTooSmall, isZeroMargins, normalizeMargins, resultSize, targetMargins } from './crop-rules.js';
import { DOCKED_CLASS } from '../workspace/inspector-panels.js';
import { effectiveSize } from '../../pages/page-entry.js';
import { restoreFormValues } from '../workspace/preferences-popup.js';
import { selectedItem, selectOnly } from '../../pages/selection.js';
import cropDialogMarkup from './crop-dialog.html?raw';

// The dialog, mounted once at boot before anything looks its elements up.
export function mountCropDialog(doc = document) {
  mountMarkup(cropDialogMarkup, doc);
}

export const CROP_DIALOG_ID = 'pageCropOverlay';
export const CROP_UNDO_LABEL = '페이지 오려내기';
export const CROP_APPLY_LABEL = 'Crop page';

const PREVIEW_BOX = Object.freeze({ width: 220, height: 280 });
const PREVIEW_DENSITY = 2;
const MARGIN_FIELDS = Object.freeze({ top: 'inpCropTop', bottom: 'inpCropBottom', left: 'inpCropLeft', right: 'inpCropRight' });

const NOT_DONE = Object.freeze({ ok: false });
const DONE = Object.freeze({ ok: true });

// `onClosed`: told each time the open dialog is closed (the crop mode ends with the panel it opened).
export function createCropDialog({ pageCore, previews = null, ui, hooks, onClosed = () => {} }) {
  const session = () => pageCore.activeSession();
  // A newer preview request, or closing the dialog, makes every older render void.
  let previewGeneration = 0;

  const isDocked = () => Boolean($(CROP_DIALOG_ID)?.classList.contains(DOCKED_CLASS));
  const value = (id) => $(id)?.value ?? '';
  const setValue = (id, v) => {
    const field = $(id);
    if (field) field.value = v;
  };
  const check = (id) => {
    const radio = $(id);
    if (radio) radio.checked = true;
  };

  function readOptions() {
    let parity = 'all';
    if ($('pageCropParityOdd')?.checked) parity = 'odd';
    else if ($('pageCropParityEven')?.checked) parity = 'even';
    return {
      scope: $('pageCropScopeAll')?.checked ? 'all' : 'selected',
      parity,
      mode: $('cropModeSize')?.checked ? 'size' : 'margins',
      margins: Object.fromEntries(Object.entries(MARGIN_FIELDS).map(([side, id]) => [side, value(id)])),
      width: value('inpCropWidth'),
      height: value('inpCropHeight'),
    };
  }

  function showMode(mode) {
    const size = mode === 'size';
    for (const id of Object.values(MARGIN_FIELDS)) {
      const field = $(id);
      if (field) field.disabled = size;
    }
    const row = $('pageCropSizeRow');
    if (row) row.hidden = !size;
    for (const id of ['inpCropWidth', 'inpCropHeight']) {
      const field = $(id);
      if (field) field.disabled = !size;
    }
    $('pageCropLayout')?.classList.toggle('is-size-mode', size);
  }

  function setText(id, text) {
    const element = $(id);
    if (element) element.textContent = text;
  }

  // The bands over the cut-away margins, in proportion to the model's shown size.
  function shade(current, margins) {
    const bands = $('pageCropShade');
    if (!bands) return;
    const W = current.widthMM > 0 ? current.widthMM : 1;
    const H = current.heightMM > 0 ? current.heightMM : 1;
    const pct = (v, side) => `${Math.min(100, Math.max(0, (v / side) * 100))}%`;
    const top = bands.querySelector('.page-crop-shade-top');
    const bottom = bands.querySelector('.page-crop-shade-bottom');
    const left = bands.querySelector('.page-crop-shade-left');
    const right = bands.querySelector('.page-crop-shade-right');
    if (top) top.style.height = pct(margins.top, H);
    if (bottom) bottom.style.height = pct(margins.bottom, H);
    for (const band of [left, right]) {
      if (!band) continue;
      band.style.top = pct(margins.top, H);
      band.style.bottom = pct(margins.bottom, H);
    }
    if (left) left.style.width = pct(margins.left, W);
    if (right) right.style.width = pct(margins.right, W);
  }

  function drawPreviewError(canvas) {
    const ratio = PREVIEW_DENSITY;
    canvas.width = PREVIEW_BOX.width * ratio;
    canvas.height = PREVIEW_BOX.height * ratio;
    canvas.style.width = `${PREVIEW_BOX.width}px`;
    canvas.style.height = `${PREVIEW_BOX.height}px`;
    const ctx = canvas.getContext?.('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, PREVIEW_BOX.width, PREVIEW_BOX.height);
    ctx.fillStyle = '#8a3a3a';
    ctx.font = '12px "Malgun Gothic", "Noto Sans CJK KR", "NanumGothic", sans-serif';
    ctx.fillText('미리보기 오류', 12, 24);
  }

  async function renderPreview(model) {
    const generation = ++previewGeneration;
    const canvas = $('pageCropPreview');
    if (!canvas || !model || !previews) return;
    const target = session();
    const position = target ? target.items.indexOf(model) : -1;
    const current = () => generation === previewGeneration && isOpen(CROP_DIALOG_ID);
    try {
      const result = await previews.previewPicture(model, PREVIEW_BOX.width, PREVIEW_BOX.height, PREVIEW_DENSITY, {
        renderGroup: 'crop-dialog',
        session: target,
        position,
      });
      if (!current() || !result) return;
      paintPicture(canvas, result.picture, result.width, result.height);
      canvas.style.width = `${result.width}px`;
      canvas.style.height = `${result.height}px`;
    } catch (err) {
      if (current()) drawPreviewError(canvas);
      console.warn('crop preview', err);
    }
  }

  // Follows every field change, and the selection while the dialog is open.
  function refresh({ withPreview = true } = {}) {
    const target = session();
    if (!target || !isOpen(CROP_DIALOG_ID)) return null;
    const options = readOptions();
    showMode(options.mode);
    const plan = cropPlan(target.items, target.selectedIds, target.anchorId, options);
    setText('pageCropCurrentSize', CROP_TEXT.size(plan.current));
    setText('pageCropResultSize', CROP_TEXT.size(plan.result));
    const hint = $('pageCropHint');
    if (hint) {
      hint.textContent = plan.hint;
      hint.classList.toggle('is-error', plan.hintIsError);
    }
    const apply = $('btnPageCropApply');
    if (apply) apply.disabled = !plan.canApply;
    shade(plan.current, plan.margins);
    if (withPreview) renderPreview(plan.model);
    return plan;
  }

  function registerCloser() {
    hooks.call('registerInspectorCloser', CROP_DIALOG_ID, () => close());
  }

  function close() {
    const dialog = $(CROP_DIALOG_ID);
    previewGeneration += 1;
    if (!dialog || dialog.hidden) return;
    const docked = isDocked();
    dialog.hidden = true;
    if (docked) hooks.call('closeInspector', CROP_DIALOG_ID);
    onClosed();
  }

  const closeUnlessDocked = () => {
    if (!isDocked()) close();
  };

  // Opens the dialog: `trim` (margins to start from), `scope` ("all" or "selected"), `parity`.
  function open({ trim = null, scope = null, parity = null } = {}) {
    const target = session();
    if (!target || target.items.length === 0) {
      ui.showToast(CROP_TEXT.empty);
      return NOT_DONE;
    }
    const dialog = $(CROP_DIALOG_ID);
    if (!dialog) return NOT_DONE;
    const model = selectedItem(target) ?? target.items[0];
    const nothingSelected = target.items.every((e) => !target.selectedIds.has(e.id));
    let chosenScope;
    if (trim) chosenScope = scope === 'all' ? 'all' : 'selected';
    else chosenScope = scope === 'all' || nothingSelected ? 'all' : 'selected';
    if (chosenScope === 'selected' && !target.selectedIds.has(model.id)) {
      selectOnly(target, model.id);
      pageCore.renderAll();
    }

    // The remembered values come first; what this opening asks for is laid over them.
    const wasHidden = dialog.hidden;
    restoreFormValues(dialog);
    check(chosenScope === 'all' ? 'pageCropScopeAll' : 'pageCropScopeSelected');
    check(parity === 'odd' ? 'pageCropParityOdd' : parity === 'even' ? 'pageCropParityEven' : 'pageCropParityAll');
    if (trim) check('cropModeMargins');
    if (trim || !$('cropModeSize')?.checked) {
      const margins = normalizeMargins(trim ?? {});
      for (const [side, id] of Object.entries(MARGIN_FIELDS)) setValue(id, fieldText(margins[side]));
      const kept = resultSize(effectiveSize(model), margins);
      setValue('inpCropWidth', fieldText(kept.widthMM));
      setValue('inpCropHeight', fieldText(kept.heightMM));
    }
    // The store's own restore on showing would undo what was just set.
    if (wasHidden) dialog._preservePopupInputsOnce = true;

    hooks.call('beforeDialogOpen');
    registerCloser();
    hooks.call('openInspector', CROP_DIALOG_ID);
    dialog.hidden = false;
    refresh();
    nextFrame(() => $('btnPageCropApply')?.focus());
    return DONE;
  }

  // The apply's body (guarded as "Crop page").
  function apply() {
    const target = session();
    if (!target) return NOT_DONE;
    const plan = refresh({ withPreview: false }) ?? cropPlan(target.items, target.selectedIds, target.anchorId, readOptions());
    if (plan.targets.length === 0) {
      ui.showToast(plan.hint, 'error');
      return NOT_DONE;
    }
    const options = readOptions();
    const marginsOf = (entry) => (options.mode === 'size' ? targetMargins(entry, options) : plan.margins);
    if (plan.targets.every((entry) => isZeroMargins(marginsOf(entry)))) {
      closeUnlessDocked();
      ui.showToast(CROP_TEXT.nothing);
      return NOT_DONE;
    }
    const fixed = options.mode === 'size' ? options : { ...options, mode: 'margins', margins: plan.margins };
    const small = firstTooSmall(plan.targets, fixed);
    if (small) {
      ui.showToast(CROP_TEXT.someTooSmall(small.size), 'error');
      return NOT_DONE;
    }
    pageCore.pushEditUndo(CROP_UNDO_LABEL);
    let changed = 0;
    for (const entry of plan.targets) {
      if (cropEntryByMargins(entry, marginsOf(entry))) changed += 1;
    }
    closeUnlessDocked();
    if (changed === 0) {
      target.editUndoStack.pop();
      ui.showToast(CROP_TEXT.nothing);
      return NOT_DONE;
    }
    pageCore.invalidateSavedOutput();
    pageCore.pictures.clearThumbnailCanvases();
    pageCore.renderAll();
    ui.showToast(CROP_TEXT.done(changed), 'success');
    ui.setStatus(CROP_TEXT.doneStatus(changed));
    if (isDocked()) startFromResult(plan.model);
    refresh();
    return DONE;
  }

  // The docked panel stays open after an apply, now measuring the cropped page: the margins it
  // just applied would cut that page again on the next Enter. It starts over from the result
  // instead: no margins, the kept size the page's new size.
  function startFromResult(model) {
    for (const id of Object.values(MARGIN_FIELDS)) setValue(id, fieldText(0));
    if (!model) return;
    const size = effectiveSize(model);
    setValue('inpCropWidth', fieldText(size.widthMM));
    setValue('inpCropHeight', fieldText(size.heightMM));
  }

  // `runApply`: the guarded apply (the caller wraps `apply` under its label).
  function wire({ runApply = apply, registerEscapeCloser = null } = {}) {
    const dialog = $(CROP_DIALOG_ID);
    if (!dialog || dialog.dataset.cropWired === '1') return;
    dialog.dataset.cropWired = '1';
    registerEscapeCloser?.(CROP_DIALOG_ID, () => close());
    dialog.addEventListener('input', () => refresh());
    dialog.addEventListener('change', () => refresh());
    $('btnPageCropApply')?.addEventListener('click', () => runApply());
    $('btnPageCropCancel')?.addEventListener('click', () => close());
    $('btnPageCropCloseTop')?.addEventListener('click', () => close());
    for (const id of [...Object.values(MARGIN_FIELDS), 'inpCropWidth', 'inpCropHeight']) {
      $(id)?.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        if (!$('btnPageCropApply')?.disabled) runApply();
      });
    }
  }

  // The docked panel follows the selection and the current page.
  function refreshIfOpen() {
    if (isOpen(CROP_DIALOG_ID)) refresh();
  }

  return { open, close, refresh, refreshIfOpen, apply, wire, isOpen: () => isOpen(CROP_DIALOG_ID) };
}
