// Thumbnails of page entries: the chain that makes one picture, the byte-budgeted cache of drawn
// pictures by thumbnail key, and the small JPEG texts of drawn thumbnails that a save can write
// into the file.
//
// The chain: a cached picture; a blank entry's white page; the back end's pictures of the page
// (`pictureSteps`, when that part is present; it answers false when it has nothing); the display
// library. The first screenful of a file just opened may come ahead of the chain instead
// (`aheadThumbnail`): the rendering engine's picture of each of those pages, which the back end
// makes only for pages the chain would have drawn with the display library or the composited
// preview (the engine's render itself), so it is the chain's picture, there before the library
// has opened the document. Thumbnails are drawn at a fixed box and density; the grid only changes the size they
// are shown at. A picture is made in a canvas of its own and copied into the card's canvas only
// if that canvas still wants the same key, so a slow render never paints over a newer page.

import { createByteCache, pictureBytes } from '../lib/byte-cache.js';
import { createConcurrencyLimit } from '../lib/concurrency-limit.js';
import { cropFractions, effectiveSize, itemScale, normalizeRotation } from '../pages/page-entry.js';
import { waitForCropPreparation } from './crop-settle.js';
import { baseSizeOf, drawBlankPage, drawErrorPage, paintPicture, releasePicture, renderPdfPage } from './page-render.js';
import { isRenderCancellation } from './render-groups.js';
import { THUMBNAIL_DENSITY, THUMBNAIL_DRAW_BOX, hasEdits, thumbnailKeyOf } from '../pages/render-keys.js';

const JPEG_QUALITY = 0.72;
const DATA_URL_HEAD = /^data:[^,]*,/;

