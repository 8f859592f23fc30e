// What leaves the page besides saving joins it at boot: the image export, sample PDFs and the
// spreadsheet page lists of the gray-pages dialog. Their commands enter the command registry
// (the menus name them already); their dialogs are wired with the other dialogs.

import { createImageExport } from './image-export.js';
import { createSamplePdf } from './sample-pdf.js';

// `env`: App, pageCore, commands (provide), ui {showToast, setBusy, errorText}, hooks,
// loadPdfPagesIntoTab of the opening part. Answers the parts and
// the hooks they provide.
export function installExportCommands({ App, pageCore, commands, ui, hooks, loadPdfPagesIntoTab }) {
  const imageExport = createImageExport({ App, pageCore, ui, hooks });
  const sample = createSamplePdf({ App, pageCore, ui, hooks, loadPdfPagesIntoTab });
  commands.provide({ exportImages: (options) => imageExport.openImageExport(options ?? {}) });
  // Opening the dialog takes no tab; its create button runs under its own guard.
  commands.provide({ createSamplePages: () => sample.openSampleDialog() }, { guarded: true });
  return {
    imageExport,
    sample,
    hooks: {
      pickSpreadsheetPages: () => App.ImportExcelPageList(),
      wireDialogControls: (registerEscapeCloser) => {
        imageExport.wireImageExport(registerEscapeCloser);
        sample.wireSampleDialog(registerEscapeCloser);
      },
    },
  };
}
