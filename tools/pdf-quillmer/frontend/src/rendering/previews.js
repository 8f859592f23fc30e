// Preview pictures: the large preview, the split view's right pane, and their neighbours
// prefetched into the cache while the page is idle.
//
// A picture is made by one chain: the byte-budgeted cache by preview key (a render of the same
// key already running is awaited, not repeated); the tab's saved file when the tab is clean and
// its saved document loaded; a blank entry's white page; the back end's pictures of the page
// (`pictureSteps`, when that part is present); the display library with annotations. Every
// preview goes through the render queue as a "preview" job: it starts at once and holds the
// thumbnails back while it runs. Its result is dropped when a newer preview of the same place
// has started; the render group of that place is cancelled first, so old work stops early.

import { createByteCache, pictureBytes } from '../lib/byte-cache.js';
import { cropFractions, effectiveSize, itemScale, normalizeRotation } from '../pages/page-entry.js';
import { waitForCropPreparation } from './crop-settle.js';
import { baseSizeOf, drawBlankPage, paintPicture, releasePicture, renderPdfPage } from './page-render.js';
import { previewDensity, previewKeyOf, showsSavedOutput } from '../pages/render-keys.js';

const DESTROYED_DOCUMENT = /sendWithPromise|destroyed|Worker was destroyed|Transport destroyed/i;
const NEIGHBOUR_STEPS = [1, -1, 2, -2];

