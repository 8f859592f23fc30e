// What every layer change shares: the bound operations looked up by name, a result file taken
// into the tab that asked for it, and the frame of the five operations that change a file (one
// at a time, an undo step that stays only when the file changed, the running and final texts).
//
// A layer change never edits a file: the back end answers a new working file and the asking
// tab's entries of the old file are pointed at it. The tab is the one that was active when the
// operation started; when it was switched away meanwhile its entries still take the result, and
// when it was closed the answer goes nowhere.
//
//   const ops = createLayerOperations({ App, pageCore, caches, ui });
//   await ops.callLayerMethod('AddPDFLayer', file, name);
//   ops.adoptLayerResultFile(oldPath, newPath);
//   await ops.runLayerOperation('add', async (context) => changed);
//
// `pageCore`: activeSession, store {tabList}, pushEditUndo, invalidateSavedOutput,
// setActiveDirty, renderAll, pictures {clearThumbnailCanvases, clearPreviewRenders}; `caches`:
// dropFile(path) (the old file's document, its pending load and its pictures);
// `ui`: showToast, setBusy, errorText.

import { LAYER_OPERATIONS, LAYER_TEXT, shortFileName } from './layer-rules.js';

// A paint move that failed on a later file after earlier files took their results: those
// files stay changed, so the frame keeps the undo step and names them.
export class PartialLayerChange extends Error {
  constructor(cause, changedFiles) {
    super(cause?.message ?? String(cause));
    this.name = 'PartialLayerChange';
    this.cause = cause;
    this.changedFiles = changedFiles;
  }
}

export const PARTIAL_TEXT = (names) => ` · 이미 바뀐 파일(되돌리기로 취소): ${names}`;

// Forgets what the page holds of `path`: its display-library document (destroyed), a pending
// load of it, its embedded thumbnails and every picture keyed "path#…".
// `caches`: {pdfDocuments, pdfDocumentLoads, embeddedThumbnailCache: Maps by path; keyed: Maps
// keyed by path, "#" and more}; `destroy(document)`.
export function dropFileCaches(path, { pdfDocuments, pdfDocumentLoads, embeddedThumbnailCache, keyed = [], destroy = () => {} }) {
  if (!path) return;
  const opened = pdfDocuments?.get(path);
  if (opened) {
    pdfDocuments.delete(path);
    destroy(opened);
  }
  pdfDocumentLoads?.delete(path);
  embeddedThumbnailCache?.delete(path);
  const prefix = `${path}#`;
  for (const cache of keyed) {
    for (const key of [...cache.keys()]) if (typeof key === 'string' && key.startsWith(prefix)) cache.delete(key);
  }
}

// Entries of `items` on `oldPath` take `newPath`; answers how many did.
function repointEntries(items, oldPath, newPath) {
  let n = 0;
  for (const entry of items ?? []) {
    if (entry && entry.filePath === oldPath) {
      entry.filePath = newPath;
      n += 1;
    }
  }
  return n;
}

export function createLayerOperations({ App, pageCore, caches, ui, onAdopted = () => {} }) {
  let busy = false;

  function callLayerMethod(name, ...args) {
    const method = App?.[name];
    if (typeof method !== 'function') throw new Error(LAYER_TEXT.rebuild);
    return method(...args);
  }

  const tabOpen = (session) => Boolean(session) && pageCore.store.tabList().includes(session);

  // Points the asking tab's entries of `oldPath` at `newPath` and drops the old file's
  // pictures. Answers whether anything changed: false for the same path, and for a tab that
  // was closed meanwhile. `session`: the asking tab (the active one by default).
  function adoptLayerResultFile(oldPath, newPath, { session = pageCore.activeSession() } = {}) {
    const next = typeof newPath === 'string' ? newPath.trim() : '';
    if (!next) throw new Error(LAYER_TEXT.notSaved);
    if (next === oldPath) return false;
    if (!tabOpen(session)) return false;
    const active = session === pageCore.activeSession();
    repointEntries(session.items, oldPath, next);
    caches.dropFile(oldPath);
    if (active) {
      pageCore.invalidateSavedOutput();
      pageCore.setActiveDirty(true);
    } else {
      session.savedOutput = null;
      session.dirty = true;
    }
    onAdopted();
    pageCore.pictures.clearThumbnailCanvases();
    pageCore.pictures.clearPreviewRenders();
    pageCore.renderAll();
    return true;
  }

  // Takes `step` back off `session`'s undo stack while it is still the last one.
  function withdrawStep(session, step) {
    const stack = session?.editUndoStack;
    if (step && stack && stack[stack.length - 1] === step) stack.pop();
  }

  // The frame of one changing operation. `body(context)` answers true when a file changed
  // (false: unchanged) or {changed, finalText, toast}; it gets {session, texts}. A call while
  // another layer operation runs is ignored (answers null).
  async function runLayerOperation(kind, body) {
    if (busy) return null;
    const texts = LAYER_OPERATIONS[kind];
    busy = true;
    const session = pageCore.activeSession();
    const step = pageCore.pushEditUndo(texts.label);
    ui.setBusy(true, texts.running);
    let finalText = '';
    let outcome = { changed: false, error: null };
    try {
      const answer = await body({ session, texts });
      const changed = typeof answer === 'object' && answer !== null ? Boolean(answer.changed) : Boolean(answer);
      if (changed) {
        finalText = texts.success;
      } else {
        withdrawStep(session, step);
        finalText = answer?.finalText ?? texts.unchanged;
      }
      outcome = { changed, error: null };
    } catch (err) {
      const changedFiles = err instanceof PartialLayerChange ? err.changedFiles : [];
      const cause = err instanceof PartialLayerChange ? err.cause : err;
      if (changedFiles.length === 0) withdrawStep(session, step);
      const names = changedFiles.length > 0 ? PARTIAL_TEXT(changedFiles.map(shortFileName).join(', ')) : '';
      ui.showToast(`${texts.failure}${ui.errorText(cause)}${names}`, 'error');
      outcome = { changed: changedFiles.length > 0, error: cause };
    } finally {
      busy = false;
      ui.setBusy(false, finalText);
    }
    return outcome;
  }

  return {
    callLayerMethod,
    adoptLayerResultFile,
    runLayerOperation,
    isBusy: () => busy,
  };
}
