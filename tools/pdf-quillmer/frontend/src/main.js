// Page entry and the one place where the page's parts are wired together.
//
// Order matters: the compatibility shims are imported before the display library loads; the
// module-level boot (the dialogs' markup first) runs before any part is made; the workspace
// starts once the document has loaded. Parts made early reach the ones made later through the
// page's hooks, which every part below provides into here and nowhere else.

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
  testHooksEnabled,
} from './bridge/index.js';
import { installAI } from './ai/ai-wiring.js';
import { installAIChat } from './ai/ai-chat-wiring.js';
import { createOpening } from './documents/opening.js';
import { createExtensionHost } from './extensions/extension-host.js';
import { installExportCommands } from './documents/export-wiring.js';
import { installSaveCommands } from './documents/save-wiring.js';
import { createPrintDialog } from './printing/print-dialog.js';
import { createCropPreparation } from './pageimport/crop-preparation.js';
import { createGrayFinder } from './rendering/gray-finder.js';
import { installImposition } from './imposition/imposition-wiring.js';
import { createMeasureTool } from './pageobjects/measure-tool.js';
import { installStampPanels } from './imposition/stamp-panels-wiring.js';
import { installPageOps } from './pageops/pageops-wiring.js';
import { createDocumentFonts } from './printprep/document-fonts.js';
import { createPrintPrepRun } from './printprep/print-prep-run.js';
import { createPageRendering } from './rendering/page-rendering.js';
import { createScanCorrection } from './pageops/scan-correction.js';
import { createDisplayDocuments } from './rendering/pdf-display.js';
import { bootPage, createWorkspaceBoot, documentLoaded } from './shell/boot.js';
import { createPageHooks } from './shell/boot-hooks.js';
import { openPdfSource } from './rendering/display-library.js';
import { recordRenderTime } from './shell/boot-render-time.js';
import { exposeTestHandle, exposeWindowDrop } from './shell/boot-test-handle.js';
import { configureAbout } from './shell/dialogs/about.js';
import { configureCloseRequest, handleCloseRequest, pendingUnsavedTabs } from './shell/dialogs/close-request.js';
import { confirmCard } from './shell/dialogs/confirm-card.js';
import { wireGuideCards } from './shell/dialogs/guide.js';
import { createCropAndSplit } from './shell/edits/crop-split.js';
import { createInterleave } from './shell/edits/interleave-dialog.js';
import { installObjectTool } from './pageobjects/object-tool-wiring.js';
import { installLayers } from './layers/layers-wiring.js';
import { createPageContextMenu } from './shell/page-context-menu.js';
import { createDocumentLoadNote } from './shell/pages/document-load-note.js';
import { createDragOut } from './shell/pages/drag-out.js';
import { initPageCore } from './shell/pages/page-list-core.js';
import { createEyedropper } from './shell/preview/eyedropper.js';
import { installAnnotationTool } from './pageobjects/annotation-tool.js';
import { createPreviewStage } from './shell/preview/preview-stage.js';
import { createRulersAndGuides } from './shell/preview/rulers-and-guides.js';
import { createSessionStore } from './pages/sessions.js';
import { hideProgressOverlay, isProgressOverlayOpen, setProgress, showProgressOverlay } from './pages/progress.js';
import { configureStatus, errorText, isBusy, setBusy, setStatus } from './pages/status.js';
import { configureToasts, showToast } from './shell/toasts.js';
import { createUpdateClient } from './shell/update-client.js';
import { createCommandControls } from './shell/wire-controls.js';
import { configureAddingPreferences } from './pages/preferences-adding.js';
import { createWorkspaceLayout } from './shell/workspace/workspace-layout.js';

bootPage();
document.body.dataset.boot = 'loading';

const bridgeReady = initBridge();
const testHooksWanted = testHooksEnabled();
const hooks = createPageHooks();

// The tabs: made first, since the renderers read them and the page core works on them.
const store = createSessionStore();

// Workspace layout: the panes, their splitters, the settings area and the docked panels, over the
// tabs (the grid it sizes the organizer by is the page core's, asked only once it is laid out).
const layout = createWorkspaceLayout({
  hooks,
  ui: { showToast, isBusy },
  store,
  thumbnailSize: () => pageCore.grid.thumbnailSize(),
  runtime: { WindowSetMinSize, WindowCenter },
});
hooks.provideAll(layout.hooks);

// The display-library documents by file path, read from the back end's preview URLs.
const pdfDocuments = createDisplayDocuments({
  App,
  savedOutputs: () => store.tabList().map((session) => session.savedOutput),
  recordRenderTime,
});

// How far the display library has read a file whose thumbnails wait for it.
createDocumentLoadNote({ documents: pdfDocuments, store });

