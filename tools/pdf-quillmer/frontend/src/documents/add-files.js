// Adding files to a tab: the "PDF 추가" command (the open dialog), and the two steps every way of
// adding files goes through — `addFilesToTab` (accepts PDF and image paths, converts images to
// one-page PDFs) and `addPdfPaths` (one file straight to the import, several through the
// file-order dialog).
//
// `context`: the operation guard's context of a command that already runs on the tab; the import
// then runs inside that command instead of starting a guarded command of its own.

import { baseName } from '../lib/format.js';
import { hasSpaceRun, isImageInputPath, isSupportedInputPath, namedFilesSuffix, uniquePaths } from './input-paths.js';
import { IMPORT_TEXT } from './page-import.js';

export const ADD_TEXT = Object.freeze({
  unsupported: '지원하는 PDF 또는 그림 파일이 없습니다.',
  converting: (n) => `그림 ${n}개를 PDF 페이지로 변환하고 있습니다…`,
  converted: '그림 PDF 변환을 마쳤습니다.',
  convertFailed: 'PDF 변환에 실패했습니다.',
  someImagesFailed: '일부 그림을 불러오지 못했습니다.',
  selectFailed: (error) => `파일 선택 실패: ${error}`,
});

// Collaborators: App (SelectPDFFiles, ConvertImageToPDF), pageCore, ui {showToast, setBusy,
// errorText}, paths (display paths), dialog (the file-order dialog), runImport(paths,
// insertIndex, tabId, context), askAhead(path): the import's first questions about one file
// chosen for an empty tab, asked before the tab is made → null or {answered (a promise that
// settles once the tab should be made), afterTab(), release()}.
export function createAddFiles({ App, pageCore, ui, paths, dialog, runImport, askAhead = () => null }) {
  const { store } = pageCore;

  // The body of the "PDF 추가" command.
  async function addFilesCommand(context) {
    let chosen;
    try {
      chosen = await App.SelectPDFFiles();
    } catch (err) {
      ui.showToast(ADD_TEXT.selectFailed(ui.errorText(err)), 'error');
      return { ok: false };
    }
    if (!Array.isArray(chosen) || chosen.length === 0) return { ok: false };
    const wanted = context?.session?.id ?? null;
    // One file into an empty tab (or the new one the open makes): its first questions go at
    // once, before the import's guard and busy state, and the tab is made once they are
    // answered.
    const into = store.sessionById(wanted) ?? store.activeSession();
    const oneFile = chosen.length === 1 && isSupportedInputPath(chosen[0]) && !isImageInputPath(chosen[0]);
    const ahead = oneFile && (!into || into.items.length === 0) ? askAhead(chosen[0]) : null;
    try {
      if (ahead) await ahead.answered;
      const tab = store.sessionById(pageCore.ensureTab(wanted));
      if (!tab) return { ok: false };
      ahead?.afterTab();
      return await addFilesToTab(chosen, tab.items.length, tab.id, context?.holder ? context : null);
    } finally {
      ahead?.release();
    }
  }

  function unsupportedToast(given) {
    ui.showToast(`${ADD_TEXT.unsupported}${namedFilesSuffix(given)}`, 'error');
  }

  // Images become PDFs in place; PDFs keep their place. Failures are listed in one toast.
  async function convertImages(list) {
    const images = list.filter(isImageInputPath);
    if (images.length === 0) return list;
    ui.setBusy(true, ADD_TEXT.converting(images.length));
    const out = [];
    const failures = [];
    for (const path of list) {
      if (!isImageInputPath(path)) {
        out.push(path);
        continue;
      }
      try {
        const result = await App.ConvertImageToPDF(path);
        if (!result?.success || !result.filePath) throw new Error(result?.message || ADD_TEXT.convertFailed);
        paths.rememberImageSource(result.filePath, path);
        out.push(result.filePath);
      } catch (err) {
        failures.push(`${baseName(path)}: ${ui.errorText(err)}`);
      }
    }
    ui.setBusy(false, ADD_TEXT.converted);
    if (failures.length > 0) ui.showToast(`${ADD_TEXT.someImagesFailed}\n${failures.join('\n')}`, 'error');
    return out;
  }

  async function addFilesToTab(given, insertIndex, tabId, context = null) {
    const named = uniquePaths(given);
    const supported = named.filter(isSupportedInputPath);
    if (supported.length === 0) {
      unsupportedToast(named);
      return { ok: false };
    }
    const pdfs = await convertImages(supported);
    if (pdfs.length === 0) return { ok: false };
    return addPdfPaths(pdfs, insertIndex, tabId, context);
  }

  // A tab that was asked for must still be there; without one the active tab (or a new one).
  function resolveTab(tabId) {
    if (tabId !== undefined && tabId !== null) return store.sessionById(tabId);
    return store.sessionById(pageCore.ensureTab(null));
  }

  async function addPdfPaths(given, insertIndex, tabId, context = null) {
    const list = uniquePaths(given);
    if (list.length === 0) return { ok: false };
    const tab = resolveTab(tabId);
    if (!tab) throw new Error(IMPORT_TEXT.noTab);
    const spaced = list.map((p) => paths.displayBaseName(p)).filter(hasSpaceRun);
    if (spaced.length > 0) dialog.showFileNameNotice(spaced);
    if (list.length === 1) return runImport(list, insertIndex, tab.id, context);
    dialog.openFileOrder(list, insertIndex, tab);
    return { ok: true, ordering: true };
  }

  return { addFilesCommand, addFilesToTab, addPdfPaths, unsupportedToast };
}
