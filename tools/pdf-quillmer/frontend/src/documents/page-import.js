// The one import routine in which every way of bringing files into a tab ends
// (`loadPdfPagesIntoTab`): several files, or any file with duplex alignment on, are first
// combined into one working PDF by the back end; then the pages of that one file are inserted
// into the tab in batches — the first few at once, the rest in chunks of 48 with a pause
// between them — so that a document of thousands of pages is usable while it is still arriving.
//
// Page count and sizes come from the back end's cached geometry. A file the back end cannot
// read is refused with the back end's reason: the display library may still show some of it,
// but nothing could be saved from it. Of several files, the ones the back end cannot read are
// left out and named ("{name}: {reason} — 건너뛰었습니다"); the others are added. The routine
// runs under the operation guard, on the tab it was given. No list index is kept across an
// await: each batch goes right after the last entry of the batch before it, found again by id.
//
// Crop boxes made physical: when the page has the preparation (hook
// `preparePhysicalCropBoxes(path)` → {filePath, converted, message}), every file is handed to
// it. One file opened into an empty tab (no duplex alignment) is shown at once: its pages go in
// as they are while the preparation runs, which starts once the first screen's renders and the
// back end's sizes of the whole file are in (the file is in `cropPreparationPending` meanwhile,
// and the tab's `importPreparationPromise`, which the operation guard waits for, holds it); when
// the preparation rewrote the file, the tab's entries of it take the copy, the pictures drawn so
// far go and the tab is redrawn. Until it has answered the file is not loaded for display
// (thumbnails ask the back end's pictures, the first screen the engine's renders, and the
// display library waits for it, see rendering/thumbnails.js), so a file with crop boxes is never
// opened by the display library in its original form and thrown away. Every other import (several
// files, duplex alignment, a tab with pages) awaits the preparation and imports its file.

import { afterNextPaint, nextFrame } from '../lib/dom.js';
import { destroyPdfDocument } from '../rendering/pdf-documents.js';
import { baseName } from '../lib/format.js';
import { OUTPUT_TEXT } from '../pages/tabs.js';
import { isDuplexAlign, rotateOnAdd, rotateOnAddDirection } from '../pages/preferences-adding.js';
import { uniquePaths } from './input-paths.js';
import {
  CHUNK_PACE_MS,
  CHUNK_PAGES,
  FIRST_BATCH_PAGES,
  WHOLE_FIRST_BATCH_PAGES,
  WHOLE_SIZES_WAIT_MS,
  FIRST_ANSWERS_WAIT_MS,
  LEADING_SIZE_PAGES,
  MAX_SIZE_REQUEST_CHUNKS,
  SIZE_REQUEST_CHUNKS,
  LARGE_CHUNK_PAUSE_MS,
  LARGE_FIRST_BATCH_PAGES,
  clampInsertIndex,
  entriesFromSizes,
  normalizePageSizes,
  originPageNumbers,
  pageOrigins,
  rotationSummary,
  sourceNameFor,
} from './page-import-rules.js';
import { STATUS_KIND } from '../pages/status.js';
export const IMPORT_LABEL = 'PDF 페이지 불러오기';
export const ADD_UNDO_LABEL = 'PDF 추가';

