import { describe, expect, test, vi } from 'vitest';

import { ENGINE_BATCH_PAGES, createEngineThumbnails } from './engine-thumbnails.js';
import { FIRST_SCREEN_PIXELS } from './first-screen.js';
import { createThumbnailRenderer } from './thumbnails.js';

const PATH = '/docs/plans.pdf';

const render = (pageNo) => ({ pageNo, found: true, mimeType: 'image/jpeg', dataBase64: `jpeg${pageNo}`, width: 150, height: 212 });
// A 2D context that takes every drawing call (the error picture of a card the library failed).
const anyContext = new Proxy({}, { get: (target, name) => (name in target ? target[name] : () => {}), set: () => true });
const fakeCanvas = () => ({ width: 1, height: 1, style: {}, dataset: {}, getContext: () => anyContext });
const entry = (pageNo, more = {}) => ({ id: `e${pageNo}`, filePath: PATH, pageNo, widthMM: 210, heightMM: 297, ...more });

// The thumbnail renderer whose chain reaches its last step (no back-end picture), over the
// engine's renders answered by `answer(path, pages)`; the batching window is flushed by hand.
function setup({ answer = (path, pages) => pages.map(render), large = false } = {}) {
  const App = { GetPDFPageThumbnailRenders: vi.fn(async (path, pages) => answer(path, pages)) };
  const drawn = [];
  const drawPageImage = vi.fn(async (image, canvas, maxW, maxH, ratio, sizeMM, view) => {
    drawn.push({ data: image.dataBase64, sizeMM, view });
    return true;
  });
  const windows = [];
  let inUse = true;
  const engine = createEngineThumbnails({ App, drawPageImage, fileInUse: () => inUse, later: (fn) => windows.push(fn) });
  const library = [];
  const order = [];
  const documents = {
    loadPdfDocument: async (path) => ({ path }),
    getPdfPage: async (pdf, pageNo) => {
      library.push(pageNo);
      // The library's drawing itself is not this test's: a page that fails to draw is enough
      // to tell that the card went the library's way.
      throw new Error('drawn by the library');
    },
  };
  const thumbnails = createThumbnailRenderer({
    documents,
    groups: null,
    fileInUse: () => inUse,
    isLargeFile: () => large,
    pictureSteps: async () => {
      order.push('pictures');
      return false;
    },
    engineSteps: {
      ...engine,
      drawEngineThumbnail: (...args) => {
        order.push('engine');
        return engine.drawEngineThumbnail(...args);
      },
    },
    budget: () => 1 << 30,
    doc: { createElement: fakeCanvas },
  });
  // The chain's earlier steps answer first: the window is closed once they have.
  const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
  const flush = async () => {
    await turn();
    while (windows.length > 0) windows.shift()();
    await turn();
  };
  return { App, engine, thumbnails, drawn, library, order, flush, setInUse: (v) => (inUse = v) };
}

describe('thumbnails from the engine in place of the display library', () => {
  test('cards asked in one turn go to the engine a few pages a request, each drawn from its own render', async () => {
    const s = setup();
    const count = ENGINE_BATCH_PAGES + 2;
    const pictures = Array.from({ length: count }, (_, i) => s.thumbnails.renderThumbnail(entry(i + 1, i === 1 ? { rotation: 90 } : {})));
    await s.flush();
    const results = await Promise.all(pictures);
    const pages = Array.from({ length: count }, (_, i) => i + 1);
    expect(s.App.GetPDFPageThumbnailRenders.mock.calls).toEqual([
      [PATH, pages.slice(0, ENGINE_BATCH_PAGES), FIRST_SCREEN_PIXELS, 'jpeg'],
      [PATH, pages.slice(ENGINE_BATCH_PAGES), FIRST_SCREEN_PIXELS, 'jpeg'],
    ]);
    expect(results.every((r) => r && !r.failed)).toBe(true);
    expect(s.drawn.map((d) => d.data).sort()).toEqual(pages.map((n) => `jpeg${n}`).sort());
    // Turned and sized as the entry shows.
    expect(s.drawn.find((d) => d.data === 'jpeg2')).toMatchObject({ sizeMM: { widthMM: 297, heightMM: 210 }, view: { rotation: 90 } });
    expect(s.library).toEqual([]);
    // Kept like any picture: the card made again asks nothing.
    expect(s.thumbnails.cachedThumbnail(entry(1))).toMatchObject({ cached: true });
  });

  test.each([
    ['asked before the back end’s pictures', false, (path, pages) => pages.map(render), ['engine']],
    ['leaving its pictures’ pages to them', false, (path, pages) => pages.map((pageNo) => ({ pageNo, found: false })), ['engine', 'pictures']],
    ['asked after a large file’s pictures', true, (path, pages) => pages.map(render), ['pictures', 'engine']],
  ])('the engine is %s', async (_name, large, answer, order) => {
    const s = setup({ large, answer });
    const picture = s.thumbnails.renderThumbnail(entry(1));
    await s.flush();
    await picture;
    expect(s.order).toEqual(order);
  });

  test.each([
    ['a page the engine leaves to the chain', { answer: (path, pages) => pages.map((pageNo) => ({ pageNo, found: false })) }],
    ['a failed request', { answer: () => Promise.reject(new Error('렌더링 엔진이 준비되지 않았습니다')) }],
  ])('%s is drawn by the library', async (_name, options) => {
    const s = setup(options);
    const picture = s.thumbnails.renderThumbnail(entry(1));
    await s.flush();
    await picture;
    expect(s.App.GetPDFPageThumbnailRenders).toHaveBeenCalledOnce();
    expect(s.library).toEqual([1]);
  });

  test.each([
    ['stretched by a scale', { scaleX: 2 }],
    ['marked gray', { grayscale: true }],
    ['edited live', { objectEditLive: true }],
    ['cut to a 1 mm window', { cropLeft: 0.498, cropRight: 0.502, cropBottom: 0.499, cropTop: 0.501 }],
  ])('an entry %s is asked of nobody but the library', async (_name, more) => {
    const s = setup();
    const picture = s.thumbnails.renderThumbnail(entry(1, more));
    await s.flush();
    await picture;
    expect(s.App.GetPDFPageThumbnailRenders).not.toHaveBeenCalled();
    expect(s.library).toEqual([1]);
  });

  test('a render that comes after the entry moved to its crop copy is not drawn', async () => {
    const s = setup();
    const moved = entry(1);
    const canvas = fakeCanvas();
    const drawing = s.engine.drawEngineThumbnail(canvas, moved, { edited: true, box: { width: 106, height: 106 }, density: 2 });
    moved.filePath = '/tmp/crop-copy.pdf';
    await s.flush();
    await expect(drawing).resolves.toBe(false);
    expect(s.drawn).toEqual([]);
  });

  test('switched off, the library draws every card', async () => {
    const s = setup();
    s.engine.setEnabled(false);
    const picture = s.thumbnails.renderThumbnail(entry(1));
    await s.flush();
    await picture;
    expect(s.App.GetPDFPageThumbnailRenders).not.toHaveBeenCalled();
    expect(s.library).toEqual([1]);
  });
});
