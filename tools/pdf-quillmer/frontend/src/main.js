// Page entry and the one place where the page's parts are wired together.
//
// Order matters: the compatibility shims are imported before the display library loads; the
// module-level boot runs before the document has loaded; the workspace starts once it has.

import './shell/boot-shims.js';
import './styles/base.css';
import './styles/workspace.css';
import './styles/overlays.css';
import './styles/toasts.css';

import {
  App,
  BrowserOpenURL,
  EventsOff,
  EventsOn,
  Quit,
  WindowCenter,
  WindowSetMinSize,
  initBridge,
  reportDomReady,
} from './bridge/index.js';
import { createOpening } from './documents/opening.js';
import { installSaveCommands } from './documents/save-wiring.js';
import { createDisplayDocuments } from './rendering/pdf-display.js';
import { createPageRendering } from './rendering/page-rendering.js';
import { configureAbout } from './shell/dialogs/about.js';
import { bootPage, createWorkspaceBoot, documentLoaded } from './shell/boot.js';
import { openPdfSource } from './shell/boot-pdfjs.js';
import { recordRenderTime } from './shell/boot-render-time.js';
import { configureCloseRequest, handleCloseRequest } from './shell/dialogs/close-request.js';
import { confirmCard } from './shell/dialogs/confirm-card.js';
import { wireGuideCards } from './shell/dialogs/guide.js';
import { createPageContextMenu } from './shell/page-context-menu.js';
import { initPageCore } from './shell/pages/page-list-core.js';
import { configureStatus, errorText, isBusy, setBusy, setStatus } from './shell/status.js';
import { showToast } from './shell/toasts.js';
import { createCommandControls } from './shell/wire-controls.js';
import { createPreviewStage } from './shell/preview/preview-stage.js';
import { createWorkspaceLayout } from './shell/workspace/workspace-layout.js';
import { createInterleave } from './shell/edits/interleave-dialog.js';
import { createRulersAndGuides } from './shell/preview/rulers-and-guides.js';
import { createCropAndSplit } from './shell/edits/crop-split.js';
import { createCropPreparation } from './pageimport/crop-preparation.js';

bootPage();
document.body.dataset.boot = 'loading';

const bridgeReady = initBridge();

// Tabs, page lists, the split view and the operation guard.
// Hooks of the parts made after the page core; the core reads them when it calls them.
const pageHooks = {};
// Parts of the preview stage join these at wiring: the tools that take a press on the page, in
// their order, and what is redrawn over the page after each render, zoom, scroll or resize.
pageHooks.previewTools = [];
pageHooks.previewOverlayRedraws = [];
const pageCore = initPageCore({ App, hooks: pageHooks, showToast, setStatus, setBusy, isBusy, errorText, confirmCard });
configureStatus({ renderTabStrip: pageCore.renderTabStrip });

// The display-library documents by file path, read from the back end's preview URLs.
const pdfDocuments = createDisplayDocuments({
  App,
  savedOutputs: () => pageCore.store.tabList().map((session) => session.savedOutput),
  recordRenderTime,
});

// Thumbnails, previews, the render queue and the page's picture caches.
const rendering = createPageRendering({ App, documents: pdfDocuments, store: pageCore.store, recordRenderTime });
Object.assign(pageHooks, rendering.pageCoreHooks);

// Menus, toolbars, keys and the page-list edits. Commands of later parts join through
// `commands.provide`; their tools, dialogs and wiring steps through `pageHooks`.
const commands = createCommandControls({ pageCore, App, ui: { showToast, setStatus, isBusy }, hooks: pageHooks });
Object.assign(pageHooks, {
  refreshButtons: commands.refreshButtons,
  replayClick: commands.replayClick,
  // A deleted page's large preview must not be shown again from the cache.
  clearPreviewRenders: () => rendering.previews.clearPreviewRenders(),
});
configureStatus({ refreshButtons: commands.refreshButtons });
// The page lists' context menu: its items run commands of the registry.
Object.assign(pageHooks, createPageContextMenu({ store: pageCore.store, commands, showToast }).hooks);
commands.provide({
  toggleEditedThumbnails: () => pageCore.grid.setShowEditsInThumbnails(!pageCore.grid.showsEdits()),
  refreshEditedThumbnails: () => pageCore.grid.refreshEditedThumbnails({ force: true, enable: true }),
});

// Save, Save As, selected pages, list thumbnails and the save of the close questions.
const saving = installSaveCommands({
  App,
  EventsOn,
  pageCore,
  commands,
  thumbnails: rendering.thumbnails,
  ui: { showToast, setStatus, setBusy, errorText, confirmCard },
  hooks: pageHooks,
  dropPreviewRenders: () => rendering.previews.clearPreviewRenders(),
});

