// The per-tab undo stack: a memento of the whole page list before each edit, labelled for the
// user. A step holds snapshots, never the live entries, so later in-place changes (rotation, crop,
// gray marking) cannot reach history. There is no redo.
//
// Every page-list edit pushes its step before it changes the list; selection changes, view
// changes, tab operations and saving push nothing.

import { toSavePayload } from './save-payload.js';
import { objectEditKey } from './operation-guard-object-edits.js';
import { snapshotPageItem } from './page-entry.js';

export const UNDO_DEPTH = 30;
export const DEFAULT_UNDO_LABEL = '편집';

const NOT_UNDONE = Symbol('not undone');

// What a step undoes besides the list. The label is for the user; code reads the kind.
//   edit        the page list only
//   pageShift   page content shifted on its page (the preview keeps its view on commit)
//   objectEdit  also the back end's object-edit workspace
export const UNDO_KIND = Object.freeze({ edit: 'edit', pageShift: 'pageShift', objectEdit: 'objectEdit' });

// `objectEditItemId`: the entry an object-edit step changes; its undo names that entry's
// workspace, so a step of another page than the one edited last still steps back its own page.
export function makeUndoEntry(session, label, { objectSelect, kind = UNDO_KIND.edit, objectEditItemId } = {}) {
  const step = {
    label: label || DEFAULT_UNDO_LABEL,
    kind,
    items: session.items.map(snapshotPageItem),
    selectedIds: [...session.selectedIds],
    anchorId: session.anchorId ?? null,
  };
  if (objectSelect !== undefined) step.objectSelect = objectSelect;
  if (objectEditItemId) step.objectEditItemId = objectEditItemId;
  return step;
}

// A workspace stepped back holds the earlier version under a new revision number: entries
// (listed or kept in undo steps of any tab) that show that earlier version take the new number,
// so that the next undo of this page names the revision the workspace really has.
export function renumberUndoneRevision(sessions, undone, shownRev, newRev) {
  const key = objectEditKey(undone);
  const renumber = (entry) => {
    if (entry.objectEditLive && entry.objectEditRev === shownRev && objectEditKey(entry) === key) entry.objectEditRev = newRev;
  };
  for (const session of sessions) {
    session.items.forEach(renumber);
    for (const step of session.editUndoStack ?? []) step.items.forEach(renumber);
  }
}

export function pushStep(session, step) {
  session.editUndoStack.push(step);
  while (session.editUndoStack.length > UNDO_DEPTH) session.editUndoStack.shift();
}

// Puts a step's list back into the tab: fresh snapshots, so that the restored list shares no
// entry with the step, the selection that still exists and an anchor that does. A tab bound to a
// saved file names that file as the pages' origin.
export function restoreStep(session, step) {
  session.items = step.items.map(snapshotPageItem);
  if (session.boundSavePath) {
    for (const entry of session.items) {
      entry.originalFilePath = session.boundSavePath;
      entry.saveSuggestName = '';
    }
  }
  const ids = new Set(session.items.map((e) => e.id));
  session.selectedIds = new Set(step.selectedIds.filter((id) => ids.has(id)));
  const firstSelected = session.items.find((e) => session.selectedIds.has(e.id));
  session.anchorId = ids.has(step.anchorId) ? step.anchorId : (firstSelected?.id ?? session.items[0]?.id ?? null);
}

// `core` supplies: store, App, ui {showToast, setStatus, errorText}, list.invalidateSavedOutput,
// renderAll, and the page hooks of later parts (object selection, numbering panel, caches).
export function createUndo(core) {
  const { hooks } = core;

  function pushEditUndo(label = DEFAULT_UNDO_LABEL, { kind, objectEditItemId } = {}) {
    const session = core.store.activeSession();
    if (!session) return null;
    const objectSelect = hooks.call('captureObjectSelection') ?? null;
    const step = makeUndoEntry(session, label, { objectSelect, kind, objectEditItemId });
    pushStep(session, step);
    return step;
  }

  // The same on a tab that is not the active one; no object selection belongs to it.
  function pushUndoOnTab(session, label = DEFAULT_UNDO_LABEL, { kind } = {}) {
    const step = makeUndoEntry(session, label, { kind });
    pushStep(session, step);
    return step;
  }

  async function undoPageList({ quiet = false } = {}) {
    if (hooks.call('numberingPanelUndo')) return true;

    const session = core.store.activeSession();
    if (!session || session.editUndoStack.length === 0) {
      if (!quiet) core.ui.showToast('되돌릴 작업이 없습니다.');
      return false;
    }
    const step = session.editUndoStack.pop();
    const undone = step.objectEditItemId ? (session.items.find((e) => e.id === step.objectEditItemId) ?? null) : null;
    restoreStep(session, step);
    core.list.invalidateSavedOutput();
    core.pictures.clearThumbnailCanvases();

    // null when the object edit was stepped back (or there was none), else what went wrong.
    let objectUndoError = null;
    if (step.kind === UNDO_KIND.objectEdit) {
      objectUndoError = await undoObjectEdit(session, step, undone);
      hooks.call('clearObjectEditCaches');
      hooks.each('objectEditCachesDropped');
    }

    hooks.call('restoreObjectSelection', step.objectSelect ?? null, step.anchorId);
    core.renderAll();
    // The list is back either way; when the object edit could not be stepped back the page
    // must not claim that the whole step was undone.
    if (objectUndoError) {
      const cause = objectUndoError === NOT_UNDONE ? '' : `: ${core.ui.errorText(objectUndoError)}`;
      core.ui.showToast(`${step.label} 되돌리기 실패${cause}`, 'error');
      core.ui.setStatus(`실행 취소: ${step.label} (객체 편집은 되돌리지 못함)`);
      return true;
    }
    if (!quiet) {
      core.ui.showToast(`${step.label}을(를) 되돌렸습니다.`, 'success');
      core.ui.setStatus(`실행 취소: ${step.label}`);
    }
    return true;
  }

  // The back end's answer false means its history held nothing to step back (used up, or lost
  // when the workspace was written out to free memory, or the page shows another revision).
  async function undoObjectEdit(session, step, undone) {
    if (typeof core.App?.UndoObjectEditSession !== 'function') return NOT_UNDONE;
    const [item] = undone ? toSavePayload([undone]) : [null];
    let answer;
    try {
      answer = await core.App.UndoObjectEditSession(item);
    } catch (err) {
      return err;
    }
    if (answer !== true) return NOT_UNDONE;
    const restored = session.items.find((e) => e.id === step.objectEditItemId);
    if (item && restored?.objectEditLive) {
      renumberUndoneRevision(core.store.tabList(), restored, restored.objectEditRev, item.objectEditRev + 1);
    }
    return null;
  }

  return { pushEditUndo, pushUndoOnTab, undoPageList };
}
