// Document tabs: the tab strip, opening, switching, entering and closing tabs, the empty
// workspace and the dirty marks. The tab records themselves belong to the session store.
//
// Every tab change checks `busy` and the document context lock first: a command that awaits the
// back end must find its tab where it left it. Closing a tab asks the back end to delete the
// working files that nothing in the page can bring back any more.

import { $, afterNextPaint } from '../lib/dom.js';
import { MAX_TABS, VIEW_DEFAULTS } from './sessions.js';
import { cleanupCandidates, pathsInUse, shownPaths, showsOnly } from './working-files.js';

export const TAB_TEXT = Object.freeze({
  tooMany: `문서 탭은 최대 ${MAX_TABS}개까지 열 수 있습니다.`,
  switchRefused: '현재 문서 작업이 끝난 뒤 탭을 전환할 수 있습니다.',
  dirtyMark: '저장되지 않은 변경 사항',
  closeTitle: '문서 탭 닫기',
  closeQuestion: (title) => `${title}에 저장되지 않은 변경사항이 있습니다. 저장할까요?`,
  closeLabel: (title) => `${title} 탭 닫기`,
  newTabTooltip: '새 탭 (Ctrl+T)',
});

export const OUTPUT_TEXT = Object.freeze({
  changed: '페이지 구성이 변경되었습니다. 다시 저장하세요.',
  notSaved: '아직 저장하지 않았습니다.',
  savedHint: '저장 결과 미리보기',
});

const NO_DOCUMENT_CLASS = 'no-document-open';

