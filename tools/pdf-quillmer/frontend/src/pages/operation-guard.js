// The operation guard: every command that reads or changes a document runs through
// `documentOperation`. A wrapped command refuses only its own second start while it runs
// (different commands may overlap on one tab), makes sure there is a target tab with pages,
// waits for the tab's crop-box preparation, commits pending object edits and then runs under
// the document context lock of its tab.
//
// The tab is the one thing a command keeps across its awaits: it is looked up by id again after
// every wait, and a command whose tab was closed or left meanwhile fails with the lock's error
// instead of writing its result into whatever tab is active then.

import { LOCK_ERROR } from './context-lock.js';
import { reconcileSelection } from './selection.js';

export const GUARD_TEXT = Object.freeze({
  cannotRun: (label) => `${label} 실행 불가`,
  failed: (label) => `${label} 실패`,
  noTab: '현재 선택된 문서 탭을 찾을 수 없습니다.',
  noPages: '현재 선택된 탭에 페이지가 없습니다. PDF를 추가한 후 다시 실행하세요.',
  preparing: '페이지의 실제 오려내기 정보를 확인하고 있습니다…',
});

// `core` supplies: store, ui {confirmCard, setBusy, errorText}, lock, tabs, split, objectEdits.
export function createOperationGuard(core) {
  const { store } = core;

  function card(title, message) {
    // Not awaited: the command has ended; the card only reports it.
    Promise.resolve(core.ui.confirmCard({ title, message, confirmText: '확인', singleAction: true })).catch(() => {});
  }

  function documentOperation(command, label, options = {}) {
    const { ensureSession = false, allowMissingSession = false, requiresPages = false, prepareObjectEdits = true } = options;
    let running = false;

    async function wrapped(...args) {
      if (running) return false;
      running = true;
      try {
        let targetId = store.targetSessionId();
        if (!store.sessionById(targetId) && ensureSession) targetId = core.tabs.ensureTab(null);
        const target = store.sessionById(targetId);
        if (!target) {
          if (allowMissingSession) return await command({ holder: null, session: null }, ...args);
          card(GUARD_TEXT.cannotRun(label), GUARD_TEXT.noTab);
          return false;
        }
        if (requiresPages && target.items.length === 0) {
          card(GUARD_TEXT.cannotRun(label), GUARD_TEXT.noPages);
          return false;
        }
        if (target.importPreparationPromise) {
          core.ui.setBusy(true, GUARD_TEXT.preparing);
          try {
            await target.importPreparationPromise;
          } catch {
            // The preparation reports its own failure; the command still runs.
          } finally {
            core.ui.setBusy(false);
          }
        }
        if (prepareObjectEdits) await core.objectEdits.prepareObjectEdits();
        // The waits above ran without the lock: the command's tab must still be there and still
        // be the one operations go to.
        if (!store.sessionById(targetId)) throw new Error(LOCK_ERROR.tabClosed);
        if (store.targetSessionId() !== targetId) throw new Error(LOCK_ERROR.tabSwitched);
        return await runOnTargetTab(label, (context) => command(context, ...args));
      } catch (err) {
        card(GUARD_TEXT.failed(label), core.ui.errorText(err));
        return false;
      } finally {
        running = false;
      }
    }

    wrapped.label = label;
    wrapped.isRunning = () => running;
    return wrapped;
  }

  async function runOnContextTab(label, command) {
    const holder = core.lock.acquireContextLock(label);
    try {
      const answer = await command({ holder, session: store.sessionById(holder.sessionId) });
      if (!answer?.allowActiveSessionChange) core.lock.checkContextLock(holder.sessionId);
      return answer;
    } finally {
      core.lock.releaseContextLock(holder);
    }
  }

  // A command aimed at the right pane runs with the right pane's tab as the active tab, out of
  // sight (`renderSuspend`), and the left tab comes back afterwards. When both panes show the
  // same tab, the command sees the right pane's own selection, since that is what the user
  // pointed at; the left pane's selection is put back afterwards.
  async function runOnTargetTab(label, command) {
    const targetId = store.targetSessionId();
    const fromRight = store.splitEnabled && store.activePane === 'right' && store.sessionById(store.peerSessionId);
    if (!fromRight) return runOnContextTab(label, command);

    const startId = store.activeSessionId;
    const oldPeerId = store.peerSessionId;
    const target = store.sessionById(targetId);
    const shared = targetId === startId;
    core.tabs.storeActiveSession();
    let leftSelection = null;
    if (shared) {
      leftSelection = { selectedIds: target.selectedIds, anchorId: target.anchorId };
      target.selectedIds = new Set(store.peerSelectedIds);
      target.anchorId = store.peerAnchorId;
      reconcileSelection(target);
    }
    store.renderSuspend += 1;
    core.tabs.enterSession(target, { render: false, trackSharing: false });
    try {
      return await runOnContextTab(label, command);
    } finally {
      core.tabs.storeActiveSession();
      const endId = store.activeSessionId;
      const resultTab = endId !== startId && endId !== oldPeerId && store.sessionById(endId);
      store.peerSessionId = resultTab ? endId : oldPeerId;
      if (shared && store.sessionById(targetId)) {
        if (store.peerSessionId === targetId) {
          store.peerSelectedIds = target.selectedIds;
          store.peerAnchorId = target.anchorId;
        } else {
          store.peerSelectedIds = new Set();
          store.peerAnchorId = null;
        }
        target.selectedIds = leftSelection.selectedIds;
        target.anchorId = leftSelection.anchorId;
        reconcileSelection(target);
      }
      store.renderSuspend = Math.max(0, store.renderSuspend - 1);
      core.tabs.enterSession(store.sessionById(startId) ?? store.activeSession(), {
        syncMirroredPeer: false,
        trackSharing: false,
      });
      core.split.resetSharingBaseline();
      store.activePane = 'right';
      core.tabs.renderTabStrip();
      core.split.renderPeerPane();
    }
  }

  return { documentOperation, runOnContextTab, runOnTargetTab };
}