// `documents`: {loadPdfDocument, getPdfPage}; `groups`: the render groups; `fileInUse(path)`;
// `isLargeFile(path)`; `pictureSteps(canvas, entry, options)` (optional): draws a back-end
// picture and answers true, or answers false; `firstScreen` (optional): the engine's renders of
// first screens (first-screen.js: hasRender, drawFirstScreenRender); `budget()`: bytes of the
// picture cache; `librarySlots()`: how many thumbnails the display library renders at once;
// `cropSettled(path)`: the promise of the file's crop preparation when one still runs, else
// null (see crop-settle.js); `engineSteps` (optional): the engine's renders in place of the
// display library's (engine-thumbnails.js: drawEngineThumbnail).
export function createThumbnailRenderer({
  documents,
  groups,
  fileInUse,
  isLargeFile = () => false,
  pictureSteps = null,
  firstScreen = null,
  recordRenderTime = () => {},
  budget,
  librarySlots = () => 2,
  cropSettled = () => null,
  engineSteps = null,
  doc = globalThis.document,
  now = () => performance.now(),
}) {
  const thumbnailCanvasCache = createByteCache({ budget, release: releasePicture });
  const listThumbnailJpegs = new Map();
  const aheadLoads = new Map(); // key → Promise of a first-screen picture on its way
  const box = { width: THUMBNAIL_DRAW_BOX, height: THUMBNAIL_DRAW_BOX };
  const libraryRenders = createConcurrencyLimit(librarySlots);

  const sizeOf = (entry, edited) => {
    const size = edited ? effectiveSize(entry) : { widthMM: entry.widthMM, heightMM: entry.heightMM };
    return { width: Number(size.widthMM) || 0, height: Number(size.heightMM) || 0 };
  };

  // The page's drawing instructions and images are let go once its picture is made (the picture
  // is what is kept): a grid scrolled through thousands of pages would otherwise hold them all.
  async function renderFromLibrary(work, entry, edited, wanted) {
    const pdf = await documents.loadPdfDocument(entry.filePath);
    const page = await documents.getPdfPage(pdf, entry.pageNo);
    try {
      await drawLibraryPage(work, page, entry, edited, wanted);
    } finally {
      page.cleanup?.();
    }
  }

  async function drawLibraryPage(work, page, entry, edited, wanted) {
    const started = now();
    const done = await renderPdfPage(page, {
      canvas: work,
      extraRotation: edited ? normalizeRotation(entry.rotation) : 0,
      box,
      density: THUMBNAIL_DENSITY,
      crop: edited ? cropFractions(entry) : undefined,
      scale: edited ? itemScale(entry) : undefined,
      // What the page prints: a page whose marks are all stamps is no blank card.
      withAnnotations: true,
      groups,
      keepGoing: wanted,
    });
    recordRenderTime('pdf-page-render', started, { path: done.path, pixels: done.pixels, density: THUMBNAIL_DENSITY });
  }

  // The entry's picture when the cache holds it (the chain's first step, answered at once), or
  // null.
  function cachedThumbnail(entry, { edited = true } = {}) {
    const started = now();
    const key = thumbnailKeyOf(entry, edited);
    const hit = thumbnailCanvasCache.get(key);
    if (!hit) return null;
    recordRenderTime('thumbnail', started, { cacheHit: true, storedImage: false });
    return { key, ...hit, cached: true };
  }

  function keep(key, work) {
    const kept = { picture: work, ...baseSizeOf(work) };
    thumbnailCanvasCache.set(key, kept, pictureBytes(work.width, work.height));
  }

  async function renderAhead(entry, edited) {
    const started = now();
    const key = thumbnailKeyOf(entry, edited);
    const work = doc.createElement('canvas');
    let drawn = false;
    try {
      drawn = await firstScreen.drawFirstScreenRender(work, entry, { edited, box, density: THUMBNAIL_DENSITY });
    } catch {
      // A render that cannot be drawn leaves the page to the chain.
    }
    if (!drawn || !fileInUse(entry.filePath)) return null;
    recordRenderTime('thumbnail', started, { cacheHit: false, storedImage: false, engineRender: true });
    keep(key, work);
    return { key, picture: work, ...baseSizeOf(work), cached: false, failed: false };
  }

  // The picture of a first-screen entry from the engine's render made ahead, kept in the cache
  // like any drawn picture: null (at once) when there is no such render for the entry, else the
  // promise of the result as `renderThumbnail` gives it, or of null when the render did not come
  // or cannot be drawn (the chain then draws the entry as usual).
  // A card made again while its picture is on the way (the grid rebuilt) waits for the same one.
  function aheadThumbnail(entry, { edited = true } = {}) {
    if (!firstScreen || !entry || entry.isBlank) return null;
    const key = thumbnailKeyOf(entry, edited);
    if (aheadLoads.has(key)) return aheadLoads.get(key);
    if (!firstScreen.hasRender(entry)) return null;
    const pending = renderAhead(entry, edited).finally(() => aheadLoads.delete(key));
    aheadLoads.set(key, pending);
    return pending;
  }

  // Makes the picture of an entry: {key, picture, width, height, cached, storedImage, failed},
  // or null when there is nothing to draw (the entry's file is used by no tab). `wanted()`
  // (optional) is asked while the display library draws: a picture no card waits for any more
  // is given up (the render's cancellation is thrown, as any cancelled render's). `park(promise)`
  // (the queue's) is how it waits for its file's crop preparation without holding a slot.
  async function renderThumbnail(entry, { edited = true, forced = false, wanted = null, park = (promise) => promise } = {}) {
    const hit = cachedThumbnail(entry, { edited });
    if (hit) return hit;
    const started = now();
    const key = thumbnailKeyOf(entry, edited);
    if (!entry.isBlank && !fileInUse(entry.filePath)) return null;
    const work = doc.createElement('canvas');
    let storedImage = false;
    let failed = false;
    try {
      if (entry.isBlank) {
        const size = sizeOf(entry, edited);
        drawBlankPage(work, size.width, size.height, box.width, box.height, THUMBNAIL_DENSITY);
      } else {
        const showsEdits = edited && hasEdits(entry);
        const options = { edited, showsEdits, forced, box, density: THUMBNAIL_DENSITY, purpose: 'thumbnail' };
        // The engine draws what the library would, off the page's thread, and leaves the pages
        // the back end's pictures show to them; a file whose crop preparation runs is drawn as
        // it is shown now, as its first screen was. It is asked first, in one request for the
        // page's way and its picture, except of a large file: a scan's pages are its images.
        const engine = (step) => (engineSteps && step ? engineSteps.drawEngineThumbnail(work, entry, options) : Promise.resolve(false));
        const engineFirst = !isLargeFile(entry.filePath);
        let engineDrawn = Boolean(await engine(engineFirst));
        storedImage = !engineDrawn && Boolean(pictureSteps && (await pictureSteps(work, entry, options)));
        if (!engineDrawn && !storedImage) engineDrawn = Boolean(await engine(!engineFirst));
        if (!storedImage && !engineDrawn) {
          await park(waitForCropPreparation(cropSettled, entry, wanted));
          await libraryRenders.run(() => renderFromLibrary(work, entry, edited, wanted));
        }
      }
    } catch (err) {
      if (isRenderCancellation(err)) {
        // Its pixels go now: a grid scrolled past many cards gives up many of these, and
        // canvases left for the collector to release stall the frame it runs in.
        releasePicture(work);
        throw err;
      }
      const size = sizeOf(entry, edited);
      drawErrorPage(work, size.width, size.height, box.width, box.height, THUMBNAIL_DENSITY);
      failed = true;
      console.warn('thumbnail failed', entry.filePath, entry.pageNo, err);
    }
    recordRenderTime('thumbnail', started, { cacheHit: false, storedImage });
    const result = {
      key,
      picture: work,
      ...baseSizeOf(work),
      cached: false,
      failed,
    };
    // An error picture is shown but not kept: the next redraw tries again.
    if (!failed && (entry.isBlank || fileInUse(entry.filePath))) keep(key, work);
    return result;
  }

  // The card's canvas shows the picture from now on, marked with its key.
  function paintThumbnail(canvas, result, entry) {
    paintPicture(canvas, result.picture, result.width, result.height);
    canvas.dataset.thumbnailReady = '1';
    canvas.dataset.thumbnailKey = result.key;
    if (!result.failed) makeListThumbnail(canvas, result.key, entry);
  }

  function makeListThumbnail(canvas, key, entry) {
    if (listThumbnailJpegs.has(key)) return;
    if (!entry.isBlank && (!fileInUse(entry.filePath) || isLargeFile(entry.filePath))) return;
    try {
      listThumbnailJpegs.set(key, canvas.toDataURL('image/jpeg', JPEG_QUALITY).replace(DATA_URL_HEAD, ''));
    } catch {
      // A canvas that cannot be encoded simply gives no list thumbnail.
    }
  }

  // Draws the entry's thumbnail into the canvas at once (no queue).
  async function drawThumbnail(canvas, entry, { forceRedraw = false, edited = true } = {}) {
    const key = thumbnailKeyOf(entry, edited);
    if (!forceRedraw && canvas.dataset.thumbnailReady === '1' && canvas.dataset.thumbnailKey === key) {
      makeListThumbnail(canvas, key, entry);
      return;
    }
    if (forceRedraw) thumbnailCanvasCache.delete(key);
    const result = await renderThumbnail(entry, { edited, forced: forceRedraw });
    if (result) paintThumbnail(canvas, result, entry);
  }

  return {
    cachedThumbnail,
    aheadThumbnail,
    renderThumbnail,
    paintThumbnail,
    drawThumbnail,
    thumbnailCanvasCache,
    listThumbnailJpegs,
    listThumbnailJpegOf: (key) => listThumbnailJpegs.get(key) ?? null,
    forgetThumbnail: (key) => thumbnailCanvasCache.delete(key),
    clearThumbnailCanvases: () => thumbnailCanvasCache.clear(),
  };
}