export const IMPORT_TEXT = Object.freeze({
  noTab: '파일을 추가할 문서 탭을 찾지 못했습니다.',
  nothing: '추가할 PDF 파일이 없습니다.',
  preparingOne: '앞쪽 페이지를 준비하고 있습니다…',
  preparingMany: (n) => `${n}개 PDF를 단일 작업 파일로 준비하고 있습니다…`,
  preparingManyDone: (n, done) => `${n}개 PDF를 단일 작업 파일로 준비하고 있습니다… (${done}/${n})`,
  combineFailed: '작업 PDF를 만들지 못했습니다.',
  front: (n) => `앞쪽 ${n}페이지를 준비하고 있습니다…`,
  checking: '페이지 정보를 확인하고 있습니다…',
  shownFront: (n, rest) => `앞쪽 ${n}페이지를 표시했습니다. 나머지 ${rest}페이지를 확인하는 중…`,
  restStatus: (done, total) => `나머지 페이지 정보를 확인하는 중… (${done}/${total})`,
  combinedTitle: (n) => `결합문서 (${n}개 PDF)`,
  added: (n, position) => `${n}페이지를 ${position}번 위치부터 추가했습니다.`,
  noneAdded: 'PDF 페이지를 추가하지 못했습니다.',
  failed: 'PDF를 준비하지 못했습니다.',
  loaded: (n) => `${n}페이지를 불러왔습니다.`,
  noSizes: (name) => `페이지 크기를 확인하지 못했습니다: ${name}`,
  cropApplied: 'PDF 오려내기 영역을 실제 작업 페이지에 반영했습니다.',
  cropFailed: '오려내기 영역 확인은 완료하지 못했지만 PDF.js 표시 영역은 유지됩니다.',
  skipped: (name, reason) => `${name}: ${reason} — 건너뛰었습니다`,
});

const PRELOAD_FAILED_LOG = 'Loading the imported PDF for display failed:';
const CROP_FAILED_LOG = 'Physical crop box preparation failed:';

const FIRST_SCREEN_WAIT_MS = 1000;

const frame = () => new Promise((resolve) => nextFrame(resolve));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A question sent ahead may fail before it is awaited: its failure is kept for that await.
const keptForLater = (answer) => {
  answer.catch(() => {});
  return answer;
};

