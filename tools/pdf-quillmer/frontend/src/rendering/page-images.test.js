import { describe, expect, test, vi } from 'vitest';

import {
  IMAGE_ELEMENT_MAX_CHARS,
  createPageImages,
  createPictureSteps,
  isDisplayableColorSpace,
  isWholePagePlacement,
  pageImagePlacement,
  skewedDrawAngle,
} from './page-images.js';

// A canvas whose 2D context records the transforms and draws, enough to tell where an image went.
function recordingCanvas() {
  const calls = [];
  const ctx = new Proxy(
    {},
    {
      get(target, name) {
        if (name in target) return target[name];
        return (...args) => calls.push([name, ...args]);
      },
      set(target, name, value) {
        target[name] = value;
        return true;
      },
    },
  );
  return { width: 0, height: 0, style: {}, dataset: {}, getContext: () => ctx, calls };
}

const bitmapOf = (width, height) => ({ width, height, close: vi.fn() });
const decodeBitmap = vi.fn(async (_blob, options) => bitmapOf(options?.resizeWidth ?? 40, options?.resizeHeight ?? 20));

const scan = (extra = {}) => ({
  found: true,
  mimeType: 'image/jpeg',
  dataBase64: btoa('jpeg'),
  width: 400,
  height: 600,
  colorSpace: 'DeviceRGB',
  contentRotation: 0,
  contentSkew: 0,
  hasPlace: true,
  placeLeft: 0,
  placeBottom: 0,
  placeRight: 1,
  placeTop: 1,
  ...extra,
});

const entryOf = (extra = {}) => ({ filePath: '/s.pdf', pageNo: 1, widthMM: 200, heightMM: 300, rotation: 0, ...extra });

function imagesWith(answers, { inUse = () => true, isLargeFile = () => false } = {}) {
  const App = {
    GetPDFPageMainImage: vi.fn(async (path, page) => answers.main?.(path, page) ?? scan()),
    GetPDFPageListImage: vi.fn(async () => answers.list?.() ?? scan()),
    GetPDFEmbeddedThumbnails: vi.fn(async () => answers.thumbnails ?? []),
    GetPDFPageEmbeddedThumbnail: vi.fn(async () => answers.thumbnail ?? {}),
    GetPDFPageNeedsCompositedPreview: vi.fn(async () => answers.needs ?? false),
    GetPDFPageCompositedPreview: vi.fn(async () => answers.composited ?? scan({ hasPlace: false })),
  };
  const images = createPageImages({ App, fileInUse: inUse, isLargeFile, decodeBitmap });
  return { App, images };
}

describe('pure rules', () => {
  test.each([
    ['DeviceRGB', true],
    ['', true],
    ['DeviceCMYK', false],
    ['/Device_CMYK', false],
    ['Separation', false],
    ['Device-N', false],
    ['ICCBased', true],
  ])('colour space %s is displayable: %s', (colorSpace, shown) => {
    expect(isDisplayableColorSpace({ colorSpace })).toBe(shown);
  });

  test('placements: thin or unknown boxes are none, whole-page boxes tolerate rounding', () => {
    expect(pageImagePlacement(scan({ hasPlace: false }))).toBeNull();
    expect(pageImagePlacement(scan({ placeRight: 0.01 }))).toBeNull();
    expect(pageImagePlacement(scan({ placeTop: Number.NaN }))).toBeNull();
    expect(isWholePagePlacement(pageImagePlacement(scan({ placeLeft: 0.003, placeTop: 0.997 })))).toBe(true);
    expect(isWholePagePlacement(pageImagePlacement(scan({ placeLeft: 0.1 })))).toBe(false);
    expect(isWholePagePlacement(null)).toBe(true);
  });

  test('a skew is added only to a right angle and only within its bounds', () => {
    expect(skewedDrawAngle(90, 3)).toBe(93);
    expect(skewedDrawAngle(0, 0.01)).toBe(0);
    expect(skewedDrawAngle(0, 13)).toBe(0);
  });
});