// Thumbnails, previews, the render queue and the page's picture caches.
// The files being shown before their crop preparation answered are the import's (made below;
// asked only once files are opened).
const rendering = createPageRendering({
  App,
  documents: pdfDocuments,
  store,
  cropSettled: (path) => opening.cropPreparationPending.get(path) ?? null,
  recordRenderTime,
});

// Pages dragged out of the window are saved through the dragged mode of "선택 페이지 저장" (a
// command registered below, run only once a drag ends).
const dragOut = createDragOut({
  App,
  saveDraggedPages: (entries, folder, options) => commands.run('saveSelected', entries, true, folder, options),
});

// Tabs, page lists, the split view and the operation guard, drawing through the renderers.
const pageCore = initPageCore({
  App,
  store,
  pictures: rendering.pictures,
  workspace: layout,
  dragOut,
  hooks,
  showToast,
  setStatus,
  setBusy,
  isBusy,
  errorText,
  confirmCard,
});
configureStatus({ renderTabStrip: pageCore.renderTabStrip });

// The preview stage: the current page large (single, spread, facing; paged or continuous), its
// zoom, paging and pan, the tools' press dispatch, the tool hint and the page summary.
const previewStage = createPreviewStage({
  pageCore,
  previews: rendering.previews,
  groups: rendering.groups,
  hooks,
  ui: { setStatus, showToast, errorText },
  App,
});
hooks.provideAll(previewStage.hooks);

// Every PDF opened into a tab first has its own crop boxes made physical by the back end.
const { preparePhysicalCropBoxes } = createCropPreparation({ App, pdfDocuments: pdfDocuments.pdfDocuments });

// Interleaving two page sources (open tabs or outside PDFs) into a new tab or the current one.
const interleave = createInterleave({ pageCore, App, ui: { showToast, setStatus, errorText }, hooks, preparePhysicalCropBoxes });
// The interleave plug-in's prompt and apply.
hooks.provide('interleaveDialog', {
  open: () => interleave.openInterleaveDialog(),
  apply: (settings) => interleave.applyInterleave(settings),
});

// Adding files: the "PDF 추가" command, the import, the file-order dialog, recent files, dropped
// files and launch files.
const opening = createOpening({
  App,
  pageCore,
  ui: { showToast, setStatus, setBusy, isBusy, errorText },
  documents: pdfDocuments,
  largeFiles: rendering.largeFiles,
  preparePhysicalCropBoxes,
  firstPictures: rendering.firstPictures,
  addInterleaveDropFiles: interleave.addInterleaveDropFiles,
  hooks,
  isWorkspaceStarted: () => workspace.isWorkspaceStarted(),
  recordRenderTime,
  eventsOn: EventsOn,
});
configureAddingPreferences({ refreshFileOrderCounts: opening.fileOrder.renderFileOrderList });

// Menus, toolbars, keys and the page-list edits, over the settings area, the preview stage and
// the file opening made before them. Commands of later parts join through `commands.provide`;
// their tools, dialogs and wiring steps through the hooks.
const commands = createCommandControls({
  pageCore,
  App,
  ui: { showToast, setStatus, isBusy, errorText },
  hooks,
  layout,
  preview: previewStage.controls,
  opening,
});
hooks.provideAll({
  refreshButtons: commands.refreshButtons,
  replayClick: commands.replayClick,
});
configureStatus({ refreshButtons: commands.refreshButtons });
commands.provide({
  toggleEditedThumbnails: () => pageCore.grid.setShowEditsInThumbnails(!pageCore.grid.showsEdits()),
  refreshEditedThumbnails: () => pageCore.grid.refreshEditedThumbnails({ force: true, enable: true }),
});
commands.provide(previewStage.commands);
interleave.wireInterleaveDialog(commands.registerEscapeCloser);
opening.wireFileOrderDialog(commands.registerEscapeCloser);
commands.provide({ addFiles: opening.addFilesCommand });

// The page-edit and page-extraction dialogs close through their own close when another panel
// opens.
for (const id of ['pageDuplicateOverlay', 'orientFitOverlay', 'grayPagesOverlay']) {
  layout.panels.registerInspectorCloser(id, () => commands.closeEditDialog(id));
}
layout.panels.registerInspectorCloser('pageExtractOverlay', () => saving.closePageExtract());
// Panels that draw on the preview want it open (for this session only) and one page at a time.
const prepareDrawingPreview = () => {
  if (!layout.isPaneOpen('preview')) layout.setPaneOpen('preview', true, { persist: false });
  if (previewStage.isDualPreviewMode()) previewStage.setPreviewViewMode('single');
};
commands.provide({
  toggleOrganizer: () => layout.togglePane('organizer'),
  togglePreview: () => layout.togglePane('preview'),
});