// `core` supplies: store, App, ui {showToast, isBusy, confirmCard}, lock, split, view, doc,
// pictures, workspace and the page's hooks (PAGE_LIST_HOOKS).
export function createTabs(core) {
  const { store } = core;
  const { hooks } = core;
  const blocked = () => core.ui.isBusy() || core.lock.isContextLocked();
  const appRoot = () => $('app');

  // These calls never hold up the page, and their failures change nothing here: the promise
  // only tells whether the call went through.
  function callApp(name, ...args) {
    const fn = core.App?.[name];
    if (typeof fn !== 'function') return Promise.resolve(false);
    return Promise.resolve()
      .then(() => fn(...args))
      .then(
        () => true,
        () => false,
      );
  }

  function canOpenTab() {
    if (store.sessions.size < MAX_TABS) return true;
    core.ui.showToast(TAB_TEXT.tooMany, 'info');
    return false;
  }

  // The scroll positions live in the DOM while a tab is shown; everything else of the tab is its
  // own record already. While rendering is suspended the DOM still shows another tab.
  function storeActiveSession() {
    const session = store.activeSession();
    if (!session || store.renderSuspend > 0) return;
    const grid = $('pageGrid');
    if (grid) {
      session.pageGridScrollTop = grid.scrollTop;
      session.pageGridScrollLeft = grid.scrollLeft;
    }
    const frame = $('largePreviewFrame');
    if (frame) {
      session.previewScrollTop = frame.scrollTop;
      session.previewScrollLeft = frame.scrollLeft;
    }
  }

  // The back end runs each call on a task of its own, so two releases sent at once could be
  // applied in either order, and an older list (a new tab's empty one) would then block a file
  // that the newer list names. One release is on its way at a time; a newer list waits behind
  // it and replaces an older one that is still waiting.
  let namedPaths = new Set(); // what the newest release sent names
  let releaseSending = false;
  let releaseWaiting = null;

  function sendRelease(inUse) {
    namedPaths = new Set(inUse);
    if (releaseSending) {
      releaseWaiting = inUse;
      return;
    }
    const fn = core.App?.ReleaseUnusedDocumentCaches;
    if (typeof fn !== 'function') return;
    releaseSending = true;
    Promise.resolve()
      .then(() => fn(inUse))
      .catch(() => {})
      .finally(() => {
        releaseSending = false;
        const next = releaseWaiting;
        releaseWaiting = null;
        if (next) sendRelease(next);
      });
  }

  // Files an open asks about before any tab shows them (its first questions go before its tab
  // is made, whose entering releases what no tab shows): named as in use until let go.
  const opening = new Map(); // path → holds

  function holdOpening(path) {
    opening.set(path, (opening.get(path) ?? 0) + 1);
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      const left = opening.get(path) - 1;
      if (left > 0) opening.set(path, left);
      else opening.delete(path);
    };
  }

  function pathsInUseNow() {
    const inUse = shownPaths(store.tabList());
    for (const path of opening.keys()) inUse.add(path);
    return [...inUse];
  }

  function releaseUnusedCaches() {
    const inUse = pathsInUseNow();
    core.pictures.releaseUnusedCaches(inUse);
    sendRelease(inUse);
  }

  // Files also come into a tab without a tab change or an operation's end: entries pasted or
  // dropped, an undo step, a list handed in whole. The back end keeps a file it was last told
  // is unused out of its caches, so until the next release every read of such a file (each of
  // an operation's many calls) parses it afresh: name it as soon as a tab shows it.
  function nameShownPaths() {
    if (!showsOnly(store.tabList(), namedPaths)) sendRelease(pathsInUseNow());
  }

  function setOutputLine(session) {
    const line = $('outputPath');
    if (!line) return;
    const saved = session?.savedOutput?.path;
    if (saved && !session.dirty) {
      line.textContent = saved;
      line.title = saved;
      line.classList.add('saved');
      hooks.call('setPreviewToolHint', OUTPUT_TEXT.savedHint);
      return;
    }
    line.textContent = session?.dirty && session.items.length > 0 ? OUTPUT_TEXT.changed : OUTPUT_TEXT.notSaved;
    line.removeAttribute('title');
    line.classList.remove('saved');
  }

  // `trackSharing` false: the caller changes the active tab only for a while (a command on the
  // peer) and keeps the right pane's own selection itself.
  function enterSession(session, { render = true, syncMirroredPeer = true, preserveSettingsPanel = true, trackSharing = true } = {}) {
    if (!session) {
      showEmptyWorkspace();
      return;
    }
    store.activeSessionId = session.id;
    for (const [key, value] of Object.entries(VIEW_DEFAULTS)) {
      if (session[key] === undefined) session[key] = value;
    }
    if (!Array.isArray(session.previewGuides)) session.previewGuides = [];
    appRoot()?.classList.toggle(NO_DOCUMENT_CLASS, false);
    store.drag = null;
    if (trackSharing) core.split.syncSharing();
    core.pictures.clearThumbnailCanvases();
    releaseUnusedCaches();
    if (!render) return;
    if (!preserveSettingsPanel) core.workspace.closeInspectors();
    // At least one pane is open: when both were stored as collapsed the preview opens.
    const previewOpen = session.previewVisible || !session.organizerVisible;
    core.workspace.applyPaneVisibility(session.organizerVisible, previewOpen);
    hooks.call('refreshPreviewControls');
    setOutputLine(session);
    core.view.renderAll({ syncMirroredPeer });
    const restore = () => {
      if (store.activeSessionId !== session.id) return;
      const grid = $('pageGrid');
      if (grid) {
        grid.scrollTop = session.pageGridScrollTop;
        grid.scrollLeft = session.pageGridScrollLeft;
      }
      const frame = $('largePreviewFrame');
      if (frame) {
        frame.scrollTop = session.previewScrollTop;
        frame.scrollLeft = session.previewScrollLeft;
      }
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(restore);
    else setTimeout(restore, 0);
  }

  // `atStart`: the page as it loads, before the workspace is laid out; the panes and the
  // settings area then stay as the settings area lays them out from what was stored.
  function showEmptyWorkspace({ atStart = false } = {}) {
    store.activeSessionId = null;
    store.peerSessionId = null;
    store.peerSelectedIds = new Set();
    store.peerAnchorId = null;
    store.drag = null;
    core.split.syncSharing();
    core.pictures.clearRenderCaches();
    if (!atStart) {
      core.workspace.applyPaneVisibility(true, true);
      core.workspace.collapseInspector();
    }
    appRoot()?.classList.add(NO_DOCUMENT_CLASS);
    setOutputLine(null);
    renderTabStrip();
    core.view.renderAll();
    syncDirtyFlag();
  }

  function addTab(title) {
    return store.addSession(store.newSession(title));
  }

  // The id of an existing tab: the given one, else the active one, else a new active tab (null
  // when no more tabs may open).
  function ensureTab(id) {
    if (store.sessionById(id)) return id;
    if (store.activeSession()) return store.activeSessionId;
    if (!canOpenTab()) return null;
    const session = addTab();
    // Made for what asked for it (an open, a result): dropped again if that leaves it empty.
    session.madeByProgram = true;
    enterSession(session);
    renderTabStrip();
    syncDirtyFlag();
    return session.id;
  }

  // Closes the tabs the program made for an open that added nothing (an unreadable file): an
  // empty "문서 N" left behind would count toward the tab limit. A tab that got pages, or that
  // the user changed, stays and is the user's from now on.
  function dropUnfilledTabs() {
    for (const session of store.tabList()) {
      if (!session.madeByProgram) continue;
      if (session.items.length === 0 && !session.dirty && session.editUndoStack.length === 0) {
        removeTab(session.id);
      } else {
        delete session.madeByProgram;
      }
    }
  }

  function openNewTab(pane) {
    if (blocked()) return null;
    if (!canOpenTab()) return null;
    const side = pane ?? (store.splitEnabled ? store.activePane : 'left');
    storeActiveSession();
    const session = addTab();
    if (store.splitEnabled && side === 'right') {
      store.peerSessionId = session.id;
      store.activePane = 'right';
      core.split.syncSharing();
      renderTabStrip();
      core.split.renderPeerPane();
    } else {
      store.activePane = 'left';
      if (store.splitEnabled && !store.sessionById(store.peerSessionId)) {
        store.peerSessionId = store.tabList().find((s) => s.id !== session.id)?.id ?? session.id;
      }
      enterSession(session, { syncMirroredPeer: false });
      renderTabStrip();
      if (store.splitEnabled) core.split.renderPeerPane();
    }
    syncDirtyFlag();
    return session;
  }

  function switchToTab(id) {
    const session = store.sessionById(id);
    if (!session || id === store.activeSessionId) return false;
    if (blocked()) {
      core.ui.showToast(TAB_TEXT.switchRefused, 'info');
      return false;
    }
    storeActiveSession();
    const oldPeer = store.peerSessionId;
    if (store.splitEnabled && id === store.peerSessionId) store.peerSessionId = store.activeSessionId;
    enterSession(session, { syncMirroredPeer: false });
    renderTabStrip();
    if (store.splitEnabled) {
      if (store.peerSessionId !== oldPeer) core.split.renderPeerPane();
      else core.split.renderPaneHeaders();
    }
    syncDirtyFlag();
    return true;
  }

  async function closeTab(id) {
    if (!store.sessionById(id) || blocked()) return false;
    if (store.splitEnabled && store.peerSessionId === id && store.activeSessionId === id) {
      core.split.setSplitView(false);
      return false;
    }
    const session = store.sessionById(id);
    if (session.dirty) {
      const answer = await core.ui.confirmCard({
        title: TAB_TEXT.closeTitle,
        message: TAB_TEXT.closeQuestion(session.title),
        confirmText: '예(Y)',
        secondaryText: '아니오(N)',
        keyboardChoices: true,
      });
      if (answer === true) {
        if (!(await saveBeforeClose(id))) return false;
      } else if (answer !== 'secondary') {
        return false;
      }
      // The question and the save awaited: the tab may be gone or a command may have started.
      if (!store.sessionById(id) || blocked()) return false;
    }
    removeTab(id);
    return true;
  }

  // "예": the tab is shown and saved. The save command belongs to the save module; while the
  // page has none, the answer is the one of a save that did not happen, and the tab stays open.
  async function saveBeforeClose(id) {
    if (id !== store.activeSessionId && !switchToTab(id)) return false;
    const save = hooks.get('saveActiveTab');
    if (!save) return false;
    try {
      return (await save()) === true;
    } catch {
      return false;
    }
  }

  function removeTab(id) {
    const order = store.tabList().map((s) => s.id);
    const position = order.indexOf(id);
    const closingActive = id === store.activeSessionId;
    const peerStays = store.splitEnabled && store.peerSessionId !== id && store.sessionById(store.peerSessionId);
    const exitSplit = store.splitEnabled && (closingActive || id === store.peerSessionId);
    const remaining = order.filter((x) => x !== id);
    let planned = null;
    if (closingActive) {
      planned = peerStays ? store.peerSessionId : remaining[Math.min(position, remaining.length - 1)];
    }

    const closed = store.sessionById(id);
    store.sessions.delete(id);
    const inUse = pathsInUse(store.tabList(), core.clipboard.entries());
    releaseUnusedCaches();
    // Called whenever the tab used any file, also without working files among them: the back end
    // then drops the object-edit workspaces of the files that nothing uses any more.
    const used = shownPaths([closed]);
    if (used.size > 0 || closed.editUndoStack.length > 0) {
      callApp('CleanupWorkingPDFs', cleanupCandidates(closed, inUse), [...inUse]);
    }

    if (store.sessions.size === 0) {
      if (store.splitEnabled) core.split.setSplitView(false, { force: true });
      showEmptyWorkspace();
      return;
    }
    if (exitSplit) core.split.setSplitView(false, { force: true, render: false });
    if (closingActive) enterSession(store.sessionById(planned) ?? store.tabList()[0]);
    appRoot()?.classList.toggle(NO_DOCUMENT_CLASS, !store.activeSession());
    renderTabStrip();
    syncDirtyFlag();
  }

  function setActiveDirty(flag) {
    const session = store.activeSession();
    if (session) session.dirty = Boolean(flag);
    renderTabStrip();
    syncDirtyFlag();
  }

  // Marks a tab that is not the active one (an edit made through a drag or on the peer).
  function markTabChanged(session) {
    if (session.id === store.activeSessionId) {
      core.list.invalidateSavedOutput();
      return;
    }
    session.savedOutput = null;
    session.dirty = true;
  }

  // The back end is told only when the flag changes: it is synced after every insert and tab
  // change, and each call costs the page a request. A failed send is sent again next time.
  let sentDirty = null;
  function syncDirtyFlag() {
    const anyDirty = store.tabList().some((s) => s.dirty);
    if (anyDirty === sentDirty) return;
    sentDirty = anyDirty;
    callApp('SetDocumentDirty', anyDirty).then((sent) => {
      if (!sent && sentDirty === anyDirty) sentDirty = null;
    });
  }

  // What the strip last showed: it is called on every busy and status change. Its tabs are made
  // again only when they change; a busy change only marks them.
  let shownStrip = { strip: null, tabs: '', disabled: null };
  let scrollPending = false;

  function stripTabs() {
    const parts = [store.activeSessionId, store.splitEnabled ? store.peerSessionId : ''];
    for (const session of store.tabList()) parts.push(session.id, session.title, Boolean(session.dirty));
    return JSON.stringify(parts);
  }

  // The active tab is scrolled into view once the frame that shows the new strip is painted:
  // scrolled at once, it laid the whole page out in the middle of the change that rebuilt the
  // strip (a new tab, its first pages going in), which the frame then laid out again.
  function scrollActiveTabIntoView() {
    if (scrollPending) return;
    scrollPending = true;
    afterNextPaint(() => {
      scrollPending = false;
      $('documentTabs')?.querySelector('.document-tab.active')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    });
  }

  function renderTabStrip() {
    if (store.renderSuspend > 0) return;
    const strip = $('documentTabs');
    const disabled = blocked();
    const tabs = strip ? stripTabs() : '';
    if (strip && (shownStrip.strip !== strip || shownStrip.tabs !== tabs)) {
      const nodes = store.tabList().map((session) => tabElement(session, disabled));
      strip.replaceChildren(...nodes);
      shownStrip = { strip, tabs, disabled };
      scrollActiveTabIntoView();
    } else if (strip && shownStrip.disabled !== disabled) {
      for (const tab of strip.querySelectorAll('.document-tab')) tab.setAttribute('aria-disabled', String(disabled));
      shownStrip.disabled = disabled;
    }
    const full = store.sessions.size >= MAX_TABS;
    for (const buttonId of ['btnNewDocumentTab', 'btnAddPrimaryDocument', 'btnAddPeerDocument']) {
      const button = $(buttonId);
      if (button) button.disabled = disabled || full;
    }
    const split = $('btnToggleDocumentSplit');
    if (split) split.disabled = disabled || store.sessions.size === 0;
    core.split.renderPaneHeaders();
  }

  function tabElement(session, disabled) {
    const doc = core.doc;
    const tab = doc.createElement('div');
    tab.className = 'document-tab';
    tab.classList.toggle('active', session.id === store.activeSessionId);
    tab.classList.toggle('split-peer', store.splitEnabled && session.id === store.peerSessionId);
    tab.dataset.sessionId = session.id;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(session.id === store.activeSessionId));
    tab.setAttribute('aria-disabled', String(disabled));
    tab.title = session.title;
    if (session.dirty) {
      const dot = doc.createElement('span');
      dot.className = 'document-tab-dirty';
      dot.title = TAB_TEXT.dirtyMark;
      tab.append(dot);
    }
    const title = doc.createElement('span');
    title.className = 'document-tab-title';
    title.textContent = session.title;
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'document-tab-close';
    close.textContent = '×';
    close.setAttribute('aria-label', TAB_TEXT.closeLabel(session.title));
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      closeTab(session.id);
    });
    tab.append(title, close);
    tab.addEventListener('click', () => switchToTab(session.id));
    return tab;
  }

  return {
    canOpenTab,
    ensureTab,
    openNewTab,
    dropUnfilledTabs,
    switchToTab,
    closeTab,
    enterSession,
    showEmptyWorkspace,
    storeActiveSession,
    releaseUnusedCaches,
    holdOpening,
    nameShownPaths,
    setActiveDirty,
    markTabChanged,
    syncDirtyFlag,
    renderTabStrip,
    setOutputLine,
    addTab,
  };
}
