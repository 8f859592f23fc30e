import { describe, expect, test, vi } from 'vitest';

import { FIRST_SCREEN_PIXELS, createFirstScreenRenders } from './first-screen.js';
import { createThumbnailRenderer } from './thumbnails.js';

const PATH = '/docs/long.pdf';

const render = (pageNo) => ({ pageNo, found: true, mimeType: 'image/jpeg', dataBase64: `jpeg${pageNo}`, width: 150, height: 212 });

function deferred() {
  let resolve;
  const promise = new Promise((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

const fakeCanvas = () => ({ width: 1, height: 1, style: {}, dataset: {} });

// The thumbnail renderer over the first-screen renders, with the back end answering `answer`
// (a promise of the batch) and the chain's steps recorded.
function setup({ answer, loaded = [], listImages = null } = {}) {
  const App = { GetPDFPageThumbnailRenders: vi.fn(() => answer) };
  const drawn = [];
  const drawPageImage = vi.fn(async (image, canvas, maxW, maxH, ratio, sizeMM, view) => {
    drawn.push({ data: image.dataBase64, sizeMM, view, ratio });
    canvas.width = 150;
    canvas.height = 212;
    return true;
  });
  const pdfDocuments = new Map(loaded.map((p) => [p, {}]));
  const firstScreen = createFirstScreenRenders({ App, documents: { pdfDocuments }, drawPageImage, listImages });
  const pictureSteps = vi.fn(async () => true);
  let inUse = true;
  const thumbnails = createThumbnailRenderer({
    documents: { pdfDocuments },
    groups: null,
    fileInUse: () => inUse,
    pictureSteps,
    firstScreen,
    budget: () => 1 << 30,
    doc: { createElement: fakeCanvas },
  });
  return { App, firstScreen, thumbnails, pictureSteps, drawn, setInUse: (v) => (inUse = v) };
}

const entry = (pageNo, more = {}) => ({ id: `e${pageNo}`, filePath: PATH, pageNo, widthMM: 210, heightMM: 297, ...more });

describe('first screen of a file just opened', () => {
  test('its cards come from the engine renders asked ahead; later cards and redraws from the chain', async () => {
    const s = setup({ answer: Promise.resolve([render(1), render(2), { pageNo: 3, found: false }]) });
    expect(s.firstScreen.request(PATH, 3)).toBe(true);
    await s.firstScreen.answered(PATH);
    expect(s.App.GetPDFPageThumbnailRenders.mock.calls).toEqual([
      [PATH, [1], FIRST_SCREEN_PIXELS, 'rgba'],
      [PATH, [2, 3], FIRST_SCREEN_PIXELS, 'jpeg'],
    ]);

    // A turned entry's render is drawn turned, sized as the entry shows, at the thumbnail density.
    const turned = entry(2, { rotation: 90 });
    const picture = await s.thumbnails.aheadThumbnail(turned);
    expect(picture).toMatchObject({ key: expect.stringContaining(`${PATH}:2:90:`), failed: false });
    expect(s.drawn).toEqual([{ data: 'jpeg2', sizeMM: { widthMM: 297, heightMM: 210 }, view: { rotation: 90, crop: { l: 0, b: 0, r: 1, t: 1 } }, ratio: 2 }]);
    // Kept like any drawn picture: the card made again hits the cache.
    expect(s.thumbnails.cachedThumbnail(turned)).toMatchObject({ key: picture.key, cached: true });

    // Not edited: the page as in its file.
    await s.thumbnails.aheadThumbnail(entry(1, { rotation: 180 }), { edited: false });
    expect(s.drawn[1]).toMatchObject({ data: 'jpeg1', view: { rotation: 0 }, sizeMM: { widthMM: 210, heightMM: 297 } });

    // A page the back end left to the chain (a stored thumbnail, a scanned image) gives nothing,
    // at once now that the answer is in.
    expect(s.thumbnails.aheadThumbnail(entry(3))).toBeNull();
    expect(s.firstScreen.hasRender(entry(3))).toBe(false);
    // Pages past the first screen, and a first-screen page drawn once already, are the chain's.
    expect(s.thumbnails.aheadThumbnail(entry(9))).toBeNull();
    expect(s.thumbnails.aheadThumbnail(entry(2, { rotation: 270 }))).toBeNull();
    await s.thumbnails.renderThumbnail(entry(9));
    expect(s.pictureSteps).toHaveBeenCalledOnce();
    expect(s.drawn).toHaveLength(2);
  });

  test('the first card is drawn as soon as its page has come, before the rest are asked for', async () => {
    const head = deferred();
    const rest = deferred();
    const s = setup();
    s.App.GetPDFPageThumbnailRenders.mockImplementation((path, pages) => (pages[0] === 1 ? head.promise : rest.promise));
    s.firstScreen.request(PATH, 3);
    expect(s.App.GetPDFPageThumbnailRenders).toHaveBeenCalledOnce();
    head.resolve([render(1)]);
    await expect(s.thumbnails.aheadThumbnail(entry(1))).resolves.toMatchObject({ failed: false });
    expect(s.App.GetPDFPageThumbnailRenders).toHaveBeenLastCalledWith(PATH, [2, 3], FIRST_SCREEN_PIXELS, 'jpeg');
    const later = s.thumbnails.aheadThumbnail(entry(3));
    rest.resolve([render(2), render(3)]);
    await expect(later).resolves.toMatchObject({ failed: false });
    expect(s.drawn.map((d) => d.data)).toEqual(['jpeg1', 'jpeg3']);
  });

  test('a scanned page comes with its list image: the chain keeps it and draws the card from it', async () => {
    const image = { found: true, mimeType: 'image/jpeg', dataBase64: 'list1', width: 150, height: 212 };
    const kept = [];
    const chainDrawn = [];
    const listImages = {
      keep: (...args) => kept.push(args),
      draw: vi.fn(async (canvas, entry, options) => {
        chainDrawn.push({ pageNo: entry.pageNo, edited: options.edited, density: options.density, kept: kept.length });
        canvas.width = 150;
        canvas.height = 212;
        return true;
      }),
    };
    const s = setup({ answer: Promise.resolve([{ pageNo: 1, found: false, listImage: image }, render(2)]), listImages });
    s.firstScreen.request(PATH, 2);
    const picture = await s.thumbnails.aheadThumbnail(entry(1));
    expect(kept).toEqual([[PATH, 1, FIRST_SCREEN_PIXELS, image]]);
    // Drawn the chain's way, from the image already kept; the engine render of page 2 as ever.
    expect(chainDrawn).toEqual([{ pageNo: 1, edited: true, density: 2, kept: 1 }]);
    expect(picture).toMatchObject({ key: expect.stringContaining(`${PATH}:1:`), failed: false });
    expect(s.thumbnails.cachedThumbnail(entry(1))).toMatchObject({ key: picture.key, cached: true });
    await s.thumbnails.aheadThumbnail(entry(2));
    expect(s.drawn.map((d) => d.data)).toEqual(['jpeg2']);
    expect(s.firstScreen.pendingFiles()).toEqual([]);
  });

  test('without the list images of the chain a carried image leaves the page to it', async () => {
    const s = setup({ answer: Promise.resolve([{ pageNo: 1, found: false, listImage: { found: true, dataBase64: 'list1' } }]) });
    s.firstScreen.request(PATH, 1);
    await s.firstScreen.answered(PATH);
    expect(s.thumbnails.aheadThumbnail(entry(1))).toBeNull();
  });

  test('a stretched entry is left to the display library, which draws scales as the save will', async () => {
    const s = setup({ answer: Promise.resolve([render(1)]) });
    s.firstScreen.request(PATH, 1);
    await expect(s.thumbnails.aheadThumbnail(entry(1, { scaleX: 2 }))).resolves.toBeNull();
    expect(s.drawn).toEqual([]);
  });

  test('a file asked again while its first page is on its way gets the rest for the larger screen', async () => {
    const head = deferred();
    const s = setup();
    s.App.GetPDFPageThumbnailRenders.mockImplementation((path, pages) => (pages[0] === 1 ? head.promise : Promise.resolve(pages.map(render))));
    const pagesAsked = () => s.App.GetPDFPageThumbnailRenders.mock.calls.map(([, pages]) => pages);
    expect(s.firstScreen.request(PATH, 2)).toBe(true);
    expect(s.firstScreen.request(PATH, 4)).toBe(true);
    expect(s.firstScreen.hasRender(entry(4))).toBe(true);
    head.resolve([render(1)]);
    await s.firstScreen.answered(PATH);
    expect(pagesAsked()).toEqual([[1], [2, 3, 4]]);
    await expect(s.thumbnails.aheadThumbnail(entry(4))).resolves.toMatchObject({ failed: false });
    // A smaller screen once the rest is asked: the batch serves. A larger one asks for the pages
    // past it alone.
    expect(s.firstScreen.request(PATH, 3)).toBe(true);
    expect(pagesAsked()).toHaveLength(2);
    expect(s.firstScreen.request(PATH, 6)).toBe(true);
    await s.firstScreen.answered(PATH);
    expect(pagesAsked().slice(2)).toEqual([[5, 6]]);
    await expect(s.thumbnails.aheadThumbnail(entry(6))).resolves.toMatchObject({ failed: false });
  });

  test("a larger screen asked once the first page has come keeps that page's render and asks for the others only", async () => {
    const rest = deferred();
    const s = setup();
    s.App.GetPDFPageThumbnailRenders.mockImplementation((path, pages) => (pages[0] === 1 ? Promise.resolve([render(1)]) : rest.promise));
    const pagesAsked = () => s.App.GetPDFPageThumbnailRenders.mock.calls.map(([, pages]) => pages);
    expect(s.firstScreen.request(PATH, 1)).toBe(true);
    // The first page's answer is in (an open whose tab waited for it) before the screen is counted.
    await s.firstScreen.answered(PATH);
    expect(s.firstScreen.request(PATH, 4)).toBe(true);
    expect(pagesAsked()).toEqual([[1], [2, 3, 4]]);
    // Its answer counts for the file's answer too.
    let came = false;
    s.firstScreen.answered(PATH).then(() => (came = true));
    await expect(s.thumbnails.aheadThumbnail(entry(1))).resolves.toMatchObject({ failed: false });
    expect(came).toBe(false);
    rest.resolve([2, 3, 4].map(render));
    await s.firstScreen.answered(PATH);
    await expect(s.thumbnails.aheadThumbnail(entry(4))).resolves.toMatchObject({ failed: false });
    expect(pagesAsked()).toHaveLength(2);
  });

  test('nothing is asked for a document the display library holds already, nor for no pages', () => {
    const s = setup({ answer: Promise.resolve([]), loaded: [PATH] });
    expect(s.firstScreen.request(PATH, 8)).toBe(false);
    expect(s.firstScreen.request('/other.pdf', 0)).toBe(false);
    expect(s.App.GetPDFPageThumbnailRenders).not.toHaveBeenCalled();
  });

  test('a failed batch leaves every page to the chain', async () => {
    const s = setup({ answer: Promise.reject(new Error('렌더링 엔진이 준비되지 않았습니다')) });
    s.firstScreen.request(PATH, 2);
    await expect(s.thumbnails.aheadThumbnail(entry(1))).resolves.toBeNull();
  });

  test.each([
    ['the file was released', (s) => s.firstScreen.releaseFiles(() => false)],
    ['the crop preparation replaced the file', (s) => s.firstScreen.drop(PATH)],
    ['no tab uses the file any more', (s) => s.setInUse(false)],
  ])('an answer that arrives after %s is dropped', async (_name, makeStale) => {
    const batch = deferred();
    const s = setup({ answer: batch.promise });
    s.firstScreen.request(PATH, 2);
    const waiting = s.thumbnails.aheadThumbnail(entry(1));
    makeStale(s);
    batch.resolve([render(1), render(2)]);
    await expect(waiting).resolves.toBeNull();
    expect(s.thumbnails.cachedThumbnail(entry(1))).toBeNull();
    expect(s.thumbnails.thumbnailCanvasCache.size).toBe(0);
  });
});
