// The document context lock: binds running commands to the tab they started on.
//
// The lock belongs to one tab at a time and nests there: commands started on the holding tab
// while it is held simply add a holder (different commands may overlap on one tab), while tab
// switches, new tabs, closing tabs, the split toggle and commands aimed at another tab are
// refused until the last holder has ended. Each holder is released once; a stale or repeated
// release is ignored, so one command's error path cannot free the lock under another command.
//
// Actions that arrived while the lock was held (a dialog's hand-over callback, an extension run,
// a recorded toolbar click) wait here and run after the release, one zero-delay timer at a time.

export const DEFAULT_LOCK_LABEL = '문서 작업';

export const LOCK_ERROR = Object.freeze({
  noTab: '작업할 문서 탭을 찾을 수 없습니다.',
  otherTab: '다른 문서 탭에서 작업이 진행 중입니다.',
  contextChanged: '문서 작업 컨텍스트가 종료되었거나 변경되었습니다.',
  tabClosed: '작업을 시작한 문서 탭이 닫혔습니다.',
  tabSwitched: '작업 대상 문서 탭이 변경되었습니다.',
});

const LOCKED_CLASS = 'document-context-locked';

// `core` supplies: store, ui.isBusy, tabs {storeActiveSession, renderTabStrip,
// releaseUnusedCaches}, and the page hooks refreshButtons, runPlugin, replayClick.
export function createContextLock(core) {
  let lockSessionId = null;
  let depth = 0;
  let counter = 0;
  const liveHolders = new Set();
  const queued = { callback: null, pluginId: null, recordedClick: null };
  let timerArmed = false;

  const appRoot = () => core.doc?.getElementById('app') ?? null;

  function acquireContextLock(label = DEFAULT_LOCK_LABEL) {
    const session = core.store.activeSession();
    if (!session) throw new Error(LOCK_ERROR.noTab);
    if (lockSessionId !== null && lockSessionId !== session.id) throw new Error(LOCK_ERROR.otherTab);
    if (lockSessionId === null) {
      core.tabs.storeActiveSession();
      lockSessionId = session.id;
      depth = 0;
      appRoot()?.classList.add(LOCKED_CLASS);
    }
    depth += 1;
    counter += 1;
    const holder = { id: counter, sessionId: session.id, label: label || DEFAULT_LOCK_LABEL };
    liveHolders.add(holder.id);
    core.tabs.renderTabStrip();
    return holder;
  }

  function checkContextLock(sessionId) {
    if (lockSessionId === null || lockSessionId !== sessionId) throw new Error(LOCK_ERROR.contextChanged);
    const session = core.store.sessionById(sessionId);
    if (!session) throw new Error(LOCK_ERROR.tabClosed);
    if (core.store.activeSessionId !== sessionId) throw new Error(LOCK_ERROR.tabSwitched);
    return session;
  }

  function releaseContextLock(holder) {
    if (!holder || holder.sessionId !== lockSessionId || !liveHolders.delete(holder.id)) return;
    depth = Math.max(0, depth - 1);
    if (depth > 0) return;
    if (core.store.activeSessionId === lockSessionId) core.tabs.storeActiveSession();
    core.tabs.releaseUnusedCaches();
    lockSessionId = null;
    liveHolders.clear();
    appRoot()?.classList.remove(LOCKED_CLASS);
    core.tabs.renderTabStrip();
    core.hooks.call('refreshButtons');
    runQueuedAfterUnlock();
  }

  const isContextLocked = () => lockSessionId !== null;

  // At most one of each kind waits; a newer one replaces the older.
  function queueAfterUnlock({ callback, pluginId, recordedClick } = {}) {
    if (callback !== undefined) queued.callback = callback;
    if (pluginId !== undefined) queued.pluginId = pluginId;
    if (recordedClick !== undefined) queued.recordedClick = recordedClick;
  }

  function runQueuedAfterUnlock() {
    if (timerArmed) return;
    timerArmed = true;
    setTimeout(() => {
      timerArmed = false;
      // Still locked or busy: the next release arms the timer again.
      if (isContextLocked() || core.ui.isBusy()) return;
      const callback = queued.callback;
      queued.callback = null;
      if (callback) callback();
      const pluginId = queued.pluginId;
      queued.pluginId = null;
      if (pluginId != null) {
        core.hooks.call('runPlugin', pluginId);
        return;
      }
      const click = queued.recordedClick;
      queued.recordedClick = null;
      if (click != null) core.hooks.call('replayClick', click);
    }, 0);
  }

  return {
    acquireContextLock,
    checkContextLock,
    releaseContextLock,
    isContextLocked,
    queueAfterUnlock,
    runQueuedAfterUnlock,
    get lockSessionId() {
      return lockSessionId;
    },
    get depth() {
      return depth;
    },
  };
}