describe('asking the back end', () => {
  test('main images: CMYK is never used, one call per key, the seventh pushes out the least recently used', async () => {
    const { App, images } = imagesWith({ main: (_p, page) => (page === 9 ? scan({ colorSpace: 'DeviceCMYK' }) : scan()) });
    expect(await images.mainImageFor(entryOf({ pageNo: 9 }))).toBeNull();
    for (let page = 1; page <= 6; page += 1) await images.mainImageFor(entryOf({ pageNo: page }));
    await images.mainImageFor(entryOf({ pageNo: 1 })); // used again: now the newest
    expect(App.GetPDFPageMainImage).toHaveBeenCalledTimes(7);
    await images.mainImageFor(entryOf({ pageNo: 7 }));
    const keys = [...images.caches.mainImageCache.keys()];
    expect(keys).toHaveLength(6);
    expect(keys).toContain('/s.pdf#1');
    expect(keys).not.toContain('/s.pdf#2');
  });

  test('entries the image cannot show are not asked about', async () => {
    const { App, images } = imagesWith({});
    for (const extra of [{ grayscale: true }, { scaleX: 2 }, { objectEditLive: true }, { forceCompositedPreview: true }, { isBlank: true }]) {
      expect(await images.mainImageFor(entryOf(extra))).toBeNull();
    }
    expect(await images.listImageFor(entryOf({ rotation: 90 }))).toBeNull();
    expect(await images.listImageFor(entryOf({ cropLeft: 0.1, cropBottom: 0, cropRight: 1, cropTop: 1 }))).toBeNull();
    expect(App.GetPDFPageMainImage).not.toHaveBeenCalled();
    expect(App.GetPDFPageListImage).not.toHaveBeenCalled();
  });

  test('a file closed while its image is on the way leaves nothing cached', async () => {
    let open = true;
    const { images } = imagesWith({}, { inUse: () => open });
    const pending = images.mainImageFor(entryOf());
    open = false;
    expect(await pending).toBeNull();
    expect(images.caches.mainImageCache.size).toBe(0);
  });

  test('a list image handed over before any tab holds its file is kept for the card that asks next', async () => {
    let open = false;
    const { App, images } = imagesWith({}, { inUse: () => open });
    const handed = { found: true, mimeType: 'image/jpeg', dataBase64: 'carried', width: 150, height: 212 };
    // Handed over while no tab holds the file yet, at a width the chain clamps the same way.
    images.keepListImage('/s.pdf', 1, 212, handed);
    open = true;
    expect(await images.listImageFor(entryOf(), 212)).toEqual(handed);
    expect(App.GetPDFPageListImage).not.toHaveBeenCalled();
    // Another width is the chain's own question.
    expect(await images.listImageFor(entryOf(), 100)).toMatchObject({ found: true, width: 400 });
    expect(App.GetPDFPageListImage).toHaveBeenCalledWith('/s.pdf', 1, 100);
    // No tab took the file: its release forgets the image.
    images.keepListImage('/gone.pdf', 1, 212, handed);
    images.releaseFiles((path) => path === '/s.pdf');
    expect([...images.caches.mainImageCache.keys()].sort()).toEqual(['/s.pdf#1#list100', '/s.pdf#1#list212']);
  });

  test('composited previews ask 32..8192 px, keyed by the edit revision; failures count as none', async () => {
    const { App, images } = imagesWith({ needs: true });
    await images.compositedPreviewFor(entryOf(), 20);
    await images.compositedPreviewFor(entryOf(), 10000);
    await images.compositedPreviewFor(entryOf({ objectEditRev: 2 }), 10000);
    expect(App.GetPDFPageCompositedPreview.mock.calls.map((c) => c[2])).toEqual([32, 8192, 8192]);
    App.GetPDFPageNeedsCompositedPreview.mockRejectedValueOnce(new Error('x'));
    expect(await images.needsCompositedPreview(entryOf({ pageNo: 5 }))).toBe(false);
    expect(await images.needsCompositedPreview(entryOf({ pageNo: 6, forceCompositedPreview: true }))).toBe(true);
  });

  test('releasing a file forgets every answer of it', async () => {
    const { images } = imagesWith({ thumbnails: [{ pageNo: 1, dataBase64: 'x' }] });
    await images.mainImageFor(entryOf());
    await images.embeddedThumbnailFor(entryOf());
    await images.mainImageFor(entryOf({ filePath: '/kept.pdf' }));
    images.releaseFiles((path) => path === '/kept.pdf');
    expect([...images.caches.mainImageCache.keys()]).toEqual(['/kept.pdf#1']);
    expect(images.caches.embeddedThumbnailCache.size).toBe(0);
  });
});

