// The page's picture making, assembled once at boot: render groups, the one render queue, the
// thumbnail and preview renderers with their caches, the large-file answers, and the release of
// caches whose files no tab uses any more. What the page core needs of it is handed to the core
// when it is made (`pictures`); what the import needs, to the import (`firstPictures`).
//
// `documents`: the display-library documents ({loadPdfDocument, getPdfPage, pdfDocuments});
// `store`: the tabs (`tabList()`, `peerSession()`); `pictureSteps` (optional): the back end's
// page pictures, tried before the display library (by default those of page-images.js).

import { cacheBudgets } from '../lib/byte-cache.js';
import { createEngineThumbnails } from './engine-thumbnails.js';
import { createFirstCardGate } from './first-card.js';
import { createFirstScreenRenders } from './first-screen.js';
import { createLargeFiles } from './large-files.js';
import { createPageImages, createPictureSteps } from './page-images.js';
import { effectiveSize, pictureView } from '../pages/page-entry.js';
import { destroyPdfDocument } from './pdf-documents.js';
import { createPreviewRenderer } from './previews.js';
import { createRenderGroups } from './render-groups.js';
import { createRenderQueue } from './render-queue.js';
import { createThumbnailRenderer } from './thumbnails.js';

const BLANK_KEY = /^(original|edited):blank:/;
const THUMBNAIL_JOB_SLOTS = 8;
const LIBRARY_THUMBNAIL_SLOTS = 2;

// A cache key is kept when it is a blank page's, or names a path in use: equal to it, followed by
// "#", or between two colons.
export function keyUsesPaths(key, paths) {
  if (BLANK_KEY.test(key)) return true;
  for (const path of paths) {
    if (key === path || key.startsWith(`${path}#`) || key.includes(`:${path}:`)) return true;
  }
  return false;
}

