import { describe, expect, test, vi } from 'vitest';

import { createPageRendering, keyUsesPaths } from './page-rendering.js';
import { largeFileBytes } from './pdf-documents.js';

test.each([
  ['edited:/a.pdf:1:0:0:0:1:1:sx1:sy1:g0:er0:el0:fc0', true],
  ['saved:/a.pdf:3:w100:h100:d2.00', true],
  ['/a.pdf#4', true],
  ['/a.pdf#4#list160', true],
  ['/a.pdf', true],
  ['edited:/a.pdf2:1:0:0:0:1:1:sx1:sy1:g0:er0:el0:fc0', false],
  ['/a.pdf.bak#1', false],
  ['original:blank:210:297:0:sx1:sy1:g0:er0:el0:fc0', true],
  ['edited:blank:210:297:90:sx1:sy1:g1:er0:el0:fc0', true],
  ['edited:/b.pdf:1:0:0:0:1:1:sx1:sy1:g0:er0:el0:fc0', false],
])('a cache key %s is kept while only /a.pdf is in use: %s', (key, kept) => {
  expect(keyUsesPaths(key, ['/a.pdf'])).toBe(kept);
  // With no file in use only blank pages stay.
  expect(keyUsesPaths(key, [])).toBe(key.includes(':blank:'));
});

describe('releaseUnusedCaches', () => {
  test('drops pictures, documents and queued renders of files no tab shows; keeps blank pages', () => {
    const b = { destroy: vi.fn() };
    const docs = new Map([
      ['/a.pdf', { destroy: vi.fn() }],
      ['/b.pdf', b],
    ]);
    const store = { tabList: () => [], peerSession: () => null };
    const rendering = createPageRendering({ App: {}, documents: { pdfDocuments: docs }, store });
    const { thumbnailCanvasCache, listThumbnailJpegs } = rendering.thumbnails;
    const picture = () => ({ picture: { width: 10, height: 10 }, width: 10, height: 10 });
    const tail = ':1:0:0:0:1:1:sx1:sy1:g0:er0:el0:fc0';
    for (const key of [`edited:/a.pdf${tail}`, `edited:/b.pdf${tail}`, 'edited:blank:210:297:0:sx1:sy1:g0:er0:el0:fc0']) {
      thumbnailCanvasCache.set(key, picture(), 400);
      listThumbnailJpegs.set(key, 'jpeg');
    }
    rendering.previews.previewRenderCache.set('saved:/b.pdf:0:w1:h1:d2.00', picture(), 400);
    const dropped = rendering.queue.enqueue({ kind: 'prefetch', file: '/b.pdf', render: async () => null });

    rendering.releaseUnusedCaches(['/a.pdf']);

    const onlyA = [expect.stringContaining('/a.pdf:'), expect.stringContaining(':blank:')];
    expect(thumbnailCanvasCache.keys()).toEqual(onlyA);
    expect(thumbnailCanvasCache.totalBytes).toBe(800);
    expect([...listThumbnailJpegs.keys()]).toEqual(onlyA);
    expect(rendering.previews.previewRenderCache.size).toBe(0);
    expect(rendering.previews.previewRenderCache.totalBytes).toBe(0);
    expect([...docs.keys()]).toEqual(['/a.pdf']);
    expect(b.destroy).toHaveBeenCalledTimes(1);
    return expect(dropped).resolves.toEqual({ status: 'dropped' });
  });
});

describe('large files', () => {
  test("a large file's checked document is asked for once its first card is drawn, once while it is open; other files' never", async () => {
    const App = {
      PDFFileBytes: vi.fn(async (path) => (path === '/big.pdf' ? largeFileBytes : largeFileBytes - 1)),
      PreparePDFPageLookups: vi.fn(async () => 5000),
    };
    const store = { tabList: () => [], peerSession: () => null };
    const rendering = createPageRendering({ App, documents: { pdfDocuments: new Map() }, store });
    await rendering.largeFiles.checkLargeFile('/big.pdf');
    await rendering.largeFiles.checkLargeFile('/small.pdf');
    const canvas = () => ({ width: 0, height: 0, dataset: {}, style: {}, getContext: () => ({ fillRect() {}, drawImage() {} }) });
    const paint = (filePath, pageNo) =>
      rendering.pictures.thumbnails.paintThumbnail(
        canvas(),
        { key: `${filePath}#${pageNo}`, picture: {}, width: 1, height: 1, failed: false },
        { filePath, pageNo },
      );

    paint('/small.pdf', 1);
    paint('/big.pdf', 1);
    paint('/big.pdf', 2);
    await vi.waitFor(() => expect(App.PreparePDFPageLookups).toHaveBeenCalled());
    await Promise.resolve();
    expect(App.PreparePDFPageLookups.mock.calls).toEqual([['/big.pdf']]);
    // Closed and opened again, the back end has let its document go: it is asked for again.
    rendering.releaseUnusedCaches([]);
    paint('/big.pdf', 1);
    await vi.waitFor(() => expect(App.PreparePDFPageLookups).toHaveBeenCalledTimes(2));
  });
});
