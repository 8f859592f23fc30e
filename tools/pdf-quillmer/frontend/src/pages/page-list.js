// The plain page-list commands of a tab: moving the selection to the start or the end, moving or
// copying dragged entries to a position, reversing the order, selecting all or by parity, and
// starting over. Each edit follows the one order of every list edit: push the undo step, change
// the list, fix selection and anchor, invalidate the saved output, redraw, report.
//
// The commands run inside the operation guard, which makes the target tab the active one, so
// they work on `activeSession()`. The pure list rules are exported for their tests.

import { copyPageItem } from './page-entry.js';
import { reconcileSelection, selectAll, selectParity } from './selection.js';
import { OUTPUT_TEXT } from './tabs.js';

export const LIST_TEXT = Object.freeze({
  moveNothing: '이동할 페이지를 선택하세요.',
  moveAll: '모든 페이지가 선택되어 있어 이동할 위치가 없습니다.',
  movedStart: (n) => `선택한 ${n}페이지를 맨 앞으로 옮겼습니다.`,
  movedEnd: (n) => `선택한 ${n}페이지를 맨 뒤로 옮겼습니다.`,
  copied: (n) => `${n}페이지를 복사했습니다.`,
  reverseTooFew: '역순으로 바꾸려면 페이지가 2개 이상 필요합니다.',
  reversed: (n) => `${n}페이지 순서를 역순으로 바꿨습니다. (Ctrl+Z로 되돌리기)`,
  reversedStatus: '전체 페이지 역순 적용',
  movedStatus: (n) => `${n}페이지 이동`,
  copiedStatus: (n) => `${n}페이지 복사`,
  newTabOpened: '새 문서 탭을 열었습니다.',
  startOverTitle: '새로 시작',
  startOverMessage: '현재 페이지 구성을 모두 비우고 처음부터 다시 시작할까요? 저장되지 않은 페이지 구성은 제거됩니다.',
});

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The selected entries (in list order) before or after all others.
export function movedToEdge(items, selectedIds, edge) {
  const chosen = items.filter((e) => selectedIds.has(e.id));
  const others = items.filter((e) => !selectedIds.has(e.id));
  return edge === 'start' ? [...chosen, ...others] : [...others, ...chosen];
}

// The list with the entries of `ids` moved as one block (keeping their order) to insertion
// position p of the original list; null when the order would not change.
export function movedBlock(items, ids, p) {
  const idSet = new Set(ids);
  const moved = items.filter((e) => idSet.has(e.id));
  if (moved.length === 0) return null;
  const others = items.filter((e) => !idSet.has(e.id));
  const before = items.slice(0, clamp(p, 0, items.length)).filter((e) => idSet.has(e.id)).length;
  const at = clamp(p - before, 0, others.length);
  const result = [...others.slice(0, at), ...moved, ...others.slice(at)];
  return result.every((e, i) => e === items[i]) ? null : result;
}

