// The split view: a second tab (the peer) in a pane at the right with its own page list and a
// small preview, so that pages can be dragged between two documents and a command can be aimed
// at the right pane's document.
//
// When both panes show the same tab the right pane keeps a selection of its own
// (`peerSelectedIds`, `peerAnchorId` in the store), so the two panes can point at different pages
// of one document. `syncSharing` hands that selection over whenever the panes start or stop
// sharing a tab; it compares with the last state it saw, so callers only call it after a change.

import { $, nextFrame } from '../../lib/dom.js';
import { formatMM } from '../../lib/format.js';
import { effectiveSize } from '../../pages/page-entry.js';
import { reconcileSelection } from '../../pages/selection.js';

export const SPLIT_TEXT = Object.freeze({
  needsDocument: '창을 나누려면 먼저 문서를 여세요.',
  sameDocument: '같은 문서를 양쪽에서 보고 있어 바꿀 문서가 없습니다.',
  summaryShared: (n) => `썸네일 목록 · 같은 문서 · ${n}페이지`,
  summary: (n) => `썸네일 목록 · ${n}페이지`,
  emptyTab: '이 탭에는 아직 페이지가 없습니다.',
  previewTitle: '선택 페이지 미리보기',
  previewTitleAt: (position, count) => `선택 페이지 미리보기 · ${position} / ${count}`,
  previewEmpty: '페이지를 선택하면 크게 표시됩니다.',
  previewError: (message) => `미리보기 오류: ${message}`,
  closePaneTab: '이 문서 닫기',
});

const SPLITTER_STEP_PX = 20;
const SPLITTER_FALLBACK_PX = 6;
const NARROW_WINDOW_PX = 1100;
const PEER_PREVIEW_MARGIN_PX = 34;
const PEER_PREVIEW_MIN = { width: 120, height: 160 };

// The right pane's list and preview minimum widths in the split view.
export function splitMinimumWidths(windowWidth, thumbnailSizePx = 120) {
  const t = Math.max(80, thumbnailSizePx) + 48;
  const narrow = windowWidth < NARROW_WINDOW_PX;
  return { list: Math.max(narrow ? 120 : 150, t), preview: narrow ? 140 : 170 };
}

