// The page's save commands: Save (Ctrl+S), Save As (Ctrl+Shift+S) with the binding of the tab
// to its file, saving selected pages (also from the page-extraction dialog and pages dragged
// out of the window), rebuilding the list thumbnails that saves write into the file, and the
// save the close questions ask for.
//
// A save runs one at a time: it sets the busy state, which disables the save controls and tab
// switches until it ends, so the tab it started on is still the active tab when its answer
// arrives. The tab record is kept across the awaits all the same, never a list index.
//
// Collaborators: `App` (the bridge), `pageCore`, `commands` (the command registry: provide, run,
// refreshButtons), `thumbnails` (the renderer of rendering/thumbnails.js), `ui` {showToast,
// setStatus, setBusy, errorText, confirmCard}, `dropPreviewRenders()`, `contextMenuSessionId()`
// (the tab the page context menu was opened on: a thumbnail rebuild chosen there works on it)
// and the page's `hooks` (the page core's views, the docking hooks of the extraction dialog).

import { $ } from '../lib/dom.js';
import { RENDER_PRIORITY } from '../rendering/render-queue.js';
import { thumbnailKeyOf } from '../pages/render-keys.js';
import { hideProgressOverlay, setProgress, showProgressOverlay } from '../pages/progress.js';
import { STATUS_KIND } from '../pages/status.js';
import { shownPaths } from '../pages/working-files.js';
import { createPageExtract } from './page-extract.js';
import {
  SAVE_KIND,
  SAVE_TEXT,
  adoptSavedPath,
  applyBoundSavePath,
  bindTabSavePath,
  saveOverlayTexts,
  savePathQuestionOf,
  savedToastOf,
  toSavePayload,
} from '../pages/save-payload.js';
import { createSavedPagesRemoval } from './saved-pages-removal.js';
import { remapAfterOverwrite } from './saved-source-remap.js';

const REBUILD_WORKERS = 2;

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

export const OVERWRITE_TEXT = Object.freeze({
  lost: (n) => `덮어쓴 파일의 이전 페이지 ${n}개는 새 파일에 없어 다른 탭·실행 취소 기록에서 다시 쓸 수 없습니다.`,
});