export function createPageRendering({
  App,
  documents,
  store,
  pictureSteps = undefined,
  cropSettled = () => null,
  recordRenderTime = () => {},
  doc = globalThis.document,
}) {
  const budgets = cacheBudgets();
  const groups = createRenderGroups();
  const largeFiles = createLargeFiles(App);

  const tabs = () => store.tabList?.() ?? [];
  function fileInUse(path) {
    if (!path) return false;
    return tabs().some((session) => session.savedOutput?.path === path || session.items.some((e) => e.filePath === path));
  }
  // The files of a tab's entries, gathered again only when its list changed: the queue asks
  // whether a large file is open every time it picks a job, and a tab may hold 20,000 entries.
  const filesOfTab = new WeakMap(); // session → {items, length, files}
  function tabFiles(session) {
    const known = filesOfTab.get(session);
    if (known && known.items === session.items && known.length === session.items.length) return known.files;
    const files = new Set();
    for (const e of session.items) if (!e.isBlank && e.filePath) files.add(e.filePath);
    filesOfTab.set(session, { items: session.items, length: session.items.length, files });
    return files;
  }
  function anyTabHoldsLargeFile() {
    return tabs().some((session) => largeFiles.anyLarge(tabFiles(session)));
  }

  // A file whose crop preparation still runs: its pictures wait for the file it settles on.
  const cropPending = (path) => cropSettled(path) !== null;
  const pageImages = createPageImages({ App, fileInUse, isLargeFile: largeFiles.isLargeFile, cropPending });
  const steps = pictureSteps !== undefined ? pictureSteps : createPictureSteps({ pageImages, documents });

  // A scanned page of the first screen comes with its list image: the chain draws the card from
  // it as it draws every scanned card.
  const listImages = {
    keep: pageImages.keepListImage,
    draw: (canvas, entry, { edited, box, density }) => pageImages.drawListImage(entry, canvas, box.width, box.height, density, pictureView(entry, edited)),
  };
  const firstScreen = createFirstScreenRenders({ App, documents, drawPageImage: pageImages.drawPageImage, listImages });
  // The first card of a file just opened goes before that file's large preview.
  const firstCard = createFirstCardGate();

  // Thumbnails drawn from the back end's pictures run many at once, those the display library
  // renders two at a time; with a large file open the library renders one at a time, while the
  // back end's pictures (small images it makes without the library) still come many at once.
  const queue = createRenderQueue({ slots: () => THUMBNAIL_JOB_SLOTS });
  const shared = {
    documents,
    groups,
    fileInUse,
    isLargeFile: largeFiles.isLargeFile,
    pictureSteps: steps,
    cropSettled,
    recordRenderTime,
    doc,
  };
  const engineSteps = createEngineThumbnails({ App, drawPageImage: pageImages.drawPageImage, fileInUse });
  const thumbnails = createThumbnailRenderer({
    ...shared,
    firstScreen,
    engineSteps,
    budget: budgets.thumbnails,
    librarySlots: () => (anyTabHoldsLargeFile() ? 1 : LIBRARY_THUMBNAIL_SLOTS),
  });
  const previews = createPreviewRenderer({
    ...shared,
    queue,
    budget: budgets.previews,
    firstCardPending: firstCard.pending,
    // A clean tab's saved page that needs the engine's compositing is shown from its render.
    savedPageSteps: (work, savedPath, position, entry, box, density) =>
      pageImages.drawCompositedPreviewOfPage(savedPath, position + 1, work, box.width, box.height, density, effectiveSize(entry)),
  });

  // A large file's pages past its first ones are looked up in its checked document, which the
  // back end makes once (for thousands of pages, a check of every page dictionary): asked for
  // as soon as the file's first card is drawn, it is made while the first screen is looked at,
  // not when the grid is first scrolled into the file.
  const preparedFiles = new Set();
  function prepareLargeFile(entry) {
    const path = entry && !entry.isBlank ? entry.filePath : '';
    if (!path || preparedFiles.has(path) || !largeFiles.knownLarge(path)) return;
    if (typeof App?.PreparePDFPageLookups !== 'function') return;
    preparedFiles.add(path);
    Promise.resolve()
      .then(() => App.PreparePDFPageLookups(path))
      .catch(() => {});
  }

  // Run when a tab closes and when the context lock ends: everything of files that no tab shows
  // any more goes (blank pages stay), queued renders of those files included.
  function releaseUnusedCaches(pathsInUse) {
    const paths = new Set(pathsInUse ?? []);
    const keep = (key) => keyUsesPaths(key, paths);
    for (const [path, pdf] of [...(documents.pdfDocuments ?? new Map())]) {
      if (paths.has(path)) continue;
      documents.pdfDocuments.delete(path);
      destroyPdfDocument(pdf);
    }
    thumbnails.thumbnailCanvasCache.deleteWhere((key) => !keep(key));
    const jpegs = thumbnails.listThumbnailJpegs;
    for (const key of [...jpegs.keys()]) if (!keep(key)) jpegs.delete(key);
    previews.releasePreviews(keep);
    pageImages.releaseFiles((path) => paths.has(path));
    firstScreen.releaseFiles((path) => paths.has(path));
    firstCard.releaseFiles((path) => paths.has(path));
    queue.drop((job) => job.file && !paths.has(job.file));
    for (const path of [...preparedFiles]) if (!paths.has(path)) preparedFiles.delete(path);
  }

  // The split view's right pane: its current entry in the "split" group.
  function renderPagePreview(canvas, entry, size, isCurrent) {
    const session = store.peerSession?.() ?? null;
    const position = session ? session.items.indexOf(entry) : -1;
    return previews.showPagePreview(canvas, entry, { session, position, box: size, group: 'split', isCurrent });
  }

  return {
    queue,
    groups,
    thumbnails,
    previews,
    largeFiles,
    pageImages,
    firstScreen,
    engineSteps,
    fileInUse,
    anyTabHoldsLargeFile,
    releaseUnusedCaches,
    pictures: {
      thumbnails: {
        queue,
        cachedThumbnail: thumbnails.cachedThumbnail,
        aheadThumbnail: thumbnails.aheadThumbnail,
        renderThumbnail: thumbnails.renderThumbnail,
        paintThumbnail: (canvas, result, entry) => {
          thumbnails.paintThumbnail(canvas, result, entry);
          firstCard.painted(entry);
          prepareLargeFile(entry);
        },
        forgetThumbnail: thumbnails.forgetThumbnail,
        cachedBytes: () => thumbnails.thumbnailCanvasCache.totalBytes,
        isLargeFile: largeFiles.isLargeFile,
        knownLargeFile: largeFiles.knownLarge,
        anyTabHoldsLargeFile,
        prefetchPending: queue.prefetchPending,
      },
      clearThumbnailCanvases: thumbnails.clearThumbnailCanvases,
      clearPreviewRenders: () => previews.clearPreviewRenders(),
      clearRenderCaches: () => {
        thumbnails.clearThumbnailCanvases();
        previews.clearPreviewRenders();
      },
      releaseUnusedCaches,
      renderPagePreview,
    },
    firstPictures: {
      // Answers the promise of the back end's answer, or null when nothing was asked.
      prefetchFirstThumbnails: (path, pages) => {
        if (!firstScreen.request(path, pages)) return null;
        firstCard.expect(path);
        return firstScreen.answered(path);
      },
      dropFirstThumbnails: (path) => {
        firstScreen.drop(path);
        firstCard.release(path);
      },
      forgetFileImages: (path) => {
        pageImages.releaseFiles((other) => other !== path);
        pageImages.caches.mainImageCache.clear();
      },
    },
  };
}