// Workspace layout: the panes, their splitters, the settings area and the docked panels. The
// page-edit and page-extraction dialogs close through their own close when another panel opens.
const layout = createWorkspaceLayout({
  hooks: pageHooks,
  ui: { showToast, isBusy },
  store: pageCore.store,
  thumbnailSize: () => pageCore.grid?.thumbnailSize?.() ?? 120,
  runtime: { WindowSetMinSize, WindowCenter },
});
Object.assign(pageHooks, layout.hooks);
for (const id of ['pageDuplicateOverlay', 'orientFitOverlay', 'grayPagesOverlay']) {
  layout.panels.registerInspectorCloser(id, () => commands.closeEditDialog(id));
}
layout.panels.registerInspectorCloser('pageExtractOverlay', () => saving.closePageExtract());
commands.provide({
  toggleOrganizer: () => layout.togglePane('organizer'),
  togglePreview: () => layout.togglePane('preview'),
});

// Every PDF opened into a tab first has its own crop boxes made physical by the back end.
Object.assign(pageHooks, {
  preparePhysicalCropBoxes: createCropPreparation({ App, pdfDocuments: pdfDocuments.pdfDocuments })
    .preparePhysicalCropBoxes,
});

// Adding files: the "PDF 추가" command, the import, the file-order dialog, recent files, dropped
// files and launch files.
const opening = createOpening({
  App,
  pageCore,
  ui: { showToast, setStatus, setBusy, isBusy, errorText },
  documents: pdfDocuments,
  largeFiles: rendering.largeFiles,
  hooks: pageHooks,
  isWorkspaceStarted: () => workspace.isWorkspaceStarted(),
  recordRenderTime,
});
opening.wireFileOrderDialog(commands.registerEscapeCloser);
Object.assign(pageHooks, {
  renderRecentFilesMenu: opening.renderRecentFilesMenu,
  installWheelRules: opening.installWheelRules,
});
commands.provide({ addFiles: opening.addFilesCommand });

// Interleaving two page sources (open tabs or outside PDFs) into a new tab or the current one.
const interleave = createInterleave({ pageCore, App, documents: pdfDocuments, ui: { showToast, errorText }, hooks: pageHooks });
interleave.wireInterleaveDialog(commands.registerEscapeCloser);
Object.assign(pageHooks, { addInterleaveDropFiles: interleave.addInterleaveDropFiles });
commands.provide({ interleaveDocuments: interleave.interleaveDocuments });

// Rulers, guide lines and centre guides over the large preview.
const rulersAndGuides = createRulersAndGuides({
  store: pageCore.store,
  hooks: pageHooks,
  ui: { setStatus, showToast },
  registerEscapeCloser: commands.registerEscapeCloser,
});
Object.assign(pageHooks, rulersAndGuides.hooks);
commands.provide(rulersAndGuides.commands);

// The preview stage: the current page large (single, spread, facing; paged or continuous), its
// zoom, paging and pan, the tools' press dispatch, the tool hint and the page summary.
const previewStage = createPreviewStage({
  pageCore,
  previews: rendering.previews,
  groups: rendering.groups,
  hooks: pageHooks,
  ui: { setStatus, showToast, errorText },
  App,
});
Object.assign(pageHooks, previewStage.hooks);
commands.provide(previewStage.commands);

// Crop and split: the crop dialog, the crop mode's rectangle on the large preview (a preview
// tool), and splitting pages into equal parts with its dialog.
const cropSplit = createCropAndSplit({ pageCore, commands, previews: rendering.previews, ui: { showToast, setStatus }, hooks: pageHooks });
Object.assign(pageHooks, cropSplit.hooks);
commands.provide(cropSplit.commands);

const workspace = createWorkspaceBoot({
  App,
  EventsOn,
  handleCloseRequest,
  parts: {
    installTabFocusOrder: commands.installTabFocusOrder,
    wireControls: commands.wireControls,
    wireGuideCards,
    onLaunchOpenFiles: opening.onLaunchOpenFiles,
    installFileDrop: opening.installFileDrop,
    openPendingLaunchFiles: opening.openPendingLaunchFiles,
    renderAll: () => pageCore.renderAll(),
    renderTabStrip: pageCore.renderTabStrip,
  },
});

configureAbout({ getAppVersion: () => App.GetAppVersion(), openURL: BrowserOpenURL });
configureCloseRequest({
  App,
  Quit,
  workspaceStarted: workspace.isWorkspaceStarted,
  tabs: pageCore.closeRequestTabs,
});

function showBootFailure(err) {
  document.body.dataset.boot = 'failed';
  const message = `프로그램과 연결하지 못했습니다: ${err?.message ?? err}`;
  setStatus(message);
  showToast(message, 'error');
}

async function boot() {
  await documentLoaded();
  try {
    await bridgeReady;
  } catch (err) {
    console.error(err);
    showBootFailure(err);
    return;
  }
  // Browser tests drive the bridge, the page core and the page's messages through this handle.
  window.__tarvex = {
    App,
    EventsOn,
    EventsOff,
    pageCore,
    commands,
    showToast,
    openPdfSource,
    pdfDocuments,
    rendering,
    saving,
    opening,
    previewStage,
  };

  const started = workspace.onDocumentLoaded({
    reportDomReady: async () => {
      document.body.dataset.boot = 'ready';
      await reportDomReady();
    },
  });
  try {
    await started;
    document.body.dataset.workspace = 'started';
  } catch (err) {
    console.error(err);
    showToast(`작업 공간 시작 실패: ${errorText(err)}`, 'error');
  }
}

boot();
