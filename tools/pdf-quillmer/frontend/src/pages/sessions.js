// The document tabs: the one owner of `sessions` and `activeSessionId`.
//
// A tab is a DocumentSession record. The active tab's working values (its page list, selection,
// anchor, undo steps, saved output, view settings) are that record's own fields: every edit reads
// and writes `activeSession()` directly, so no edit can land in a tab other than the one it was
// made on, and nothing has to be copied back before a switch, a lock release or a save.
//
// The split view's state lives here too, since it names tabs: the peer shown in the right pane,
// the active pane, and the right pane's own selection for the case that both panes show the same
// tab.

export const MAX_TABS = 20;
export const UNTITLED_PREFIX = '문서';

const UNTITLED_TITLE = /^문서\s+(\d+)$/;

// The view settings of a tab and their values in a new tab; `enterSession` fills a missing one
// from here.
export const VIEW_DEFAULTS = Object.freeze({
  previewZoom: 1,
  previewItemId: null,
  previewPan: null,
  previewViewMode: 'single',
  previewContinuous: false,
  previewRulersVisible: true,
  guideIdSequence: 0,
  organizerVisible: true,
  previewVisible: true,
  pageGridScrollTop: 0,
  pageGridScrollLeft: 0,
  previewScrollTop: 0,
  previewScrollLeft: 0,
});

export function createSessionStore() {
  const store = {
    sessions: new Map(),
    activeSessionId: null,
    splitEnabled: false,
    peerSessionId: null,
    activePane: 'left',
    // The right pane's own selection while it shows the active tab.
    peerSelectedIds: new Set(),
    peerAnchorId: null,
    // While above 0 the grid, tab strip, summary, preview and button refreshes return at once.
    renderSuspend: 0,
    // A page drag in progress: {sourceSessionId, sourcePane, ids}.
    drag: null,
    tabCounter: 0,
  };

  // "문서 {n}", n one above the highest such title among the open tabs.
  function untitledTitle() {
    let highest = 0;
    for (const session of store.sessions.values()) {
      const m = UNTITLED_TITLE.exec(session.title ?? '');
      if (m) highest = Math.max(highest, Number(m[1]));
    }
    return `${UNTITLED_PREFIX} ${highest + 1}`;
  }

  function isUntitledTitle(title) {
    return UNTITLED_TITLE.test(title ?? '');
  }

  // A new tab record; it is not added to `sessions` (see `addSession`).
  function newSession(title = '') {
    store.tabCounter += 1;
    const given = typeof title === 'string' ? title.trim() : '';
    return {
      id: `document-${store.tabCounter}`,
      title: given || untitledTitle(),
      items: [],
      selectedIds: new Set(),
      anchorId: null,
      editUndoStack: [],
      savedOutput: null,
      dirty: false,
      previewGuides: [],
      importPreparationPromise: null,
      ...VIEW_DEFAULTS,
    };
  }

  function addSession(session) {
    store.sessions.set(session.id, session);
    return session;
  }

  const sessionById = (id) => (id == null ? null : (store.sessions.get(id) ?? null));
  const activeSession = () => sessionById(store.activeSessionId);
  const peerSession = () => sessionById(store.peerSessionId);
  const tabList = () => [...store.sessions.values()];

  // The tab that receives operations: the peer when the split view is on, the right pane is
  // active and the peer exists; else the active tab.
  function targetSessionId() {
    if (store.splitEnabled && store.activePane === 'right' && sessionById(store.peerSessionId)) {
      return store.peerSessionId;
    }
    return store.activeSessionId;
  }

  // True when both panes of the split view show the active tab.
  function peerIsShared() {
    return store.splitEnabled && store.peerSessionId != null && store.peerSessionId === store.activeSessionId;
  }

  return Object.assign(store, {
    untitledTitle,
    isUntitledTitle,
    newSession,
    addSession,
    sessionById,
    activeSession,
    peerSession,
    tabList,
    targetSessionId,
    peerIsShared,
  });
}
