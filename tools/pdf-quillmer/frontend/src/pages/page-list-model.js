// The page list's model: the tabs and their sessions, the page clipboard, the document context
// lock, undo, the list operations on entries, the commits of object edits and results, the
// operation guard, and the guarded list commands over them. It draws no list itself: the views
// (the grid, the page lists, the split view, the tab drop) are made over the same `core` by
// shell/pages/page-list-core.js, and the model reaches them as core.view, core.split and
// core.grid when it runs, never while it is made.
//
//   const core = createPageListModel({ App, store, pictures, hooks, ui });
//   core.split = createSplitView(core); …   // the views, over the same core
//   core.commands.reversePageOrder();
//
// Collaborators: the bridge's `App` (tests hand a fake of the same shape); the tabs' `store`
// (made first, so that the renderers made before the core can read the tabs); the page's
// `pictures` (the thumbnail renderer, the split pane's preview and the picture caches); the
// `workspace` (the settings area and the panes: applyPaneVisibility, closeInspectors,
// collapseInspector, relayoutWorkspace; made before the core over the same tabs); the optional
// `dragOut` (pages dragged out of the window are saved; without it they are not);
// `ui`, the shell's status, toast and confirm-card functions; and the page's `hooks` for the
// parts made after the core because they use it (the preview, the controls, the save command)
// and the parts that may not be there (the object tool, the numbering panel, the extension
// host).

import { createPageClipboard } from './clipboard.js';
import { createContextLock } from './context-lock.js';
import { createOperationGuard } from './operation-guard.js';
import { createObjectEditCommit } from './operation-guard-object-edits.js';
import { createResultCommit } from './operation-guard-results.js';
import { createPageList } from './page-list.js';
import { createSessionStore } from './sessions.js';
import { createTabs } from './tabs.js';
import { createUndo } from './undo.js';
import { list, optional, required } from './page-hooks.js';

// The hooks the model reads (its tabs, lists, undo, lock and commits).
export const PAGE_LIST_HOOKS = Object.freeze({
  refreshButtons: required(),
  refreshPreviewControls: required(),
  setPreviewToolHint: required(),
  refreshPreviewToolHint: required(),
  previewToolActive: required(),
  keepPreviewView: required(),
  saveActiveTab: required(),
  replayClick: required(),
  runPlugin: optional('no extension host: a plug-in run queued behind the lock is dropped'),
  numberingPanelUndo: optional('no numbering panel: Ctrl+Z always steps back the page list'),
  objectEditState: optional('no object tool: no object edit is running, nothing to wait for'),
  captureObjectSelection: optional('no object tool: undo steps carry no object selection'),
  restoreObjectSelection: optional('no object tool: undo restores no object selection'),
  clearObjectEditCaches: optional('no object tool: there are no object-edit caches'),
  objectEditCachesDropped: list('nothing else caches what a page holds'),
  clearObjectSelection: optional('no object tool: there is no object selection'),
});

const UI_CALLS = ['showToast', 'setStatus', 'setBusy', 'isBusy', 'errorText', 'confirmCard'];
// The caches the model drops when pages change; the thumbnail renderer and the split pane's
// preview are named too but may be null (the cards and the pane then show no picture).
const PICTURE_CALLS = ['clearThumbnailCanvases', 'clearPreviewRenders', 'clearRenderCaches', 'releaseUnusedCaches'];
const PICTURE_PARTS = ['thumbnails', 'renderPagePreview'];
const WORKSPACE_CALLS = ['applyPaneVisibility', 'closeInspectors', 'collapseInspector', 'relayoutWorkspace'];

function checkCollaborators({ hooks, pictures, workspace, ui }) {
  for (const name of UI_CALLS) {
    if (typeof ui[name] !== 'function') throw new Error(`initPageCore: ${name} is missing`);
  }
  if (typeof hooks?.call !== 'function') throw new Error('initPageCore: hooks is missing');
  for (const name of PICTURE_CALLS) {
    if (typeof pictures?.[name] !== 'function') throw new Error(`initPageCore: pictures.${name} is missing`);
  }
  for (const name of PICTURE_PARTS) {
    if (!pictures || !(name in pictures)) throw new Error(`initPageCore: pictures.${name} is missing`);
  }
  for (const name of WORKSPACE_CALLS) {
    if (typeof workspace?.[name] !== 'function') throw new Error(`initPageCore: workspace.${name} is missing`);
  }
}

export function createPageListModel({ App = {}, doc = globalThis.document, hooks, store = createSessionStore(), pictures, workspace, dragOut = null, ui }) {
  checkCollaborators({ hooks, pictures, workspace, ui });
  const core = { App, doc, hooks, ui, store, pictures, workspace, dragOut, clipboard: createPageClipboard() };
  core.lock = createContextLock(core);
  core.tabs = createTabs(core);
  core.undo = createUndo(core);
  core.list = createPageList(core);
  core.objectEdits = createObjectEditCommit(core);
  core.results = createResultCommit(core);
  core.guard = createOperationGuard(core);

  const { documentOperation } = core.guard;
  core.commands = {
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
  return core;
}
