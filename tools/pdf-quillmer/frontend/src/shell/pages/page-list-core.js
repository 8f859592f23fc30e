// The page core: document tabs, page lists with selection and undo, the split view, the
// operation guard and the document context lock, wired together once.
//
//   const core = initPageCore({ App, store, pictures, hooks, showToast, setStatus, setBusy, isBusy, errorText, confirmCard });
//   core.commands.reversePageOrder();         // a guarded command
//   core.documentOperation(fn, '라벨', {...}); // wraps a command of another part
//
// Collaborators are handed in: the bridge's `App` (tests hand a fake of the same shape), the
// tabs' `store` (made first, so that the renderers made before the core can read the tabs), the
// page's `pictures` (the thumbnail renderer, the split pane's preview and the picture caches),
// the optional `dragOut` (pages dragged out of the window are saved; without it they are not),
// the shell's status, toast and confirm-card functions, and the page's `hooks`
// (pages/page-hooks.js) for the parts made after the core because they use it (the preview, the
// settings area, the save command, the context menu) and the parts not built yet (the object
// tool, the extension host).

import './tabs.css';
import './page-list.css';

import { createPageClipboard } from './clipboard.js';
import { createContextLock } from '../../pages/context-lock.js';
import { createOperationGuard } from '../../pages/operation-guard.js';
import { createObjectEditCommit } from '../../pages/operation-guard-object-edits.js';
import { createResultCommit } from '../../pages/operation-guard-results.js';
import { createPageGrid } from './page-grid.js';
import { createPageList } from './page-list.js';
import { createPageListView } from './page-list-view.js';
import { createSessionStore } from '../../pages/sessions.js';
import { selectedItem, selectedIndexes } from '../../pages/selection.js';
import { createSplitView } from './split-view.js';
import { createTabs, TAB_TEXT } from '../../pages/tabs.js';
import { createTabDrop } from './tabs-drop.js';
import { createUndo } from '../../pages/undo.js';
import { list, optional, required } from '../../pages/page-hooks.js';

// The hooks the core reads (its tabs, lists, split view, lock and commits).
export const PAGE_CORE_HOOKS = Object.freeze({
  refreshButtons: required(),
  renderPreview: required(),
  refreshPageSummary: required(),
  refreshPreviewControls: required(),
  setPreviewToolHint: required(),
  refreshPreviewToolHint: required(),
  previewToolActive: required(),
  keepPreviewView: required(),
  placeCenterGuideInsets: required(),
  applyPaneVisibility: required(),
  relayoutWorkspace: required(),
  closeInspectors: required(),
  collapseInspector: required(),
  saveActiveTab: required(),
  openPageContextMenu: required(),
  replayClick: required(),
  runPlugin: optional('no extension host: a plug-in run queued behind the lock is dropped'),
  numberingPanelUndo: optional('no numbering panel: Ctrl+Z always steps back the page list'),
  objectEditState: optional('no object tool: no object edit is running, nothing to wait for'),
  objectToolHasSelection: optional('no object tool: the arrow keys move the page selection'),
  captureObjectSelection: optional('no object tool: undo steps carry no object selection'),
  restoreObjectSelection: optional('no object tool: undo restores no object selection'),
  clearObjectEditCaches: optional('no object tool: there are no object-edit caches'),
  objectEditCachesDropped: list('nothing else caches what a page holds'),
  clearObjectSelection: optional('no object tool: there is no object selection'),
  // The layer views follow the current page's file at every redraw.
  refreshLayersIfFileChanged: optional('no layer views: nothing follows the current page'),
});

const REQUIRED = ['showToast', 'setStatus', 'setBusy', 'isBusy', 'errorText', 'confirmCard'];
// The caches the core drops when pages change; the thumbnail renderer and the split pane's
// preview are named too but may be null (the cards and the pane then show no picture).
const PICTURE_CALLS = ['clearThumbnailCanvases', 'clearPreviewRenders', 'clearRenderCaches', 'releaseUnusedCaches'];
const PICTURE_PARTS = ['thumbnails', 'renderPagePreview'];

export function initPageCore({ App = {}, doc = globalThis.document, hooks, store = createSessionStore(), pictures, dragOut = null, ...ui } = {}) {
  for (const name of REQUIRED) {
    if (typeof ui[name] !== 'function') throw new Error(`initPageCore: ${name} is missing`);
  }
  if (typeof hooks?.call !== 'function') throw new Error('initPageCore: hooks is missing');
  for (const name of PICTURE_CALLS) {
    if (typeof pictures?.[name] !== 'function') throw new Error(`initPageCore: pictures.${name} is missing`);
  }
  for (const name of PICTURE_PARTS) {
    if (!pictures || !(name in pictures)) throw new Error(`initPageCore: pictures.${name} is missing`);
  }
  const core = { App, doc, hooks, ui, store, pictures, dragOut, clipboard: createPageClipboard() };
  core.lock = createContextLock(core);
  core.tabs = createTabs(core);
  core.split = createSplitView(core);
  core.grid = createPageGrid(core);
  core.view = createPageListView(core);
  core.undo = createUndo(core);
  core.list = createPageList(core);
  core.drop = createTabDrop(core);
  core.objectEdits = createObjectEditCommit(core);
  core.results = createResultCommit(core);
  core.guard = createOperationGuard(core);
  core.renderAll = (options) => core.view.renderAll(options);

  const { documentOperation } = core.guard;
  const commands = {
    movePage: documentOperation((_, edge) => core.list.moveSelectedPages(edge), 'Move page', {
      requiresPages: true,
    }),
    reversePageOrder: documentOperation(() => core.list.reversePageOrder(), 'Reverse page order', {
      requiresPages: true,
    }),
    selectAllPages: documentOperation(() => core.list.selectAllPages(), 'Select all pages', {
      requiresPages: true,
    }),
    selectPagesByParity: documentOperation((_, parity) => core.list.selectPagesByParity(parity), 'Select pages by parity', { requiresPages: true }),
    startOver: documentOperation(() => core.list.startOver(), '새로 시작', { allowMissingSession: true }),
    undo: documentOperation(() => core.undo.undoPageList(), 'Undo', { prepareObjectEdits: false }),
  };

  bindControls(core);
  core.tabs.showEmptyWorkspace();

  return {
    store,
    commands,
    clipboard: core.clipboard,
    // The page's pictures the core was handed: what a part editing pages drops.
    pictures,
    // tabs
    activeSession: () => store.activeSession(),
    targetSessionId: () => store.targetSessionId(),
    canOpenTab: core.tabs.canOpenTab,
    ensureTab: core.tabs.ensureTab,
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
    selectedItem: () => (store.activeSession() ? selectedItem(store.activeSession()) : null),
    selectedIndexes: () => (store.activeSession() ? selectedIndexes(store.activeSession()) : []),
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
      sessions: () => store.tabList().map((s) => ({ id: s.id, title: s.title, dirty: s.dirty, pageItems: s.items })),
      activeSessionId: () => store.activeSessionId,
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
