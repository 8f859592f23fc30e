// The layer select of the object properties panel (`selObjectLayer`): it offers the file's
// layers and shows the one the selected objects lie on; the panel's apply moves exactly the
// selected objects onto the chosen layer (or off every layer) before its other changes.
//
// Each refresh takes a new sequence number and an older one drops its answer, so a quick run of
// selection changes ends with the last selection's layer. The choice shown after a refresh or a
// move is the baseline: apply moves only when the select differs from it.
//
//   const choice = createObjectLayerChoice({ ops, pageCore, hooks, ui, view });
//   choice.refreshObjectLayerChoice();          // the selection changed
//   await choice.applyIfChanged();              // the panel's apply, first
//
// `ops`: layer-operations.js; `pageCore`: activeSession, prepareObjectEdits, pushEditUndo;
// `hooks`: captureObjectSelection, restoreObjectSelection; `ui`: showToast, setBusy, errorText;
// `view`: the object tool's view {entry(), selected(), isBusy()}.

import { OBJECT_LAYER_TEXT, objectLayerOptions } from './layer-rules.js';

const SELECT_ID = 'selObjectLayer';
const HINT_ID = 'objectLayerHint';

const refOf = (o) => {
  const ref = { index: typeof o?.index === 'number' ? o.index : 0, type: typeof o?.type === 'string' ? o.type : '' };
  ref.path = Array.isArray(o?.path) ? o.path.filter((n) => typeof n === 'number') : [];
  return ref;
};

const pageNoOf = (entry) => (Number.isInteger(entry?.pageNo) && entry.pageNo > 0 ? entry.pageNo : 1);

// Fills `select` from the layer rows and the objects' current layer; answers whether the file
// has layers to offer. `busy`: an object edit runs (the select waits for it).
export function fillObjectLayerChoice(select, layers, current, { hasSelection = true, busy = false, hint = null } = {}) {
  const doc = select.ownerDocument;
  const { options, chosen, hasLayers } = objectLayerOptions(layers, current);
  select.replaceChildren(
    ...options.map(({ value, text }) => {
      const option = doc.createElement('option');
      option.value = value;
      option.textContent = text;
      return option;
    }),
  );
  select.value = chosen;
  select.dataset.baseline = chosen;
  select.dataset.ready = '1';
  select.disabled = !hasSelection || busy;
  const hintEl = doc.getElementById(HINT_ID);
  if (hintEl) hintEl.textContent = hint ?? (hasLayers ? OBJECT_LAYER_TEXT.hint : OBJECT_LAYER_TEXT.hintNoLayers);
  return hasLayers;
}

