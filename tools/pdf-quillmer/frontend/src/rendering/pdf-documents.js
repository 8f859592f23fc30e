// The display-library documents of the page, one per file path (`pdfDocuments`), used by the
// thumbnails, the preview and the split view.
//
// A document is read by byte ranges from a preview URL of the back end. When that fails, a file
// under `largeFileBytes` is transferred whole instead (`GetPDFFileData`, base64); a large file is
// not, since the whole-file copy would cost more memory than the page can spare, and its load
// fails naming the cause. Concurrent callers for one path share one load (`pdfDocumentLoads`).
//
// Collaborators are handed in: `App` (OpenPDFPreviewURL, PDFFileBytes, GetPDFFileData), the
// display library's range transport class and document opener, and optionally the tabs' saved
// outputs (records {path, doc}) to move onto a reloaded document, and the render-time recorder.
// Listeners of `onLoadProgress` hear how far the range loads have read their files.

import { base64Bytes } from '../lib/base64.js';
import { loadPdfByRanges } from './range-loader.js';

export const largeFileBytes = 80 * 1024 * 1024;

export const LARGE_FILE_RANGE_ERROR = '대용량 PDF 부분 읽기에 실패했습니다: ';
export const FALLBACK_LOG = 'Range PDF preview failed; falling back to full-file transfer:';

// Frees an opened document and what the display library holds for it. The library ends a
// document through its loading task (the document itself has no way to end); a failure to end
// one that is already gone is no news.
export function destroyPdfDocument(doc) {
  try {
    const ended = typeof doc?.loadingTask?.destroy === 'function' ? doc.loadingTask.destroy() : doc?.destroy?.();
    Promise.resolve(ended).catch(() => {});
  } catch {
    // Nothing is left to free.
  }
}

// One page (1-based) of an opened document.
export async function getPdfPage(doc, pageNo) {
  const count = doc?.numPages ?? 0;
  if (!Number.isInteger(pageNo) || pageNo < 1 || pageNo > count) {
    throw new Error(`페이지 번호가 올바르지 않습니다: ${pageNo} / ${count}`);
  }
  // The library maps page numbers through this table; a document opened before a reload can
  // leave it at another count, and pages past it are refused.
  const mapper = doc.pagesMapper;
  if (mapper && mapper.pagesNumber !== count) mapper.pagesNumber = count;
  return doc.getPage(pageNo);
}

export function createPdfDocumentLoader({
  App,
  RangeTransport,
  openDocument,
  fetchFn = (...args) => fetch(...args),
  savedOutputs = () => [],
  recordRenderTime = () => {},
  baseURI = () => document.baseURI,
  now = () => performance.now(),
  logger = console,
}) {
  const pdfDocuments = new Map();
  const pdfDocumentLoads = new Map();
  const progressListeners = new Set();

  // {path, loaded, total, done}: bytes read of the file by its range load; `done` once it ended.
  function emitProgress(record) {
    for (const listener of [...progressListeners]) {
      try {
        listener(record);
      } catch (err) {
        logger.warn?.(err);
      }
    }
  }
  function onLoadProgress(listener) {
    progressListeners.add(listener);
    return () => progressListeners.delete(listener);
  }

  async function fileBytes(path) {
    try {
      const bytes = Number(await App.PDFFileBytes(path));
      return Number.isFinite(bytes) ? bytes : 0;
    } catch {
      return 0;
    }
  }

  async function openWhole(path, cause) {
    if ((await fileBytes(path)) >= largeFileBytes) {
      throw new Error(`${LARGE_FILE_RANGE_ERROR}${cause?.message ?? cause}`);
    }
    // Without the whole-file transfer there is nothing to fall back on.
    if (typeof App.GetPDFFileData !== 'function') throw cause;
    logger.warn(FALLBACK_LOG, cause);
    const encoded = await App.GetPDFFileData(path);
    const doc = await openDocument(base64Bytes(encoded)).promise;
    return { doc, encodedBytes: encoded.length, way: 'base64' };
  }

  async function load(path) {
    const started = now();
    let opened;
    emitProgress({ path, loaded: 0, total: 0, done: false });
    try {
      const urlPath = await App.OpenPDFPreviewURL(path);
      const url = new URL(urlPath, baseURI()).href;
      const onProgress = ({ loaded, total }) => emitProgress({ path, loaded, total, done: false });
      opened = {
        doc: await loadPdfByRanges(url, RangeTransport, openDocument, fetchFn, { onProgress }),
        encodedBytes: 0,
        way: 'range-url',
      };
    } catch (err) {
      opened = await openWhole(path, err);
    } finally {
      emitProgress({ path, loaded: 0, total: 0, done: true });
    }
    const { doc } = opened;
    const previous = pdfDocuments.get(path);
    pdfDocuments.set(path, doc);
    if (previous && previous !== doc) {
      for (const output of savedOutputs()) {
        if (output && output.doc === previous) output.doc = doc;
      }
      destroyPdfDocument(previous);
    }
    recordRenderTime('document-load', started, {
      encodedBytes: opened.encodedBytes,
      pages: doc.numPages,
      way: opened.way,
    });
    return doc;
  }

  // The document of `path`: the cached one, the load in flight, or (always with `force`) a new
  // load that then replaces the cached document.
  function loadPdfDocument(path, force = false) {
    if (!force) {
      if (pdfDocuments.has(path)) return Promise.resolve(pdfDocuments.get(path));
      if (pdfDocumentLoads.has(path)) return pdfDocumentLoads.get(path);
    }
    const pending = load(path);
    pdfDocumentLoads.set(path, pending);
    const forget = () => {
      if (pdfDocumentLoads.get(path) === pending) pdfDocumentLoads.delete(path);
    };
    pending.then(forget, forget);
    return pending;
  }

  return { loadPdfDocument, getPdfPage, pdfDocuments, pdfDocumentLoads, onLoadProgress };
}
