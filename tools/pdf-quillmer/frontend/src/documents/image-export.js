// The image export ("그림으로 내보내기"): pages of the active tab rendered as they are shown (crop,
// scale, rotation, gray marking, object edits) into canvases of the chosen resolution, encoded
// as PNG and handed to the back end in one call, which writes them into the chosen folder.
//
// One picture is rendered and encoded at a time and its canvas let go at once, so only the PNG
// texts are held until the save. An export whose pictures together would pass the stated
// bound is refused before anything renders, and one whose PNGs outgrow the save call while
// encoding stops there, both naming the page count and the dpi.
//
// `env`: App (SelectImageExportFolder, SaveImageExportFiles), pageCore, previews (the render
// chain's previewPicture), ui {showToast, setBusy, errorText}, hooks (the docking hooks).

import { $, mountMarkup, nextFrame } from '../lib/dom.js';
import { effectiveSize } from '../shell/pages/page-entry.js';
import {
  IMAGE_EXPORT_TEXT,
  MAX_EXPORT_BASE64_BYTES,
  dpiIsValid,
  exportPlan,
  imageExportEntries,
  imageExportFileNames,
  imageExportHint,
  readDpi,
} from './image-export-rules.js';
import imageExportMarkup from './image-export.html?raw';
import { toSavePayload } from './save-payload.js';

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
const PNG_PREFIX = 'data:image/png;base64,';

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

export function createImageExport({ App, pageCore, previews, ui, hooks, doc = globalThis.document }) {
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

  // One entry drawn at `width` x `height` pixels and encoded: the PNG's base64 text. The picture
  // is drawn straight into the file's canvas (no copy, not kept in the preview cache) and
  // encoded by the browser off the page's thread.
  async function encodeEntry(entry, width, height) {
    const drawn = await previews.previewPicture(entry, width, height, 1, { renderGroup: 'export', keep: false });
    if (!drawn) throw new Error(IMAGE_EXPORT_TEXT.noneLeft);
    let picture = drawn.picture;
    try {
      if (picture.width !== width || picture.height !== height) {
        // The render chain fits the picture into the box; the file gets the exact size.
        const exact = doc.createElement('canvas');
        exact.width = width;
        exact.height = height;
        const ctx = exact.getContext('2d');
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, width, height);
        ctx.drawImage(picture, 0, 0, width, height);
        picture.width = picture.height = 0;
        picture = exact;
      }
      const blob = await new Promise((resolve, reject) =>
        picture.toBlob((b) => (b ? resolve(b) : reject(new Error(IMAGE_EXPORT_TEXT.noneLeft))), 'image/png'),
      );
      const url = await new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(blob);
      });
      return url.startsWith(PNG_PREFIX) ? url.slice(PNG_PREFIX.length) : url.slice(url.indexOf(',') + 1);
    } finally {
      picture.width = picture.height = 0; // let the pixels go now, not at the next collection
    }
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
      const files = [];
      let bytes = 0;
      for (let i = 0; i < entries.length; i += 1) {
        ui.setBusy(true, IMAGE_EXPORT_TEXT.progress(i, entries.length));
        const { width, height } = plan.sizes[i];
        const dataBase64 = await encodeEntry(entries[i], width, height);
        bytes += dataBase64.length;
        if (bytes > MAX_EXPORT_BASE64_BYTES) throw new Error(IMAGE_EXPORT_TEXT.tooLarge(entries.length, form.dpi));
        files.push({ name: names[i], dataBase64 });
      }
      ui.setBusy(true, IMAGE_EXPORT_TEXT.progress(entries.length, entries.length));
      const result = await App.SaveImageExportFiles(folder, form.name, files);
      if (!result?.success) throw new Error(String(result?.message ?? '').trim() || IMAGE_EXPORT_TEXT.cancelled);
      closeImageExport();
      ui.showToast(String(result.message ?? '').trim() || IMAGE_EXPORT_TEXT.saved(files.length), 'success');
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