// The page lists' context menu: its items run commands of the registry.
const contextMenu = createPageContextMenu({ store: pageCore.store, commands, showToast });
hooks.provideAll(contextMenu.hooks);

// Save, Save As, selected pages, list thumbnails and the save of the close questions.
const saving = installSaveCommands({
  App,
  EventsOn,
  pageCore,
  commands,
  thumbnails: rendering.thumbnails,
  ui: { showToast, setStatus, setBusy, errorText, confirmCard },
  hooks,
  dropPreviewRenders: () => rendering.previews.clearPreviewRenders(),
  contextMenuSessionId: contextMenu.sessionId,
});
hooks.provideAll(saving.hooks);

// Printing: the print dialog behind the "print" command and its progress card.
const printing = createPrintDialog({
  App,
  EventsOn,
  pageCore,
  commands,
  ui: { showToast, setBusy, setStatus, errorText },
});
hooks.provideAll(printing.hooks);

// Image export, sample PDFs and the gray-pages dialog's spreadsheet page lists.
const exporting = installExportCommands({
  App,
  pageCore,
  commands,
  ui: { showToast, setBusy, errorText },
  hooks,
  loadPdfPagesIntoTab: opening.loadPdfPagesIntoTab,
});
hooks.provideAll(exporting.hooks);

layout.panels.registerInspectorCloser('samplePageOverlay', () => exporting.sample.closeSampleDialog());

// Rulers, guide lines and centre guides over the large preview.
const rulersAndGuides = createRulersAndGuides({
  store: pageCore.store,
  hooks,
  ui: { setStatus, showToast },
  registerEscapeCloser: commands.registerEscapeCloser,
});
hooks.provideAll(rulersAndGuides.hooks);
commands.provide(rulersAndGuides.commands);

// Numbering and imposition: the stamp-font preview loader the stamping panels share, the
// numbering panel (whose box tool comes first among the preview tools), the n-up dialog and the
// other sheet dialogs (step and repeat, crop marks, booklets, cut and stack, book covers).
const imposition = installImposition({
  App,
  pageCore,
  hooks,
  commands,
  layout,
  previewStage,
  ui: { showToast, setBusy, setStatus, errorText },
});
// The page numbers dialog and the draw-rectangles panel over the stamping operations.
const stampPanels = installStampPanels({
  App,
  pageCore,
  hooks,
  commands,
  ui: { showToast, setBusy, setStatus, errorText },
  fontPreview: imposition.fontPreview,
  fontSelects: imposition.fontSelects,
  openPreviewPane: () => {
    if (!layout.isPaneOpen('preview')) layout.setPaneOpen('preview', true, { persist: false });
  },
});

// The document font dialog (View menu, Ctrl+D) over the back end's font report.
const documentFonts = createDocumentFonts({ App, pageCore, ui: { showToast, errorText } });
commands.provide(documentFonts.commands);
hooks.provideAll({ wireDialogControls: (registerEscapeCloser) => documentFonts.wireDocumentFonts(registerEscapeCloser) });

// The AI connection dialog, the AI failure report, the usage card and the AI bleed's waiting
// block (the bleed panel and the plug-in host reach them through the hooks).
installAI({ App, EventsOn, hooks, ui: { showToast, confirmCard } });
// The assistant chat: a docked panel behind btnAIChat that sends what the user typed.
installAIChat({ App, hooks, commands, ui: { showToast, isBusy } });

// Page tools over the back end's page operations: the page-target resolver, the bleed panel,
// page joining and the page size dialog (before crop and split, which offers joining then).
installPageOps({
  App,
  pageCore,
  hooks,
  commands,
  previews: rendering.previews,
  groups: rendering.groups,
  ui: { showToast, setBusy, setStatus, errorText },
  prepareDrawingPreview,
});

// Print preparation for the print-prep-js panel: the preflight of the pages in scope and the
// fixes applied page by page (the host's inspectPrintPrep and applyPrintPrep); an open font
// dialog reads its report again once text was outlined.
hooks.provideAll(
  createPrintPrepRun({
    App,
    pageCore,
    ui: { showToast, setBusy },
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay },
    fontsDialog: {
      isOpen: documentFonts.isDocumentFontsDialogOpen,
      reread: documentFonts.openDocumentFontsDialog,
    },
  }),
);

// Crop and split: the crop dialog, the crop mode's rectangle on the large preview (a preview
// tool), and splitting pages into equal parts with its dialog.
const cropSplit = createCropAndSplit({ pageCore, commands, previews: rendering.previews, ui: { showToast, setStatus }, hooks });
hooks.provideAll(cropSplit.hooks);
commands.provide(cropSplit.commands);

// The eyedropper: hover shows the preview's colour under the pointer, a click the PDF's own.
const eyedropper = createEyedropper({ pageCore, ui: { setStatus }, hooks, App });
eyedropper.registerEscapeClosers(commands.registerEscapeCloser);
hooks.provideAll(eyedropper.hooks);
commands.provide(eyedropper.commands);

