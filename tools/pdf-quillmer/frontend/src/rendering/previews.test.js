import { expect, test, vi } from 'vitest';

import { createPreviewRenderer } from './previews.js';

const canvasDoc = { createElement: () => ({ width: 0, height: 0, style: {}, dataset: {}, getContext: () => null }) };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A page the display library stops drawing at once: the test only watches which files it opens.
const stoppedPage = () => ({
  rotate: 0,
  getViewport: ({ rotation }) => ({ width: 200, height: 300, rotation }),
  render: () => ({
    promise: Promise.reject(Object.assign(new Error('Rendering cancelled'), { name: 'RenderingCancelledException' })),
    cancel() {},
  }),
  cleanup() {},
});

// The preview of a file shown while its crop preparation runs waits for it as the thumbnails
// do: the display library never opens the original of a file that moves to its crop copy.
test('the preview of a file whose crop preparation runs waits for it before the display library opens it', async () => {
  let answer;
  const preparing = new Promise((resolve) => (answer = resolve));
  const pending = new Set(['/a.pdf']);
  const documents = { loadPdfDocument: vi.fn(async () => ({ numPages: 9 })), getPdfPage: vi.fn(async () => stoppedPage()) };
  const renderer = createPreviewRenderer({
    documents,
    groups: {},
    queue: {},
    fileInUse: () => true,
    pictureSteps: async () => false,
    cropSettled: (path) => (pending.has(path) ? preparing : null),
    budget: () => 1 << 20,
    doc: canvasDoc,
  });
  const entry = (pageNo, filePath = '/a.pdf') => ({ id: `p${pageNo}`, filePath, pageNo, widthMM: 210, heightMM: 297, rotation: 0 });
  const moved = entry(1);
  const stays = entry(2);
  const other = entry(3, '/b.pdf');
  const outcome = (e) =>
    renderer.previewPicture(e, 400, 600, 1).then(
      () => 'drawn',
      (err) => err.name,
    );
  const jobs = [moved, stays, other].map(outcome);
  await settle();
  expect(documents.loadPdfDocument.mock.calls.map(([path]) => path)).toEqual(['/b.pdf']);
  moved.filePath = '/a-copy.pdf';
  pending.clear();
  answer();
  expect(await jobs[0]).toBe('AbortError');
  // The one whose file stayed goes on to the display library (which this test stops at once).
  expect(await jobs[1]).not.toBe('AbortError');
  expect(documents.loadPdfDocument.mock.calls.map(([path]) => path)).toEqual(['/b.pdf', '/a.pdf']);
});

// The first card of a file just opened goes first: the preview of that file asks the back end
// for nothing until the card has its picture, and it waits parked, so the queue's thumbnails run
// meanwhile.
test('a preview of a file whose first card is on its way asks for nothing until that card is drawn', async () => {
  let drawn;
  const firstCard = new Promise((resolve) => (drawn = resolve));
  const waiting = new Set(['/a.pdf']);
  const pictureSteps = vi.fn(async () => true);
  const renderer = createPreviewRenderer({
    documents: {},
    groups: {},
    queue: {},
    fileInUse: () => true,
    pictureSteps,
    firstCardPending: (path) => (waiting.has(path) ? firstCard : null),
    budget: () => 1 << 20,
    doc: canvasDoc,
  });
  const entry = (filePath) => ({ id: filePath, filePath, pageNo: 1, widthMM: 210, heightMM: 297, rotation: 0 });
  const parked = [];
  const park = (promise) => {
    parked.push(promise);
    return promise;
  };
  const opened = renderer.previewPicture(entry('/a.pdf'), 400, 600, 1, { park });
  const other = renderer.previewPicture(entry('/b.pdf'), 400, 600, 1, { park });
  await other;
  await settle();
  expect(pictureSteps.mock.calls.map(([, e]) => e.filePath)).toEqual(['/b.pdf']);
  expect(parked).toEqual([firstCard]);
  waiting.clear();
  drawn();
  expect(await opened).not.toBeNull();
  expect(pictureSteps.mock.calls.map(([, e]) => e.filePath)).toEqual(['/b.pdf', '/a.pdf']);
});