describe('drawing a page image', () => {
  const large = 'QUFB'.repeat(IMAGE_ELEMENT_MAX_CHARS / 4 + 1);
  test.each([
    ['a small picture', 'element', 'decodes', btoa('jpeg')],
    ['a whole scan', 'blob', 'decodes', large],
    ['a picture the element refuses', 'blob', 'refuses', btoa('jpeg')],
  ])('%s is decoded from a %s', async (_what, expected, element, dataBase64) => {
    const loadImage = vi.fn(async (url) => {
      if (element === 'refuses') throw new Error('not an image');
      return { url };
    });
    const images = createPageImages({ App: {}, fileInUse: () => true, decodeBitmap, loadImage });
    for (const draw of [
      () => images.drawPageImage(scan({ dataBase64 }), recordingCanvas(), 100, 150, 1, null, {}),
      () => images.drawEmbeddedThumbnail(recordingCanvas(), { dataBase64, mimeType: 'image/png' }),
    ]) {
      decodeBitmap.mockClear();
      expect(await draw()).toBe(true);
      const source = decodeBitmap.mock.calls[0][0];
      if (expected === 'element') expect(source.url).toMatch(new RegExp(`^data:image/(jpeg|png);base64,${dataBase64}$`));
      else expect(source).toBeInstanceOf(Blob);
    }
    expect(loadImage).toHaveBeenCalledTimes(dataBase64 === large ? 0 : 2);
  });

  test('raw pixels are drawn in the same turn, with nothing decoded, at the size the picture is shown', async () => {
    const picture = { width: 0, height: 0 };
    const rawPicture = vi.fn((_image, width, height) => Object.assign(picture, { width, height }));
    const loadImage = vi.fn();
    decodeBitmap.mockClear();
    const images = createPageImages({ App: {}, fileInUse: () => true, decodeBitmap, loadImage, rawPicture });
    const raw = { found: true, mimeType: 'image/x-rgba', dataBase64: 'AAAA', width: 150, height: 212, colorSpace: 'DeviceRGB' };
    const canvas = recordingCanvas();
    const drawn = images.drawPageImage(raw, canvas, 100, 150, 2, { widthMM: 200, heightMM: 300 }, {});
    // Before any later task: only promises that are already settled are waited for.
    const first = await Promise.race([drawn, new Promise((resolve) => setTimeout(() => resolve('a later task'), 0))]);
    expect(first).toBe(true);
    expect(rawPicture).toHaveBeenCalledWith(raw, 200, 300);
    expect(canvas.calls.some((c) => c[0] === 'drawImage' && c[1] === picture)).toBe(true);
    expect(decodeBitmap).not.toHaveBeenCalled();
    expect(loadImage).not.toHaveBeenCalled();
    expect([picture.width, picture.height]).toEqual([0, 0]); // let go once drawn

    rawPicture.mockReturnValue(null);
    expect(await images.drawPageImage(raw, recordingCanvas(), 100, 150, 2, null, {})).toBe(false);
  });

  test('a rotated entry with a partly placed image is not drawn from it', async () => {
    const { images } = imagesWith({});
    const partial = scan({ placeLeft: 0.2, placeRight: 0.8 });
    expect(await images.drawPageImage(partial, recordingCanvas(), 100, 100, 1, null, { rotation: 90 })).toBe(false);
    expect(await images.drawPageImage(partial, recordingCanvas(), 100, 100, 1, null, {})).toBe(true);
  });

  test('a skewed image is drawn turned by its skew when uncropped, and refused under a crop', async () => {
    const { images } = imagesWith({});
    const skewed = scan({ hasPlace: false, contentSkew: 3 });
    const canvas = recordingCanvas();
    expect(await images.drawPageImage(skewed, canvas, 100, 150, 1, { widthMM: 200, heightMM: 300 }, {})).toBe(true);
    const turn = canvas.calls.find((c) => c[0] === 'rotate');
    expect(turn[1]).toBeCloseTo((3 * Math.PI) / 180);
    expect(canvas.calls.some((c) => c[0] === 'clip')).toBe(true);
    const crop = { l: 0.1, b: 0, r: 1, t: 1 };
    expect(await images.drawPageImage(skewed, recordingCanvas(), 100, 150, 1, null, { crop })).toBe(false);
  });

  test('the canvas takes the fitted size times the pixel ratio; the bitmap is decoded at the crop-widened size', async () => {
    decodeBitmap.mockClear();
    const { images } = imagesWith({});
    const canvas = recordingCanvas();
    const crop = { l: 0, b: 0, r: 0.5, t: 1 };
    await images.drawPageImage(scan(), canvas, 100, 300, 2, { widthMM: 100, heightMM: 300 }, { crop });
    expect([canvas.width, canvas.height]).toEqual([200, 600]);
    expect(canvas.style.width).toBe('100px');
    expect(decodeBitmap.mock.calls[0][1]).toMatchObject({ resizeWidth: 400, resizeHeight: 600 });
  });

  test('an image turned a quarter decodes at the swapped size', async () => {
    decodeBitmap.mockClear();
    const { images } = imagesWith({});
    await images.drawPageImage(scan({ contentRotation: 90 }), recordingCanvas(), 100, 50, 1, { widthMM: 200, heightMM: 100 }, {});
    expect(decodeBitmap.mock.calls[0][1]).toMatchObject({ resizeWidth: 50, resizeHeight: 100 });
  });
});

