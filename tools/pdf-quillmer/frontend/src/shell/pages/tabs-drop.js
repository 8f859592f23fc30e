// Page drags between tabs and panes. The drag state (source tab, source pane, dragged ids) is
// kept in the session store from the drag start; a drop on a pane's list lands here with the
// tab that pane shows and the insertion index.
//
// Dragged entries are found by id in the source tab at drop time. A copy brings new ids; a move
// carries the same entries over. Each changed tab gets its own undo step and loses its saved
// output.

import { copyPageItem } from '../../pages/page-entry.js';
import { LIST_TEXT, movedBlock } from '../../pages/page-list.js';

export const DROP_TEXT = Object.freeze({
  copiedToTab: '선택 페이지를 다른 탭에 복사했습니다.',
  movedToTab: '선택 페이지를 다른 탭으로 이동했습니다.',
  copiedToTabStatus: (n) => `${n}페이지를 다른 탭에 복사`,
  movedToTabStatus: (n) => `${n}페이지를 다른 탭으로 이동`,
});

// Between the two panes a drop copies unless Ctrl or Meta is held; inside one pane it moves
// unless they are held.
export function dropIsCopy(sourcePane, targetPane, ctrlOrMeta) {
  return sourcePane !== targetPane ? !ctrlOrMeta : Boolean(ctrlOrMeta);
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// `core` supplies: store, ui, undo, list, tabs, split, view.
export function createTabDrop(core) {
  const { store } = core;

  function dropPagesOnTab(targetId, index, asCopy) {
    const drag = store.drag;
    store.drag = null;
    if (!drag) return false;
    // A drop while a command runs would change a list under it.
    if (core.ui.isBusy() || core.lock.isContextLocked()) return false;
    const source = store.sessionById(drag.sourceSessionId);
    const target = store.sessionById(targetId);
    if (!source || !target) return false;
    const idSet = new Set(drag.ids);
    const dragged = source.items.filter((e) => idSet.has(e.id));
    if (dragged.length === 0) return false;
    const ids = dragged.map((e) => e.id);
    const activeId = store.activeSessionId;
    const peerId = store.peerSessionId;

    if (source === target && target.id === activeId) {
      return asCopy ? core.list.copyEntriesTo(ids, index) : core.list.moveEntriesTo(ids, index);
    }

    if (source === target) {
      // The right pane reordering its own tab. A move onto its own place changes nothing.
      const moved = asCopy ? null : movedBlock(target.items, ids, index);
      if (!asCopy && !moved) return false;
      core.undo.pushUndoOnTab(target, asCopy ? '페이지 복사' : '페이지 이동');
      let placed = dragged;
      if (asCopy) {
        placed = dragged.map(copyPageItem);
        target.items.splice(clamp(index, 0, target.items.length), 0, ...placed);
      } else {
        target.items = moved;
      }
      target.selectedIds = new Set(placed.map((e) => e.id));
      target.anchorId = placed[0].id;
      core.tabs.markTabChanged(target);
      finish([target], activeId, peerId);
      core.ui.setStatus(asCopy ? LIST_TEXT.copiedStatus(placed.length) : LIST_TEXT.movedStatus(placed.length));
      return true;
    }

    const placed = asCopy ? dragged.map(copyPageItem) : dragged;
    pushOn(target, asCopy ? '다른 탭에서 페이지 복사' : '다른 탭에서 페이지 이동');
    if (!asCopy) pushOn(source, '다른 탭으로 페이지 이동');
    target.items.splice(clamp(index, 0, target.items.length), 0, ...placed);
    target.selectedIds = new Set(placed.map((e) => e.id));
    target.anchorId = placed[0].id;
    const changed = [target];
    if (!asCopy) {
      const firstRemoved = source.items.findIndex((e) => idSet.has(e.id));
      source.items = source.items.filter((e) => !idSet.has(e.id));
      const next = source.items[Math.min(firstRemoved, source.items.length - 1)] ?? null;
      source.selectedIds = next ? new Set([next.id]) : new Set();
      source.anchorId = next?.id ?? null;
      changed.push(source);
    }
    for (const session of changed) core.tabs.markTabChanged(session);
    finish(changed, activeId, peerId);
    core.ui.showToast(asCopy ? DROP_TEXT.copiedToTab : DROP_TEXT.movedToTab, 'success');
    core.ui.setStatus(asCopy ? DROP_TEXT.copiedToTabStatus(placed.length) : DROP_TEXT.movedToTabStatus(placed.length));
    return true;
  }

  function pushOn(session, label) {
    if (session.id === store.activeSessionId) core.undo.pushEditUndo(label);
    else core.undo.pushUndoOnTab(session, label);
  }

  function finish(changed, activeId, peerId) {
    const ids = new Set(changed.map((s) => s.id));
    if (ids.has(activeId)) core.tabs.enterSession(store.sessionById(activeId), { syncMirroredPeer: false });
    if (store.splitEnabled && ids.has(peerId)) core.split.renderPeerPane();
    core.tabs.renderTabStrip();
    core.tabs.syncDirtyFlag();
  }

  return { dropPagesOnTab };
}
