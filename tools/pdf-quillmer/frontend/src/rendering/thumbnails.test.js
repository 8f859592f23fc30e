import { describe, expect, test, vi } from 'vitest';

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

// A page whose render is cancelled (its card left) after it sized its work canvas.
function cancelledLibraryPage() {
  return {
    rotate: 0,
    getViewport: ({ rotation }) => ({ width: 200, height: 300, rotation }),
    render: () => ({
      promise: Promise.reject(Object.assign(new Error('Rendering cancelled'), { name: 'RenderingCancelledException' })),
      cancel() {},
    }),
    cleanup() {},
  };
}

describe('thumbnail renderer', () => {
  test('a cancelled render gives its work canvas back at once and keeps nothing', async () => {
    // A canvas with just what the drawing of a page asks of it.
    const made = [];
    const ctx = { fillRect() {}, drawImage() {} };
    const doc = {
      createElement: () => {
        const canvas = { width: 300, height: 150, dataset: {}, getContext: () => ctx };
        made.push(canvas);
        return canvas;
      },
    };
    const renderer = createThumbnailRenderer({
      documents: { loadPdfDocument: async () => ({}), getPdfPage: async () => cancelledLibraryPage() },
      groups: { renderInGroup: (page, parameters) => page.render(parameters).promise },
      fileInUse: () => true,
      budget: 1 << 20,
      doc,
    });
    const entry = { id: 'p1', filePath: '/docs/a.pdf', pageNo: 1, widthMM: 70, heightMM: 105, rotation: 0 };
    await expect(renderer.renderThumbnail(entry)).rejects.toMatchObject({ name: 'RenderingCancelledException' });
    expect(made).toHaveLength(1);
    expect([made[0].width, made[0].height]).toEqual([0, 0]);
    expect(renderer.thumbnailCanvasCache.totalBytes).toBe(0);
  });
});

// A file shown while its crop preparation runs is not opened by the display library until the
// preparation has answered; a render whose entry moved to the crop copy meanwhile is given up
// (the tab is drawn again for the copy), one whose file stayed goes on.
test('display-library renders of a file whose crop preparation runs wait for it', async () => {
  let answer;
  const preparing = new Promise((resolve) => (answer = resolve));
  const pending = new Set(['/a.pdf']);
  const documents = { loadPdfDocument: vi.fn(async () => ({ numPages: 9 })), getPdfPage: vi.fn(async () => cancelledLibraryPage()) };
  const renderer = createThumbnailRenderer({
    documents,
    groups: {},
    fileInUse: () => true,
    pictureSteps: async () => false,
    budget: () => 1 << 20,
    cropSettled: (path) => (pending.has(path) ? preparing : null),
    doc: canvasDoc,
  });
  const entry = (pageNo) => ({ id: `p${pageNo}`, filePath: '/a.pdf', pageNo, widthMM: 210, heightMM: 297, rotation: 0 });
  const moved = entry(1);
  const stays = entry(2);
  const other = { ...entry(3), filePath: '/b.pdf' };
  const jobs = [moved, stays, other].map((e) =>
    renderer.renderThumbnail(e).then(
      () => 'drawn',
      (err) => err.name,
    ),
  );
  await settle();
  expect(documents.loadPdfDocument.mock.calls.map(([path]) => path)).toEqual(['/b.pdf']);
  moved.filePath = '/a-copy.pdf';
  pending.clear();
  answer();
  expect(await jobs[0]).toBe('AbortError');
  await Promise.all(jobs);
  expect(documents.loadPdfDocument.mock.calls.map(([path]) => path)).toEqual(['/b.pdf', '/a.pdf']);
});
