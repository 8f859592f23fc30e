// The back end's pictures of a page, drawn straight into a canvas: the thumbnail a file stores,
// the single image of a scanned page (main and list sizes) and the composited preview the
// rendering engine makes of pages the display library shows wrongly.
//
// Each asker answers false or nothing when it cannot draw faithfully (an unknown placement
// under a turn, a skew under a crop, CMYK pixels), and the caller takes its next way. The caches
// hold promises, so concurrent askers of one key share one back-end call; a failed call counts
// as a negative answer. Everything runs on the page's one thread.

import { cropFractions, effectiveSize, itemScale, pictureView } from '../pages/page-entry.js';
import { releasePicture, setBaseSize } from './page-render.js';
import { isRgbaPixels, rgbaPicture } from './raw-pixels.js';

const MAIN_IMAGE_ENTRIES = 6;
const LIST_IMAGE_WIDTH = 160;
const MIN_LIST_IMAGE_PX = 64;
const MAX_LIST_IMAGE_PX = 320;
const MIN_COMPOSITED_PX = 32;
const MAX_COMPOSITED_PX = 8192;
const MAX_BITMAP_SIDE = 8192;
const MIN_PLACE_SPAN = 0.02;
const WHOLE_PAGE_SLACK = 0.004;
const CROP_EPSILON = 1e-6;
const MIN_SKEW_DEG = 0.02;
const MAX_SKEW_DEG = 12.5;
const BASE64_SLICE = 32768;
// Pictures up to this much base64 text are decoded from a data address by an image element. The
// window's engine decodes a blob handed to createImageBitmap one picture after another, about
// 5 ms a card (a first screen's ten cards wait a twentieth of a second and more for it); an
// image element decodes the same pictures from data addresses in a fraction of that, in both
// engines. Larger pictures (whole scans) go as blobs: a data address is one more copy of the
// text, and an image element holds its decoded frame until it is collected.
export const IMAGE_ELEMENT_MAX_CHARS = 256 * 1024;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const quarter = (degrees) => {
  const n = Math.round(Number(degrees));
  if (!Number.isFinite(n)) return 0;
  const r = ((n % 360) + 360) % 360;
  return r % 90 === 0 ? r : 0;
};

// The box the image covers on the shown page, or null when it is not known or too thin.
export function pageImagePlacement(image) {
  if (!image?.hasPlace) return null;
  const { placeLeft: left, placeBottom: bottom, placeRight: right, placeTop: top } = image;
  if (![left, bottom, right, top].every(Number.isFinite)) return null;
  if (right - left < MIN_PLACE_SPAN || top - bottom < MIN_PLACE_SPAN) return null;
  return { left, bottom, right, top };
}

export function isWholePagePlacement(place) {
  if (!place) return true;
  return (
    Math.abs(place.left) < WHOLE_PAGE_SLACK &&
    Math.abs(place.bottom) < WHOLE_PAGE_SLACK &&
    Math.abs(place.right - 1) < WHOLE_PAGE_SLACK &&
    Math.abs(place.top - 1) < WHOLE_PAGE_SLACK
  );
}

// Ink spaces a browser would show with the wrong colours.
export function isDisplayableColorSpace(image) {
  const text = String(image?.colorSpace ?? '')
    .toLowerCase()
    .replace(/[\s/_-]/g, '');
  if (!text) return true;
  return !(text.includes('cmyk') || text.includes('separation') || text.includes('devicen'));
}

// A skew is drawn only when the image lies at a right angle plus a small turn.
export function skewedDrawAngle(total, skew) {
  const s = Number(skew) || 0;
  if (total % 90 === 0 && Math.abs(s) >= MIN_SKEW_DEG && Math.abs(s) <= MAX_SKEW_DEG) return total + s;
  return total;
}

const yieldToLoop = () => new Promise((resolve) => setTimeout(resolve, 0));

// The bytes of a base64 text as a blob. The page's content policy refuses data addresses to
// fetch, so the text is decoded here: at once where the engine decodes base64 itself, else in
// slices, yielding between them so a large image never blocks the page for long.
export async function base64ToBlob(text, type) {
  if (typeof Uint8Array.fromBase64 === 'function') {
    try {
      return new Blob([Uint8Array.fromBase64(text)], { type });
    } catch {
      // Fall through to the slices, which tell the same failure the same way.
    }
  }
  const parts = [];
  for (let at = 0; at < text.length; at += BASE64_SLICE) {
    const slice = atob(text.slice(at, at + BASE64_SLICE));
    const bytes = new Uint8Array(slice.length);
    for (let i = 0; i < slice.length; i += 1) bytes[i] = slice.charCodeAt(i);
    parts.push(bytes);
    if (at + BASE64_SLICE < text.length) await yieldToLoop();
  }
  return new Blob(parts, { type });
}

