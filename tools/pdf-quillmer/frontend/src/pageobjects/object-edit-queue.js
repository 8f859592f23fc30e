// The object tool's edits of its selection: a move, a resize, a turn or a delete is one request
// to the back end, which edits the page in its object-edit workspace and answers the page's
// live item; the entry is swapped for it and the edited objects are selected again.
//
// One edit runs at a time (`s.busy`): arrow-key moves and drags made meanwhile add up and are
// sent as one move when it ends; an edit's answer that a newer edit superseded is dropped by
// its turn number (`s.editSeq`), which another panel's edit of the selection also takes.
//
// `s` is the tool's state; `link` the tool's functions and collaborators the edits use.

import { toSavePayload } from '../pages/save-payload.js';
import { UNDO_KIND } from '../pages/undo.js';
import { EDITS, OBJECT_TEXT } from './object-select-text.js';
import { OBJECT_TOOL, nudgeStatus, objectRef, objectsForEdit, predictAfterEdit, reselectAfterEdit, sameBounds } from './object-select-rules.js';

const TINY_MM = 1e-6;

export const zeroMove = (m) => !m || (Math.abs(m.x) < TINY_MM && Math.abs(m.y) < TINY_MM);

export function createObjectEditQueue(s, link) {
  const {
    App,
    pageCore,
    hooks,
    ui,
    results,
    picks,
    $,
    currentEntry,
    selectionEntry,
    sizeOf,
    errorText,
    setObjectStatus,
    dropObjectInspectCache,
    inspectCurrentPageObjects,
    afterSelectionChange,
    renderObjectSelection,
    dropPreviews,
    ensureMovePreview,
    rotationCentre,
  } = link;

  async function reselect(predicted) {
    if (predicted.length === 0) return;
    let listing;
    try {
      listing = await inspectCurrentPageObjects();
    } catch {
      s.selected = [];
      return;
    }
    s.selected = reselectAfterEdit(predicted, listing.objects);
  }

  // One edit request of the selection. Answers {ok, error}.
  async function runEdit(kind, options, detail) {
    const spec = EDITS[kind];
    const entry = selectionEntry();
    if (!entry || s.selected.length === 0) return { ok: false, error: '' };
    const seq = ++s.editSeq;
    s.busy = true;
    s.editKind = kind;
    setObjectStatus(spec.busy);
    s.properties?.refresh();
    const before = s.selected;
    // A selection cleared or picked anew while the edit ran is the user's; it is not replaced.
    const picked = picks.newest();
    const refs = objectsForEdit(s.selected).map(objectRef);
    const [item] = toSavePayload([entry]);
    try {
      if (typeof App[spec.method] !== 'function') throw new Error(spec.missing);
      const answer = await App[spec.method](item, { objects: refs, ...options });
      if (seq !== s.editSeq) return { ok: false, error: '' };
      if (!answer?.filePath) throw new Error(spec.missing);
      pageCore.pushEditUndo(spec.label, { kind: UNDO_KIND.objectEdit, objectEditItemId: entry.id });
      results.invalidateItemRenderCaches(entry);
      const next = results.replaceSelectedItemWithEdited(entry, answer, spec.label);
      dropObjectInspectCache();
      pageCore.invalidateSavedOutput();
      if (kind === 'move') {
        s.inflightMove = null;
        if (s.movePreview) {
          s.movePreview.bakedXMM += detail.x;
          s.movePreview.bakedYMM += detail.y;
        }
        syncMoveOffset();
      } else {
        s.resizePreview = null;
        s.rotatePreview = null;
      }
      if (next) results.refreshEntryCard(next);
      if (kind === 'delete') {
        dropPreviews();
        if (picked === picks.newest()) s.selected = [];
        setObjectStatus(OBJECT_TEXT.deleted);
        ui.setStatus(spec.done);
        afterSelectionChange();
        return { ok: true };
      }
      if (picked === picks.newest() && currentEntry()?.id === entry.id) await reselect(predictAfterEdit(kind, before, detail, sizeOf()));
      if (kind === 'rotate') {
        const input = $('inpDrawRectRotate');
        if (input) input.value = '';
        ui.setStatus(OBJECT_TEXT.rotated(detail.degrees));
        ui.showToast(OBJECT_TEXT.rotated(detail.degrees), 'success');
      } else {
        ui.setStatus(spec.done);
      }
      setObjectStatus(s.selected.length > 0 ? OBJECT_TEXT.count(s.selected.length) : '');
      afterSelectionChange();
      return { ok: true };
    } catch (err) {
      if (seq !== s.editSeq) return { ok: false, error: '' };
      dropPreviews({ restore: true });
      if (kind === 'move') {
        s.inflightMove = null;
        s.pendingMove = { x: 0, y: 0 };
        hooks.call('renderPreview');
      }
      s.dragOffset = null;
      s.resizePreview = null;
      s.rotatePreview = null;
      setObjectStatus(OBJECT_TEXT.count(s.selected.length));
      const message = errorText(err);
      ui.showToast(`${spec.failed}${message}`, 'error');
      renderObjectSelection();
      return { ok: false, error: message };
    } finally {
      if (seq === s.editSeq) {
        s.busy = false;
        s.editKind = null;
        s.properties?.refresh();
        if (!zeroMove(s.pendingMove) && s.nudgeTimer === null) sendPendingMove();
      }
    }
  }

  // The drawn offset of a move on its way: what is waiting plus what is being sent.
  function syncMoveOffset() {
    const size = sizeOf();
    const x = s.pendingMove.x + (s.inflightMove?.x ?? 0);
    const y = s.pendingMove.y + (s.inflightMove?.y ?? 0);
    s.dragOffset = zeroMove({ x, y }) ? null : { nx: size.widthMM ? x / size.widthMM : 0, ny: size.heightMM ? -y / size.heightMM : 0 };
  }

  function sendMove(x, y) {
    s.inflightMove = { x, y };
    syncMoveOffset();
    if (s.dragOffset) ensureMovePreview();
    // Started before drawing: the request takes the selection as it is now.
    const running = runEdit('move', { offsetXMM: x, offsetYMM: y }, { x, y });
    renderObjectSelection();
    return running;
  }

  function sendPendingMove() {
    if (s.busy || zeroMove(s.pendingMove)) return null;
    const { x, y } = s.pendingMove;
    s.pendingMove = { x: 0, y: 0 };
    return sendMove(x, y);
  }

  function moveSelectedObjects(x, y) {
    if (zeroMove({ x, y })) return null;
    if (s.busy) {
      s.pendingMove = { x: s.pendingMove.x + x, y: s.pendingMove.y + y };
      syncMoveOffset();
      return null;
    }
    return sendMove(x, y);
  }

  function flushNudge() {
    if (s.nudgeTimer !== null) {
      clearTimeout(s.nudgeTimer);
      s.nudgeTimer = null;
    }
    return sendPendingMove();
  }

  function nudgeSelectedObjects(step) {
    if (s.selected.length === 0 || (s.busy && s.editKind !== 'move')) return false;
    s.pendingMove = { x: s.pendingMove.x + step.x, y: s.pendingMove.y + step.y };
    syncMoveOffset();
    ensureMovePreview();
    renderObjectSelection();
    ui.setStatus(nudgeStatus(s.pendingMove.x + (s.inflightMove?.x ?? 0), s.pendingMove.y + (s.inflightMove?.y ?? 0)));
    if (s.nudgeTimer !== null) clearTimeout(s.nudgeTimer);
    s.nudgeTimer = setTimeout(() => {
      s.nudgeTimer = null;
      sendPendingMove();
    }, OBJECT_TOOL.nudgeDelayMs);
    return true;
  }

  async function resizeSelectedObjects(oldBox, newBox) {
    if (sameBounds(oldBox, newBox)) return { ok: true };
    if (newBox.right - newBox.left < 1e-6 || newBox.bottom - newBox.top < 1e-6) return { ok: false, error: '' };
    if (s.busy) return { ok: false, error: '' };
    return runEdit('resize', { old: oldBox, new: newBox }, { old: oldBox, next: newBox });
  }

  async function rotateSelectedObjects(degrees) {
    if (s.busy) return { ok: false, error: '' };
    const c = rotationCentre();
    if (!c) return { ok: false, error: '' };
    return runEdit('rotate', { angleDegrees: degrees }, { cx: c.x, cy: c.y, degrees });
  }

  function deleteSelectedObjects() {
    if (s.busy || s.selected.length === 0) return null;
    return runEdit('delete', {}, null);
  }

  // Step 1 of committing: running edits and waiting nudges end first.
  async function waitForObjectEdits({ waitMs = 30_000, pollMs = 20 } = {}) {
    const deadline = Date.now() + waitMs;
    while (s.busy || s.nudgeTimer !== null || !zeroMove(s.pendingMove)) {
      if (!s.busy) flushNudge();
      if (Date.now() >= deadline) throw new Error('객체 편집이 아직 끝나지 않았습니다. 잠시 후 다시 저장하세요.');
      await new Promise((resolve) => setTimeout(resolve, pollMs));
    }
  }

  return {
    moveSelectedObjects,
    nudgeSelectedObjects,
    resizeSelectedObjects,
    rotateSelectedObjects,
    deleteSelectedObjects,
    waitForObjectEdits,
    syncMoveOffset,
    sendPendingMove,
    flushNudge,
  };
}
