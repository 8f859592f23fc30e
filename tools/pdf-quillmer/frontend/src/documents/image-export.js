// The image export ("그림으로 내보내기"): pages of the active tab as they are shown (crop, scale,
// rotation, gray marking, object edits) saved as PNG files of the chosen resolution into the
// chosen folder.
//
// The back end renders, encodes and writes the pictures (ExportImagePages), a few pages a call:
// no picture crosses the bridge, the busy text moves batch by batch, and memory stays that of a
// few pictures however long the export is. The page decides which entries go, their picture
// sizes and their names. An export whose pictures together would pass the stated bound is
// refused before anything renders, naming the page count and the dpi.
//
// `env`: App (SelectImageExportFolder, ExportImagePages), pageCore, ui {showToast, setBusy,
// errorText}, hooks (the docking hooks).

import { $, mountMarkup, nextFrame } from '../lib/dom.js';
import { effectiveSize } from '../pages/page-entry.js';
import {
  IMAGE_EXPORT_TEXT,
  dpiIsValid,
  exportPlan,
  imageExportBatches,
  imageExportEntries,
  imageExportFileNames,
  imageExportHint,
  readDpi,
} from './image-export-rules.js';
import imageExportMarkup from './image-export.html?raw';
import { toSavePayload } from '../pages/save-payload.js';

const OVERLAY = 'imageExportOverlay';
const INPUTS = [
  'imageExportScopeSelected',
  'imageExportScopeAll',
  'imageExportParityOdd',
  'imageExportParityEven',
  'imageExportParityAll',
  'inpImageExportName',
  'inpImageExportDpi',
];

export function mountImageExportDialog(doc = document) {
  mountMarkup(imageExportMarkup, doc);
}

const checkedValue = (name, fallback) => document.querySelector(`input[name="${name}"]:checked`)?.value ?? fallback;

export function readImageExportForm() {
  return {
    scope: checkedValue('imageExportScope', 'all'),
    parity: checkedValue('imageExportParity', 'all'),
    dpi: readDpi($('inpImageExportDpi')?.value),
    name: String($('inpImageExportName')?.value ?? '').trim(),
  };
}

export function createImageExport({ App, pageCore, ui, hooks }) {
  let running = false;

  const session = () => pageCore.activeSession();
  const entriesOf = (form) => imageExportEntries(session()?.items, session()?.selectedIds, form);

  function refreshImageExportHint() {
    const form = readImageExportForm();
    const hint = imageExportHint({ dpi: form.dpi, count: entriesOf(form).length, name: form.name });
    const element = $('imageExportHint');
    if (element) {
      element.textContent = hint.text;
      element.classList.toggle('is-error', hint.error);
    }
    const apply = $('btnImageExportApply');
    if (apply) apply.disabled = hint.error || running;
    return hint;
  }

  function openImageExport({ scope } = {}) {
    if ((session()?.items.length ?? 0) === 0) {
      ui.showToast(IMAGE_EXPORT_TEXT.noPages, 'error');
      return false;
    }
    const dialog = $(OVERLAY);
    if (!dialog) return false;
    hooks.call('beforeDialogOpen');
    dialog.hidden = false;
    if (scope === 'selected') {
      $('imageExportScopeSelected').checked = true;
      $('imageExportScopeAll').checked = false;
    }
    refreshImageExportHint();
    nextFrame(() => $('inpImageExportName')?.focus());
    return true;
  }

  function closeImageExport() {
    const dialog = $(OVERLAY);
    if (dialog) dialog.hidden = true;
  }

  async function runImageExport() {
    if (running) return false;
    const form = readImageExportForm();
    if (!dpiIsValid(form.dpi) || entriesOf(form).length === 0) {
      refreshImageExportHint();
      return false;
    }
    const tab = session();
    let folder = '';
    try {
      folder = String((await App.SelectImageExportFolder(toSavePayload(tab.items))) ?? '').trim();
    } catch (err) {
      ui.showToast(IMAGE_EXPORT_TEXT.failed(ui.errorText(err)), 'error');
      return false;
    }
    if (folder === '') return false;

    running = true;
    ui.setBusy(true, IMAGE_EXPORT_TEXT.preparing);
    try {
      await pageCore.prepareObjectEdits?.();
      const entries = imageExportEntries(tab.items, tab.selectedIds, form);
      if (entries.length === 0) throw new Error(IMAGE_EXPORT_TEXT.noneLeft);
      const plan = exportPlan(entries.map(effectiveSize), form.dpi);
      if (!plan.fits) throw new Error(IMAGE_EXPORT_TEXT.tooLarge(entries.length, form.dpi));
      const names = imageExportFileNames(entries.length, form.name);
      const batches = imageExportBatches(toSavePayload(entries), names, plan.sizes);
      let done = 0;
      for (const batch of batches) {
        ui.setBusy(true, IMAGE_EXPORT_TEXT.progress(done, entries.length));
        const result = await App.ExportImagePages(folder, form.name, entries.length, batch);
        if (!result?.success) throw new Error(String(result?.message ?? '').trim() || IMAGE_EXPORT_TEXT.cancelled);
        done += batch.length;
      }
      ui.setBusy(true, IMAGE_EXPORT_TEXT.progress(done, entries.length));
      closeImageExport();
      ui.showToast(IMAGE_EXPORT_TEXT.saved(done), 'success');
      return true;
    } catch (err) {
      ui.showToast(IMAGE_EXPORT_TEXT.failed(ui.errorText(err)), 'error');
      return false;
    } finally {
      running = false;
      ui.setBusy(false, IMAGE_EXPORT_TEXT.finished);
      refreshImageExportHint();
    }
  }

  function wireImageExport(registerEscapeCloser) {
    registerEscapeCloser?.(OVERLAY, closeImageExport);
    for (const id of INPUTS) {
      $(id)?.addEventListener('input', refreshImageExportHint);
      $(id)?.addEventListener('change', refreshImageExportHint);
    }
    $('btnImageExportCancel')?.addEventListener('click', closeImageExport);
    $('btnImageExportCloseTop')?.addEventListener('click', closeImageExport);
    $('btnImageExportApply')?.addEventListener('click', () => runImageExport());
  }

  return { openImageExport, closeImageExport, refreshImageExportHint, runImageExport, wireImageExport };
}