// `core` supplies: store, ui, lock, tabs, view, doc and the page's hooks.
export function createSplitView(core) {
  const { store } = core;
  const { hooks } = core;
  const blocked = () => core.ui.isBusy() || core.lock.isContextLocked();
  let lastShown = { active: null, peer: null, shared: false };
  let previewGeneration = 0;
  let stageBuilt = false;

  // The selection the right pane works on: the peer tab itself, or the pane's own selection of
  // the tab that both panes show.
  function peerTarget() {
    const tab = store.peerSession();
    if (!tab) return null;
    if (!store.peerIsShared()) return tab;
    return {
      get items() {
        return tab.items;
      },
      get selectedIds() {
        return store.peerSelectedIds;
      },
      set selectedIds(value) {
        store.peerSelectedIds = value;
      },
      get anchorId() {
        return store.peerAnchorId;
      },
      set anchorId(value) {
        store.peerAnchorId = value;
      },
    };
  }

  function syncSharing() {
    const shared = store.peerIsShared();
    if (lastShown.shared && !shared) {
      // The right pane still shows the tab that stopped being active: it carries on with its own
      // selection, which is now the tab's.
      const tab = store.sessionById(lastShown.active);
      if (tab && store.splitEnabled && store.peerSessionId === tab.id) {
        const ids = new Set(tab.items.map((e) => e.id));
        const own = [...store.peerSelectedIds].filter((id) => ids.has(id));
        if (own.length > 0 || ids.has(store.peerAnchorId)) {
          tab.selectedIds = new Set(own);
          tab.anchorId = ids.has(store.peerAnchorId) ? store.peerAnchorId : own[0];
          reconcileSelection(tab);
        }
      }
      store.peerSelectedIds = new Set();
      store.peerAnchorId = null;
    } else if (!lastShown.shared && shared) {
      const tab = store.activeSession();
      const ids = new Set(tab.items.map((e) => e.id));
      const own = [...store.peerSelectedIds].filter((id) => ids.has(id));
      if (own.length === 0) {
        const fromTab = [...tab.selectedIds].filter((id) => ids.has(id));
        let start = fromTab;
        if (start.length === 0) start = ids.has(tab.anchorId) ? [tab.anchorId] : tab.items.slice(0, 1).map((e) => e.id);
        store.peerSelectedIds = new Set(start);
        store.peerAnchorId = ids.has(tab.anchorId) ? tab.anchorId : (start[0] ?? null);
      }
    }
    resetSharingBaseline();
  }

  function resetSharingBaseline() {
    lastShown = { active: store.activeSessionId, peer: store.peerSessionId, shared: store.peerIsShared() };
  }

  function buildStage() {
    if (stageBuilt) return true;
    const stage = $('workspaceStage');
    const workspace = $('workspace');
    if (!stage || !workspace) return false;
    const doc = core.doc;
    const primary = doc.createElement('div');
    primary.id = 'splitPrimaryPane';
    primary.className = 'split-primary-pane';
    primary.append(paneHeader('splitPrimaryTabs', [button('btnAddPrimaryDocument', '＋', '새 탭')]));
    stage.insertBefore(primary, workspace);
    primary.append(workspace);

    const divider = doc.createElement('div');
    divider.className = 'split-divider';
    divider.id = 'splitDivider';

    const peer = doc.createElement('section');
    peer.id = 'splitPeerPane';
    peer.className = 'split-peer-pane';
    peer.setAttribute('aria-label', '오른쪽 문서');
    peer.append(
      paneHeader('splitPeerTabs', [
        button('btnAddPeerDocument', '＋', '새 탭'),
        button('btnSwapSplitDocuments', '⇄', '양쪽 문서 바꾸기'),
        button('btnCloseDocumentSplit', '×', '창 나누기 닫기'),
      ]),
    );
    const body = doc.createElement('div');
    body.className = 'split-peer-body';
    body.id = 'splitPeerBody';
    const list = doc.createElement('div');
    list.className = 'split-peer-organizer';
    const summary = doc.createElement('div');
    summary.id = 'splitPeerSummary';
    summary.className = 'split-peer-summary';
    const grid = doc.createElement('div');
    grid.id = 'splitPeerPageGrid';
    grid.className = 'split-peer-page-grid';
    grid.tabIndex = 0;
    list.append(summary, grid);
    const splitter = doc.createElement('div');
    splitter.id = 'splitPeerWorkspaceSplitter';
    splitter.className = 'split-peer-workspace-splitter';
    splitter.setAttribute('role', 'separator');
    splitter.setAttribute('aria-orientation', 'vertical');
    splitter.tabIndex = 0;
    const preview = doc.createElement('div');
    preview.className = 'split-peer-preview';
    const title = doc.createElement('div');
    title.id = 'splitPeerPreviewTitle';
    title.className = 'split-peer-preview-title';
    title.textContent = SPLIT_TEXT.previewTitle;
    const frame = doc.createElement('div');
    frame.id = 'splitPeerPreviewFrame';
    frame.className = 'split-peer-preview-frame';
    // A page wrapper like the main preview's, so that marks placed in page fractions (the
    // centre guides) land on the page and not on the frame around it.
    const page = doc.createElement('div');
    page.id = 'splitPeerPreviewPage';
    page.className = 'preview-page-wrapper';
    page.hidden = true;
    const canvas = doc.createElement('canvas');
    canvas.id = 'splitPeerPreviewCanvas';
    canvas.hidden = true;
    page.append(canvas);
    const empty = doc.createElement('p');
    empty.id = 'splitPeerPreviewEmpty';
    empty.className = 'split-peer-preview-empty';
    empty.textContent = SPLIT_TEXT.previewEmpty;
    frame.append(page, empty);
    preview.append(title, frame);
    body.append(list, splitter, preview);
    peer.append(body);
    peer.hidden = true;
    divider.hidden = true;
    stage.append(divider, peer);

    $('btnAddPrimaryDocument').addEventListener('click', () => core.tabs.openNewTab('left'));
    $('btnAddPeerDocument').addEventListener('click', () => core.tabs.openNewTab('right'));
    $('btnSwapSplitDocuments').addEventListener('click', swapSplitDocuments);
    $('btnCloseDocumentSplit').addEventListener('click', () => setSplitView(false));
    bindSplitter(splitter, body);
    core.view.bindPane('right', grid);
    grid.addEventListener('pointerdown', () => setActivePane('right'));
    frame.addEventListener('pointerdown', () => setActivePane('right'));
    workspace.addEventListener('pointerdown', (event) => {
      if (event.target.closest?.('.numbering-inspector, #inspectorRail, #inspectorSplitter')) return;
      setActivePane('left');
    });
    stageBuilt = true;
    return true;
  }

  function paneHeader(tabsId, buttons) {
    const header = core.doc.createElement('div');
    header.className = 'split-pane-header';
    const tabs = core.doc.createElement('div');
    tabs.id = tabsId;
    tabs.className = 'split-pane-tabs';
    tabs.setAttribute('role', 'tablist');
    header.append(tabs, ...buttons);
    return header;
  }

  function button(id, text, label) {
    const b = core.doc.createElement('button');
    b.type = 'button';
    b.id = id;
    b.className = 'split-pane-button';
    b.textContent = text;
    b.title = label;
    b.setAttribute('aria-label', label);
    return b;
  }

  function bindSplitter(splitter, body) {
    const limits = () => {
      const widths = splitMinimumWidths(globalThis.innerWidth ?? 1280, core.grid?.thumbnailSize() ?? 120);
      const bar = splitter.getBoundingClientRect().width || SPLITTER_FALLBACK_PX;
      const bodyWidth = body.getBoundingClientRect().width;
      return { min: widths.list, max: Math.max(widths.list, bodyWidth - widths.preview - bar) };
    };
    const setWidth = (px) => {
      const { min, max } = limits();
      body.style.setProperty('--split-peer-organizer-width', `${Math.round(Math.min(max, Math.max(min, px)))}px`);
    };
    const currentWidth = () => body.querySelector('.split-peer-organizer')?.getBoundingClientRect().width ?? 0;
    splitter.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const left = body.getBoundingClientRect().left;
      splitter.setPointerCapture?.(event.pointerId);
      const move = (e) => setWidth(e.clientX - left);
      const end = () => {
        splitter.removeEventListener('pointermove', move);
        splitter.removeEventListener('pointerup', end);
        splitter.removeEventListener('pointercancel', end);
      };
      splitter.addEventListener('pointermove', move);
      splitter.addEventListener('pointerup', end);
      splitter.addEventListener('pointercancel', end);
    });
    splitter.addEventListener('keydown', (event) => {
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      event.preventDefault();
      setWidth(currentWidth() + (event.key === 'ArrowLeft' ? -SPLITTER_STEP_PX : SPLITTER_STEP_PX));
    });
    splitter.addEventListener('dblclick', () => body.style.removeProperty('--split-peer-organizer-width'));
  }

  function setSplitView(on, { force = false, render = true } = {}) {
    if (!force && blocked()) return false;
    if (on) {
      if (!store.activeSession()) {
        core.ui.showToast(SPLIT_TEXT.needsDocument, 'info');
        return false;
      }
      core.tabs.storeActiveSession();
      if (store.sessions.size === 1) store.peerSessionId = store.activeSessionId;
      else if (!store.sessionById(store.peerSessionId)) {
        store.peerSessionId = store.tabList().find((s) => s.id !== store.activeSessionId)?.id ?? store.activeSessionId;
      }
      buildStage();
      store.splitEnabled = true;
    } else {
      store.splitEnabled = false;
      store.activePane = 'left';
      previewGeneration += 1;
    }
    syncSharing();
    $('workspaceStage')?.classList.toggle('is-document-split', store.splitEnabled);
    $('app')?.classList.toggle('document-split-active', store.splitEnabled);
    const peer = $('splitPeerPane');
    if (peer) peer.hidden = !store.splitEnabled;
    const divider = $('splitDivider');
    if (divider) divider.hidden = !store.splitEnabled;
    $('btnToggleDocumentSplit')?.setAttribute('aria-pressed', String(store.splitEnabled));
    $('menuToggleDocumentSplit')?.setAttribute('aria-checked', String(store.splitEnabled));
    if (store.splitEnabled) renderPeerPane();
    core.tabs.renderTabStrip();
    if (render) {
      const refresh = () => {
        core.workspace.relayoutWorkspace();
        core.view.renderAll({ syncMirroredPeer: false });
      };
      nextFrame(refresh);
    }
    return true;
  }

  const toggleSplitView = () => setSplitView(!store.splitEnabled);

  function setActivePane(pane) {
    if (!store.splitEnabled || (pane !== 'left' && pane !== 'right') || store.activePane === pane) return;
    store.activePane = pane;
    renderPaneHeaders();
    hooks.call('refreshButtons');
  }

  function swapSplitDocuments() {
    if (!store.splitEnabled || !store.peerSession()) return false;
    if (store.peerIsShared()) {
      core.ui.showToast(SPLIT_TEXT.sameDocument, 'info');
      return false;
    }
    return core.tabs.switchToTab(store.peerSessionId);
  }

  function renderPaneHeaders() {
    if (!store.splitEnabled) return;
    paneTabs($('splitPrimaryTabs'), 'left', store.activeSessionId);
    paneTabs($('splitPeerTabs'), 'right', store.peerSessionId);
  }

  function paneTabs(container, pane, shownId) {
    if (!container) return;
    const doc = core.doc;
    const nodes = store.tabList().map((session) => {
      const tab = doc.createElement('div');
      tab.className = 'split-pane-tab split-pane-document-tab';
      tab.classList.toggle('selected', session.id === shownId);
      tab.classList.toggle('active', session.id === shownId && store.activePane === pane);
      tab.dataset.sessionId = session.id;
      tab.setAttribute('role', 'tab');
      tab.tabIndex = 0;
      tab.setAttribute('aria-selected', String(session.id === shownId));
      tab.title = session.title;
      if (session.dirty) {
        const dot = doc.createElement('span');
        dot.className = 'split-pane-tab-dirty';
        tab.append(dot);
      }
      const title = doc.createElement('span');
      title.className = 'split-pane-tab-title';
      title.textContent = session.title;
      const close = doc.createElement('button');
      close.type = 'button';
      close.className = 'split-pane-tab-close';
      close.textContent = '×';
      close.title = SPLIT_TEXT.closePaneTab;
      close.addEventListener('click', (event) => {
        event.stopPropagation();
        core.tabs.closeTab(session.id);
      });
      tab.append(title, close);
      const show = () => showInPane(pane, session.id);
      tab.addEventListener('click', show);
      tab.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          show();
        }
      });
      return tab;
    });
    container.replaceChildren(...nodes);
  }

  function showInPane(pane, id) {
    if (!store.sessionById(id)) return false;
    if (blocked()) {
      core.ui.showToast('현재 문서 작업이 끝난 뒤 탭을 전환할 수 있습니다.', 'info');
      return false;
    }
    if (pane === 'right') {
      store.peerSessionId = id;
      store.activePane = 'right';
      syncSharing();
    } else {
      if (id !== store.activeSessionId) {
        core.tabs.storeActiveSession();
        core.tabs.enterSession(store.sessionById(id), { syncMirroredPeer: false });
      }
      store.activePane = 'left';
    }
    core.tabs.renderTabStrip();
    renderPeerPane();
    core.tabs.syncDirtyFlag();
    hooks.call('refreshButtons');
    return true;
  }

  // The right pane's current entry: its anchor, else its first selected entry, else the first
  // entry (for a shared tab the tab's own anchor and selection come before the first entry).
  function peerCurrentEntry(tab, target) {
    const byId = (id) => tab.items.find((e) => e.id === id) ?? null;
    const firstSelected = (ids) => tab.items.find((e) => ids.has(e.id)) ?? null;
    if (store.peerIsShared()) {
      return byId(store.peerAnchorId) ?? firstSelected(store.peerSelectedIds) ?? byId(tab.anchorId) ?? firstSelected(tab.selectedIds) ?? tab.items[0] ?? null;
    }
    return byId(target.anchorId) ?? firstSelected(target.selectedIds) ?? tab.items[0] ?? null;
  }

  function renderPeerPane() {
    if (!store.splitEnabled || store.renderSuspend > 0) return;
    if (!store.peerSession()) {
      store.peerSessionId = store.tabList().find((s) => s.id !== store.activeSessionId)?.id ?? store.activeSessionId;
      syncSharing();
    }
    renderPaneHeaders();
    const tab = store.peerSession();
    const target = peerTarget();
    const summary = $('splitPeerSummary');
    const grid = $('splitPeerPageGrid');
    if (!tab || !grid) return;
    if (summary) {
      const n = tab.items.length;
      summary.textContent = store.peerIsShared() ? SPLIT_TEXT.summaryShared(n) : SPLIT_TEXT.summary(n);
    }
    const current = peerCurrentEntry(tab, target);
    if (current && (target.anchorId == null || !tab.items.some((e) => e.id === target.anchorId))) {
      target.anchorId = current.id;
      target.selectedIds = new Set([current.id]);
    }
    if (tab.items.length === 0) {
      const note = core.doc.createElement('p');
      note.className = 'split-peer-empty';
      note.textContent = SPLIT_TEXT.emptyTab;
      grid.replaceChildren(note);
    } else {
      core.view.fillCards(grid, 'right', tab.items, target.selectedIds);
    }
    renderPeerPreview(tab, current);
  }

  function renderPeerPreview(tab, entry) {
    const generation = ++previewGeneration;
    const title = $('splitPeerPreviewTitle');
    const canvas = $('splitPeerPreviewCanvas');
    const empty = $('splitPeerPreviewEmpty');
    const frame = $('splitPeerPreviewFrame');
    const page = $('splitPeerPreviewPage');
    if (!title || !canvas || !empty) return;
    const showPage = (shown) => {
      canvas.hidden = !shown;
      if (page) page.hidden = !shown;
    };
    if (!entry) {
      title.textContent = SPLIT_TEXT.previewTitle;
      showPage(false);
      empty.hidden = false;
      empty.textContent = SPLIT_TEXT.previewEmpty;
      return;
    }
    title.textContent = SPLIT_TEXT.previewTitleAt(tab.items.indexOf(entry) + 1, tab.items.length);
    empty.hidden = true;
    // The renderer gets a check to drop its result when a newer render has started.
    const draw = core.pictures.renderPagePreview;
    // Without the page renderer the frame stays empty rather than showing a stand-in picture.
    showPage(Boolean(draw));
    if (!draw) return;
    if (page) {
      page.dataset.itemId = String(entry.id);
      hooks.call('placeCenterGuideInsets', page, entry);
    }
    const box = frame?.getBoundingClientRect();
    const size = {
      width: Math.max(PEER_PREVIEW_MIN.width, (box?.width ?? 0) - PEER_PREVIEW_MARGIN_PX),
      height: Math.max(PEER_PREVIEW_MIN.height, (box?.height ?? 0) - PEER_PREVIEW_MARGIN_PX),
    };
    Promise.resolve()
      .then(() => draw(canvas, entry, size, () => generation === previewGeneration))
      .catch((err) => {
        if (generation !== previewGeneration) return;
        showPage(false);
        empty.hidden = false;
        empty.textContent = SPLIT_TEXT.previewError(core.ui.errorText(err));
      });
  }

  // Card line of the right pane: "{position} {width} × {height}".
  function peerCardLine(entry, position) {
    const size = effectiveSize(entry);
    return `${position} ${formatMM(size.widthMM)} × ${formatMM(size.heightMM)}`;
  }

  return {
    setSplitView,
    toggleSplitView,
    setActivePane,
    swapSplitDocuments,
    renderPaneHeaders,
    renderPeerPane,
    showInPane,
    peerTarget,
    peerCardLine,
    syncSharing,
    resetSharingBaseline,
  };
}
