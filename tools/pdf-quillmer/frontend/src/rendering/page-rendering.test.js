import { describe, expect, test, vi } from 'vitest';

import { createPageRendering, keyUsesPaths } from './page-rendering.js';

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