describe('picture steps', () => {
  const box = { width: 106, height: 106 };
  test('thumbnails: the stored thumbnail first, then the page image; edited entries skip the stored one', async () => {
    const { App, images } = imagesWith({ thumbnails: [{ pageNo: 1, dataBase64: btoa('png'), mimeType: 'image/png' }] });
    const steps = createPictureSteps({ pageImages: images });
    expect(await steps(recordingCanvas(), entryOf(), { edited: true, showsEdits: false, box, density: 2, purpose: 'thumbnail' })).toBe(true);
    expect(App.GetPDFPageMainImage).not.toHaveBeenCalled();
    const turned = entryOf({ rotation: 90 });
    expect(await steps(recordingCanvas(), turned, { edited: true, showsEdits: true, box, density: 2, purpose: 'thumbnail' })).toBe(true);
    expect(App.GetPDFPageMainImage).toHaveBeenCalledTimes(1);
  });

  test("thumbnails of every file use the list image at the card's pixel size; entries it cannot show take the main image", async () => {
    for (const large of [false, true]) {
      const { App, images } = imagesWith({ list: () => scan({ width: 141, height: 212 }) }, { isLargeFile: () => large });
      const steps = createPictureSteps({ pageImages: images });
      decodeBitmap.mockClear();
      const canvas = recordingCanvas();
      expect(await steps(canvas, entryOf(), { edited: true, showsEdits: false, box, density: 2, purpose: 'thumbnail' })).toBe(true);
      expect(App.GetPDFPageListImage.mock.calls).toEqual([['/s.pdf', 1, 212]]);
      expect(App.GetPDFPageMainImage).not.toHaveBeenCalled();
      // The canvas and the bitmap keep the sizes the whole image would have given them.
      const whole = recordingCanvas();
      await images.drawMainImage(entryOf(), whole, box.width, box.height, 2);
      expect([canvas.width, canvas.height]).toEqual([whole.width, whole.height]);
      expect(decodeBitmap.mock.calls[0][1]).toEqual(decodeBitmap.mock.calls[1][1]);
      App.GetPDFPageMainImage.mockClear();
      const turned = entryOf({ pageNo: 2, rotation: 90 });
      expect(await steps(recordingCanvas(), turned, { edited: true, showsEdits: true, box, density: 2, purpose: 'thumbnail' })).toBe(true);
      expect(App.GetPDFPageMainImage.mock.calls).toEqual([['/s.pdf', 2]]);
    }
  });

  test.each([
    ['a large file without a stored thumbnail', true, false],
    ['a large file with one', true, true],
    ['another file', false, false],
  ])("%s: the card's list image is asked beside the stored thumbnail only of a large file, and asked once", async (_, large, stored) => {
    const thumbnail = { pageNo: 1, dataBase64: btoa('png'), mimeType: 'image/png' };
    const { App, images } = imagesWith({ list: () => scan({ width: 141, height: 212 }) }, { isLargeFile: () => large });
    let answer;
    const waiting = new Promise((resolve) => {
      answer = resolve;
    });
    App.GetPDFPageEmbeddedThumbnail.mockImplementation(() => waiting.then((list) => list[0] ?? {}));
    App.GetPDFEmbeddedThumbnails.mockImplementation(() => waiting);
    const steps = createPictureSteps({ pageImages: images });
    const canvas = recordingCanvas();
    const drawn = steps(canvas, entryOf(), { edited: true, showsEdits: false, box, density: 2, purpose: 'thumbnail' });
    const asked = large ? App.GetPDFPageEmbeddedThumbnail : App.GetPDFEmbeddedThumbnails;
    await vi.waitFor(() => expect(asked).toHaveBeenCalled());
    expect(App.GetPDFPageListImage.mock.calls).toEqual(large ? [['/s.pdf', 1, 212]] : []);
    answer(stored ? [thumbnail] : []);
    expect(await drawn).toBe(true);
    expect(App.GetPDFPageListImage).toHaveBeenCalledTimes(1);
    const reference = recordingCanvas();
    if (stored) await images.drawEmbeddedThumbnail(reference, thumbnail, box);
    else await images.drawListImage(entryOf(), reference, box.width, box.height, 2);
    expect([canvas.width, canvas.height]).toEqual([reference.width, reference.height]);
  });

  test.each([
    [160, 160],
    [212.4, 212],
    [500, 320],
    [10, 64],
    [undefined, 160],
  ])('a list image asked at %s px asks the back end for %s px under its own key', async (asked, sent) => {
    const { App, images } = imagesWith({});
    await images.listImageFor(entryOf(), asked);
    expect(App.GetPDFPageListImage).toHaveBeenCalledWith('/s.pdf', 1, sent);
    expect([...images.caches.mainImageCache.keys()]).toEqual([`/s.pdf#1#list${sent}`]);
  });

  test('previews: a page with a drawn annotation goes to the composited preview, then to the library', async () => {
    const { App, images } = imagesWith({ needs: false });
    const page = { getAnnotations: async () => [{ subtype: 'Highlight' }] };
    const documents = { loadPdfDocument: async () => ({}), getPdfPage: async () => page };
    const steps = createPictureSteps({ pageImages: images, documents });
    decodeBitmap.mockClear();
    expect(await steps(recordingCanvas(), entryOf(), { box, density: 2, purpose: 'preview' })).toBe(false);
    expect(decodeBitmap).not.toHaveBeenCalled(); // asked for ahead, but never drawn
    expect(App.GetPDFPageNeedsCompositedPreview).toHaveBeenCalled();
    page.getAnnotations = async () => [{ subtype: 'Link' }];
    expect(await steps(recordingCanvas(), entryOf({ pageNo: 2 }), { box, density: 2, purpose: 'preview' })).toBe(true);
  });

  test("previews: the back end's list of shown annotations decides without the display library", async () => {
    const subtypes = { 1: ['Link', 'Widget'], 2: ['Square'] };
    const { App, images } = imagesWith({ main: (path, page) => scan({ annotationSubtypes: subtypes[page] }) });
    const documents = { loadPdfDocument: vi.fn(async () => ({})), getPdfPage: vi.fn() };
    const steps = createPictureSteps({ pageImages: images, documents });
    expect(await steps(recordingCanvas(), entryOf(), { box, density: 2, purpose: 'preview' })).toBe(true);
    expect(await steps(recordingCanvas(), entryOf({ pageNo: 2 }), { box, density: 2, purpose: 'preview' })).toBe(false);
    expect(App.GetPDFPageNeedsCompositedPreview).toHaveBeenCalledTimes(1);
    expect(documents.loadPdfDocument).not.toHaveBeenCalled();
  });

  test("previews: the wait for the back end's picture is parked, its drawing is not", async () => {
    const { images } = imagesWith({ main: () => scan({ annotationSubtypes: [] }) });
    const steps = createPictureSteps({ pageImages: images });
    const parked = [];
    decodeBitmap.mockClear();
    const park = async (promise) => {
      parked.push('waiting');
      const answer = await promise;
      parked.push(decodeBitmap.mock.calls.length === 0 ? 'came, not drawn yet' : 'drawn while parked');
      return answer;
    };
    expect(await steps(recordingCanvas(), entryOf(), { box, density: 2, purpose: 'preview', park })).toBe(true);
    expect(parked).toEqual(['waiting', 'came, not drawn yet']);
    expect(decodeBitmap).toHaveBeenCalled();
  });

  test('a failing back end counts as no picture', async () => {
    const { App, images } = imagesWith({});
    App.GetPDFEmbeddedThumbnails.mockRejectedValue(new Error('down'));
    App.GetPDFPageMainImage.mockRejectedValue(new Error('down'));
    App.GetPDFPageListImage.mockRejectedValue(new Error('down'));
    App.GetPDFPageNeedsCompositedPreview.mockRejectedValue(new Error('down'));
    const steps = createPictureSteps({ pageImages: images });
    expect(await steps(recordingCanvas(), entryOf(), { box, density: 2, purpose: 'thumbnail' })).toBe(false);
  });
});
