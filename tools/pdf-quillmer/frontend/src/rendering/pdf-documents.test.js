import { describe, expect, test, vi } from 'vitest';

import { FALLBACK_LOG, createPdfDocumentLoader, getPdfPage, largeFileBytes } from './pdf-documents.js';

const PATH = '/docs/a.pdf';

// As the display library's documents are: ended through their loading task only.
function fakeDocument(numPages) {
  return { numPages, loadingTask: { destroy: vi.fn(async () => {}) }, getPage: vi.fn(async (n) => ({ pageNumber: n })) };
}

// A back end and a display library whose range path fails or succeeds as the test says.
function setup({ rangeWorks = true, fileBytes = 1000, pdfData = btoa('%PDF-1.7 whole file') } = {}) {
  const docs = [];
  const App = {
    OpenPDFPreviewURL: vi.fn(async () => '/__tarvex_pdf__/abc'),
    PDFFileBytes: vi.fn(async () => {
      if (fileBytes instanceof Error) throw fileBytes;
      return fileBytes;
    }),
    GetPDFFileData: vi.fn(async () => pdfData),
  };
  const fetchFn = vi.fn(async (url, init = {}) => {
    if (!rangeWorks) throw new Error('connection refused');
    if (init.method === 'HEAD') return { ok: true, headers: new Headers({ 'Content-Length': '10' }) };
    return {
      status: 206,
      headers: new Headers({ 'Content-Range': 'bytes 0-9/10' }),
      arrayBuffer: async () => new ArrayBuffer(10),
    };
  });
  const opened = [];
  const openDocument = vi.fn((source) => {
    const doc = fakeDocument(docs.length + 2);
    docs.push(doc);
    opened.push(source);
    return { promise: Promise.resolve(doc), destroy: vi.fn() };
  });
  class RangeTransport {
    onDataRange() {}
  }
  const logger = { warn: vi.fn() };
  const savedOutputs = [];
  const recordRenderTime = vi.fn();
  const loader = createPdfDocumentLoader({
    App,
    RangeTransport,
    openDocument,
    fetchFn,
    savedOutputs: () => savedOutputs,
    recordRenderTime,
    baseURI: () => 'http://127.0.0.1:4000/',
    logger,
  });
  return { App, fetchFn, openDocument, opened, docs, logger, savedOutputs, recordRenderTime, loader };
}

describe('loadPdfDocument', () => {
  test('two callers of one file share one load, and later callers get the cached document', async () => {
    const { App, fetchFn, loader, recordRenderTime } = setup();
    const heard = [];
    loader.onLoadProgress((record) => heard.push(record));
    const [a, b] = await Promise.all([loader.loadPdfDocument(PATH), loader.loadPdfDocument(PATH)]);
    expect(a).toBe(b);
    expect(App.OpenPDFPreviewURL).toHaveBeenCalledTimes(1);
    expect(fetchFn.mock.calls[0][0]).toBe('http://127.0.0.1:4000/__tarvex_pdf__/abc');
    expect(await loader.loadPdfDocument(PATH)).toBe(a);
    expect(loader.pdfDocumentLoads.size).toBe(0);
    expect(heard.at(-1)).toEqual({ path: PATH, loaded: 0, total: 0, done: true });
    expect(recordRenderTime).toHaveBeenCalledWith('document-load', expect.any(Number), {
      encodedBytes: 0,
      pages: a.numPages,
      way: 'range-url',
    });
  });

  test('a forced reload replaces the document in the saved outputs and destroys the old one', async () => {
    const { loader, savedOutputs } = setup();
    const first = await loader.loadPdfDocument(PATH);
    savedOutputs.push({ path: PATH, doc: first }, { path: '/other.pdf', doc: null });
    const second = await loader.loadPdfDocument(PATH, true);
    expect(second).not.toBe(first);
    expect(savedOutputs[0].doc).toBe(second);
    expect(savedOutputs[1].doc).toBe(null);
    expect(first.loadingTask.destroy).toHaveBeenCalledTimes(1);
    expect(loader.pdfDocuments.get(PATH)).toBe(second);
  });

  test('a small file falls back to the whole-file transfer when ranges fail', async () => {
    const { App, loader, opened, logger, recordRenderTime } = setup({ rangeWorks: false, fileBytes: new Error('x') });
    const doc = await loader.loadPdfDocument(PATH);
    expect(App.GetPDFFileData).toHaveBeenCalledWith(PATH);
    expect(new TextDecoder().decode(opened[0])).toBe('%PDF-1.7 whole file');
    expect(logger.warn).toHaveBeenCalledWith(FALLBACK_LOG, expect.objectContaining({ message: 'connection refused' }));
    expect(recordRenderTime.mock.calls[0][2]).toMatchObject({ way: 'base64', pages: doc.numPages });
  });

  test('a large file whose range load fails is not transferred whole', async () => {
    const { App, loader } = setup({ rangeWorks: false, fileBytes: largeFileBytes });
    await expect(loader.loadPdfDocument(PATH)).rejects.toThrow('대용량 PDF 부분 읽기에 실패했습니다: connection refused');
    expect(App.GetPDFFileData).not.toHaveBeenCalled();
    expect(loader.pdfDocumentLoads.size).toBe(0);
    expect(loader.pdfDocuments.size).toBe(0);
  });
});

describe('getPdfPage', () => {
  test('asks only for pages the document has, after aligning its page mapping', async () => {
    const doc = { ...fakeDocument(3), pagesMapper: { pagesNumber: 1 } };
    await expect(getPdfPage(doc, 3)).resolves.toEqual({ pageNumber: 3 });
    expect(doc.pagesMapper.pagesNumber).toBe(3);
    await expect(getPdfPage(doc, 4)).rejects.toThrow('페이지 번호가 올바르지 않습니다: 4 / 3');
    await expect(getPdfPage(doc, 1.5)).rejects.toThrow('페이지 번호가 올바르지 않습니다: 1.5 / 3');
    await expect(getPdfPage(null, 1)).rejects.toThrow('페이지 번호가 올바르지 않습니다: 1 / 0');
  });
});
