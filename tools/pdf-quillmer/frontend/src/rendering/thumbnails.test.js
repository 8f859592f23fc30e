import { expect, test, vi } from 'vitest';

import { createThumbnailRenderer } from './thumbnails.js';

const canvasDoc = { createElement: () => ({ width: 0, height: 0, style: {}, dataset: {}, getContext: () => null }) };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Thumbnails drawn from the back end's pictures are not held back by display-library renders:
// the library renders two at a time while the others still take their pictures.
test('only two thumbnails render through the display library at once; back-end pictures pass them by', async () => {
  const loads = [];
  const documents = {
    loadPdfDocument: vi.fn(
      () =>
        new Promise((_, reject) => {
          loads.push(reject);
        }),
    ),
    getPdfPage: vi.fn(),
  };
  const fromBackEnd = new Set([5, 6]);
  const renderer = createThumbnailRenderer({
    documents,
    groups: {},
    fileInUse: () => true,
    pictureSteps: async (_canvas, entry) => fromBackEnd.has(entry.pageNo),
    budget: () => 1 << 20,
    doc: canvasDoc,
  });
  const entry = (pageNo) => ({ id: `p${pageNo}`, filePath: '/a.pdf', pageNo, widthMM: 210, heightMM: 297, rotation: 0 });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const jobs = [1, 2, 3, 4, 5, 6].map((n) => renderer.renderThumbnail(entry(n)).catch(() => null));
  await settle();
  expect(documents.loadPdfDocument).toHaveBeenCalledTimes(2);
  const drawn = await Promise.all([jobs[4], jobs[5]]);
  expect(drawn.map((r) => r?.failed)).toEqual([false, false]);
  loads[0](new Error('gone'));
  await settle();
  expect(documents.loadPdfDocument).toHaveBeenCalledTimes(3);
  // The rest end one after another, each letting the next one in.
  for (let i = 1; i < loads.length; i += 1) {
    loads[i](new Error('gone'));
    await settle();
  }
  await Promise.all(jobs);
  expect(documents.loadPdfDocument).toHaveBeenCalledTimes(4);
});