// Collaborators:
//   App                GetPDFPageCount, GetPDFPageSizes, PrepareCombinedPDF
//   pageCore           the page core's interface (store, ensureTab, renderAll, grid, undo …)
//   ui                 {showToast, setStatus, setBusy, errorText}
//   documents          the display-library documents {loadPdfDocument, pdfDocuments} (optional)
//   largeFiles         {checkLargeFile(path) → Promise<bool>, isLargeFile(path)}
//   paths              display paths (input-paths.js createDisplayPaths)
//   rememberRecentFiles(paths)
//   preparePhysicalCropBoxes(path) → {filePath, converted, message} (optional): a file's crop
//                      boxes made physical before its pages come in; without it files come in
//                      as they are
//   firstPictures      (optional) {prefetchFirstThumbnails(path, pages) → promise | null: the
//                      first pages' thumbnails of a file opened into an empty tab asked of the
//                      back end ahead (a scanned page's answer brings its list image, its
//                      card's picture); dropFirstThumbnails(path): forgotten again;
//                      forgetFileImages(path): the back end's pictures of a file whose entries
//                      moved to its crop copy}; without it the first thumbnails wait for the
//                      display library
//   hooks              the page's hooks (the page summary and the controls, made after the core)
//   eventsOn           EventsOn of the bridge (optional): combining many files tells how many
//                      are done through "combine:progress" {current, total}
export function createPageImport({
  App,
  pageCore,
  ui,
  documents = null,
  largeFiles,
  paths,
  rememberRecentFiles = () => {},
  preparePhysicalCropBoxes = null,
  firstPictures = null,
  hooks,
  eventsOn = null,
  logger = console,
  now = () => performance.now(),
  doc = globalThis.document,
}) {
  const { store } = pageCore;
  // Files shown before their crop preparation answered → the promise of its settling.
  const cropPreparationPending = new Map();

  // ---- page sizes ----

  // The back end's sizes of pages start..end. A request sent ahead may fail before it is
  // awaited: its failure is kept for that await, never reported as unhandled.
  function backEndSizes(file, start, end) {
    return keptForLater(App.GetPDFPageSizes(file, start, end).then((r) => normalizePageSizes(r, start, end)));
  }

  // Sizes of pages start..end as the back end answers them; a page it gives no size for stops
  // the import, since nothing of that file could be saved.
  async function sizesOf(file, start, end, given = null) {
    const records = given ?? normalizePageSizes(await App.GetPDFPageSizes(file, start, end), start, end);
    const known = new Set(records.map((r) => r.pageNo));
    for (let n = start; n <= end; n += 1) {
      if (!known.has(n)) throw new Error(IMPORT_TEXT.noSizes(baseName(paths.displayPathOf(file))));
    }
    return records;
  }

  // ---- the display-library document ----

  function preload(file) {
    if (!documents) return null;
    const loading = documents.loadPdfDocument(file);
    loading.catch((err) => logger.warn(PRELOAD_FAILED_LOG, err));
    return loading;
  }

  // ---- inserting ----

  function setOutputNotSaved() {
    const line = doc?.getElementById('outputPath');
    if (!line) return;
    line.textContent = OUTPUT_TEXT.notSaved;
    line.removeAttribute('title');
    line.classList.remove('saved');
  }

  // The summary, the buttons and a right pane showing the same tab follow the inserted cards
  // once a frame, after it is painted: a large file's chunks come several a frame, and each
  // refresh reads the whole tab (the buttons' rules, the plug-ins' reasons), which cost more than
  // inserting the chunk itself; and the cards, which the user waits for, need none of it to be
  // painted. The first pages of an empty tab are followed by all that shows the tab beside its
  // cards (`around`: the preview too, which measured the page just laid out again for its
  // cards). An import that ends refreshes at once (`flushFollowUp`).
  let followUpPending = null; // {around}
  function followUp() {
    const { around } = followUpPending;
    followUpPending = null;
    if (around) {
      pageCore.renderAroundCards();
      return;
    }
    hooks.call('refreshPageSummary');
    hooks.call('refreshButtons');
    if (store.peerIsShared?.()) pageCore.renderPeerPane();
  }
  function scheduleFollowUp({ around = false } = {}) {
    if (followUpPending) {
      followUpPending.around ||= around;
      return;
    }
    followUpPending = { around };
    afterNextPaint(() => {
      if (followUpPending) followUp();
    });
  }
  function flushFollowUp() {
    if (followUpPending) followUp();
  }

  // `inserted` {at, entries, oldCount}: a batch whose cards the grid can place itself; `filled`:
  // the first batch of a tab that was empty, whose cards are drawn at once. The summary, the
  // buttons and a right pane showing the same tab follow either.
  function redrawTab(tab, { inserted = null, filled = false } = {}) {
    if (tab.id === store.activeSessionId) {
      if (inserted && pageCore.grid.insertGridCards(inserted.at, inserted.entries, inserted.oldCount)) {
        scheduleFollowUp();
      } else if (filled) {
        pageCore.renderCards();
        scheduleFollowUp({ around: true });
      } else {
        pageCore.renderAll();
      }
      return;
    }
    pageCore.renderTabStrip();
    if (store.splitEnabled && store.peerSessionId === tab.id) pageCore.renderPeerPane();
  }

  // One import's insertion state: where its entries go in the tab and what the tab was like.
  // `title` names an empty tab after its first batch; `retitle` changes it before that.
  function createInserter(tab, insertIndex, title) {
    const hadPages = tab.items.length > 0;
    let lastId = null;
    let count = 0;
    let titleOnFirst = title;

    function insert(entries) {
      if (entries.length === 0) return;
      const active = tab.id === store.activeSessionId;
      const first = lastId === null;
      if (first && hadPages) {
        if (active) pageCore.pushEditUndo(ADD_UNDO_LABEL);
        else pageCore.pushUndoOnTab(tab, ADD_UNDO_LABEL);
      }
      const after = lastId === null ? -1 : tab.items.findIndex((e) => e.id === lastId);
      const at = after >= 0 ? after + 1 : Math.min(clampInsertIndex(insertIndex, tab.items.length), tab.items.length);
      const oldCount = tab.items.length;
      tab.items.splice(at, 0, ...entries);
      lastId = entries[entries.length - 1].id;
      count += entries.length;

      if (first) {
        if (hadPages) {
          if (active) pageCore.invalidateSavedOutput();
          else {
            tab.savedOutput = null;
            tab.dirty = true;
            pageCore.syncDirtyFlag();
          }
        } else {
          if (active) {
            pageCore.setActiveDirty(false);
            setOutputNotSaved();
          }
          delete tab.boundSavePath;
          tab.title = titleOnFirst;
          tab.selectedIds = new Set([tab.items[0].id]);
          tab.anchorId = tab.items[0].id;
          pageCore.renderTabStrip();
          if (active) {
            nextFrame(() => {
              const grid = doc?.getElementById('pageGrid');
              if (grid && store.activeSessionId === tab.id) {
                grid.scrollTop = 0;
                grid.scrollLeft = 0;
              }
            });
          }
        }
      }
      // The first batch redraws the tab (it changes the selection, the saved output, the
      // title), unless it only adds cards at the end of a list the grid shows.
      const direct = oldCount > 0 && (!first || at === oldCount);
      redrawTab(tab, { inserted: direct ? { at, entries, oldCount } : null, filled: first && !hadPages });
    }

    return {
      insert,
      inserted: () => count,
      retitle: (text) => {
        titleOnFirst = text;
      },
    };
  }

  // ---- crop preparation ----

  // The file to import: the crop copy when the preparation made one, else the file itself.
  async function physicalCropFile(file, summary) {
    const prepare = preparePhysicalCropBoxes;
    if (!prepare) return file;
    const prepared = await prepare(file);
    if (prepared?.message) summary.push(prepared.message);
    return prepared?.converted && prepared.filePath ? prepared.filePath : file;
  }

  // The preparation of a file whose pages go into the tab before it answers. `origin` is what
  // the import makes its entries of: once the file was rewritten, later batches are made of the
  // copy. `answered(filePath)` runs once it has answered, with the file to load for display.
  // It starts once `after` (the first screen's renders asked of the back end and the listing's
  // read of the whole file's page sizes, or nothing) has settled: the preparation reads the whole
  // file too and may rewrite it, and neither the first screen nor the list needs it.
  // Answers the promise of its settling (never rejected).
  function deferCropPreparation(tab, file, { origin, summary, after, answered }) {
    const prepare = preparePhysicalCropBoxes;
    const done = Promise.resolve(after)
      .catch(() => {})
      .then(() => prepare(file))
      .then(
        (prepared) => {
          cropPreparationPending.delete(file);
          const copy = prepared?.converted && prepared.filePath && prepared.filePath !== file ? prepared.filePath : null;
          if (!copy) {
            answered(file);
            return;
          }
          origin.filePath = copy;
          firstPictures?.dropFirstThumbnails(file);
          const current = store.sessionById(tab.id);
          let moved = 0;
          for (const entry of current?.items ?? []) {
            if (entry.filePath !== file) continue;
            entry.filePath = copy;
            moved += 1;
          }
          if (moved > 0) {
            // What was drawn of the original goes: every picture is drawn again from the copy.
            firstPictures?.forgetFileImages(file);
            pageCore.pictures.clearThumbnailCanvases();
            pageCore.pictures.clearPreviewRenders();
            redrawTab(current);
            ui.showToast(prepared.message || IMPORT_TEXT.cropApplied, 'success');
          } else if (prepared.message) {
            // Nothing was shown yet: the import's own summary tells it.
            summary.push(prepared.message);
          }
          answered(copy);
        },
        (err) => {
          cropPreparationPending.delete(file);
          logger.warn(CROP_FAILED_LOG, err);
          ui.showToast(IMPORT_TEXT.cropFailed, 'error');
          answered(file);
        },
      )
      .finally(() => {
        if (tab.importPreparationPromise === done) tab.importPreparationPromise = null;
      });
    cropPreparationPending.set(file, done);
    tab.importPreparationPromise = done;
    return done;
  }

  // ---- the routine ----

  const titleFor = (shown) => (shown.length > 1 ? IMPORT_TEXT.combinedTitle(shown.length) : baseName(shown[0]));

  // Joining many files takes seconds: the busy text counts the files done meanwhile.
  async function combineFiles(sources, duplex) {
    const stop = eventsOn?.('combine:progress', (progress) => {
      const done = Number(progress?.current);
      if (Number(progress?.total) === sources.length && Number.isInteger(done)) {
        ui.setBusy(true, IMPORT_TEXT.preparingManyDone(sources.length, done));
      }
    });
    try {
      return await App.PrepareCombinedPDF(sources, duplex);
    } finally {
      stop?.();
    }
  }

  // ---- questions asked ahead ----

  // Sent at once (a bridge call that throws answers its failure later, as one that rejects).
  const askNow = (question) => {
    try {
      return keptForLater(Promise.resolve(question()));
    } catch (err) {
      return keptForLater(Promise.reject(err));
    }
  };
  const firstQuestions = (file) => [askNow(() => App.GetPDFPageCount(file)), askNow(() => App.GetPDFPageSizes(file, 1, LEADING_SIZE_PAGES))];

  // The first questions about one file chosen to be opened into an empty tab, asked as soon as
  // the open dialog has answered, before the tab is made: its first card's render, its count,
  // its leading pages' sizes, every page's size and its length. Making the tab, entering the
  // import's guard and showing the busy state take the page a while before the import starts;
  // the import of that file takes them over (the next import takes or forgets them). Only a
  // file that will be shown as it is asks them. Until let go (`release`), the file counts as
  // shown, so the releases of files no tab shows (the new tab's entering sends one) keep the
  // back end's reading of it and these pictures.
  // Every page's size comes from the back end's read of the whole page tree, which it starts
  // once the leading pages are answered anyway: asked with them, the answer is in by the time
  // the first batch goes in, where the import's own request for the rest, sent once the file
  // is counted, came a round trip later. With the event stream these five requests take the
  // browser's six connections, so none of them waits for another.
  // The tab waits for these answers (`answered`, FIRST_ANSWERS_WAIT_MS at most): made before
  // them, it was drawn empty in a frame of its own, and the browser ran that frame and the next
  // before it handed the page the answers that had come meanwhile. Made after them, the tab
  // comes with its first cards and the first card's picture in one task and one frame. The
  // sizes of every page are waited for only where they let the file come in whole.
  // Once the tab is there (`afterTab`) the grid's first screen is counted, which lays out the
  // new tab, and the rest of the screen's renders join the first one. That count is the
  // import's too: counted again once the import has shown its busy state, it laid the page out
  // once more.
  let ahead = null; // {file, questions, pages, allSizes}
  function askAhead(path) {
    const file = uniquePaths([path])[0];
    if (!file || !preparePhysicalCropBoxes || isDuplexAlign()) return null;
    const letGo = pageCore.holdOpeningFile?.(file) ?? (() => {});
    // The first card's picture goes first: the engine takes longest over it.
    const firstAsked = firstPictures?.prefetchFirstThumbnails(file, 1) ?? null;
    // Whether the file is large decides the first batch; the answer is kept for the import. It
    // is the shortest question and goes before the sizes, which wait for the back end's read.
    const sized = largeFiles.checkLargeFile(file);
    const mine = { file, questions: firstQuestions(file), pages: null, allSizes: askNow(() => App.GetPDFPageSizes(file, 1, 0)) };
    ahead = mine;
    const needed = Promise.allSettled([firstAsked, sized, ...mine.questions]).then(([, , counted]) => {
      const count = counted.status === 'fulfilled' ? Number(counted.value) : NaN;
      return count <= WHOLE_FIRST_BATCH_PAGES ? Promise.allSettled([mine.allSizes]) : null;
    });
    const answered = Promise.race([needed, pause(FIRST_ANSWERS_WAIT_MS)]);
    return {
      answered,
      afterTab() {
        if (ahead !== mine) return;
        const pages = pageCore.grid?.firstScreenCount?.() ?? 0;
        mine.pages = pages;
        // None is drawn ahead when nothing shows.
        if (pages > 1) firstPictures?.prefetchFirstThumbnails(file, pages);
        else if (pages === 0 && firstAsked) firstPictures.dropFirstThumbnails(file);
      },
      // After the import, or when none ran: questions no import took are forgotten.
      release() {
        letGo();
        if (ahead !== mine) return;
        ahead = null;
        if (firstAsked) firstPictures.dropFirstThumbnails(file);
      },
    };
  }

  // The body of `loadPdfPagesIntoTab`; `context` is the operation guard's.
  async function importPages(context, givenPaths, insertIndex, tabId) {
    try {
      return await importWith(context, givenPaths, insertIndex, tabId, ahead);
    } finally {
      ahead = null;
    }
  }

  async function importWith(_context, givenPaths, insertIndex, tabId, ahead) {
    const tab = store.sessionById(pageCore.ensureTab(tabId));
    if (!tab) throw new Error(IMPORT_TEXT.noTab);
    const sources = uniquePaths(givenPaths);
    if (sources.length === 0) {
      ui.showToast(IMPORT_TEXT.nothing);
      return { ok: false, added: 0 };
    }
    const firstPosition = clampInsertIndex(insertIndex, tab.items.length);
    ui.setBusy(true, sources.length === 1 ? IMPORT_TEXT.preparingOne : IMPORT_TEXT.preparingMany(sources.length));

    const duplex = isDuplexAlign();
    const rotation = { mode: rotateOnAdd(), degrees: rotateOnAddDirection() };
    const shown = sources.map((p) => paths.displayPathOf(p));
    const inserter = createInserter(tab, firstPosition, titleFor(shown));
    const summary = [];
    const failures = [];
    const skipped = [];
    let turned = 0;
    let loading = null;
    let readable = sources;
    const emptyAtStart = tab.items.length === 0;
    // Cards the grid shows at once, when the pages go into the empty tab it shows.
    const aheadPages = sources.length === 1 && ahead?.file === sources[0] ? ahead.pages : null;
    const firstScreenPages = emptyAtStart && tab.id === store.activeSessionId ? (aheadPages ?? pageCore.grid?.firstScreenCount?.() ?? 0) : 0;
    let preparing = null;
    // Settles once the back end has answered the sizes of the pages after the leading ones (or
    // there are none, or the import failed): the crop preparation waits for it.
    let listingReadDone;
    const listingRead = new Promise((resolve) => (listingReadDone = resolve));

    try {
      // Combining; files the back end cannot read are left out and named.
      let file = sources[0];
      let origins = [];
      if (sources.length > 1 || duplex) {
        const combined = await combineFiles(sources, duplex);
        if (!combined?.success || !combined.filePath) {
          throw new Error(combined?.message || IMPORT_TEXT.combineFailed);
        }
        const left = new Set((combined.skippedFiles ?? []).map((s) => s.filePath));
        for (const gone of combined.skippedFiles ?? []) {
          skipped.push(IMPORT_TEXT.skipped(baseName(paths.displayPathOf(gone.filePath)), gone.reason));
        }
        readable = sources.filter((p) => !left.has(p.trim()));
        file = combined.filePath;
        if (combined.message) summary.push(combined.message);
        const counts = await Promise.all(readable.map((p) => App.GetPDFPageCount(p)));
        origins = pageOrigins(
          readable.map((p) => paths.displayPathOf(p)),
          counts,
          duplex,
        );
      }
      const shownReadable = readable.map((p) => paths.displayPathOf(p));
      if (readable.length !== sources.length) inserter.retitle(titleFor(shownReadable));

      // An empty tab shows the file's first pages as soon as they are known: their thumbnails are
      // asked of the back end now, beside the crop preparation, and forgotten when that replaces
      // the file.
      const asked = firstScreenPages > 0 ? (firstPictures?.prefetchFirstThumbnails(file, firstScreenPages) ?? null) : null;
      // What waits for the first screen's renders waits so long at most: pages that take the
      // engine long to draw must not hold up the list.
      const firstScreen = asked ? Promise.race([asked, pause(FIRST_SCREEN_WAIT_MS)]) : null;

      const origin = {
        filePath: file,
        origins,
        originPages: originPageNumbers(origins),
        fallbackOrigin: shownReadable[0],
        sourceName: sourceNameFor(shownReadable),
      };
      const makeEntries = (records) => {
        const made = entriesFromSizes(records, origin, rotation);
        turned += made.turned;
        return made.entries;
      };

      let large;
      const deferred = Boolean(preparePhysicalCropBoxes) && sources.length === 1 && !duplex && emptyAtStart;
      // A file shown as it is gets its first questions all at once (or took them over from the
      // open dialog's answer); a failure is kept for the await below.
      const early = deferred ? (ahead?.file === file ? ahead.questions : firstQuestions(file)) : null;
      const allSizesAhead = deferred && ahead?.file === file ? ahead.allSizes : null;
      if (deferred) {
        // Shown at once, prepared meanwhile. The display-library document is loaded once the
        // preparation has said which file the tab shows; a large file's only when a picture
        // needs the library (see below).
        large = await largeFiles.checkLargeFile(file);
        const isLarge = large;
        let startLoad;
        loading = new Promise((resolve) => (startLoad = resolve)).then((path) => (documents && !isLarge ? preload(path) : null));
        preparing = deferCropPreparation(tab, file, { origin, summary, after: Promise.allSettled([firstScreen, listingRead]), answered: startLoad });
      } else {
        // Crop boxes made physical before anything is drawn; only the file imported is loaded.
        const given = file;
        const [prepared, givenLarge] = await Promise.all([physicalCropFile(file, summary), largeFiles.checkLargeFile(file)]);
        file = prepared;
        origin.filePath = file;
        if (file !== given && firstScreenPages > 0) firstPictures?.dropFirstThumbnails(given);
        large = file === given ? givenLarge : await largeFiles.checkLargeFile(file);
        // A large file's document is loaded by the first picture that needs the library: the
        // first screen comes from the engine and a scan's cards from the back end's images,
        // while the library's document of a file written page by page fetches page
        // dictionaries from all over the file and holds what it fetched.
        if (!large) loading = preload(file);
      }

      // The first batch; a file the back end cannot count or measure is refused with its reason.
      // (A file shown before its preparation answered is counted and measured as it is: its crop
      // copy has the same pages at the same visible sizes.)
      // The sizes of the leading pages are asked in one request whatever the first batch: the
      // back end reads them in one short walk, so a large file's pages after its first one need
      // not wait for the whole file to be measured.
      const firstLimit = large ? LARGE_FIRST_BATCH_PAGES : FIRST_BATCH_PAGES;
      const [counted, frontSizes] = await Promise.all(early ?? [App.GetPDFPageCount(file), App.GetPDFPageSizes(file, 1, LEADING_SIZE_PAGES)]);
      const count = Number(counted);
      if (!Number.isInteger(count) || count < 0) throw new Error(IMPORT_TEXT.noneAdded);
      // A short file whose every page's size was asked ahead comes in whole in its first batch:
      // that answer is usually in about as soon as the count, and the grid draws only the cards
      // it shows, so listing the rest a frame later only delayed the whole list. It is waited
      // for a frame's time at most; a file whose whole read takes longer comes in as others do.
      const whole =
        allSizesAhead && count > firstLimit && count <= WHOLE_FIRST_BATCH_PAGES
          ? await Promise.race([
              allSizesAhead.then(
                (r) => normalizePageSizes(r, 1, count),
                () => null,
              ),
              pause(WHOLE_SIZES_WAIT_MS).then(() => null),
            ])
          : null;
      const first = whole?.length === count ? count : Math.min(firstLimit, count);
      // The leading pages are measured already; the rest is measured from the file's whole
      // geometry, asked at once: the back end reads it straight from the page dictionaries, a
      // few bytes each, without parsing the file beside the first screen's renders. Its first
      // request goes now, so the read runs while the first batch goes in.
      // Sizes come for many chunks per request, the next request already on its way while
      // the last one is awaited and its chunks are inserted; the chunks themselves stay 48
      // pages each. (The first two wait for the same whole read and come one after the other.)
      const leading = Math.min(count, LEADING_SIZE_PAGES);
      const measuredFront = Math.max(first, leading);
      let spanPages = CHUNK_PAGES * SIZE_REQUEST_CHUNKS;
      const askFrom = (start) => {
        const end = Math.min(count, start + spanPages - 1);
        spanPages = CHUNK_PAGES * MAX_SIZE_REQUEST_CHUNKS;
        return { start, end, answer: backEndSizes(file, start, end) };
      };
      // The sizes asked ahead with the first questions cover every page after the leading ones.
      const restAhead = (start) => ({ start, end: count, answer: keptForLater(allSizesAhead.then((r) => normalizePageSizes(r, start, count))) });
      let span = null;
      if (measuredFront < count) span = allSizesAhead ? restAhead(measuredFront + 1) : askFrom(measuredFront + 1);
      ui.setBusy(true, count > first ? IMPORT_TEXT.front(first) : IMPORT_TEXT.checking);
      if (first > 0) {
        inserter.insert(makeEntries(await sizesOf(file, 1, first, first === count && whole ? whole : normalizePageSizes(frontSizes, 1, first))));
      }

      // The rest, in chunks.
      if (count > first) {
        // Not busy any more, but the rest of the file is still being measured.
        ui.setBusy(false, IMPORT_TEXT.shownFront(first, count - first), { kind: STATUS_KIND.busy });
        ui.setStatus(IMPORT_TEXT.restStatus(first, count));
        await frame();
        // The leading pages already measured go in next (a large file's after its first page).
        if (leading > first) {
          inserter.insert(makeEntries(await sizesOf(file, first + 1, leading, normalizePageSizes(frontSizes, first + 1, leading))));
          ui.setStatus(IMPORT_TEXT.restStatus(leading, count));
        }
        let paused = now();
        while (span) {
          const following = span.end < count ? askFrom(span.end + 1) : null;
          // The pace counts the page's own work: the time the answer took left the page free, so
          // it does not make the chunks after it wait for a frame.
          const waitedFrom = now();
          const answered = await span.answer;
          paused += now() - waitedFrom;
          listingReadDone();
          for (let start = span.start; start <= span.end; start += CHUNK_PAGES) {
            const end = Math.min(span.end, start + CHUNK_PAGES - 1);
            const given = answered.filter((r) => r.pageNo >= start && r.pageNo <= end);
            inserter.insert(makeEntries(await sizesOf(file, start, end, given)));
            ui.setStatus(IMPORT_TEXT.restStatus(end, count));
            // After the last chunk nothing is left to make room for.
            if (end < count && now() - paused >= CHUNK_PACE_MS) {
              await (large ? pause(LARGE_CHUNK_PAUSE_MS) : frame());
              paused = now();
            }
          }
          span = following;
        }
      }
      listingReadDone();
      if (preparing) await preparing;
      if (loading) await loading.catch(() => {});
    } catch (err) {
      listingReadDone();
      // The display library's load of a file the back end refused fails too: it is no fault of
      // the page's own.
      loading?.catch(() => {});
      failures.push(ui.errorText(err));
    }

    flushFollowUp();
    const added = inserter.inserted();
    const turnedText = rotationSummary(rotation.mode, turned, rotation.degrees);
    if (turnedText) summary.push(turnedText);
    const summaryText = summary.join(' · ');
    let endText = summaryText;
    if (!endText) endText = added > 0 ? IMPORT_TEXT.added(added, firstPosition + 1) : IMPORT_TEXT.noneAdded;
    ui.setBusy(false, endText, { kind: failures.length > 0 ? STATUS_KIND.error : STATUS_KIND.done });

    if (failures.length > 0) {
      ui.showToast(`${IMPORT_TEXT.failed}\n${[...skipped, ...failures].join('\n')}`, 'error');
      return { ok: false, added, skipped: skipped.length };
    }
    ui.showToast(`${IMPORT_TEXT.loaded(added)}${summaryText ? ` (${summaryText})` : ''}`, 'success');
    if (skipped.length > 0) ui.showToast(skipped.join('\n'), 'error');
    if (added > 0) {
      rememberRecentFiles(readable.filter((p) => !paths.isImagePdf(p)).map((p) => paths.displayPathOf(p)));
    }
    return { ok: added > 0, added, skipped: skipped.length };
  }

  return { importPages, askAhead, cropPreparationPending };
}
