// The per-tab undo stack: a memento of the whole page list before each edit, labelled for the
// user. A step holds snapshots, never the live entries, so later in-place changes (rotation, crop,
// gray marking) cannot reach history. There is no redo.
//
// Every page-list edit pushes its step before it changes the list; selection changes, view
// changes, tab operations and saving push nothing.

import { snapshotPageItem } from './page-entry.js';

export const UNDO_DEPTH = 30;
export const DEFAULT_UNDO_LABEL = '편집';

// What a step undoes besides the list. The label is for the user; code reads the kind.
//   edit        the page list only
//   pageShift   page content shifted on its page (the preview keeps its view on commit)
//   objectEdit  also the back end's object-edit workspace
export const UNDO_KIND = Object.freeze({ edit: 'edit', pageShift: 'pageShift', objectEdit: 'objectEdit' });

export function makeUndoEntry(session, label, { objectSelect, kind = UNDO_KIND.edit } = {}) {
  const step = {
    label: label || DEFAULT_UNDO_LABEL,
    kind,
    items: session.items.map(snapshotPageItem),
    selectedIds: [...session.selectedIds],
    anchorId: session.anchorId ?? null,
  };
  if (objectSelect !== undefined) step.objectSelect = objectSelect;
  return step;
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
  session.anchorId = ids.has(step.anchorId)
    ? step.anchorId
    : (firstSelected?.id ?? session.items[0]?.id ?? null);
}

// `core` supplies: store, App, ui {showToast, setStatus, errorText}, list.invalidateSavedOutput,
// renderAll, and the page hooks of later parts (object selection, numbering panel, caches).
export function createUndo(core) {
  const { hooks } = core;

  function pushEditUndo(label = DEFAULT_UNDO_LABEL, { kind } = {}) {
    const session = core.store.activeSession();
    if (!session) return null;
    const objectSelect = hooks.call('captureObjectSelection') ?? null;
    const step = makeUndoEntry(session, label, { objectSelect, kind });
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
    restoreStep(session, step);
    core.list.invalidateSavedOutput();
    hooks.call('clearThumbnailCanvases');

    let objectUndoError = null;
    if (step.kind === UNDO_KIND.objectEdit) {
      if (typeof core.App?.UndoObjectEditSession === 'function') {
        try {
          await core.App.UndoObjectEditSession();
        } catch (err) {
          objectUndoError = err;
        }
      }
      hooks.call('clearObjectEditCaches');
      hooks.each('objectEditCachesDropped');
    }

    hooks.call('restoreObjectSelection', step.objectSelect ?? null, step.anchorId);
    core.renderAll();
    // The list is back either way; when the object edit could not be stepped back the page
    // must not claim that the whole step was undone.
    if (objectUndoError) {
      core.ui.showToast(`${step.label} 되돌리기 실패: ${core.ui.errorText(objectUndoError)}`, 'error');
      core.ui.setStatus(`실행 취소: ${step.label} (객체 편집은 되돌리지 못함)`);
      return true;
    }
    if (!quiet) {
      core.ui.showToast(`${step.label}을(를) 되돌렸습니다.`, 'success');
      core.ui.setStatus(`실행 취소: ${step.label}`);
    }
    return true;
  }

  return { pushEditUndo, pushUndoOnTab, undoPageList };
}
