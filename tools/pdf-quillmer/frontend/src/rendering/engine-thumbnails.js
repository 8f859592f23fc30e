// Thumbnails the display library would draw, drawn from the rendering engine's renders instead.
//
// The chain's last step draws a page with the display library: for a file of drawings (maps,
// plans, thousands of small paths a page) that takes the page's one thread hundreds of
// milliseconds a card, two cards at a time, and the library first has to read the document
// (the whole file, for one whose page dictionaries lie all over it). The back end's engine
// draws the same picture (`GetPDFPageThumbnailRenders`: the page as shown, on white, with the
// annotations it prints; the first screen of a file just opened already comes from it) in a
// fraction of that time, away from the page's thread. So a card that reaches that step asks the
// engine first; the renders asked within one turn of the page's loop for one file go in one
// request (the engine opens the file once for them), a few pages each so no card waits long
// for the slowest of many. A page the engine leaves to the chain, a failed request, a file no
// tab uses any more, and an entry only the library draws as the save will (stretched by a
// scale, marked gray, edited live) or at its own resolution (cut to a small window) answer
// false, and the library draws the card as before.
// Everything runs on the page's one thread.

import { drawEngineRender, engineRenderMayStandFor, FIRST_SCREEN_PIXELS, JPEG_ENCODING } from './first-screen.js';

// Pages of one request: a screenful of small cards is a few requests answered one after another.
export const ENGINE_BATCH_PAGES = 4;

const usable = (render) => (render?.found && render.dataBase64 ? render : null);

// `App`: GetPDFPageThumbnailRenders; `drawPageImage`: the page images' drawing of a whole-page
// picture (page-images.js); `fileInUse(path)`; `later(fn)`: runs fn once the page's current
// turn has ended (the batching window).
export function createEngineThumbnails({ App, drawPageImage, fileInUse = () => true, later = (fn) => setTimeout(fn, 0) }) {
  const waiting = new Map(); // path → [{pageNo, resolve}]
  // Off, every card of the chain's last step is the library's (a browser test draws its
  // reference so).
  let enabled = true;

  function send(path, asks) {
    const pageNos = [...new Set(asks.map((a) => a.pageNo))];
    new Promise((resolve) => resolve(App.GetPDFPageThumbnailRenders(path, pageNos, FIRST_SCREEN_PIXELS, JPEG_ENCODING)))
      .then(
        (list) => new Map((Array.isArray(list) ? list : []).map((r) => [Number(r?.pageNo), r])),
        () => new Map(),
      )
      .then((byPage) => {
        for (const ask of asks) ask.resolve(usable(byPage.get(ask.pageNo)));
      });
  }

  function flush(path) {
    const asks = waiting.get(path) ?? [];
    waiting.delete(path);
    for (let at = 0; at < asks.length; at += ENGINE_BATCH_PAGES) send(path, asks.slice(at, at + ENGINE_BATCH_PAGES));
  }

  // The engine's render of page `pageNo` of `path`, or null.
  function renderOf(path, pageNo) {
    if (typeof App?.GetPDFPageThumbnailRenders !== 'function') return Promise.resolve(null);
    return new Promise((resolve) => {
      if (!waiting.has(path)) {
        waiting.set(path, []);
        later(() => flush(path));
      }
      waiting.get(path).push({ pageNo, resolve });
    });
  }

  function mayDraw(entry, edited) {
    if (!entry || entry.isBlank || !entry.filePath || !(Number(entry.pageNo) > 0)) return false;
    return engineRenderMayStandFor(entry, edited);
  }

  // Draws the entry's page from the engine's render into `canvas` fitted into `box` at
  // `density`, turned and cut as the entry shows it when `edited`; answers whether it drew.
  async function drawEngineThumbnail(canvas, entry, { edited, box, density }) {
    if (!enabled || !mayDraw(entry, edited) || !fileInUse(entry.filePath)) return false;
    const path = entry.filePath;
    const render = await renderOf(path, Number(entry.pageNo));
    // The entry moved to another file (its crop copy) or the file was closed meanwhile.
    if (!render || entry.filePath !== path || !fileInUse(path)) return false;
    try {
      return await drawEngineRender(drawPageImage, render, canvas, entry, { edited, box, density });
    } catch {
      // A render the page cannot decode leaves the card to the library.
      return false;
    }
  }

  return {
    drawEngineThumbnail,
    setEnabled: (on) => {
      enabled = Boolean(on);
    },
  };
}
