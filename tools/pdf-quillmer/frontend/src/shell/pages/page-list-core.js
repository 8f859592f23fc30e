// The page core: the page list's model (pages/page-list-model.js: tabs, sessions, selection,
// undo, the operation guard and the document context lock) with its views (the thumbnail grid,
// the page lists, the split view, the tab drop), wired together once.
//
//   const core = initPageCore({ App, store, pictures, workspace, hooks, showToast, setStatus, setBusy, isBusy, errorText, confirmCard });
//   core.commands.reversePageOrder();         // a guarded command
//   core.documentOperation(fn, '라벨', {...}); // wraps a command of another part
//
// The collaborators are the model's (see there); the views read the page's `hooks` for the
// parts made after the core (the preview, the context menu) and the parts
// that may not be there (the object tool, the layer views).

import './tabs.css';
import './page-list.css';

import { createPageGrid } from './page-grid.js';
import { createPageListView } from './page-list-view.js';
import { selectedItem, selectedIndexes } from '../../pages/selection.js';
import { createSplitView } from './split-view.js';
import { TAB_TEXT } from '../../pages/tabs.js';
import { createTabDrop } from './tabs-drop.js';
import { createPageListModel } from '../../pages/page-list-model.js';
import { optional, required } from '../../pages/page-hooks.js';

// The hooks the views read (the lists, the grid and the split view).
export const PAGE_VIEW_HOOKS = Object.freeze({
  renderPreview: required(),
  refreshPageSummary: required(),
  placeCenterGuideInsets: required(),
  openPageContextMenu: required(),
  objectToolHasSelection: optional('no object tool: the arrow keys move the page selection'),
  // The layer views follow the current page's file at every redraw.
  refreshLayersIfFileChanged: optional('no layer views: nothing follows the current page'),
});

export function initPageCore({ App = {}, doc = globalThis.document, hooks, store, pictures, workspace, dragOut = null, ...ui } = {}) {
  const core = createPageListModel({ App, doc, hooks, store, pictures, workspace, dragOut, ui });
  core.split = createSplitView(core);
  core.grid = createPageGrid(core);
  core.view = createPageListView(core);
  core.drop = createTabDrop(core);
  core.renderAll = (options) => core.view.renderAll(options);
  const { commands } = core;
  const { documentOperation } = core.guard;

  bindControls(core);
  core.tabs.showEmptyWorkspace({ atStart: true });

  return {
    store: core.store,
    commands,
    clipboard: core.clipboard,
    // The page's pictures the core was handed: what a part editing pages drops.
    pictures: core.pictures,
    // tabs
    activeSession: () => core.store.activeSession(),
    targetSessionId: () => core.store.targetSessionId(),
    canOpenTab: core.tabs.canOpenTab,
    ensureTab: core.tabs.ensureTab,
    holdOpeningFile: core.tabs.holdOpening,
    openNewTab: core.tabs.openNewTab,
    dropUnfilledTabs: core.tabs.dropUnfilledTabs,
    switchToTab: core.tabs.switchToTab,
    closeTab: core.tabs.closeTab,
    enterSession: core.tabs.enterSession,
    storeActiveSession: core.tabs.storeActiveSession,
    setActiveDirty: core.tabs.setActiveDirty,
    syncDirtyFlag: core.tabs.syncDirtyFlag,
    renderTabStrip: core.tabs.renderTabStrip,
    // split view
    setSplitView: core.split.setSplitView,
    toggleSplitView: core.split.toggleSplitView,
    setActivePane: core.split.setActivePane,
    renderPeerPane: core.split.renderPeerPane,
    dropPagesOnTab: core.drop.dropPagesOnTab,
    // list, selection, undo
    renderAll: core.renderAll,
    renderCards: () => core.view.renderCards(),
    renderAroundCards: (options) => core.view.renderAroundCards(options),
    selectedItem: () => (core.store.activeSession() ? selectedItem(core.store.activeSession()) : null),
    selectedIndexes: () => (core.store.activeSession() ? selectedIndexes(core.store.activeSession()) : []),
    pushEditUndo: core.undo.pushEditUndo,
    pushUndoOnTab: core.undo.pushUndoOnTab,
    undoPageList: core.undo.undoPageList,
    invalidateSavedOutput: core.list.invalidateSavedOutput,
    latestEntries: core.list.latestEntries,
    moveSelectionByArrow: core.view.moveSelectionByArrow,
    // What follows a selection made outside the lists (the preview picks a page).
    selectionChanged: core.view.selectionChanged,
    // thumbnail grid
    grid: core.grid,
    // guard and lock
    documentOperation,
    runOnContextTab: core.guard.runOnContextTab,
    runOnTargetTab: core.guard.runOnTargetTab,
    commitResultItems: core.results.commitResultItems,
    openResultTab: core.results.openResultTab,
    prepareObjectEdits: core.objectEdits.prepareObjectEdits,
    acquireContextLock: core.lock.acquireContextLock,
    checkContextLock: core.lock.checkContextLock,
    releaseContextLock: core.lock.releaseContextLock,
    isContextLocked: core.lock.isContextLocked,
    contextLockSessionId: () => core.lock.lockSessionId,
    queueAfterUnlock: core.lock.queueAfterUnlock,
    runQueuedAfterUnlock: core.lock.runQueuedAfterUnlock,
    // The tab view the close question of the shell reads.
    closeRequestTabs: {
      sessions: () => core.store.tabList().map((s) => ({ id: s.id, title: s.title, dirty: s.dirty, pageItems: s.items })),
      activeSessionId: () => core.store.activeSessionId,
      storeActiveSession: core.tabs.storeActiveSession,
      switchToTab: core.tabs.switchToTab,
    },
  };
}

function bindControls(core) {
  const $ = (id) => core.doc?.getElementById(id) ?? null;
  const newTab = $('btnNewDocumentTab');
  if (newTab) {
    newTab.title = TAB_TEXT.newTabTooltip;
    newTab.addEventListener('click', () => core.tabs.openNewTab());
  }
  $('btnToggleDocumentSplit')?.addEventListener('click', () => core.split.toggleSplitView());
  const grid = $('pageGrid');
  if (grid) core.view.bindPane('left', grid);
}
