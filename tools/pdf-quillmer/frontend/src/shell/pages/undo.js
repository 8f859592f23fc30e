// The per-tab undo stack: a memento of the whole page list before each edit, labelled for the
// user. A step holds snapshots, never the live entries, so later in-place changes (rotation, crop,
// gray marking) cannot reach history. There is no redo.
//
// Every page-list edit pushes its step before it changes the list; selection changes, view
// changes, tab operations and saving push nothing.

import { snapshotPageItem } from './page-entry.js';

export const UNDO_DEPTH = 30;
export const DEFAULT_UNDO_LABEL = '편집';

// Steps of these labels also changed the back end's object-edit workspace.
export const OBJECT_EDIT_UNDO_LABELS = new Set(['객체 이동', '객체 크기', '객체 삭제', '객체 회전']);

export function makeUndoEntry(session, label, objectSelect) {
  const step = {
    label: label || DEFAULT_UNDO_LABEL,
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
// renderAll, and the optional hooks of later parts (object selection, numbering panel, caches).
export function createUndo(core) {
  const hook = (name) => core.hooks?.[name];

  function pushEditUndo(label = DEFAULT_UNDO_LABEL) {
    const session = core.store.activeSession();
    if (!session) return null;
    const captured = hook('captureObjectSelection')?.() ?? null;
    const step = makeUndoEntry(session, label, captured);
    pushStep(session, step);
    return step;
  }

  // The same on a tab that is not the active one; no object selection belongs to it.
  function pushUndoOnTab(session, label = DEFAULT_UNDO_LABEL) {
    const step = makeUndoEntry(session, label);
    pushStep(session, step);
    return step;
  }

  async function undoPageList({ quiet = false } = {}) {
    const numberingUndo = hook('numberingPanelUndo');
    if (numberingUndo && numberingUndo()) return true;

    const session = core.store.activeSession();
    if (!session || session.editUndoStack.length === 0) {
      if (!quiet) core.ui.showToast('되돌릴 작업이 없습니다.');
      return false;
    }
    const step = session.editUndoStack.pop();
    restoreStep(session, step);
    core.list.invalidateSavedOutput();
    hook('clearThumbnailCanvases')?.();

    let objectUndoError = null;
    if (OBJECT_EDIT_UNDO_LABELS.has(step.label)) {
      if (typeof core.App?.UndoObjectEditSession === 'function') {
        try {
          await core.App.UndoObjectEditSession();
        } catch (err) {
          objectUndoError = err;
        }
      }
      hook('clearObjectEditCaches')?.();
    }

    hook('restoreObjectSelection')?.(step.objectSelect ?? null, step.anchorId);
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
