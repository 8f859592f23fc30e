// The first screenful of thumbnails of a file just opened, drawn from the rendering engine while
// the display library is still opening the document.
//
// The display library has to read a file's cross-reference table and page tree before it draws
// a single page; for a file whose table is damaged, or whose page dictionaries lie all over it,
// that means reading the whole file. The back end's engine draws the same pages from the file
// straight away, so when a file is opened into an empty tab the page asks it for the pages the
// grid's first screen shows (`GetPDFPageThumbnailRenders`): the first page in a request sent
// with the import's first questions, as raw pixels its card draws in the task they come in, the
// others in one request once that has answered (pages a screen counted later adds, in one more).
// The back end renders, with the annotations the page prints, only the pages the chain would
// draw with the display library or the composited preview (the same render), and leaves pages
// with a stored thumbnail or a single scanned image to the chain.
// A card of such a page is drawn from its render (`drawFirstScreenRender`), turned and cut to the
// entry's window as the display library would have drawn it; every other card, and every later
// redraw, is the chain's as always. A page left to its single image comes with that image as the
// chain's list image at this size: it is handed to the chain's cache at once, and the card is
// drawn from it the chain's way, without a question of its own.
//
// Each render is used once (the card's picture is then in the thumbnail cache). Renders of a file
// that was replaced (its crop boxes were rewritten into a copy) or released are dropped, and an
// answer that arrives after that is thrown away. Everything runs on the page's one thread.

import { cropFractions, effectiveSize, itemScale, pictureView } from '../pages/page-entry.js';
import { THUMBNAIL_DENSITY, THUMBNAIL_DRAW_BOX } from '../pages/render-keys.js';

// More than a screenful of the smallest cards in a tall window; the back end refuses more than 64.
export const FIRST_SCREEN_MAX_PAGES = 48;
// Pages of the request sent first; the others follow it. The first comes as raw pixels, drawn
// into its card as soon as it is there; the others as JPEGs (a screenful of raw pixels is
// megabytes, and their cards come in later frames anyway).
const FIRST_REQUEST_PAGES = 1;
// How the back end sends renders: raw pixels, or JPEG files.
export const RAW_ENCODING = 'rgba';
export const JPEG_ENCODING = 'jpeg';
// The largest side the chain gives a thumbnail: its box at its density.
export const FIRST_SCREEN_PIXELS = THUMBNAIL_DRAW_BOX * THUMBNAIL_DENSITY;

const usable = (render) => (render?.found && render.dataBase64 ? render : null);
const carriedImage = (render) => (render?.listImage?.found && render.listImage.dataBase64 ? render.listImage : null);
const drawable = (render) => usable(render) ?? (carriedImage(render) ? render : null);

// The smallest share of the page's width and height a crop window may keep for a whole-page
// engine render to stand for it.
const MIN_ENGINE_CROP_SIDE = 0.5;

// Whether an engine render of the whole page may stand for the display library's drawing of
// the entry, as it shows (`edited`) or as its page is. Only the library draws an entry as the
// save will when it is stretched by a scale, marked gray or edited live; and the render is the
// whole page at a card's resolution, so a crop window much smaller than the page would be blown
// up from a few of its pixels (a 1 mm window from less than one) where the library draws it at
// the window's own resolution.
export function engineRenderMayStandFor(entry, edited) {
  if (!edited) return true;
  const scale = itemScale(entry);
  if (scale.x !== 1 || scale.y !== 1 || entry.grayscale || entry.objectEditLive || entry.forceCompositedPreview) return false;
  const crop = cropFractions(entry);
  return crop.r - crop.l >= MIN_ENGINE_CROP_SIDE && crop.t - crop.b >= MIN_ENGINE_CROP_SIDE;
}

// Draws an engine render of the entry's page into `canvas` fitted into `box` at `density`, as
// the display library would (turned and cut to the entry's window when `edited`); answers
// whether it drew. `drawPageImage` is the page images' drawing (page-images.js).
export async function drawEngineRender(drawPageImage, render, canvas, entry, { edited, box, density }) {
  const view = pictureView(entry, edited);
  const sizeMM = edited ? effectiveSize(entry) : { widthMM: entry.widthMM, heightMM: entry.heightMM };
  return Boolean(await drawPageImage(render, canvas, box.width, box.height, density, sizeMM, view));
}