// An image element holding the picture of `dataUrl`, decoded; rejects when it cannot be decoded.
export function loadImageElement(dataUrl) {
  const image = new Image();
  image.decoding = 'async';
  image.src = dataUrl;
  return image.decode().then(() => image);
}

function whiteCanvas(canvas, width, height) {
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  return ctx;
}

const usable = (image) => (Boolean(image?.found && image.dataBase64 && isDisplayableColorSpace(image)) ? image : null);

// `App`: the bound operations; `fileInUse(path)`: a tab's list uses the file; `isLargeFile`;
// `cropPending(path)`: the file's crop boxes are still being prepared; `decodeBitmap(source,
// options)`: the page's image-bitmap decoding (createImageBitmap); `loadImage(dataUrl)`: an
// image element decoded from a data address (loadImageElement), or null to decode blobs only;
// `rawPicture(image, width, height)`: a canvas of raw pixels (raw-pixels.js), or null.
export function createPageImages({
  App,
  fileInUse,
  isLargeFile = () => false,
  cropPending = () => false,
  decodeBitmap = globalThis.createImageBitmap?.bind(globalThis),
  loadImage = typeof globalThis.Image === 'function' ? loadImageElement : null,
  rawPicture = rgbaPicture,
}) {
  const embeddedThumbnailCache = new Map(); // path → Promise<Map<pageNo, thumbnail>>
  const largeFileThumbnailCache = new Map(); // "path#page" → Promise<thumbnail|null>
  const mainImageCache = new Map(); // key → Promise<image>, oldest first
  const compositedNeedCache = new Map(); // "path#page" → Promise<bool>
  const compositedPreviewCache = new Map(); // "path#page#px#rev" → Promise<image>

  const call = (name, ...args) => (typeof App?.[name] === 'function' ? Promise.resolve().then(() => App[name](...args)) : Promise.reject());
  const hasFile = (entry) => Boolean(entry?.filePath) && !entry.isBlank;

  function rememberMainImage(key, promise) {
    mainImageCache.delete(key);
    mainImageCache.set(key, promise);
    for (const old of mainImageCache.keys()) {
      if (mainImageCache.size <= MAIN_IMAGE_ENTRIES) break;
      if (old !== key) mainImageCache.delete(old);
    }
  }

  function cachedImage(key, path, ask) {
    let promise = mainImageCache.get(key);
    if (!promise) {
      promise = ask().catch(() => ({ found: false }));
      promise = promise.then((image) => {
        // A file closed while its image was on the way leaves nothing behind.
        if (!fileInUse(path)) {
          if (mainImageCache.get(key) === promise) mainImageCache.delete(key);
          return null;
        }
        return image;
      });
    }
    rememberMainImage(key, promise);
    return promise.then(usable);
  }

  function mayAskImage(entry) {
    const s = itemScale(entry);
    return hasFile(entry) && !entry.grayscale && s.x === 1 && s.y === 1 && !entry.objectEditLive && !entry.forceCompositedPreview && fileInUse(entry.filePath);
  }

  async function mainImageFor(entry) {
    if (!mayAskImage(entry)) return null;
    const key = `${entry.filePath}#${entry.pageNo}`;
    return cachedImage(key, entry.filePath, () => call('GetPDFPageMainImage', entry.filePath, entry.pageNo));
  }

  // The size a list image is asked at and the key it is kept under: the card's own ask and a
  // prefetch of the same page must meet in one entry.
  function listImageAsk(path, pageNo, width) {
    const px = clamp(Math.round(Number(width) || LIST_IMAGE_WIDTH), MIN_LIST_IMAGE_PX, MAX_LIST_IMAGE_PX);
    return { key: `${path}#${pageNo}#list${px}`, px };
  }

  // `width`: the longer side wanted, in image pixels (the back end answers 64..320).
  async function listImageFor(entry, width = LIST_IMAGE_WIDTH) {
    if (!mayAskImage(entry) || quarter(entry.rotation) !== 0) return null;
    const c = cropFractions(entry);
    if (c.l !== 0 || c.b !== 0 || c.r !== 1 || c.t !== 1) return null;
    const { key, px } = listImageAsk(entry.filePath, entry.pageNo, width);
    return cachedImage(key, entry.filePath, () => call('GetPDFPageListImage', entry.filePath, entry.pageNo, px));
  }

  // A list image the back end handed over with another answer (a first screen's renders): kept
  // as the answer to the chain's own question for it.
  function keepListImage(path, pageNo, width, image) {
    if (!path || !(pageNo > 0) || !image) return;
    const { key } = listImageAsk(path, pageNo, width);
    rememberMainImage(key, Promise.resolve(image));
  }

  function largeFileEmbeddedThumbnail(entry) {
    const key = `${entry.filePath}#${entry.pageNo}`;
    if (!largeFileThumbnailCache.has(key)) {
      largeFileThumbnailCache.set(
        key,
        call('GetPDFPageEmbeddedThumbnail', entry.filePath, entry.pageNo).then(
          (t) => (t?.dataBase64 ? t : null),
          () => null,
        ),
      );
    }
    return largeFileThumbnailCache.get(key);
  }

  async function embeddedThumbnailFor(entry) {
    if (!hasFile(entry) || cropPending(entry.filePath)) return null;
    if (isLargeFile(entry.filePath)) return largeFileEmbeddedThumbnail(entry);
    if (!embeddedThumbnailCache.has(entry.filePath)) {
      embeddedThumbnailCache.set(
        entry.filePath,
        call('GetPDFEmbeddedThumbnails', entry.filePath).then(
          (list) => new Map((Array.isArray(list) ? list : []).map((t) => [Number(t.pageNo), t])),
          () => new Map(),
        ),
      );
    }
    const byPage = await embeddedThumbnailCache.get(entry.filePath);
    return byPage.get(Number(entry.pageNo)) ?? null;
  }

  // What createImageBitmap is given for a picture of the back end: a decoded image element for
  // a small one, else (or when the element cannot decode it) the bytes as a blob.
  async function pictureSource(text, type) {
    if (loadImage && text.length <= IMAGE_ELEMENT_MAX_CHARS) {
      try {
        return await loadImage(`data:${type};base64,${text}`);
      } catch {
        // The blob's decoding tells a broken picture the way it always has.
      }
    }
    return base64ToBlob(text, type);
  }

  async function decode(source, width, height) {
    try {
      return await decodeBitmap(source, { resizeWidth: width, resizeHeight: height, resizeQuality: 'medium' });
    } catch {
      return decodeBitmap(source);
    }
  }

  // Drawn at its own pixel size; `box` and `ratio` give the size it is shown at.
  async function drawEmbeddedThumbnail(canvas, thumbnail, box = null, ratio = 1) {
    if (!thumbnail?.dataBase64 || !isDisplayableColorSpace(thumbnail) || !decodeBitmap) return false;
    const bitmap = await decodeBitmap(await pictureSource(thumbnail.dataBase64, thumbnail.mimeType || 'image/png'));
    try {
      const ctx = whiteCanvas(canvas, bitmap.width, bitmap.height);
      if (!ctx) return false;
      ctx.drawImage(bitmap, 0, 0);
    } finally {
      bitmap.close?.();
    }
    if (box) {
      const fit = Math.min(box.width / canvas.width, box.height / canvas.height);
      setBaseSize(canvas, canvas.width * fit, canvas.height * fit);
    } else {
      setBaseSize(canvas, canvas.width / ratio, canvas.height / ratio);
    }
    return true;
  }

  function drawPlaced(ctx, bitmap, place, fw, fh, crop, total) {
    const boxW = (place.right - place.left) * fw;
    const boxH = (place.top - place.bottom) * fh;
    const x = place.left * fw - crop.l * fw;
    const y = (1 - place.top) * fh - (1 - crop.t) * fh;
    ctx.save();
    ctx.translate(x + boxW / 2, y + boxH / 2);
    ctx.rotate((total * Math.PI) / 180);
    ctx.drawImage(bitmap, -bitmap.width / 2, -bitmap.height / 2);
    ctx.restore();
    return true;
  }

  function drawDirect(ctx, canvas, bitmap, image, total, crop, wholeCrop) {
    if (!bitmap.width || !bitmap.height) return true;
    const angle = skewedDrawAngle(total, image.contentSkew);
    const turned = total === 90 || total === 270;
    if (Math.abs(angle - total) > 0.001) {
      if (!wholeCrop) return false;
      const [w, h] = turned ? [canvas.height, canvas.width] : [canvas.width, canvas.height];
      ctx.save();
      ctx.beginPath();
      ctx.rect(0, 0, canvas.width, canvas.height);
      ctx.clip();
      ctx.translate(canvas.width / 2, canvas.height / 2);
      ctx.rotate((angle * Math.PI) / 180);
      ctx.drawImage(bitmap, -w / 2, -h / 2, w, h);
      ctx.restore();
      return true;
    }
    // Turn the bitmap about its corner into positive space, then show its crop window.
    const [tw, th] = turned ? [bitmap.height, bitmap.width] : [bitmap.width, bitmap.height];
    const sx = crop.l * tw;
    const sy = (1 - crop.t) * th;
    const sw = Math.max(1, (crop.r - crop.l) * tw);
    const sh = Math.max(1, (crop.t - crop.b) * th);
    ctx.save();
    ctx.scale(canvas.width / sw, canvas.height / sh);
    ctx.translate(-sx, -sy);
    if (total === 90) ctx.translate(tw, 0);
    else if (total === 180) ctx.translate(tw, th);
    else if (total === 270) ctx.translate(0, th);
    ctx.rotate((total * Math.PI) / 180);
    ctx.drawImage(bitmap, 0, 0);
    ctx.restore();
    return true;
  }

  // Draws `image` into the canvas fitted into maxW x maxH (CSS px) at `ratio`, as the entry shows
  // it: `sizeMM` {widthMM, heightMM} of the shown page (or the image's pixel size), `rotation`
  // the entry's turn, `crop` its window.
  async function drawPageImage(image, canvas, maxW, maxH, ratio, sizeMM, { rotation = 0, crop = null } = {}) {
    if (!image?.dataBase64 || !decodeBitmap) return false;
    const width = Number(sizeMM?.widthMM) || Number(image.width) || 1;
    const height = Number(sizeMM?.heightMM) || Number(image.height) || 1;
    const scale = Math.min(maxW / width, maxH / height);
    const displayW = Math.max(1, Math.round(width * scale));
    const displayH = Math.max(1, Math.round(height * scale));
    const r = quarter(rotation);
    const place = pageImagePlacement(image);
    const partial = place && !isWholePagePlacement(place);
    if (r !== 0 && partial) return false;
    if (partial && Math.abs(Number(image.contentSkew) || 0) >= MIN_SKEW_DEG) return false;
    const total = quarter(quarter(image.contentRotation) + r);
    const c = cropFractions({ cropLeft: crop?.l, cropBottom: crop?.b, cropRight: crop?.r, cropTop: crop?.t });
    const wholeCrop = c.l <= CROP_EPSILON && c.b <= CROP_EPSILON && c.r >= 1 - CROP_EPSILON && c.t >= 1 - CROP_EPSILON;

    // Raw pixels are drawn in this task: the first card of a file just opened comes so.
    const raw = isRgbaPixels(image);
    const source = raw ? null : await pictureSource(image.dataBase64, image.mimeType || 'image/jpeg');
    const pixelW = Math.max(1, Math.round(displayW * ratio));
    const pixelH = Math.max(1, Math.round(displayH * ratio));
    const fw = wholeCrop ? pixelW : pixelW / Math.max(0.01, c.r - c.l);
    const fh = wholeCrop ? pixelH : pixelH / Math.max(0.01, c.t - c.b);
    let [bw, bh] = partial ? [Math.abs(place.right - place.left) * fw, Math.abs(place.top - place.bottom) * fh] : [fw, fh];
    if (total === 90 || total === 270) [bw, bh] = [bh, bw];
    const side = (v) => clamp(Math.round(v), 1, MAX_BITMAP_SIDE);
    const bitmap = raw ? rawPicture(image, side(bw), side(bh)) : await decode(source, side(bw), side(bh));
    if (!bitmap) return false;
    try {
      const ctx = whiteCanvas(canvas, pixelW, pixelH);
      if (!ctx) return false;
      canvas.style.width = `${displayW}px`;
      canvas.style.height = `${displayH}px`;
      setBaseSize(canvas, displayW, displayH);
      if (partial) return drawPlaced(ctx, bitmap, place, fw, fh, c, total);
      return drawDirect(ctx, canvas, bitmap, image, total, c, wholeCrop);
    } finally {
      releasePicture(bitmap);
    }
  }

  const crops = (entry) => cropFractions(entry);

  async function drawMainImage(entry, canvas, maxW, maxH, ratio, { rotation = entry.rotation, crop = crops(entry) } = {}) {
    const image = await mainImageFor(entry);
    if (!image) return false;
    if (entry.bakedContentOffset) {
      // The page's content was moved; only an image placed on part of the page moved with it.
      const place = pageImagePlacement(image);
      if (!place || isWholePagePlacement(place)) return false;
    }
    const sizeMM = effectiveSize({ ...entry, rotation, ...cropFields(crop), scaleX: 1, scaleY: 1 });
    return drawPageImage(image, canvas, maxW, maxH, ratio, sizeMM, { rotation, crop });
  }

  // The list image is asked at the canvas's own pixel size, so a thumbnail shows as many pixels
  // as the whole image would give it, while the browser decodes a file of a few kilobytes
  // instead of a whole scan. `asked`: the answer listImageAhead already asked for, if any.
  async function drawListImage(entry, canvas, maxW, maxH, ratio, view = {}, asked = null) {
    const image = await (asked ?? listImageFor(entry, Math.max(maxW, maxH) * ratio));
    if (image && !entry.bakedContentOffset) {
      const sizeMM = { widthMM: entry.widthMM, heightMM: entry.heightMM };
      if (await drawPageImage(image, canvas, maxW, maxH, ratio, sizeMM, {})) return true;
    }
    return drawMainImage(entry, canvas, maxW, maxH, ratio, view);
  }

  // A large file's card asks for its stored thumbnail page by page, and a scan seldom stores
  // one: its list image (as drawListImage would ask it for the same box) is asked beside that
  // question rather than after its answer, which would cost every card one more call to wait
  // for. Answers the promise to hand to drawListImage, or null for any other file.
  function listImageAhead(entry, maxW, maxH, ratio) {
    if (!hasFile(entry) || !isLargeFile(entry.filePath)) return null;
    const asked = listImageFor(entry, Math.max(maxW, maxH) * ratio);
    asked.catch(() => {});
    return asked;
  }

  function needsCompositedPreview(entry) {
    if (!hasFile(entry) || !fileInUse(entry.filePath)) return Promise.resolve(false);
    if (entry.forceCompositedPreview) return Promise.resolve(true);
    const key = `${entry.filePath}#${entry.pageNo}`;
    if (!compositedNeedCache.has(key)) {
      compositedNeedCache.set(
        key,
        call('GetPDFPageNeedsCompositedPreview', entry.filePath, entry.pageNo).then(Boolean, () => false),
      );
    }
    return compositedNeedCache.get(key);
  }

  async function compositedPreviewFor(entry, size) {
    if (!hasFile(entry) || !fileInUse(entry.filePath)) return null;
    const pixels = clamp(Math.round(Number(size) || 0), MIN_COMPOSITED_PX, MAX_COMPOSITED_PX);
    const rev = Number.isFinite(entry.objectEditRev) ? entry.objectEditRev : 0;
    const key = `${entry.filePath}#${entry.pageNo}#${pixels}#${rev}`;
    if (!compositedPreviewCache.has(key)) {
      compositedPreviewCache.set(
        key,
        call('GetPDFPageCompositedPreview', entry.filePath, entry.pageNo, pixels).catch(() => ({ found: false })),
      );
    }
    const image = await compositedPreviewCache.get(key);
    return image?.found && image.dataBase64 ? image : null;
  }

  async function drawCompositedPreview(entry, canvas, maxW, maxH, ratio, crop, rotation) {
    if (!(await needsCompositedPreview(entry))) return false;
    const r = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
    const pixels = Math.max(1, Math.round(Math.max(maxW, maxH) * r));
    const image = await compositedPreviewFor(entry, pixels);
    if (!image) return false;
    const sizeMM = effectiveSize({ ...entry, rotation, ...cropFields(crop) });
    return drawPageImage(image, canvas, maxW, maxH, r, sizeMM, { rotation, crop });
  }

  function drawCompositedPreviewOfPage(path, pageNo, canvas, maxW, maxH, ratio, sizeMM) {
    if (!path || !(pageNo > 0) || !(sizeMM?.widthMM > 0) || !(sizeMM?.heightMM > 0)) return Promise.resolve(false);
    const entry = { filePath: path, pageNo, widthMM: sizeMM.widthMM, heightMM: sizeMM.heightMM, rotation: 0 };
    return drawCompositedPreview(entry, canvas, maxW, maxH, ratio, { l: 0, b: 0, r: 1, t: 1 }, 0);
  }

  // Forgets every answer of files `keepPath(path)` refuses (closed or replaced files).
  function releaseFiles(keepPath) {
    const fileOf = (key) => key.slice(0, key.indexOf('#') < 0 ? key.length : key.indexOf('#'));
    for (const key of [...embeddedThumbnailCache.keys()]) if (!keepPath(key)) embeddedThumbnailCache.delete(key);
    for (const cache of [largeFileThumbnailCache, mainImageCache, compositedNeedCache, compositedPreviewCache]) {
      for (const key of [...cache.keys()]) if (!keepPath(fileOf(key))) cache.delete(key);
    }
  }

  return {
    embeddedThumbnailFor,
    largeFileEmbeddedThumbnail,
    drawEmbeddedThumbnail,
    mainImageFor,
    listImageFor,
    keepListImage,
    drawMainImage,
    drawListImage,
    listImageAhead,
    needsCompositedPreview,
    compositedPreviewFor,
    drawCompositedPreview,
    drawCompositedPreviewOfPage,
    drawPageImage,
    rememberMainImage,
    releaseFiles,
    caches: { embeddedThumbnailCache, largeFileThumbnailCache, mainImageCache, compositedNeedCache, compositedPreviewCache },
  };
}