// `core` supplies: store, ui, undo, tabs, view and the page's hooks.
export function createPageList(core) {
  const { store } = core;
  const { hooks } = core;

  function invalidateSavedOutput() {
    const session = store.activeSession();
    if (!session) return;
    session.savedOutput = null;
    core.tabs.setActiveDirty(true);
    if (!hooks.call('previewToolActive')) hooks.call('refreshPreviewToolHint');
    const line = core.doc.getElementById('outputPath');
    if (line) {
      line.textContent = OUTPUT_TEXT.changed;
      line.removeAttribute('title');
      line.classList.remove('saved');
    }
  }

  // Entries re-read by id after an await: each given entry is replaced by the one now in the
  // active list with its id (kept as given when it is gone).
  function latestEntries(entries) {
    const byId = new Map((store.activeSession()?.items ?? []).map((e) => [e.id, e]));
    return entries.map((e) => byId.get(e.id) ?? e);
  }

  // The status line says the edit's own text, else it is cleared: an earlier step's text must
  // not stay beside the changed list.
  function finishEdit(session, toast, status = '') {
    reconcileSelection(session);
    invalidateSavedOutput();
    core.view.renderAll();
    if (toast) core.ui.showToast(toast, 'success');
    core.ui.setStatus(status);
  }

  function moveSelectedPages(edge) {
    const session = store.activeSession();
    const count = session.items.filter((e) => session.selectedIds.has(e.id)).length;
    if (count === 0) {
      core.ui.showToast(LIST_TEXT.moveNothing);
      return { ok: false };
    }
    if (count === session.items.length) {
      core.ui.showToast(LIST_TEXT.moveAll);
      return { ok: false };
    }
    core.undo.pushEditUndo(edge === 'start' ? '맨 앞으로 이동' : '맨 뒤로 이동');
    session.items = movedToEdge(session.items, session.selectedIds, edge);
    finishEdit(session, edge === 'start' ? LIST_TEXT.movedStart(count) : LIST_TEXT.movedEnd(count));
    return { ok: true };
  }

  // A drop inside the active tab's own list. Selection and anchor stay.
  function moveEntriesTo(ids, p) {
    const session = store.activeSession();
    const next = movedBlock(session.items, ids, p);
    if (!next) return false;
    core.undo.pushEditUndo('페이지 이동');
    session.items = next;
    finishEdit(session, null, LIST_TEXT.movedStatus(ids.length));
    return true;
  }

  function copyEntriesTo(ids, p) {
    const session = store.activeSession();
    const idSet = new Set(ids);
    const copies = session.items.filter((e) => idSet.has(e.id)).map(copyPageItem);
    if (copies.length === 0) return false;
    core.undo.pushEditUndo('페이지 복사');
    session.items.splice(clamp(p, 0, session.items.length), 0, ...copies);
    session.selectedIds = new Set(copies.map((e) => e.id));
    session.anchorId = copies[0].id;
    finishEdit(session, LIST_TEXT.copied(copies.length), LIST_TEXT.copiedStatus(copies.length));
    return true;
  }

  function reversePageOrder() {
    const session = store.activeSession();
    if (session.items.length < 2) {
      core.ui.showToast(LIST_TEXT.reverseTooFew);
      return { ok: false };
    }
    core.undo.pushEditUndo('전체 역순');
    session.items = [...session.items].reverse();
    finishEdit(session, LIST_TEXT.reversed(session.items.length), LIST_TEXT.reversedStatus);
    return { ok: true };
  }

  function selectAllPages() {
    const session = store.activeSession();
    selectAll(session);
    core.view.selectionChanged('left', session.anchorId);
    return { ok: true };
  }

  function selectPagesByParity(parity) {
    const session = store.activeSession();
    selectParity(session, parity);
    core.view.selectionChanged('left', session.anchorId);
    return { ok: true };
  }

  async function startOver() {
    let session = store.activeSession();
    if (!session) {
      session = core.tabs.openNewTab('left');
      if (!session) return { ok: false };
      core.ui.setStatus(LIST_TEXT.newTabOpened);
      core.ui.showToast(LIST_TEXT.newTabOpened, 'success');
      return { ok: true, allowActiveSessionChange: true };
    }
    if (session.items.length === 0) return { ok: false };
    const accepted = await core.ui.confirmCard({
      title: LIST_TEXT.startOverTitle,
      message: LIST_TEXT.startOverMessage,
      confirmText: '새로 시작',
      danger: true,
    });
    if (accepted !== true) return { ok: false };
    core.undo.pushEditUndo('새로 시작');
    session.items = [];
    session.selectedIds = new Set();
    session.anchorId = null;
    invalidateSavedOutput();
    if (!store.isUntitledTitle(session.title)) session.title = store.untitledTitle();
    delete session.boundSavePath;
    core.tabs.setActiveDirty(false);
    core.pictures.clearThumbnailCanvases();
    core.tabs.storeActiveSession();
    core.tabs.renderTabStrip();
    core.view.renderAll();
    return { ok: true };
  }

  return {
    invalidateSavedOutput,
    latestEntries,
    moveSelectedPages,
    moveEntriesTo,
    copyEntriesTo,
    reversePageOrder,
    selectAllPages,
    selectPagesByParity,
    startOver,
  };
}
