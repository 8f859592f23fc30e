// Opening and combining files, assembled once at boot: the "PDF 추가" command, the import
// routine, the file-order dialog, the recent files, dropped files and launch files.
//
//   const opening = createOpening({ App, pageCore, ui, documents, largeFiles, hooks, ... });
//   commands.provide({ addFiles: opening.addFilesCommand });   // guarded as "PDF 추가"
//
// The import and the file-order confirmation are guarded commands of their own
// ("PDF 페이지 불러오기", "PDF 파일 순서 적용"); a command that already runs on the tab (the
// "PDF 추가" command) runs the import inside itself instead, so the guard is not entered twice.

import './opening.css';

import { createAddFiles } from './add-files.js';
import { createFileDrop } from './file-drop.js';
import { APPLY_ORDER_LABEL, createFileOrderDialog } from './file-order-dialog.js';
import { createDisplayPaths } from './input-paths.js';
import { createLaunchFiles } from './launch-files.js';
import { IMPORT_LABEL, createPageImport } from './page-import.js';
import { installWheelRules } from './page-wheel.js';
import { createRecentFiles } from './recent-files.js';

// Collaborators:
//   App                 the bridge
//   pageCore            the page core's interface
//   ui                  {showToast, setStatus, setBusy, isBusy, errorText}
//   documents           the display-library documents (optional)
//   largeFiles          {checkLargeFile, isLargeFile} (rendering/large-files.js)
//   preparePhysicalCropBoxes, firstPictures   the crop preparation and the first-screen
//                       pictures, both optional (see page-import.js)
//   addInterleaveDropFiles(side, paths)       PDFs dropped on a side of the interleave dialog
//   hooks               the page's hooks (read when called; see page-import.js, file-drop.js)
//   isWorkspaceStarted  () → bool
//   recordRenderTime    optional timing recorder
//   eventsOn            EventsOn of the bridge (optional; see page-import.js)
export function createOpening({
  App,
  pageCore,
  ui,
  documents = null,
  largeFiles,
  preparePhysicalCropBoxes = null,
  firstPictures = null,
  addInterleaveDropFiles,
  hooks,
  isWorkspaceStarted = () => true,
  recordRenderTime = () => {},
  eventsOn = null,
  doc = globalThis.document,
}) {
  const paths = createDisplayPaths();
  let adding = null;

  const recent = createRecentFiles({
    open: (path) => adding.addPdfPaths([path], undefined, pageCore.store.activeSessionId),
    displayPathOf: paths.displayPathOf,
    ui,
    doc,
  });

  const pageImport = createPageImport({
    App,
    pageCore,
    ui,
    documents,
    largeFiles,
    paths,
    rememberRecentFiles: recent.rememberRecentFiles,
    preparePhysicalCropBoxes,
    firstPictures,
    hooks,
    recordRenderTime,
    eventsOn,
    doc,
  });

  // Once the guard has let go of the tab, a tab made for an open that added nothing goes again.
  const droppingUnfilledTabs = (guarded) => {
    const run = async (...args) => {
      try {
        return await guarded(...args);
      } finally {
        pageCore.dropUnfilledTabs?.();
      }
    };
    run.label = guarded.label;
    run.isRunning = guarded.isRunning;
    return run;
  };

  const loadPdfPagesIntoTab = droppingUnfilledTabs(
    pageCore.documentOperation(pageImport.importPages, IMPORT_LABEL, {
      ensureSession: true,
    }),
  );

  const dialog = createFileOrderDialog({ App, paths, ui, apply: () => applyFileOrder(), doc });

  const applyFileOrder = droppingUnfilledTabs(
    pageCore.documentOperation(
      (context) => {
        const confirmed = dialog.takeConfirmed();
        if (!confirmed) return { ok: false };
        return pageImport.importPages(context, confirmed.paths, confirmed.insertIndex, confirmed.tabId);
      },
      APPLY_ORDER_LABEL,
      { ensureSession: true },
    ),
  );

  function runImport(list, insertIndex, tabId, context) {
    if (context?.holder) return pageImport.importPages(context, list, insertIndex, tabId);
    return loadPdfPagesIntoTab(list, insertIndex, tabId);
  }

  adding = createAddFiles({ App, pageCore, ui, paths, dialog, runImport, askAhead: pageImport.askAhead });

  const drop = createFileDrop({
    pageCore,
    ui,
    addFilesToTab: adding.addFilesToTab,
    unsupportedToast: adding.unsupportedToast,
    addInterleaveDropFiles,
    hooks,
    doc,
  });

  const launch = createLaunchFiles({
    App,
    pageCore,
    ui,
    isWorkspaceStarted,
    importFile: (path, tabId) => loadPdfPagesIntoTab([path], 0, tabId),
  });

  return {
    // commands and routines
    addFilesCommand: adding.addFilesCommand,
    addFilesToTab: adding.addFilesToTab,
    addPdfPaths: adding.addPdfPaths,
    loadPdfPagesIntoTab,
    applyFileOrder,
    // file-order dialog
    fileOrder: dialog,
    wireFileOrderDialog: dialog.wireFileOrderDialog,
    // recent files
    readRecentFiles: recent.readRecentFiles,
    rememberRecentFiles: recent.rememberRecentFiles,
    renderRecentFilesMenu: recent.renderRecentFilesMenu,
    openRecentFile: recent.openRecentFile,
    // drops, launch files, the wheel rule
    installFileDrop: drop.installFileDrop,
    handleFileDrop: drop.handleFileDrop,
    onLaunchOpenFiles: launch.onLaunchOpenFiles,
    openPendingLaunchFiles: launch.openPendingLaunchFiles,
    installWheelRules: () => installWheelRules(doc.defaultView),
    // state other parts read
    displayPathOf: paths.displayPathOf,
    imageSourceOfPdf: paths.imageSourceOfPdf,
    cropPreparationPending: pageImport.cropPreparationPending,
  };
}