// `App`: GetPDFPageThumbnailRenders; `documents`: the display-library documents
// ({pdfDocuments}); `drawPageImage(image, canvas, maxW, maxH, ratio, sizeMM, {rotation, crop})`:
// the page images' drawing of a whole-page picture (page-images.js), answering whether it drew;
// `listImages` (optional): the chain's list images (page-images.js) {keep(path, pageNo, width,
// image): kept as the answer to the chain's own question, draw(canvas, entry, {edited, box,
// density}): the chain's drawing of the entry from it}; without it carried images are unused.
export function createFirstScreenRenders({ App, documents = null, drawPageImage, listImages = null }) {
  const batches = new Map(); // path → {pages: Map<pageNo, Promise<render|null>>, dropped}
  const answers = new Map(); // path → Promise of the last request's answer having come

  function drop(path) {
    const batch = batches.get(path);
    if (!batch) return;
    batch.dropped = true;
    batches.delete(path);
  }

  // Asks for pages 1..pageCount of `path` (at most FIRST_SCREEN_MAX_PAGES); answers whether it
  // asked. Nothing is asked when the display library holds the document already: it draws at
  // once.
  function request(path, pageCount) {
    const count = Math.min(FIRST_SCREEN_MAX_PAGES, Math.floor(Number(pageCount) || 0));
    if (!path || count < 1 || typeof App?.GetPDFPageThumbnailRenders !== 'function') return false;
    if (documents?.pdfDocuments?.has(path)) return false;
    // The file asked again (by the import, after the open dialog's answer asked for it): the
    // batch on its way serves, its rest asked for the larger screen while that is still to go.
    if (batches.get(path)?.grow(count)) return true;
    drop(path);
    const batch = { pages: new Map(), dropped: false, count, restAsked: false, grow: () => false };
    // A failed request only means the chain draws these pages as it draws all others.
    const ask = (pages, encoding) =>
      new Promise((resolve) => resolve(App.GetPDFPageThumbnailRenders(path, pages, FIRST_SCREEN_PIXELS, encoding))).then(
        (list) => new Map((Array.isArray(list) ? list : []).map((r) => [Number(r?.pageNo), r])),
        () => new Map(),
      );
    const drawableOf = (byPage, pageNo) => (listImages ? drawable(byPage.get(pageNo)) : usable(byPage.get(pageNo)));
    // The pages `answer` brings are waited for until it comes.
    const expect = (answer, pages) => {
      // Carried images go to the chain first, so that a card that asks the chain finds them.
      const answered = answer.then((byPage) => {
        if (!batch.dropped && listImages) {
          for (const pageNo of pages) {
            const image = carriedImage(byPage.get(pageNo));
            if (image) listImages.keep(path, pageNo, FIRST_SCREEN_PIXELS, image);
          }
        }
        return byPage;
      });
      for (const pageNo of pages) {
        batch.pages.set(
          pageNo,
          answered.then((byPage) => (batch.dropped ? null : drawableOf(byPage, pageNo))),
        );
      }
      // Pages the answer has nothing for are no longer waited for, so a batch whose renders were
      // all drawn goes.
      answered.then((byPage) => {
        for (const pageNo of pages) if (!drawableOf(byPage, pageNo)) batch.pages.delete(pageNo);
        if (batch.pages.size === 0 && batches.get(path) === batch) batches.delete(path);
      });
    };
    const pagesBetween = (from, to) => Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => from + i);
    // The first page alone, sent at once beside the import's other first questions, then the
    // rest once it has come: the engine draws the pages one after another either way, and the
    // first card need not wait for the slowest page of the screen.
    const first = ask(pagesBetween(1, FIRST_REQUEST_PAGES), RAW_ENCODING);
    expect(first, pagesBetween(1, FIRST_REQUEST_PAGES));
    const second = first.then(() => {
      batch.restAsked = true;
      const rest = pagesBetween(FIRST_REQUEST_PAGES + 1, batch.count);
      return batch.dropped || rest.length === 0 ? new Map() : ask(rest, JPEG_ENCODING);
    });
    let expected = FIRST_REQUEST_PAGES;
    const expectRest = () => {
      if (batch.count > expected) expect(second, pagesBetween(expected + 1, batch.count));
      expected = Math.max(expected, batch.count);
    };
    expectRest();
    batch.grow = (wanted) => {
      if (batch.dropped) return false;
      if (!batch.restAsked) {
        batch.count = Math.max(batch.count, wanted);
        expectRest();
      } else if (wanted > batch.count) {
        // The rest went already: the pages past it go in a request of their own, and the
        // renders on their way stay.
        const more = pagesBetween(batch.count + 1, Math.min(FIRST_SCREEN_MAX_PAGES, wanted));
        if (more.length === 0) return true;
        batch.count += more.length;
        expected = batch.count;
        const extra = ask(more, JPEG_ENCODING);
        expect(extra, more);
        sent.push(extra);
        track();
      }
      return true;
    };
    // The file's answer has come once every request of the batch has.
    const sent = [first, second];
    const track = () => {
      const came = Promise.all(sent).then(() => {
        if (answers.get(path) === came) answers.delete(path);
      });
      answers.set(path, came);
    };
    batches.set(path, batch);
    track();
    return true;
  }

  // The promise of the last request's answer for `path` having come (failed or not), or null
  // when none is on its way.
  const answered = (path) => answers.get(path) ?? null;

  // The engine's render of the entry's page, taken out of its batch (so a redraw goes the
  // chain's way), or null when none was asked or it is gone.
  function take(entry) {
    const batch = entry && !entry.isBlank ? batches.get(entry.filePath) : null;
    const render = batch?.pages.get(Number(entry.pageNo));
    if (!render) return null;
    batch.pages.delete(Number(entry.pageNo));
    if (batch.pages.size === 0) batches.delete(entry.filePath);
    return render.then((r) => (batch.dropped ? null : r));
  }

  const hasRender = (entry) => Boolean(entry && batches.get(entry.filePath)?.pages.has(Number(entry.pageNo)));

  // Draws the entry's page from its engine render into `canvas` fitted into `box` at `density`,
  // as the display library would (turned and cut to the entry's window when `edited`); answers
  // false when there is none, or when the render may not stand for the entry.
  async function drawFirstScreenRender(canvas, entry, { edited, box, density }) {
    if (!hasRender(entry) || !engineRenderMayStandFor(entry, edited)) return false;
    const render = await take(entry);
    if (!render) return false;
    if (!usable(render)) return Boolean(await listImages.draw(canvas, entry, { edited, box, density }));
    return drawEngineRender(drawPageImage, render, canvas, entry, { edited, box, density });
  }

  // Forgets the renders of every file `keepPath(path)` refuses.
  function releaseFiles(keepPath) {
    for (const path of [...batches.keys()]) if (!keepPath(path)) drop(path);
  }

  return {
    request,
    answered,
    drop,
    hasRender,
    drawFirstScreenRender,
    releaseFiles,
    pendingFiles: () => [...batches.keys()],
  };
}