// `documents`: {loadPdfDocument, getPdfPage}; `groups`: render groups; `queue`: the render
// queue; `fileInUse(path)`, `isLargeFile(path)`; `pictureSteps` (optional, see thumbnails.js);
// `savedPageSteps(work, savedPath, position, entry, box, density)` (optional): a back-end
// picture of the saved file's page, answering false when it has none; `cropSettled(path)`: the
// promise of the file's crop preparation when one still runs, else null (see crop-settle.js);
// `budget()`: bytes of the preview cache; `firstCardPending(path)`: the promise of the first card
// of a file just opened having its picture, or null (first-card.js): a preview of that file waits
// for it, parked, before it asks for anything.
export function createPreviewRenderer({
  documents,
  groups,
  queue,
  fileInUse,
  isLargeFile = () => false,
  pictureSteps = null,
  savedPageSteps = null,
  cropSettled = () => null,
  firstCardPending = () => null,
  recordRenderTime = () => {},
  budget,
  doc = globalThis.document,
  now = () => performance.now(),
}) {
  const previewRenderCache = createByteCache({ budget, release: (hit) => releasePicture(hit.picture) });
  const inFlight = new Map();
  // The latest preview of each place (render group); prefetches belong to the one that asked.
  const generations = new Map();

  async function renderWithLibrary(work, page, options) {
    const started = now();
    const done = await renderPdfPage(page, { canvas: work, groups, ...options });
    recordRenderTime('pdf-page-render', started, { path: done.path, pixels: done.pixels, density: options.density });
  }

  async function fromSavedOutput(work, session, position, entry, box, density, group) {
    if (savedPageSteps) {
      const drawn = await Promise.resolve()
        .then(() => savedPageSteps(work, session.savedOutput.path, position, entry, box, density))
        .catch(() => false);
      if (drawn) return;
    }
    const page = await documents.getPdfPage(session.savedOutput.doc, position + 1);
    await renderWithLibrary(work, page, { box, density, withAnnotations: true, group });
  }

  async function makePicture(entry, box, density, { group, session, position, park = (promise) => promise }) {
    if (!entry.isBlank && entry.filePath && !fileInUse(entry.filePath)) return null;
    const work = doc.createElement('canvas');
    if (showsSavedOutput(session) && position >= 0) {
      try {
        await fromSavedOutput(work, session, position, entry, box, density, group);
        return work;
      } catch (err) {
        if (!DESTROYED_DOCUMENT.test(String(err?.message ?? err))) throw err;
        // The saved document went away (reloaded, released): show the entries instead.
        session.savedOutput.doc = null;
      }
    }
    if (entry.isBlank) {
      const size = effectiveSize(entry);
      drawBlankPage(work, size.widthMM, size.heightMM, box.width, box.height, density);
      return work;
    }
    const firstCard = entry.filePath ? firstCardPending(entry.filePath) : null;
    if (firstCard) await park(firstCard);
    const drawn = pictureSteps && (await pictureSteps(work, entry, { edited: true, box, density, purpose: 'preview', group, park }));
    if (drawn) return work;
    await park(waitForCropPreparation(cropSettled, entry));
    const pdf = await documents.loadPdfDocument(entry.filePath);
    const page = await documents.getPdfPage(pdf, entry.pageNo);
    await renderWithLibrary(work, page, {
      extraRotation: normalizeRotation(entry.rotation),
      box,
      density,
      crop: cropFractions(entry),
      scale: itemScale(entry),
      withAnnotations: true,
      group,
    });
    return work;
  }

  // The picture of an entry for a box and density: {key, picture, width, height} (width and
  // height: the CSS size it is meant to be shown at), or null when there is nothing to draw.
  // `keep` false: a one-off picture (an export) that must not push the previews out of the cache.
  async function previewPicture(
    entry,
    boxWidth,
    boxHeight,
    density,
    { renderGroup = 'primary', session = null, position = -1, keep = true, park = undefined } = {},
  ) {
    const key = previewKeyOf(entry, session, position, boxWidth, boxHeight, density);
    const cached = () => {
      const hit = previewRenderCache.get(key);
      return hit ? { key, ...hit } : null;
    };
    const hit = cached();
    if (hit) return hit;
    if (inFlight.has(key)) {
      await inFlight.get(key).catch(() => {});
      const after = cached();
      if (after) return after;
    }
    const box = { width: boxWidth, height: boxHeight };
    const pending = makePicture(entry, box, density, { group: renderGroup, session, position, park });
    inFlight.set(key, pending);
    try {
      const work = await pending;
      if (!work) return null;
      const result = {
        picture: work,
        ...baseSizeOf(work),
      };
      if (keep && (entry.isBlank || fileInUse(entry.filePath))) {
        previewRenderCache.set(key, result, pictureBytes(work.width, work.height));
      }
      return { key, ...result };
    } finally {
      if (inFlight.get(key) === pending) inFlight.delete(key);
    }
  }

  // Draws the entry's preview into the canvas (no queue); answers the picture or null.
  async function renderPreviewImage(entry, canvas, boxWidth, boxHeight, density, options = {}) {
    const result = await previewPicture(entry, boxWidth, boxHeight, density, options);
    if (result) paintPicture(canvas, result.picture, result.width, result.height);
    return result;
  }

  function isCached(entry, session, position, box, density) {
    return previewRenderCache.has(previewKeyOf(entry, session, position, box.width, box.height, density));
  }

  // Queues the pages 1 and 2 after and before `position` whose pictures are not cached yet; they
  // render one at a time when the page is idle and are skipped once a newer preview started.
  function prefetchNeighbours(session, position, box, density, group = 'primary') {
    const generation = generations.get(group) ?? 0;
    for (const step of NEIGHBOUR_STEPS) {
      const at = position + step;
      const entry = session?.items?.[at];
      if (!entry || (!entry.isBlank && isLargeFile(entry.filePath))) continue;
      if (isCached(entry, session, at, box, density)) continue;
      queue.enqueue({
        kind: 'prefetch',
        file: entry.filePath,
        isStale: () => (generations.get(group) ?? 0) !== generation,
        render: ({ park } = {}) => previewPicture(entry, box.width, box.height, density, { renderGroup: 'prefetch', session, position: at, park }),
      });
    }
  }

  // Shows the entry's preview in the canvas as the newest picture of its place (`group`):
  // cancels the place's running renders (and for the large preview the waiting prefetches),
  // renders through the queue, paints unless `isCurrent()` turned false meanwhile, then queues
  // the neighbours. Answers {status, picture?}; a failure rejects.
  async function showPagePreview(canvas, entry, { session, position, box, zoom = 1, group = 'primary', isCurrent = () => true }) {
    const generation = (generations.get(group) ?? 0) + 1;
    generations.set(group, generation);
    groups.cancelRenderGroup(group);
    if (group === 'primary') queue.drop((job) => job.kind === 'prefetch');
    const density = previewDensity(zoom);
    const current = () => generations.get(group) === generation && isCurrent();
    const started = now();
    const outcome = await queue.enqueue({
      kind: 'preview',
      file: entry.filePath,
      isStale: () => !current(),
      render: ({ park } = {}) => previewPicture(entry, box.width, box.height, density, { renderGroup: group, session, position, park }),
      commit: (result) => {
        if (!result) return;
        paintPicture(canvas, result.picture, result.width, result.height);
        canvas.style.width = `${result.width}px`;
        canvas.style.height = `${result.height}px`;
      },
    });
    recordRenderTime('selected-page-preview', started, { group, zoom });
    if (outcome.status === 'failed') throw outcome.error;
    if (outcome.status === 'done' && position >= 0 && !(entry.filePath && isLargeFile(entry.filePath))) {
      prefetchNeighbours(session, position, box, density, group);
    }
    return outcome;
  }

  // Forgets the pictures whose keys `keep(key)` refuses.
  function releasePreviews(keep) {
    previewRenderCache.deleteWhere((key) => !keep(key));
  }

  return {
    previewPicture,
    renderPreviewImage,
    prefetchNeighbours,
    showPagePreview,
    releasePreviews,
    previewRenderCache,
    clearPreviewRenders: () => previewRenderCache.clear(),
  };
}
