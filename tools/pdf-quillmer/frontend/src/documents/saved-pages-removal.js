// Removing pages from their tab once they were saved elsewhere ("추출후 삭제", and pages dragged
// out of the window with Ctrl). The tab may be the active one or another; either way the
// removal is one undo step of that tab and marks it changed.

export const REMOVAL_UNDO_LABEL = '추출 후 페이지 삭제';

// The entries without `ids` (empty ids ignored), and the id to select next: the entry that now
// stands where the first removed one stood, or the last one, or none.
export function removePagesById(entries, ids) {
  const wanted = new Set([...(ids ?? [])].filter((id) => id !== undefined && id !== null && id !== ''));
  const list = entries ?? [];
  if (wanted.size === 0) return { entries: list, removed: 0, nextSelectedId: null };
  const first = list.findIndex((e) => wanted.has(e.id));
  const remaining = list.filter((e) => !wanted.has(e.id));
  const removed = list.length - remaining.length;
  if (removed === 0) return { entries: list, removed: 0, nextSelectedId: null };
  const next = remaining.length === 0 ? null : remaining[Math.min(first, remaining.length - 1)].id;
  return { entries: remaining, removed, nextSelectedId: next };
}

// `pageCore`: the page core's interface; `dropPreviewRenders()`: empties the preview cache.
export function createSavedPagesRemoval({ pageCore, dropPreviewRenders = () => {} }) {
  const { store } = pageCore;

  function select(session, id) {
    session.selectedIds = new Set(id ? [id] : []);
    session.anchorId = id ?? null;
  }

  // Answers the number of pages removed.
  function removeSavedPagesFromTab(sessionId, ids) {
    const session = store.sessionById(sessionId);
    if (!session) return 0;
    const plan = removePagesById(session.items, ids);
    if (plan.removed === 0) return 0;
    if (session.id === store.activeSessionId) {
      pageCore.pushEditUndo(REMOVAL_UNDO_LABEL);
      session.items = plan.entries;
      select(session, plan.nextSelectedId);
      pageCore.invalidateSavedOutput();
      dropPreviewRenders();
      pageCore.renderAll();
    } else {
      pageCore.pushUndoOnTab(session, REMOVAL_UNDO_LABEL);
      session.items = plan.entries;
      select(session, plan.nextSelectedId);
      session.savedOutput = null;
      session.dirty = true;
      pageCore.renderTabStrip();
      if (store.splitEnabled && store.peerSessionId === session.id) pageCore.renderPeerPane();
      pageCore.syncDirtyFlag();
    }
    return plan.removed;
  }

  return { removeSavedPagesFromTab };
}