export function createSaveCommands({
  App,
  pageCore,
  commands,
  thumbnails,
  ui,
  hooks,
  dropPreviewRenders = () => {},
  contextMenuSessionId = () => null,
  doc = globalThis.document,
}) {
  const { store } = pageCore;
  const listThumbnailJpegOf = (key) => thumbnails?.listThumbnailJpegOf(key) ?? null;
  const payloadOf = (entries, includeListThumbnails) => toSavePayload(entries, { includeListThumbnails, listThumbnailJpegOf });
  const refreshButtons = () => commands.refreshButtons();
  const removal = createSavedPagesRemoval({ pageCore, dropPreviewRenders });

  function setSaveButton(disabled) {
    const button = $('btnSave');
    if (button) button.disabled = disabled;
  }

  // ---- Save and Save As ----

  // `call(items)` → SaveResult. Answers {status: 'saved' | 'cancelled' | 'failed', result, session}.
  async function runSave(call, kind) {
    const session = pageCore.activeSession();
    const count = session?.items.length ?? 0;
    if (count === 0) {
      ui.showToast(SAVE_TEXT.noPages, 'info');
      return { status: 'cancelled', session };
    }
    const { title, text } = saveOverlayTexts(kind, count);
    showProgressOverlay(title, text);
    ui.setBusy(true, text);
    setSaveButton(true);
    try {
      await pageCore.prepareObjectEdits();
      applyBoundSavePath(session);
      const items = payloadOf(session.items, true);
      const result = await call(items);
      if (!result?.success) {
        hideProgressOverlay();
        ui.setBusy(false, trimmed(result?.message) || SAVE_TEXT.cancelled, { kind: STATUS_KIND.cancelled });
        return { status: 'cancelled', result, session };
      }
      setProgress({ percent: 100, message: SAVE_TEXT.finishing, subtitle: SAVE_TEXT.finishingSubtitle });
      const pageCount = Number(result.pageCount) || 0;
      if (pageCount > 0 && pageCount !== items.length) {
        throw new Error(SAVE_TEXT.pageCountDiffers(items.length, pageCount));
      }
      return { status: 'saved', result, session };
    } catch (err) {
      session.savedOutput = null;
      const message = SAVE_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, message, { kind: STATUS_KIND.error });
      ui.showToast(message, 'error');
      return { status: 'failed', error: err, session };
    } finally {
      hideProgressOverlay();
      setSaveButton(false);
      refreshButtons();
    }
  }

  // Entry lists besides the saved tab's own that may name a file the save wrote over.
  function otherEntryLists(saved) {
    const lists = [];
    for (const session of store.tabList()) {
      if (session !== saved) lists.push(session.items);
      for (const step of session.editUndoStack ?? []) lists.push(step.items);
    }
    lists.push(pageCore.clipboard?.entries?.() ?? []);
    return lists;
  }

  // The saved file replaced a file that the tab's pages were read from: the page's pictures
  // and document of that path show the old file and must go.
  function repointAfterOverwrite(session, path) {
    const { remapped, lost } = remapAfterOverwrite(session, path, otherEntryLists(session));
    if (!remapped) return false;
    const stillShown = [...shownPaths(store.tabList())].filter((p) => p !== path);
    pageCore.pictures.releaseUnusedCaches(stillShown);
    if (lost > 0) ui.showToast(OVERWRITE_TEXT.lost(lost), 'info');
    return true;
  }

  function showOutputLine(path) {
    const line = $('outputPath');
    if (!line) return;
    line.textContent = path;
    line.title = path;
    line.classList.add('saved');
  }

  function finishSave(outcome, { renameTab = false } = {}) {
    if (outcome?.status !== 'saved') return false;
    const { result, session } = outcome;
    const path = trimmed(result.filePath);
    const repointed = repointAfterOverwrite(session, path);
    session.savedOutput = { path, doc: null };
    adoptSavedPath(session.items, path);
    if (renameTab) bindTabSavePath(session, path);
    const active = session.id === store.activeSessionId;
    if (active) {
      showOutputLine(path);
      hooks.call('setPreviewToolHint', SAVE_TEXT.savedHint);
    }
    ui.setBusy(false, trimmed(result.message));
    // A file with pages saved blank does not hold what the tab shows: the tab stays unsaved.
    const incomplete = (result.blankFallbackPages ?? []).length > 0;
    if (active) {
      if (repointed) pageCore.renderAll();
      hooks.call('renderPreview');
      pageCore.setActiveDirty(incomplete);
      pageCore.storeActiveSession();
    } else {
      session.dirty = incomplete;
      pageCore.renderTabStrip();
      pageCore.syncDirtyFlag();
    }
    const toast = savedToastOf(result, path);
    ui.showToast(toast.text, toast.type);
    return true;
  }

  async function saveActiveDocument() {
    const outcome = await runSave((items) => App.SaveCombinedPDF(items), SAVE_KIND.save);
    return finishSave(outcome);
  }

  async function saveActiveDocumentAs() {
    const session = pageCore.activeSession();
    if (!session || session.items.length === 0) {
      ui.showToast(SAVE_TEXT.noPages, 'info');
      return false;
    }
    applyBoundSavePath(session);
    let path;
    try {
      path = trimmed(await App.SelectCombinedPDFSavePath(savePathQuestionOf(payloadOf(session.items, false))));
    } catch (err) {
      const message = SAVE_TEXT.pickFailed(ui.errorText(err));
      ui.setStatus(message, { kind: STATUS_KIND.error });
      ui.showToast(message, 'error');
      return false;
    }
    if (path === '') {
      ui.setStatus(SAVE_TEXT.cancelled, { kind: STATUS_KIND.cancelled });
      return false;
    }
    const outcome = await runSave((items) => App.SaveCombinedPDFToPath(items, path), SAVE_KIND.saveAs);
    return finishSave(outcome, { renameTab: true });
  }

  // ---- Selected pages ----

  function pagesToSave(entries, source) {
    if (entries?.length) {
      const current = new Map((source?.items ?? []).map((e) => [e.id, e]));
      return entries.map((e) => current.get(e.id) ?? e);
    }
    const active = pageCore.activeSession();
    return active ? active.items.filter((e) => active.selectedIds.has(e.id)) : [];
  }

  async function askRemovalOfDragged(sourceId, ids) {
    const answer = await ui.confirmCard({
      title: SAVE_TEXT.removeTitle,
      message: SAVE_TEXT.removeQuestion,
      confirmText: '예(Y)',
      secondaryText: '아니오(N)',
      singleAction: true,
      keyboardChoices: true,
      danger: true,
      focusAccept: true,
    });
    if (answer !== true) return;
    const removed = removal.removeSavedPagesFromTab(sourceId, ids);
    if (removed > 0) ui.showToast(SAVE_TEXT.removedFromDocument(removed), 'success');
  }

  // `entries`: the pages (else the active tab's selection); `dragged`: pages dragged out of the
  // window, saved into `folder` when one was found under the pointer. Answers whether saved.
  async function saveSelectedPages(entries = null, dragged = false, folder = '', options = {}) {
    const { removeAfterSave = false, sourceSessionId = null } = options ?? {};
    try {
      await pageCore.prepareObjectEdits();
    } catch (err) {
      ui.showToast(SAVE_TEXT.selectedPrepareFailed(ui.errorText(err)), 'error');
      return false;
    }
    const source = store.sessionById(sourceSessionId) ?? pageCore.activeSession();
    const pages = pagesToSave(entries, source);
    if (pages.length === 0) {
      ui.showToast(SAVE_TEXT.noSelectedPages, 'info');
      return false;
    }
    const items = payloadOf(pages, true);
    // Without the back end's folder save a found folder is no use: the dialog asks instead.
    const toFolder = dragged && trimmed(folder) !== '' && typeof App.SaveDraggedPagesPDFToFolder === 'function';
    let path = '';
    if (!toFolder) {
      try {
        path = trimmed(await (dragged ? App.SelectDraggedPagesPDFSavePath(items) : App.SelectSelectedPagesPDFSavePath(items)));
      } catch (err) {
        ui.showToast(SAVE_TEXT.pickFailed(ui.errorText(err)), 'error');
        return false;
      }
      if (path === '') {
        if (dragged) ui.showToast(SAVE_TEXT.draggedCancelled, 'info');
        return false;
      }
    }

    const text = SAVE_TEXT.selectedText(pages.length);
    showProgressOverlay(SAVE_TEXT.selectedTitle, text);
    ui.setBusy(true, text);
    const ids = pages.map((p) => p.id);
    let saved = false;
    let removalNoted = false;
    try {
      const result = toFolder ? await App.SaveDraggedPagesPDFToFolder(items, trimmed(folder)) : await App.SaveSelectedPagesPDFToPath(items, path);
      if (!result?.success) {
        ui.setBusy(false, trimmed(result?.message) || SAVE_TEXT.selectedCancelled, { kind: STATUS_KIND.cancelled });
        return false;
      }
      saved = true;
      const lines = [trimmed(result.message)];
      if (removeAfterSave && dragged) removalNoted = true;
      else if (removeAfterSave) {
        const removed = removal.removeSavedPagesFromTab(source?.id, ids);
        lines.push(SAVE_TEXT.removedHere(removed));
      }
      ui.setBusy(false, trimmed(result.message));
      ui.showToast([...lines, trimmed(result.filePath)].filter(Boolean).join('\n'), 'success');
    } catch (err) {
      const message = SAVE_TEXT.selectedFailed(ui.errorText(err));
      ui.setBusy(false, message, { kind: STATUS_KIND.error });
      ui.showToast(message, 'error');
    } finally {
      hideProgressOverlay();
      refreshButtons();
    }
    if (removalNoted) await askRemovalOfDragged(source?.id, ids);
    return saved;
  }

  // ---- List thumbnails ----

  function repaintCards(session, entries) {
    const wanted = new Map(entries.map((e) => [e.id, e]));
    if (session.id === store.activeSessionId) {
      for (const card of doc.querySelectorAll('#pageGrid .page-card[data-id]')) {
        const entry = wanted.get(card.dataset.id);
        const canvas = card.querySelector('.page-thumb canvas');
        if (!entry || !canvas) continue;
        delete canvas.dataset.thumbnailReady;
        pageCore.grid.queueThumbnailRender(canvas, entry, { priority: RENDER_PRIORITY.selection });
      }
    }
    if (store.splitEnabled && store.sessionById(store.peerSessionId)) pageCore.renderPeerPane();
  }

  async function rebuildAllThumbnails(fromContextMenu = false) {
    const menuTab = fromContextMenu ? store.sessionById(contextMenuSessionId()) : null;
    const session = menuTab ?? pageCore.activeSession();
    const entries = [...(session?.items ?? [])];
    if (entries.length === 0) {
      ui.showToast(SAVE_TEXT.noThumbnailPages, 'info');
      return false;
    }
    const total = entries.length;
    let done = 0;
    let next = 0;
    ui.setBusy(true, SAVE_TEXT.rebuilding(0, total));
    try {
      // Saves write the page as saved: the picture with the entry's edits.
      const worker = async () => {
        while (next < entries.length) {
          const entry = entries[next];
          next += 1;
          for (const edited of [true, false]) {
            const key = thumbnailKeyOf(entry, edited);
            thumbnails.forgetThumbnail(key);
            thumbnails.listThumbnailJpegs.delete(key);
          }
          await thumbnails.drawThumbnail(doc.createElement('canvas'), entry, { forceRedraw: true, edited: true });
          done += 1;
          ui.setStatus(SAVE_TEXT.rebuilding(done, total));
        }
      };
      await Promise.all(Array.from({ length: REBUILD_WORKERS }, worker));
      repaintCards(session, entries);
      const message = SAVE_TEXT.rebuilt(total);
      ui.setBusy(false, message);
      ui.showToast(message, 'success');
      return true;
    } catch (err) {
      const message = SAVE_TEXT.rebuildFailed(ui.errorText(err));
      ui.setBusy(false, message, { kind: STATUS_KIND.error });
      ui.showToast(message, 'error');
      return false;
    }
  }

  const extract = createPageExtract({
    pageCore,
    ui,
    hooks,
    saveSelectedPages: (...args) => commands.run('saveSelected', ...args),
  });

  // The command registry runs each body under the guard of its name (controls-table.js).
  function provideCommands() {
    commands.provide({
      save: () => saveActiveDocument(),
      saveAs: () => saveActiveDocumentAs(),
      saveSelected: (_context, entries, dragged, folder, options) => saveSelectedPages(entries, dragged, folder, options),
      savePageThumbnails: (fromContextMenu) => rebuildAllThumbnails(fromContextMenu === true),
      extractPagesInput: () => extract.openPageExtract(),
      extractSelected: () => commands.run('saveSelected'),
      extractSelectedDelete: () => commands.run('saveSelected', null, false, '', { removeAfterSave: true }),
    });
  }

  return {
    runSave,
    finishSave,
    saveActiveDocument,
    saveActiveDocumentAs,
    saveSelectedPages,
    rebuildAllThumbnails,
    removeSavedPagesFromTab: removal.removeSavedPagesFromTab,
    toSavePayload: payloadOf,
    openPageExtract: extract.openPageExtract,
    closePageExtract: extract.closePageExtract,
    updateExtractCount: extract.updateExtractCount,
    applyPageExtract: extract.applyPageExtract,
    wirePageExtract: extract.wirePageExtract,
    provideCommands,
  };
}