// The object select and edit tool with its properties panel.
const objectTool = installObjectTool({ App, pageCore, hooks, commands, rendering, previewStage, ui: { showToast, setStatus, errorText } });
// Layers: the pop-up and the editor of the current page's file, and the properties panel's
// layer select for the objects selected with the object tool.
const layers = installLayers({
  App,
  pageCore,
  hooks,
  commands,
  rendering,
  documents: pdfDocuments,
  objectTool: objectTool.tool,
  ui: { showToast, setBusy, errorText },
});
// The measure tool: distance and angle between two page points, snapped to path points.
const measure = createMeasureTool({ pageCore, ui: { setStatus }, hooks, App });
hooks.provideAll(measure.hooks);
commands.provide(measure.commands);
// The annotation tool: notes, highlights, arrows and callouts drawn on the previewed page.
installAnnotationTool({ App, pageCore, hooks, commands, previewStage, ui: { setStatus, showToast, errorText } });

// The gray and colour page finder, the plug-in menu's first item.
const grayFinder = createGrayFinder({ App, pageCore, fetchColorMode: previewStage.fetchColorMode, ui: { showToast, errorText } });
grayFinder.wireGrayFinder(commands.registerEscapeCloser);

// The scan corrections' page functions, run by the two scan plug-ins' panels through the host,
// and the listeners of their measurements' progress.
const scanCorrection = createScanCorrection({
  App,
  pageCore,
  hooks,
  ui: { showToast, setBusy, errorText },
  progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay, isOpen: isProgressOverlayOpen },
});
hooks.provideAll(scanCorrection.hooks);
scanCorrection.listenToProgress(EventsOn);

// The plug-in and feature host: the extensions' views, their runs through the host object, the
// plug-in menu, the switcher and the result line of the open panel. The split and join commands
// and the plug-in buttons reach it through the hooks and the command registry.
const extensions = createExtensionHost({
  App,
  pageCore,
  commands,
  hooks,
  layout,
  ui: { showToast, errorText, isBusy },
  openGrayFinder: grayFinder.openGrayFinder,
});
hooks.provideAll(extensions.hooks);
commands.provide(extensions.commands);
configureStatus({ refreshPluginSwitcher: extensions.hooks.refreshPluginSwitcher, showResultNote: extensions.showResultNote });
configureToasts({ showResultNote: extensions.showResultNote });

// The shell's own dialogs and the close question.
configureAbout({ getAppVersion: () => App.GetAppVersion(), openURL: BrowserOpenURL });
configureCloseRequest({
  App,
  Quit,
  workspaceStarted: () => workspace.isWorkspaceStarted(),
  tabs: pageCore.closeRequestTabs,
  saveActiveDocument: saving.saveActiveDocument,
});

// Updates: the silent check at every workspace start, the Help menu's check and the button.
const updates = createUpdateClient({ App, showToast, errorText, confirmCard, unsavedTabs: pendingUnsavedTabs });
commands.provide({ checkUpdate: () => updates.checkForUpdateInteractive() });

const workspace = createWorkspaceBoot({
  App,
  EventsOn,
  handleCloseRequest,
  parts: {
    ...extensions.parts,
    installTabFocusOrder: commands.installTabFocusOrder,
    wireControls: commands.wireControls,
    wireGuideCards,
    onLaunchOpenFiles: opening.onLaunchOpenFiles,
    installFileDrop: opening.installFileDrop,
    openPendingLaunchFiles: opening.openPendingLaunchFiles,
    renderAll: () => pageCore.renderAll(),
    renderTabStrip: pageCore.renderTabStrip,
    checkForUpdatesSilently: () => updates.checkForUpdateSilently(),
  },
});

// The window's own file drop calls into the page (the GTK layer hands over the paths).
exposeWindowDrop({ handleFileDrop: opening.handleFileDrop });

// Every required hook has its provider by now; one that has none is a wiring step that would do
// nothing, and the console says so.
const missingHooks = hooks.missingRequired();
if (missingHooks.length > 0) console.error('필수 훅이 연결되지 않았습니다:', missingHooks.join(', '));

function showBootFailure(err) {
  document.body.dataset.boot = 'failed';
  const message = `프로그램과 연결하지 못했습니다: ${err?.message ?? err}`;
  setStatus(message, { kind: 'error' });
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
  // Browser tests drive the bridge, the page core and the page's messages through this handle;
  // it exists only when the program runs with its test hooks.
  if (await testHooksWanted) {
    exposeTestHandle({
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
      extensions,
      imposition,
      stampPanels,
      layers,
      objectTool,
      missingHooks,
    });
  }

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
