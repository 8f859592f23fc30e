// The one import routine in which every way of bringing files into a tab ends
// (`loadPdfPagesIntoTab`): several files, or any file with duplex alignment on, are first
// combined into one working PDF by the back end; then the pages of that one file are inserted
// into the tab in batches — the first few at once, the rest in chunks of 48 with a pause
// between them — so that a document of thousands of pages is usable while it is still arriving.
//
// Page sizes come from the back end's cached geometry; only pages it gives no size for are
// measured by the display library. The routine runs under the operation guard, on the tab it
// was given. No list index is kept across an await: each batch goes right after the last entry
// of the batch before it, found again by id.
//
// Crop boxes made physical: when the page has the preparation (hook
// `preparePhysicalCropBoxes(path)` → {filePath, converted, message}), a file is handed to it
// before its pages are imported, or, for one file opened into an empty tab, right after and
// without waiting; until then files are imported as they are.

import { nextFrame } from '../lib/dom.js';
import { destroyPdfDocument } from '../rendering/pdf-documents.js';
import { baseName } from '../lib/format.js';
import { OUTPUT_TEXT } from '../shell/pages/tabs.js';
import { isDuplexAlign, rotateOnAdd, rotateOnAddDirection } from '../shell/workspace/preferences-adding.js';
import { uniquePaths } from './input-paths.js';
import {
  CHUNK_PACE_MS,
  CHUNK_PAGES,
  FIRST_BATCH_PAGES,
  MAX_SIZE_REQUEST_CHUNKS,
  SIZE_REQUEST_CHUNKS,
  LARGE_CHUNK_PAUSE_MS,
  LARGE_FIRST_BATCH_PAGES,
  clampInsertIndex,
  entriesFromSizes,
  normalizePageSizes,
  pageOrigins,
  rotationSummary,
  sourceNameFor,
} from './page-import-rules.js';
import { STATUS_KIND } from '../shell/status.js';
import { optional, required } from '../shell/page-hooks.js';

export const PAGE_IMPORT_HOOKS = Object.freeze({
  preparePhysicalCropBoxes: required(),
  forgetEmbeddedThumbnails: optional("the back end's embedded thumbnails are not drawn: none to forget"),
});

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
  cropApplied: 'PDF 오려내기 영역을 실제 작업 페이지에 반영했습니다.',
  cropFailed: '오려내기 영역 확인은 완료하지 못했지만 PDF.js 표시 영역은 유지됩니다.',
});

const SIZES_FAILED_LOG = 'GetPDFPageSizes failed; the display library measures the pages:';
const PRELOAD_FAILED_LOG = 'Loading the imported PDF for display failed:';
const CROP_FAILED_LOG = 'Physical crop box preparation failed:';
const MEASURE_WORKERS = 16;