function cropFields(crop) {
  if (!crop) return { cropLeft: undefined, cropBottom: undefined, cropRight: undefined, cropTop: undefined };
  return { cropLeft: crop.l, cropBottom: crop.b, cropRight: crop.r, cropTop: crop.t };
}

// Annotation kinds the page images leave out; a page with any of them is drawn by the library.
const DRAWN_ANNOTATIONS = new Set([
  'Text',
  'FreeText',
  'Line',
  'Square',
  'Circle',
  'Polygon',
  'PolyLine',
  'Highlight',
  'Underline',
  'Squiggly',
  'StrikeOut',
  'Stamp',
  'Caret',
  'Ink',
  'FileAttachment',
]);

// The back end's steps of the picture chain, tried before the display library: for thumbnails
// the stored thumbnail, the page's image, the composited preview; for previews the page's image
// (unless annotations must be drawn) and the composited preview. Answers true once one drew;
// a failing step counts as a missing picture.
export function createPictureSteps({ pageImages, documents = null }) {
  const attempt = async (step) => {
    try {
      return Boolean(await step());
    } catch {
      return false;
    }
  };

  async function showsAnnotations(entry) {
    if (!documents) return true;
    try {
      const pdf = await documents.loadPdfDocument(entry.filePath);
      const page = await documents.getPdfPage(pdf, entry.pageNo);
      const annotations = await page.getAnnotations({ intent: 'display' });
      return annotations.some((a) => DRAWN_ANNOTATIONS.has(a?.subtype));
    } catch {
      return true;
    }
  }

  // `park(promise)` (optional, the render queue's): how a preview waits for the back end's
  // picture without holding up the thumbnails meanwhile.
  return async function pictureSteps(canvas, entry, { edited = true, showsEdits = false, forced = false, box, density, purpose, park = (promise) => promise }) {
    const view = pictureView(entry, edited);
    const { width, height } = box;
    if (purpose === 'thumbnail') {
      const listAhead = !forced && !showsEdits ? (pageImages.listImageAhead?.(entry, width, height, density) ?? null) : null;
      if (!forced && !showsEdits) {
        const drawn = await attempt(async () => {
          const thumbnail = await pageImages.embeddedThumbnailFor(entry);
          return thumbnail && pageImages.drawEmbeddedThumbnail(canvas, thumbnail, box);
        });
        if (drawn) return true;
      }
      // The list image first for every file: a whole scan decoded by the browser for a card a
      // few hundred pixels high is most of a thumbnail's time. Entries it cannot show (edited
      // ones) fall to the main image inside drawListImage.
      if (await attempt(() => pageImages.drawListImage(entry, canvas, width, height, density, view, listAhead))) return true;
    } else {
      const image = async () => {
        // The image is drawn only when the page shows no annotation it leaves out. The back
        // end's answer lists the page's shown annotations; only an answer without that list
        // makes the display library read the page (which loads its whole document first).
        const answer = await park(pageImages.mainImageFor(entry).catch(() => null));
        if (!answer) return false;
        const drawsAnnotations = Array.isArray(answer.annotationSubtypes)
          ? answer.annotationSubtypes.some((subtype) => DRAWN_ANNOTATIONS.has(subtype))
          : await showsAnnotations(entry);
        return !drawsAnnotations && pageImages.drawMainImage(entry, canvas, width, height, density, view);
      };
      if (await attempt(image)) return true;
    }
    return attempt(() => pageImages.drawCompositedPreview(entry, canvas, width, height, density, view.crop, view.rotation));
  };
}
