// Splitting pages into equal parts, and the dialog that asks how many: the same dialog serves the
// page join, which belongs to its own part (the `joinSelectedPages` hook); without that part the
// join is simply not offered.
//
// The count is kept per feature ("page-split", "page-join") in the extension settings store, not
// in the remembered dialog values: the store's record is what the features read too.
//
// `env`: pageCore (its grid centres the first new card), ui {showToast, setStatus}, hooks (the
// docking hooks and SPLIT_DIALOG_HOOKS).

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { DOCKED_CLASS } from '../workspace/inspector-panels.js';
import { optional } from '../../pages/page-hooks.js';

export const SPLIT_DIALOG_HOOKS = Object.freeze({
  joinSelectedPages: optional('no page join: its commands and its dialog are not offered'),
  runFeature: optional('no extension host: split and join run their built-in commands directly'),
});
import { restoreFormValues } from '../workspace/preferences-popup.js';
import { reconcileSelection } from '../../pages/selection.js';
import {
  parseSplitCount,
  readStoredCount,
  removeStoredCount,
  SPLIT_MIN_COUNT,
  SPLIT_TEXT,
  splitDialogTexts,
  splitSelection,
  writeStoredCount,
} from './split-rules.js';
import splitDialogMarkup from './split-dialog.html?raw';

// The dialog, mounted once at boot before anything looks its elements up.
export function mountSplitDialog(doc = document) {
  mountMarkup(splitDialogMarkup, doc);
}

export const SPLIT_DIALOG_ID = 'pageSplitOverlay';
export const SPLIT_LABEL = '페이지 나누기';
export const SPLIT_APPLY_LABEL = 'Split or join pages';

const NOT_DONE = Object.freeze({ ok: false });
const DONE = Object.freeze({ ok: true });

const normalDirection = (direction) => (direction === 'horizontal' ? 'horizontal' : 'vertical');

export function createSplitDialog({ pageCore, ui, hooks }) {
  const session = () => pageCore.activeSession();
  const state = { mode: 'split', direction: 'vertical' };

  const isDocked = () => Boolean($(SPLIT_DIALOG_ID)?.classList.contains(DOCKED_CLASS));
  const hasSelection = (target) => Boolean(target) && target.items.some((e) => target.selectedIds.has(e.id));
  const canJoin = () => hooks.has('joinSelectedPages');

  function setText(id, text) {
    const element = $(id);
    if (element) element.textContent = text;
  }

  // The body of `splitSelectedPages` (guarded as "페이지 나누기").
  function splitSelectedPages(direction, parts = SPLIT_MIN_COUNT) {
    const target = session();
    if (!hasSelection(target)) {
      ui.showToast(SPLIT_TEXT.nothingToSplit);
      return NOT_DONE;
    }
    const dir = normalDirection(direction);
    const count = parseSplitCount(parts) ?? SPLIT_MIN_COUNT;
    pageCore.pushEditUndo(SPLIT_TEXT.undoLabel(dir));
    const { items, made, count: split } = splitSelection(target.items, target.selectedIds, dir, count);
    target.items = items;
    target.selectedIds = new Set(made.map((e) => e.id));
    target.anchorId = made[0]?.id ?? null;
    reconcileSelection(target);
    pageCore.invalidateSavedOutput();
    pageCore.pictures.clearThumbnailCanvases();
    pageCore.renderAll();
    if (made[0]) pageCore.grid.centerCard(made[0].id);
    ui.showToast(SPLIT_TEXT.done(split, dir, count), 'success');
    return DONE;
  }

  function show(mode, direction) {
    const target = session();
    if (!hasSelection(target)) {
      ui.showToast(mode === 'join' ? SPLIT_TEXT.nothingToJoin : SPLIT_TEXT.nothingToSplit);
      return NOT_DONE;
    }
    const dialog = $(SPLIT_DIALOG_ID);
    if (!dialog) return NOT_DONE;
    state.mode = mode;
    state.direction = normalDirection(direction);
    dialog.dataset.splitMode = mode;
    dialog.dataset.splitDirection = state.direction;
    const texts = splitDialogTexts(mode, state.direction);
    setText('pageSplitTitle', texts.title);
    setText('pageSplitDescription', texts.description);
    setText('pageSplitHint', texts.hint);
    setText('btnPageSplitApply', texts.button);
    $('pageSplitHint')?.classList.remove('is-error');
    const wasHidden = dialog.hidden;
    restoreFormValues(dialog);
    const field = $('inpPageSplitCount');
    if (field) field.value = String(readStoredCount(mode));
    if (wasHidden) dialog._preservePopupInputsOnce = true;
    hooks.call('beforeDialogOpen');
    hooks.call('registerInspectorCloser', SPLIT_DIALOG_ID, () => close());
    hooks.call('openInspector', SPLIT_DIALOG_ID);
    dialog.hidden = false;
    nextFrame(() => {
      field?.focus();
      field?.select?.();
    });
    return DONE;
  }

  const showSplitDialog = (direction) => show('split', direction);
  const showJoinDialog = (direction) => (canJoin() ? show('join', direction) : NOT_DONE);

  function close() {
    const dialog = $(SPLIT_DIALOG_ID);
    if (!dialog || dialog.hidden) return;
    const docked = isDocked();
    dialog.hidden = true;
    if (docked) hooks.call('closeInspector', SPLIT_DIALOG_ID);
  }

  // The apply's body (guarded as "Split or join pages").
  async function applyDialog() {
    const field = $('inpPageSplitCount');
    const count = parseSplitCount(field?.value);
    if (count === null) {
      ui.showToast(SPLIT_TEXT.badCount, 'error');
      field?.select?.();
      return NOT_DONE;
    }
    writeStoredCount(state.mode, count);
    if (!isDocked()) close();
    if (state.mode === 'join') {
      if (!canJoin()) return NOT_DONE;
      return hooks.call('joinSelectedPages', state.direction, count);
    }
    return splitSelectedPages(state.direction, count);
  }

  function reset() {
    removeStoredCount(state.mode);
    const field = $('inpPageSplitCount');
    if (field) field.value = String(SPLIT_MIN_COUNT);
  }

  // `runApply`: the guarded apply.
  function wire({ runApply = applyDialog, registerEscapeCloser = null } = {}) {
    const dialog = $(SPLIT_DIALOG_ID);
    if (!dialog || dialog.dataset.splitWired === '1') return;
    dialog.dataset.splitWired = '1';
    registerEscapeCloser?.(SPLIT_DIALOG_ID, () => close());
    $('btnPageSplitApply')?.addEventListener('click', () => runApply());
    $('btnPageSplitCancel')?.addEventListener('click', () => close());
    $('btnPageSplitCloseTop')?.addEventListener('click', () => close());
    $('btnPageSplitReset')?.addEventListener('click', () => reset());
    $('inpPageSplitCount')?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      runApply();
    });
  }

  return {
    splitSelectedPages,
    showSplitDialog,
    showJoinDialog,
    canJoin,
    applyDialog,
    close,
    reset,
    wire,
    state,
    isOpen: () => isOpen(SPLIT_DIALOG_ID),
  };
}