export function createObjectLayerChoice({ ops, pageCore, hooks, ui, view, doc = globalThis.document }) {
  const $ = (id) => doc.getElementById(id);
  let seq = 0;
  // The file the shown choice was read from: an undo or another part pointing the entry at
  // another file makes it stale.
  let readFile = '';

  function showNone(select) {
    const option = doc.createElement('option');
    option.value = '';
    option.textContent = OBJECT_LAYER_TEXT.none;
    select.replaceChildren(option);
    select.value = '';
    select.dataset.baseline = '';
    select.dataset.ready = '0';
    select.disabled = true;
  }

  async function refreshObjectLayerChoice() {
    const ticket = ++seq;
    const select = $(SELECT_ID);
    if (!select) return;
    const entry = view.entry();
    if (!entry?.filePath || entry.isBlank || view.selected().length === 0) {
      showNone(select);
      return;
    }
    select.disabled = true;
    select.dataset.ready = '0';
    let layers = null;
    try {
      await pageCore.prepareObjectEdits();
      if (ticket !== seq) return;
      // The edits just committed may have given the entry another file.
      const now = view.entry();
      if (!now?.filePath) return;
      readFile = now.filePath;
      const objects = view.selected().map(refOf);
      layers = await ops.callLayerMethod('ListPDFLayers', now.filePath);
      if (ticket !== seq) return;
      const current = await ops.callLayerMethod('ReadPageObjectLayer', now.filePath, { pageNo: pageNoOf(now), objects });
      if (ticket !== seq || !view.entry()?.filePath) return;
      fillObjectLayerChoice(select, layers, current, { hasSelection: view.selected().length > 0, busy: view.isBusy() });
    } catch (err) {
      if (ticket !== seq) return;
      console.error(err);
      const hint = layers ? OBJECT_LAYER_TEXT.hintReadFailed : OBJECT_LAYER_TEXT.hintListFailed;
      fillObjectLayerChoice(select, layers ?? [], { known: false }, { hasSelection: view.selected().length > 0, busy: view.isBusy(), hint });
    }
  }

  // The objects moved onto `layerName` (empty: off every layer): {ok, changed}.
  async function applyObjectLayerChoice(layerName) {
    const entry = view.entry();
    if (!entry?.filePath || view.selected().length === 0) return { ok: false };
    let step = null;
    let session = null;
    let busySet = false;
    try {
      await pageCore.prepareObjectEdits();
      session = pageCore.activeSession();
      const now = view.entry();
      const objects = view.selected();
      if (!now?.filePath || objects.length === 0) return { ok: false };
      const file = now.filePath;
      if ((session?.items ?? []).some((e) => e.filePath === file && e.objectEditLive)) {
        ui.showToast(OBJECT_LAYER_TEXT.liveEdit);
        return { ok: false };
      }
      step = pageCore.pushEditUndo(OBJECT_LAYER_TEXT.undo);
      ui.setBusy(true, OBJECT_LAYER_TEXT.busy);
      busySet = true;
      const answer = await ops.callLayerMethod('MovePageObjectsToLayer', file, {
        layerName,
        pageNo: pageNoOf(now),
        objects: objects.map(refOf),
      });
      const select = $(SELECT_ID);
      const path = typeof answer?.filePath === 'string' ? answer.filePath.trim() : '';
      if (!path || answer.unchanged || path === file) {
        withdraw(session, step);
        ui.showToast(layerName ? OBJECT_LAYER_TEXT.already : OBJECT_LAYER_TEXT.notOnLayer, 'info');
        if (select) select.dataset.baseline = layerName;
        return { ok: true, changed: false };
      }
      const kept = hooks.call('captureObjectSelection') ?? null;
      readFile = path;
      ops.adoptLayerResultFile(file, path, { session });
      if (select) select.dataset.baseline = layerName;
      ui.showToast(layerName ? OBJECT_LAYER_TEXT.moved(answer.moved || objects.length, layerName) : OBJECT_LAYER_TEXT.takenOff, 'success');
      hooks.call('restoreObjectSelection', kept);
      return { ok: true, changed: true };
    } catch (err) {
      withdraw(session, step);
      ui.showToast(`${OBJECT_LAYER_TEXT.failed}${ui.errorText(err)}`, 'error');
      return { ok: false };
    } finally {
      if (busySet) ui.setBusy(false, '');
    }
  }

  function withdraw(session, step) {
    const stack = session?.editUndoStack;
    const top = stack?.[stack.length - 1];
    if (step && top === step && top.label === OBJECT_LAYER_TEXT.undo) stack.pop();
  }

  // The panel's first step: a ready select whose value differs from its baseline moves the
  // selection. Answers null when there was nothing to move.
  async function applyIfChanged() {
    const select = $(SELECT_ID);
    if (!select || select.dataset.ready !== '1') return null;
    const value = select.value;
    if (value === OBJECT_LAYER_TEXT.mixedValue || value === (select.dataset.baseline ?? '')) return null;
    return applyObjectLayerChoice(value);
  }

  // The panel's selection changed: the select waits until the new selection's layer is read.
  function selectionChanged() {
    const select = $(SELECT_ID);
    if (select) {
      select.disabled = true;
      select.dataset.ready = '0';
    }
    return refreshObjectLayerChoice();
  }

  // A redraw with the same selection: the select follows a running object edit, and is read
  // again when the entry now shows another file (an undo of a move). A live object edit's
  // workspace is not a reason: reading would commit the edit the user is still making.
  function syncBusy() {
    const select = $(SELECT_ID);
    if (!select || select.dataset.ready !== '1') return;
    const entry = view.entry();
    const file = entry?.filePath ?? '';
    if (file && file !== readFile && !entry.objectEditLive && !view.isBusy() && view.selected().length > 0) {
      selectionChanged();
      return;
    }
    select.disabled = view.selected().length === 0 || view.isBusy();
  }

  return { fillObjectLayerChoice, refreshObjectLayerChoice, applyObjectLayerChoice, applyIfChanged, selectionChanged, syncBusy };
}