const frame = () => new Promise((resolve) => nextFrame(resolve));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Collaborators:
//   App                GetPDFPageCount, GetPDFPageSizes, PrepareCombinedPDF
//   pageCore           the page core's interface (store, ensureTab, renderAll, grid, undo …)
//   ui                 {showToast, setStatus, setBusy, errorText}
//   documents          the display-library documents {loadPdfDocument, getPdfPage, pdfDocuments}
//   largeFiles         {checkLargeFile(path) → Promise<bool>, isLargeFile(path)}
//   paths              display paths (input-paths.js createDisplayPaths)
//   rememberRecentFiles(paths)
//   hooks              the page's hooks (PAGE_IMPORT_HOOKS, and the page core's caches and views)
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
  hooks,
  recordRenderTime = () => {},
  eventsOn = null,
  logger = console,
  now = () => performance.now(),
  doc = globalThis.document,
}) {
  const { store } = pageCore;
  // Files whose crop preparation runs after their pages were shown; their embedded thumbnails
  // are not asked for meanwhile.
  const cropPreparationPending = new Set();

  // ---- page sizes ----

  async function backEndSizes(file, start, end) {
    try {
      return normalizePageSizes(await App.GetPDFPageSizes(file, start, end), start, end);
    } catch (err) {
      logger.warn(SIZES_FAILED_LOG, err);
      return [];
    }
  }

  // Viewports at scale 1 (pt) of the given pages, read by up to 16 workers in turn.
  async function measurePages(file, pageNos) {
    if (!documents) throw new Error(`페이지 크기를 확인하지 못했습니다: ${baseName(file)}`);
    const started = now();
    const pdf = await documents.loadPdfDocument(file);
    const queue = pageNos.filter((n) => n >= 1 && n <= pdf.numPages);
    const records = [];
    const worker = async () => {
      while (queue.length > 0) {
        const pageNo = queue.shift();
        const page = await documents.getPdfPage(pdf, pageNo);
        const viewport = page.getViewport({ scale: 1 });
        records.push({ pageNo, width: viewport.width, height: viewport.height });
      }
    };
    await Promise.all(Array.from({ length: Math.min(MEASURE_WORKERS, queue.length) }, worker));
    recordRenderTime('import-page-metadata', started, { pages: records.length });
    return records;
  }

  // Sizes of pages start..end: the back end's (given, or asked now), and the display library's
  // for every page the back end left out.
  async function sizesOf(file, start, end, given = null) {
    const records = given ?? (await backEndSizes(file, start, end));
    const known = new Set(records.map((r) => r.pageNo));
    const missing = [];
    for (let n = start; n <= end; n += 1) if (!known.has(n)) missing.push(n);
    if (missing.length === 0) return records;
    return [...records, ...(await measurePages(file, missing))];
  }

  // ---- the display-library document ----

  function preload(file) {
    if (!documents) return null;
    const loading = documents.loadPdfDocument(file);
    loading.catch((err) => logger.warn(PRELOAD_FAILED_LOG, err));
    return loading;
  }

  // A document loaded for a file that was rewritten meanwhile is of no use to anybody.
  function discardPreload(loading, file) {
    loading?.then(
      (pdf) => {
        if (documents.pdfDocuments?.get(file) === pdf) documents.pdfDocuments.delete(file);
        destroyPdfDocument(pdf);
      },
      () => {},
    );
  }

  // ---- inserting ----

  function setOutputNotSaved() {
    const line = doc?.getElementById('outputPath');
    if (!line) return;
    line.textContent = OUTPUT_TEXT.notSaved;
    line.removeAttribute('title');
    line.classList.remove('saved');
  }

  // `inserted` {at, entries, oldCount}: a batch whose cards the grid can place itself; the
  // summary, the buttons and a right pane showing the same tab follow it.
  function redrawTab(tab, { inserted = null } = {}) {
    if (tab.id === store.activeSessionId) {
      if (inserted && pageCore.grid.insertGridCards(inserted.at, inserted.entries, inserted.oldCount)) {
        hooks.call('refreshPageSummary');
        hooks.call('refreshButtons');
        if (store.peerIsShared?.()) pageCore.renderPeerPane();
      } else {
        pageCore.renderAll();
      }
      return;
    }
    pageCore.renderTabStrip();
    if (store.splitEnabled && store.peerSessionId === tab.id) pageCore.renderPeerPane();
  }

  // One import's insertion state: where its entries go in the tab and what the tab was like.
  function createInserter(tab, insertIndex, titleOnFirst) {
    const hadPages = tab.items.length > 0;
    let lastId = null;
    let count = 0;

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
      redrawTab(tab, { inserted: direct ? { at, entries, oldCount } : null });
    }

    return { insert, inserted: () => count };
  }

  // ---- crop preparation ----

  const cropHook = () => hooks.get('preparePhysicalCropBoxes') ?? null;

  function settleDeferredCrop(tab, file, preparing) {
    const done = Promise.resolve(preparing)
      .then(
        (answer) => {
          cropPreparationPending.delete(file);
          const current = store.sessionById(tab.id);
          if (!current || !answer?.converted || !answer.filePath || answer.filePath === file) return;
          let moved = 0;
          for (const entry of current.items) {
            if (entry.filePath === file) {
              entry.filePath = answer.filePath;
              moved += 1;
            }
          }
          if (moved === 0) return;
          hooks.call('forgetEmbeddedThumbnails', file);
          hooks.call('clearThumbnailCanvases');
          hooks.call('clearPreviewRenders');
          redrawTab(current);
          ui.showToast(answer.message || IMPORT_TEXT.cropApplied, 'success');
        },
        (err) => {
          cropPreparationPending.delete(file);
          logger.warn(CROP_FAILED_LOG, err);
          ui.showToast(IMPORT_TEXT.cropFailed, 'error');
        },
      )
      .finally(() => {
        if (tab.importPreparationPromise === done) tab.importPreparationPromise = null;
      });
    tab.importPreparationPromise = done;
  }

  // ---- the routine ----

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

  // The body of `loadPdfPagesIntoTab`; `context` is the operation guard's.
  async function importPages(_context, givenPaths, insertIndex, tabId) {
    const tab = store.sessionById(pageCore.ensureTab(tabId));
    if (!tab) throw new Error(IMPORT_TEXT.noTab);
    const sources = uniquePaths(givenPaths);
    if (sources.length === 0) {
      ui.showToast(IMPORT_TEXT.nothing);
      return { ok: false, added: 0 };
    }
    const emptyAtStart = tab.items.length === 0;
    const firstPosition = clampInsertIndex(insertIndex, tab.items.length);
    ui.setBusy(true, sources.length === 1 ? IMPORT_TEXT.preparingOne : IMPORT_TEXT.preparingMany(sources.length));

    const duplex = isDuplexAlign();
    const rotation = { mode: rotateOnAdd(), degrees: rotateOnAddDirection() };
    const shown = sources.map((p) => paths.displayPathOf(p));
    const inserter = createInserter(
      tab,
      firstPosition,
      shown.length > 1 ? IMPORT_TEXT.combinedTitle(shown.length) : baseName(shown[0]),
    );
    const summary = [];
    const failures = [];
    let turned = 0;
    let loading = null;
    let deferredCrop = null;

    try {
      // Combining.
      let file = sources[0];
      let origins = [];
      if (sources.length > 1 || duplex) {
        const combined = await combineFiles(sources, duplex);
        if (!combined?.success || !combined.filePath) {
          throw new Error(combined?.message || IMPORT_TEXT.combineFailed);
        }
        file = combined.filePath;
        if (combined.message) summary.push(combined.message);
        const counts = await Promise.all(sources.map((p) => App.GetPDFPageCount(p)));
        origins = pageOrigins(shown, counts, duplex);
      }

      // Crop boxes made physical, now or (one file into an empty tab) after its pages are shown.
      const prepare = cropHook();
      let large = await largeFiles.checkLargeFile(file);
      if (!large) loading = preload(file);
      if (prepare && sources.length === 1 && !duplex && emptyAtStart) {
        cropPreparationPending.add(file);
        deferredCrop = Promise.resolve().then(() => prepare(file));
      } else if (prepare) {
        const prepared = await prepare(file);
        if (prepared?.converted && prepared.filePath && prepared.filePath !== file) {
          discardPreload(loading, file);
          file = prepared.filePath;
          large = await largeFiles.checkLargeFile(file);
          loading = large ? null : preload(file);
        }
        if (prepared?.message) summary.push(prepared.message);
      }

      const origin = { filePath: file, origins, fallbackOrigin: shown[0], sourceName: sourceNameFor(shown) };
      const makeEntries = (records) => {
        const made = entriesFromSizes(records, origin, rotation);
        turned += made.turned;
        return made.entries;
      };

      // A large file's document is not the import's to load, but its first thumbnail needs it
      // moments from now: its load starts with the page count instead of after the first batch.
      if (large && documents) documents.loadPdfDocument(file).catch(() => {});

      // The first batch.
      const firstLimit = large ? LARGE_FIRST_BATCH_PAGES : FIRST_BATCH_PAGES;
      const [counted, frontSizes] = await Promise.all([
        App.GetPDFPageCount(file).then(
          (n) => ({ n: Number(n) }),
          (err) => ({ err }),
        ),
        backEndSizes(file, 1, firstLimit),
      ]);
      let count = counted.n;
      if (!Number.isInteger(count) || count < 0) {
        if (!documents) throw counted.err ?? new Error(IMPORT_TEXT.noneAdded);
        count = (await (loading ?? documents.loadPdfDocument(file))).numPages;
      }
      const first = Math.min(firstLimit, count);
      ui.setBusy(true, count > first ? IMPORT_TEXT.front(first) : IMPORT_TEXT.checking);
      if (first > 0) {
        const records = await sizesOf(
          file,
          1,
          first,
          frontSizes.filter((r) => r.pageNo <= first),
        );
        inserter.insert(makeEntries(records));
      }

      // The rest, in chunks.
      if (count > first) {
        // Not busy any more, but the rest of the file is still being measured.
        ui.setBusy(false, IMPORT_TEXT.shownFront(first, count - first), { kind: STATUS_KIND.busy });
        ui.setStatus(IMPORT_TEXT.restStatus(first, count));
        await frame();
        let paused = now();
        // Sizes come for many chunks per request, the next request already on its way while
        // the chunks of the last one are inserted; the chunks themselves stay 48 pages each.
        let spanPages = CHUNK_PAGES * SIZE_REQUEST_CHUNKS;
        const askFrom = (start) => {
          const end = Math.min(count, start + spanPages - 1);
          spanPages = Math.min(spanPages * 2, CHUNK_PAGES * MAX_SIZE_REQUEST_CHUNKS);
          return { start, end, answer: backEndSizes(file, start, end) };
        };
        for (let span = askFrom(first + 1); span; ) {
          const answered = await span.answer;
          const following = span.end < count ? askFrom(span.end + 1) : null;
          for (let start = span.start; start <= span.end; start += CHUNK_PAGES) {
            const end = Math.min(span.end, start + CHUNK_PAGES - 1);
            const given = answered.filter((r) => r.pageNo >= start && r.pageNo <= end);
            inserter.insert(makeEntries(await sizesOf(file, start, end, given)));
            ui.setStatus(IMPORT_TEXT.restStatus(end, count));
            if (now() - paused >= CHUNK_PACE_MS || end === count) {
              await (large ? pause(LARGE_CHUNK_PAUSE_MS) : frame());
              paused = now();
            }
          }
          span = following;
        }
      }
      if (loading) await loading.catch(() => {});
    } catch (err) {
      failures.push(ui.errorText(err));
    }

    const added = inserter.inserted();
    if (deferredCrop) {
      if (added > 0) {
        settleDeferredCrop(tab, sources[0], deferredCrop);
      } else {
        const file = sources[0];
        deferredCrop.then(
          () => cropPreparationPending.delete(file),
          () => cropPreparationPending.delete(file),
        );
      }
    }

    const turnedText = rotationSummary(rotation.mode, turned, rotation.degrees);
    if (turnedText) summary.push(turnedText);
    const summaryText = summary.join(' · ');
    let endText = summaryText;
    if (!endText) endText = added > 0 ? IMPORT_TEXT.added(added, firstPosition + 1) : IMPORT_TEXT.noneAdded;
    ui.setBusy(false, endText, { kind: failures.length > 0 ? STATUS_KIND.error : STATUS_KIND.done });

    if (failures.length > 0) {
      ui.showToast(`${IMPORT_TEXT.failed}\n${failures.join('\n')}`, 'error');
      return { ok: false, added };
    }
    ui.showToast(`${IMPORT_TEXT.loaded(added)}${summaryText ? ` (${summaryText})` : ''}`, 'success');
    if (added > 0) {
      rememberRecentFiles(sources.filter((p) => !paths.isImagePdf(p)).map((p) => paths.displayPathOf(p)));
    }
    return { ok: added > 0, added };
  }

  return { importPages, cropPreparationPending };
}
