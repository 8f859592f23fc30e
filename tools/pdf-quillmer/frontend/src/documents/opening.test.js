// Adding files through the page core, the command table and the file-order dialog, against a
// fake back end that knows a few PDF files by their page sizes.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { configureAddingPreferences, wireAddingPreferences } from '../pages/preferences-adding.js';
import { createCommandControls } from '../shell/wire-controls.js';
import { controlParts } from '../shell/control-parts-fixture.js';
import { createLargeFiles } from '../rendering/large-files.js';
import { createOpening } from './opening.js';
import { readRecentFiles } from './recent-files.js';

const A4 = [210, 297];
const A4_LANDSCAPE = [297, 210];
const WORKING = '/tmp/tarvex-0/pdf-merge-working-1.pdf';

// `files`: path → list of [widthMM, heightMM]. Combining joins them (a blank after an odd file
// with duplex alignment) into WORKING.
function backEnd(files, overrides = {}) {
  const known = new Map(Object.entries(files));
  const sizeCalls = [];
  const App = fakeApp({
    GetPDFPageCount: vi.fn(async (path) => {
      if (!known.has(path)) throw new Error(`PDF 페이지 수 확인 실패: ${path}`);
      return known.get(path).length;
    }),
    PDFFileBytes: vi.fn(async () => 4096),
    GetPDFPageSizes: vi.fn(async (path, start, end) => {
      sizeCalls.push([path, start, end]);
      const pages = known.get(path) ?? [];
      // An end of 0 or less reads as the last page, as the back end reads it.
      const last = end > 0 ? end : pages.length;
      return pages.map(([widthMM, heightMM], i) => ({ pageNo: i + 1, widthMM, heightMM })).filter((r) => r.pageNo >= start && r.pageNo <= last);
    }),
    // A file it does not know is left out, as the back end leaves out what it cannot read.
    PrepareCombinedPDF: vi.fn(async (paths, duplex) => {
      const readable = paths.filter((p) => known.has(p));
      const skippedFiles = paths.filter((p) => !known.has(p)).map((filePath) => ({ filePath, reason: '손상되었거나 올바르지 않은 PDF입니다' }));
      const pages = readable.flatMap((p) => {
        const own = known.get(p);
        return duplex && own.length % 2 === 1 ? [...own, own.at(-1)] : own;
      });
      known.set(WORKING, pages);
      return {
        success: true,
        filePath: WORKING,
        pageCount: pages.length,
        message: `${readable.length}개 파일을 ${pages.length}페이지 작업 PDF로 결합했습니다.`,
        ...(skippedFiles.length > 0 ? { skippedFiles } : {}),
      };
    }),
    ConvertImageToPDF: vi.fn(async (path) => {
      const pdf = `/tmp/tarvex-0/image-${path.split('/').pop()}.pdf`;
      known.set(pdf, [A4]);
      return { success: true, filePath: pdf, pageCount: 1, message: '' };
    }),
    ...overrides,
  });
  return { App, known, sizeCalls };
}

function setup(files, { overrides, documents = null, eventsOn = null, prepare = null, firstPictures = null, largeFilesOf = null } = {}) {
  const { App, known, sizeCalls } = backEnd(files, overrides);
  const env = makePageCore({ App });
  const { hooks } = env;
  const commands = createCommandControls({ pageCore: env.api, App, ui: env.ui, hooks, ...controlParts() });
  hooks.provide('refreshButtons', commands.refreshButtons);
  const largeFiles = largeFilesOf ? largeFilesOf(App) : { checkLargeFile: async () => false, isLargeFile: () => false };
  const opening = createOpening({
    App,
    pageCore: env.api,
    ui: { ...env.ui, errorText: env.ui.errorText },
    documents,
    largeFiles,
    preparePhysicalCropBoxes: prepare,
    firstPictures,
    addInterleaveDropFiles: vi.fn(),
    hooks,
    eventsOn,
  });
  opening.wireFileOrderDialog(commands.registerEscapeCloser);
  configureAddingPreferences({ refreshFileOrderCounts: opening.fileOrder.renderFileOrderList });
  commands.provide({ addFiles: opening.addFilesCommand });
  return { ...env, App, known, sizeCalls, commands, opening, hooks, prepare };
}

const pages = (n, size = A4) => Array.from({ length: n }, () => size);
const lastToast = (toasts) => toasts.at(-1);
const byId = (id) => document.getElementById(id);

beforeEach(() => localStorage.clear());
afterEach(() => configureAddingPreferences());

describe('loadPdfPagesIntoTab', () => {
  it('shows the first 8 pages of a file, then the leading pages measured with them, the rest asked for as soon as the file is counted, then all in order', async () => {
    const env = setup({ '/docs/long.pdf': pages(600) });
    const seen = [];
    env.App.GetPDFPageSizes.mockImplementation(async (path, start, end) => {
      seen.push({ start, end, inTab: env.store.activeSession()?.items.length ?? 0 });
      return Array.from({ length: end - start + 1 }, (_, i) => ({ pageNo: start + i, widthMM: 210, heightMM: 297 }));
    });
    await env.opening.loadPdfPagesIntoTab(['/docs/long.pdf']);
    // The leading 48 pages are measured in one request; the rest is asked for ten chunks at a
    // time, the first request while the first pages go in, the next while a chunk goes in.
    expect(seen).toEqual([
      { start: 1, end: 48, inTab: 0 },
      { start: 49, end: 528, inTab: 0 },
      { start: 529, end: 600, inTab: 48 },
    ]);
    // Yet the pages arrive in chunks of 48 after the first 8, each told in the status line.
    const told = env.ui.setStatus.mock.calls.map(([text]) => text).filter((t) => t.startsWith('나머지'));
    expect(told).toEqual([8, 48, 96, 144, 192, 240, 288, 336, 384, 432, 480, 528, 576, 600].map((n) => `나머지 페이지 정보를 확인하는 중… (${n}/600)`));
    const tab = env.store.activeSession();
    expect(tab.items.map((e) => e.pageNo)).toEqual(Array.from({ length: 600 }, (_, i) => i + 1));
    expect(tab.items[0]).toMatchObject({ filePath: '/docs/long.pdf', originalFilePath: '/docs/long.pdf', sourceName: 'long.pdf', isBlank: false });
    expect(tab.title).toBe('long.pdf');
    expect([...tab.selectedIds]).toEqual([tab.items[0].id]);
    expect(tab.dirty).toBe(false);
    expect(tab.editUndoStack).toEqual([]);
    expect(lastToast(env.toasts)).toEqual({ message: '600페이지를 불러왔습니다.', type: 'success' });
    expect(readRecentFiles()).toEqual(['/docs/long.pdf']);
  });

  it('keeps one size request ahead: the next is asked before the one before it has answered', async () => {
    const env = setup({ '/docs/long.pdf': pages(20000) });
    const asked = [];
    const answered = [];
    // Each answer past the leading pages is held, as a slow whole read holds it, until the page
    // asks for the next span: one that waited for it before asking would wait for good.
    const held = [];
    env.App.GetPDFPageSizes.mockImplementation(async (path, start, end) => {
      asked.push({ start, end, answeredBefore: [...answered] });
      if (start > 1) held.at(-1)?.();
      if (start > 1 && end < 20000) await new Promise((resolve) => held.push(resolve));
      answered.push(start);
      return Array.from({ length: end - start + 1 }, (_, i) => ({ pageNo: start + i, widthMM: 210, heightMM: 297 }));
    });
    await env.opening.loadPdfPagesIntoTab(['/docs/long.pdf']);
    expect(asked.map(({ start, end }) => [start, end])).toEqual([
      [1, 48],
      [49, 528],
      [529, 8208],
      [8209, 15888],
      [15889, 20000],
    ]);
    // The first two wait for the same whole read: the second does not wait for the first answer.
    expect(asked[2].answeredBefore).toEqual([1]);
    // None is asked before the one two before it has answered.
    asked.slice(3).forEach(({ answeredBefore }, i) => expect(answeredBefore).toContain(asked[i + 1].start));
    expect(env.store.activeSession().items.map((e) => e.pageNo)).toEqual(Array.from({ length: 20000 }, (_, i) => i + 1));
  });

  it('paces the chunks by the time they take to go in, not by the wait for their sizes', async () => {
    const env = setup({ '/docs/long.pdf': pages(300) });
    // The clock moves only while the page waits for the sizes past the leading pages: they are
    // answered once the leading pages are in.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    let answerRest;
    const restRead = new Promise((resolve) => (answerRest = resolve));
    env.App.GetPDFPageSizes.mockImplementation(async (path, start, end) => {
      if (start > 1) await restRead;
      return Array.from({ length: end - start + 1 }, (_, i) => ({ pageNo: start + i, widthMM: 210, heightMM: 297 }));
    });
    // Frames run, counted, as a timer each.
    let framesRun = 0;
    vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(() => fn(++framesRun), 0));
    const framesAt = [];
    env.ui.setStatus.mockImplementation((text) => {
      framesAt.push([text.match(/\((\d+)\//)?.[1], framesRun]);
      if (text.includes('(48/300)')) {
        setTimeout(() => {
          clock += 500;
          answerRest();
        }, 0);
      }
    });
    try {
      await env.opening.loadPdfPagesIntoTab(['/docs/long.pdf']);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
    expect(env.store.activeSession().items).toHaveLength(300);
    // Once the sizes are in, the chunks take no time: none waits for a frame.
    const chunks = framesAt.filter(([n]) => Number(n) > 48);
    expect(chunks.map(([n]) => Number(n))).toEqual([96, 144, 192, 240, 288, 300]);
    expect(new Set(chunks.map(([, frames]) => frames)).size).toBe(1);
  });

  it('puts the chunks after the first batch into the grid without redrawing the cards it shows', async () => {
    const env = setup({ '/docs/long.pdf': pages(300) });
    // A grid 532 × 600 px holds the first 6 rows of 4 cards (view and 300 px below it).
    const grid = byId('pageGrid');
    Object.defineProperty(grid, 'clientWidth', { configurable: true, get: () => 532 });
    Object.defineProperty(grid, 'clientHeight', { configurable: true, get: () => 600 });
    const renderAll = vi.spyOn(env.api, 'renderAll');
    let shownAfterFirst = null;
    const removed = [];
    const watch = new MutationObserver((changes) => {
      for (const change of changes) removed.push(...[...change.removedNodes].filter((n) => n.classList?.contains('page-card')));
    });
    // Watched from the moment the first batch is in: the leading pages and every chunk after.
    env.ui.setStatus.mockImplementation((text) => {
      if (shownAfterFirst === null && text.includes('(8/300)')) {
        shownAfterFirst = [...grid.querySelectorAll('.page-card')];
        watch.observe(grid, { childList: true });
      }
    });
    await env.opening.loadPdfPagesIntoTab(['/docs/long.pdf']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    watch.disconnect();

    expect(env.store.activeSession().items).toHaveLength(300);
    expect(renderAll).not.toHaveBeenCalled();
    expect(shownAfterFirst).toHaveLength(8);
    expect(removed).toEqual([]);
    const cards = [...grid.querySelectorAll('.page-card')];
    expect(cards.slice(0, 8)).toEqual(shownAfterFirst);
    expect(cards.map((c) => c.querySelector('.page-number').textContent)).toEqual(Array.from({ length: 24 }, (_, i) => String(i + 1)));
  });

  it('shows the first cards of an empty tab before its preview and summary, which follow once they are painted', async () => {
    const env = setup({ '/docs/long.pdf': pages(300), '/docs/one.pdf': pages(1) });
    const seen = [];
    const tabPages = () => env.store.activeSession()?.items.length ?? 0;
    for (const name of ['renderPreview', 'refreshPageSummary']) env.hooks.provide(name, () => seen.push([name, tabPages()]));
    let painted = false;
    env.ui.setStatus.mockImplementation((text) => {
      if (!text.includes('(8/300)')) return;
      seen.push(['first cards', document.querySelectorAll('#pageGrid .page-card').length]);
      requestAnimationFrame(() => {
        painted = true;
        seen.push(['painted', tabPages()]);
      });
    });
    await env.opening.loadPdfPagesIntoTab(['/docs/long.pdf']);
    await vi.waitFor(() => expect(painted).toBe(true));
    const firstCards = seen.findIndex(([what]) => what === 'first cards');
    expect(seen[firstCards]).toEqual(['first cards', 8]);
    // Before them only the empty tab was drawn.
    expect(seen.slice(0, firstCards).filter(([, n]) => n > 0)).toEqual([]);
    const after = seen.slice(firstCards + 1);
    expect(after.findIndex(([what]) => what === 'renderPreview')).toBeGreaterThan(after.findIndex(([what]) => what === 'painted'));
    // Once the import is done, everything shows the whole file.
    const last = (name) => seen.findLast(([what]) => what === name);
    expect([last('renderPreview'), last('refreshPageSummary')]).toEqual([
      ['renderPreview', 300],
      ['refreshPageSummary', 300],
    ]);

    // A file of one page has nothing after its first batch: the import's end shows it all.
    await env.api.closeTab(env.store.activeSessionId);
    seen.length = 0;
    await env.opening.loadPdfPagesIntoTab(['/docs/one.pdf']);
    expect(seen.filter(([what]) => what === 'renderPreview').at(-1)).toEqual(['renderPreview', 1]);
  });

  it('counts the files combined so far in the busy text, and stops listening once they are joined', async () => {
    const listeners = new Map();
    const eventsOn = vi.fn((name, handler) => {
      listeners.set(name, handler);
      return () => listeners.delete(name);
    });
    const files = { '/in/a.pdf': pages(2), '/in/b.pdf': pages(2), '/in/c.pdf': pages(2) };
    const env = setup(files, { eventsOn });
    const combine = env.App.PrepareCombinedPDF.getMockImplementation();
    env.App.PrepareCombinedPDF.mockImplementation(async (paths, duplex) => {
      const tell = listeners.get('combine:progress');
      tell({ phase: 'combine', current: 1, total: 3 });
      tell({ phase: 'combine', current: 5, total: 7 }); // another import's files
      tell({ phase: 'combine', current: 3, total: 3 });
      return combine(paths, duplex);
    });

    await env.opening.loadPdfPagesIntoTab(Object.keys(files));

    const busy = env.ui.setBusy.mock.calls.map(([, text]) => text).filter((t) => t?.startsWith('3개 PDF'));
    expect(busy).toEqual([
      '3개 PDF를 단일 작업 파일로 준비하고 있습니다…',
      '3개 PDF를 단일 작업 파일로 준비하고 있습니다… (1/3)',
      '3개 PDF를 단일 작업 파일로 준비하고 있습니다… (3/3)',
    ]);
    expect(listeners.size).toBe(0);
    expect(env.store.activeSession().items).toHaveLength(6);
  });

  it('combines several files (duplex, add-time rotation) into a tab that has pages, at the given position', async () => {
    const env = setup({ '/in/a.pdf': [A4_LANDSCAPE], '/in/b.pdf': pages(2) });
    const tab = openTabWith(env.api, [pageEntry('p1'), pageEntry('p2')], '기존');
    byId('chkDuplexAlign').checked = true;
    byId('chkOrientRotateOrder').checked = true;
    byId('selOrientRotateModeOrder').value = 'landscape-to-portrait';
    byId('selOrientRotateDirOrder').value = '90';

    await env.opening.loadPdfPagesIntoTab([' /in/a.pdf', '/in/b.pdf', '/in/a.pdf'], 1, tab.id);

    expect(env.App.PrepareCombinedPDF).toHaveBeenCalledWith(['/in/a.pdf', '/in/b.pdf'], true);
    expect(tab.items.map((e) => (e.id.startsWith('page-') ? `${e.pageNo}:${e.originalFilePath}:${e.rotation}` : e.id))).toEqual([
      'p1',
      '1:/in/a.pdf:90',
      '2:/in/a.pdf:90',
      '3:/in/b.pdf:0',
      '4:/in/b.pdf:0',
      'p2',
    ]);
    expect(tab.items[1]).toMatchObject({ filePath: WORKING, sourceName: '정렬 결합 작업 PDF' });
    // One undo step brings the list back; the tab keeps its title and is now changed.
    expect(tab.editUndoStack.map((s) => [s.label, s.items.map((e) => e.id)])).toEqual([['PDF 추가', ['p1', 'p2']]]);
    expect(tab.title).toBe('기존');
    expect(tab.dirty).toBe(true);
    expect(lastToast(env.toasts)).toEqual({
      message: '4페이지를 불러왔습니다. (2개 파일을 4페이지 작업 PDF로 결합했습니다. · 가로→세로 2쪽 시계)',
      type: 'success',
    });
    expect(readRecentFiles()).toEqual(['/in/a.pdf', '/in/b.pdf']);
  });

  it('refuses a file the back end cannot measure with its reason, without the display library', async () => {
    const documents = { pdfDocuments: new Map(), loadPdfDocument: vi.fn(async () => ({ numPages: 3, destroy() {} })) };
    const env = setup(
      { '/docs/x.pdf': pages(3) },
      {
        documents,
        overrides: { GetPDFPageSizes: vi.fn(async () => Promise.reject(new Error('PDF 페이지 크기 확인 실패: 암호로 보호된 PDF입니다'))) },
      },
    );
    await env.opening.loadPdfPagesIntoTab(['/docs/x.pdf']);
    // The tab made for the open goes again: no empty tab counts toward the limit.
    expect(env.store.tabList()).toEqual([]);
    expect(lastToast(env.toasts)).toEqual({
      message: 'PDF를 준비하지 못했습니다.\nPDF 페이지 크기 확인 실패: 암호로 보호된 PDF입니다',
      type: 'error',
    });
  });

  it('of several files, adds the readable ones and names each one left out with its reason', async () => {
    const env = setup({ '/in/good.pdf': pages(2), '/in/other.pdf': pages(1) });
    await env.opening.loadPdfPagesIntoTab(['/in/good.pdf', '/in/broken.pdf', '/in/other.pdf']);
    const tab = env.store.activeSession();
    expect(tab.items.map((e) => [e.pageNo, e.originalFilePath])).toEqual([
      [1, '/in/good.pdf'],
      [2, '/in/good.pdf'],
      [3, '/in/other.pdf'],
    ]);
    expect(tab.title).toBe('결합문서 (2개 PDF)');
    expect(env.App.GetPDFPageCount).not.toHaveBeenCalledWith('/in/broken.pdf');
    expect(env.toasts.slice(-2)).toEqual([
      { message: '3페이지를 불러왔습니다. (2개 파일을 3페이지 작업 PDF로 결합했습니다.)', type: 'success' },
      { message: 'broken.pdf: 손상되었거나 올바르지 않은 PDF입니다 — 건너뛰었습니다', type: 'error' },
    ]);
    expect(readRecentFiles()).toEqual(['/in/good.pdf', '/in/other.pdf']);
  });

  it('reports a file that cannot be read and adds nothing', async () => {
    const env = setup({});
    await env.opening.loadPdfPagesIntoTab(['/docs/gone.pdf']);
    expect(env.store.tabList()).toEqual([]);
    expect(lastToast(env.toasts)).toEqual({
      message: 'PDF를 준비하지 못했습니다.\nPDF 페이지 수 확인 실패: /docs/gone.pdf',
      type: 'error',
    });
    expect(readRecentFiles()).toEqual([]);
  });
});

describe('physical crop boxes, once the preparation is there', () => {
  it('one file into an empty tab is shown at once, moves to its crop copy when that is made, and only the copy is loaded for display', async () => {
    const documents = { pdfDocuments: new Map(), loadPdfDocument: vi.fn(async () => ({ numPages: 2, destroy() {} })) };
    const forgotten = [];
    let finish;
    const env = setup(
      { '/c/crop.pdf': pages(2), '/tmp/c-physical.pdf': pages(2) },
      {
        documents,
        firstPictures: { prefetchFirstThumbnails: () => null, dropFirstThumbnails: () => {}, forgetFileImages: (path) => forgotten.push(path) },
        prepare: vi.fn(() => new Promise((resolve) => (finish = () => resolve({ filePath: '/tmp/c-physical.pdf', converted: true, message: '' })))),
      },
    );
    const importing = env.opening.loadPdfPagesIntoTab(['/c/crop.pdf']);
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
    const tab = env.store.activeSession();
    await vi.waitFor(() => expect(tab.items).toHaveLength(2));
    // Shown as it is meanwhile, but not opened by the display library, which would throw it away.
    expect(tab.items.map((e) => e.filePath)).toEqual(['/c/crop.pdf', '/c/crop.pdf']);
    expect(documents.loadPdfDocument).not.toHaveBeenCalled();
    expect(env.opening.cropPreparationPending.has('/c/crop.pdf')).toBe(true);
    expect(tab.importPreparationPromise).toBeInstanceOf(Promise);
    finish();
    await importing;
    expect(tab.items.map((e) => [e.filePath, e.originalFilePath])).toEqual([
      ['/tmp/c-physical.pdf', '/c/crop.pdf'],
      ['/tmp/c-physical.pdf', '/c/crop.pdf'],
    ]);
    expect(documents.loadPdfDocument.mock.calls.map(([path]) => path)).toEqual(['/tmp/c-physical.pdf']);
    expect(forgotten).toEqual(['/c/crop.pdf']);
    expect(env.toasts).toContainEqual({ message: 'PDF 오려내기 영역을 실제 작업 페이지에 반영했습니다.', type: 'success' });
    expect(env.opening.cropPreparationPending.size).toBe(0);
    expect(tab.importPreparationPromise).toBeNull();
    expect(tab.title).toBe('crop.pdf');
  });

  it('a file shown at once is prepared only after the sizes of its pages past the leading ones have answered', async () => {
    const prepare = vi.fn(async (path) => ({ filePath: path, converted: false, message: '' }));
    const env = setup({ '/c/long.pdf': pages(200) }, { prepare });
    const held = [];
    env.App.GetPDFPageSizes.mockImplementation(async (path, start, end) => {
      if (start > 1) await new Promise((resolve) => held.push(resolve));
      return Array.from({ length: end - start + 1 }, (_, i) => ({ pageNo: start + i, widthMM: 210, heightMM: 297 }));
    });
    const importing = env.opening.loadPdfPagesIntoTab(['/c/long.pdf']);
    await vi.waitFor(() => expect(held).toHaveLength(1));
    // The first screen is answered (there is none to wait for), the rest's read is not.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(prepare).not.toHaveBeenCalled();
    held[0]();
    await importing;
    expect(prepare).toHaveBeenCalledWith('/c/long.pdf');
    expect(env.store.activeSession().items).toHaveLength(200);
  });

  it('a file the preparation leaves as it is keeps its entries and is loaded once it has answered', async () => {
    const documents = { pdfDocuments: new Map(), loadPdfDocument: vi.fn(async () => ({ numPages: 2, destroy() {} })) };
    let finish;
    const env = setup(
      { '/c/plain.pdf': pages(2) },
      { documents, prepare: vi.fn(() => new Promise((resolve) => (finish = () => resolve({ filePath: '/c/plain.pdf', converted: false, message: '' })))) },
    );
    const importing = env.opening.loadPdfPagesIntoTab(['/c/plain.pdf']);
    await vi.waitFor(() => expect(env.store.activeSession().items).toHaveLength(2));
    expect(documents.loadPdfDocument).not.toHaveBeenCalled();
    finish();
    await importing;
    expect(env.store.activeSession().items.map((e) => e.filePath)).toEqual(['/c/plain.pdf', '/c/plain.pdf']);
    expect(documents.loadPdfDocument.mock.calls.map(([path]) => path)).toEqual(['/c/plain.pdf']);
    expect(lastToast(env.toasts)).toEqual({ message: '2페이지를 불러왔습니다.', type: 'success' });
  });

  it('a combined file is prepared before its pages are imported', async () => {
    const env = setup(
      { '/c/a.pdf': pages(1), '/c/b.pdf': pages(1), '/tmp/w-physical.pdf': pages(2) },
      { prepare: vi.fn(async () => ({ filePath: '/tmp/w-physical.pdf', converted: true, message: '오려내기 영역 1쪽 반영' })) },
    );
    await env.opening.loadPdfPagesIntoTab(['/c/a.pdf', '/c/b.pdf']);
    expect(env.prepare).toHaveBeenCalledWith(WORKING);
    const tab = env.store.activeSession();
    expect(tab.items.map((e) => [e.filePath, e.originalFilePath])).toEqual([
      ['/tmp/w-physical.pdf', '/c/a.pdf'],
      ['/tmp/w-physical.pdf', '/c/b.pdf'],
    ]);
    expect(lastToast(env.toasts).message).toBe('2페이지를 불러왔습니다. (2개 파일을 2페이지 작업 PDF로 결합했습니다. · 오려내기 영역 1쪽 반영)');
  });
});

describe('adding files', () => {
  it('adds only the image of a word-processor file and a PNG, named by the image', async () => {
    const env = setup({});
    await env.opening.addFilesToTab(['/a/letter.docx', '/a/pic.png'], undefined, env.api.ensureTab(null));
    expect(env.App.ConvertImageToPDF).toHaveBeenCalledWith('/a/pic.png');
    const tab = env.store.activeSession();
    expect(tab.items.map((e) => [e.originalFilePath, e.sourceName])).toEqual([['/a/pic.png', 'pic.png']]);
    expect(tab.title).toBe('pic.png');
    // An image's PDF is no recent file of the user.
    expect(readRecentFiles()).toEqual([]);
  });

  it('names at most five unsupported files', async () => {
    const env = setup({});
    const given = ['/1.doc', '/2.doc', '/3.doc', '/4.doc', '/5.doc', '/6.doc'];
    await env.opening.addFilesToTab(given, 0, env.api.ensureTab(null));
    expect(lastToast(env.toasts)).toEqual({
      message: '지원하는 PDF 또는 그림 파일이 없습니다.\n(1.doc, 2.doc, 3.doc, 4.doc, 5.doc)',
      type: 'error',
    });
  });

  it('"PDF 추가" with one file for an empty tab asks its first questions before the import starts, once', async () => {
    const asked = [];
    const firstPictures = {
      prefetchFirstThumbnails: vi.fn((path, count) => asked.push(`renders ${count}`) && null),
      dropFirstThumbnails: () => {},
      forgetFileImages: () => {},
    };
    const env = setup(
      { '/d/one.pdf': pages(60), '/d/two.pdf': pages(2) },
      { prepare: async (path) => ({ filePath: path, converted: false, message: '' }), firstPictures, largeFilesOf: createLargeFiles },
    );
    // Whether the import had shown its busy state when each question went.
    const busyWhenAsked = {};
    // The tab is made only once the first questions are answered: each answer notes whether a
    // tab was there when it came.
    const tabsWhenAnswered = [];
    for (const name of ['PDFFileBytes', 'GetPDFPageCount', 'GetPDFPageSizes']) {
      const given = env.App[name].getMockImplementation();
      env.App[name].mockImplementation(async (...args) => {
        busyWhenAsked[name] ??= env.ui.setBusy.mock.calls.some(([on, text]) => on && text === '앞쪽 페이지를 준비하고 있습니다…');
        asked.push(name);
        const answer = await given(...args);
        tabsWhenAnswered.push(env.store.tabList().length);
        return answer;
      });
    }
    const firstScreenCount = vi.spyOn(env.api.grid, 'firstScreenCount');
    // The first render goes before the tab is made, and the release sent on entering the new
    // tab still names the file (else the back end would drop its reading of it at once).
    let tabsWhenAsked = null;
    firstPictures.prefetchFirstThumbnails.mockImplementationOnce((path, count) => {
      tabsWhenAsked = env.store.tabList().length;
      asked.push(`renders ${count}`);
      return null;
    });
    // How many pages the tab held each time its cards were drawn anew.
    const drawnWith = [];
    const renderCards = env.api.renderCards;
    env.api.renderCards = (...args) => {
      drawnWith.push(env.store.activeSession()?.items.length ?? 0);
      return renderCards(...args);
    };
    env.App.SelectPDFFiles = vi.fn(async () => ['/d/one.pdf']);
    await env.commands.run('addFiles');
    await vi.waitFor(() => expect(env.store.activeSession()?.items).toHaveLength(60));
    expect(busyWhenAsked).toEqual({ PDFFileBytes: false, GetPDFPageCount: false, GetPDFPageSizes: false });
    expect(tabsWhenAsked).toBe(0);
    // The count, the leading sizes, the length and (the file being short) every page's size.
    expect(tabsWhenAnswered.slice(0, 4)).toEqual([0, 0, 0, 0]);
    // Every page's size was in when the first pages went in: the short file came in whole.
    expect(drawnWith.filter((n) => n > 0)[0]).toBe(60);
    expect(env.ui.setStatus.mock.calls.map(([text]) => text).filter((t) => t.startsWith('나머지'))).toEqual([]);
    const releases = env.App.ReleaseUnusedDocumentCaches.mock.calls.map(([inUse]) => inUse);
    expect(releases.length).toBeGreaterThan(0);
    for (const inUse of releases) expect(inUse).toContain('/d/one.pdf');
    // The first screen counted for the questions is the import's too.
    expect(firstScreenCount).toHaveBeenCalledOnce();
    // The import took the answers over: nothing is asked twice, and the pages after the leading
    // ones come from the sizes of every page asked with them.
    expect(env.App.GetPDFPageCount).toHaveBeenCalledOnce();
    expect(env.sizeCalls.filter(([path]) => path === '/d/one.pdf').map(([, start, end]) => [start, end])).toEqual([
      [1, 48],
      [1, 0],
    ]);
    expect(env.store.activeSession().items.map((e) => e.pageNo)).toEqual(Array.from({ length: 60 }, (_, i) => i + 1));
    // The first card's render goes before everything else, the rest of the screen once counted.
    const screen = firstScreenCount.mock.results[0].value;
    expect(screen).toBeGreaterThan(1);
    expect(asked.slice(0, 6)).toEqual(['renders 1', 'PDFFileBytes', 'GetPDFPageCount', 'GetPDFPageSizes', 'GetPDFPageSizes', `renders ${screen}`]);
    expect(firstPictures.prefetchFirstThumbnails.mock.calls.map(([path]) => path)).toEqual(['/d/one.pdf', '/d/one.pdf', '/d/one.pdf']);

    // A tab that has pages takes the file in as ever, without questions ahead.
    env.App.SelectPDFFiles = vi.fn(async () => ['/d/two.pdf']);
    await env.commands.run('addFiles');
    await vi.waitFor(() => expect(env.store.activeSession()?.items).toHaveLength(62));
    expect(firstPictures.prefetchFirstThumbnails).toHaveBeenCalledTimes(3);
  });

  it('"PDF 추가" with one file whose count is slow to come makes its tab without it a moment later', async () => {
    const env = setup({ '/d/slow.pdf': pages(3) }, { prepare: async (path) => ({ filePath: path, converted: false, message: '' }) });
    let answerCount;
    const given = env.App.GetPDFPageCount.getMockImplementation();
    env.App.GetPDFPageCount.mockImplementation((...args) => new Promise((resolve) => (answerCount = () => resolve(given(...args)))));
    env.App.SelectPDFFiles = vi.fn(async () => ['/d/slow.pdf']);
    const running = env.commands.run('addFiles');
    // The busy state shows in the new tab while the count is still out.
    await vi.waitFor(() => expect(env.ui.setBusy).toHaveBeenCalledWith(true, '앞쪽 페이지를 준비하고 있습니다…'));
    expect(env.store.tabList()).toHaveLength(1);
    expect(env.store.activeSession().items).toHaveLength(0);
    answerCount();
    await running;
    await vi.waitFor(() => expect(env.store.activeSession()?.items).toHaveLength(3));
    expect(env.App.GetPDFPageCount).toHaveBeenCalledOnce();
  });

  it('"PDF 추가" with one file for an empty tab that cannot be measured fails with its reason, the sizes asked ahead failing too', async () => {
    const env = setup({ '/d/torn.pdf': pages(60) }, { prepare: async (path) => ({ filePath: path, converted: false, message: '' }) });
    // Page 3 has no size, and the read of every page's size fails on the same file; the import
    // stops at its first pages, before it would await the sizes asked ahead.
    let allSizesFailed;
    const failing = new Promise((resolve) => {
      allSizesFailed = resolve;
    });
    env.App.GetPDFPageSizes.mockImplementation(async (path, start, end) => {
      if (end <= 0) {
        await failing;
        throw new Error('페이지 트리를 읽지 못했습니다');
      }
      return Array.from({ length: end - start + 1 }, (_, i) => ({ pageNo: start + i, widthMM: 210, heightMM: 297 })).filter((r) => r.pageNo !== 3);
    });
    const unhandled = [];
    const onUnhandled = (reason) => unhandled.push(reason);
    process.on('unhandledRejection', onUnhandled);
    try {
      env.App.SelectPDFFiles = vi.fn(async () => ['/d/torn.pdf']);
      await env.commands.run('addFiles');
      await vi.waitFor(() => expect(lastToast(env.toasts)?.message).toContain('페이지 크기를 확인하지 못했습니다: torn.pdf'));
      allSizesFailed();
      // Nothing awaits the sizes asked ahead any more: their failure must not go out as an
      // unhandled rejection, which Node tells once the event loop has turned.
      await new Promise((resolve) => setImmediate(resolve));
      await new Promise((resolve) => setImmediate(resolve));
      expect(unhandled).toEqual([]);
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
    expect(env.store.activeSession()?.items ?? []).toHaveLength(0);
  });

  it('"PDF 추가" with two files goes through the file-order dialog in the chosen order', async () => {
    const env = setup({ '/d/f10.pdf': pages(3), '/d/f2.pdf': pages(2) });
    env.App.SelectPDFFiles = vi.fn(async () => ['/d/f10.pdf', '/d/f2.pdf']);
    wireAddingPreferences();
    await env.commands.run('addFiles');
    expect(byId('fileOrderOverlay').hidden).toBe(false);
    const cells = () => [...document.querySelectorAll('#fileOrderList .file-order-pages')].map((c) => c.textContent);
    await vi.waitFor(() => expect(cells()).toEqual(['3p', '2p']));
    expect(byId('fileOrderSummary').textContent).toBe('2개 파일 · 1번 위치부터 추가');

    // Duplex alignment turned on while the dialog is open marks the odd file at once.
    byId('chkDuplexAlignOrder').checked = true;
    byId('chkDuplexAlignOrder').dispatchEvent(new Event('change'));
    expect(cells()).toEqual(['3p + 빈쪽', '2p']);
    byId('chkDuplexAlignOrder').checked = false;
    byId('chkDuplexAlignOrder').dispatchEvent(new Event('change'));

    byId('btnFileOrderSortAsc').click();
    expect([...document.querySelectorAll('#fileOrderList .file-order-name')].map((c) => c.textContent)).toEqual(['f2.pdf', 'f10.pdf']);
    byId('btnFileOrderConfirm').click();
    await vi.waitFor(() => expect(env.store.activeSession()?.items).toHaveLength(5));
    expect(byId('fileOrderOverlay').hidden).toBe(true);
    expect(env.App.PrepareCombinedPDF).toHaveBeenCalledWith(['/d/f2.pdf', '/d/f10.pdf'], false);
    expect(env.store.activeSession().items.map((e) => e.originalFilePath)).toEqual(['/d/f2.pdf', '/d/f2.pdf', '/d/f10.pdf', '/d/f10.pdf', '/d/f10.pdf']);
    expect(env.store.activeSession().title).toBe('결합문서 (2개 PDF)');
  });

  it('removing the last file closes the dialog; Cancel adds nothing and focuses the Add files button', async () => {
    const env = setup({ '/d/a.pdf': pages(1), '/d/b.pdf': pages(1) });
    const tab = env.store.sessionById(env.api.ensureTab(null));
    await env.opening.addPdfPaths(['/d/a.pdf', '/d/b.pdf'], undefined, tab.id);
    const remove = () => document.querySelector('#fileOrderList .order-remove').click();
    remove();
    expect(document.querySelectorAll('#fileOrderList .file-order-item')).toHaveLength(1);
    remove();
    expect(byId('fileOrderOverlay').hidden).toBe(true);
    expect(lastToast(env.toasts).message).toBe('목록에서 파일을 모두 뺐습니다.');

    await env.opening.addPdfPaths(['/d/a.pdf', '/d/b.pdf'], undefined, tab.id);
    byId('btnFileOrderCancel').click();
    expect(byId('fileOrderOverlay').hidden).toBe(true);
    expect(document.activeElement).toBe(byId('btnAddFiles'));
    expect(env.App.PrepareCombinedPDF).not.toHaveBeenCalled();
    expect(tab.items).toEqual([]);
  });

  it('notes file names with runs of spaces without stopping the import', async () => {
    const env = setup({ '/d/my  file.pdf': pages(1) });
    await env.opening.addPdfPaths(['/d/my  file.pdf'], undefined, null);
    expect(byId('fileNameNoticeOverlay').hidden).toBe(false);
    expect(byId('fileNameNoticeList').textContent).toBe('my  file.pdf');
    await vi.waitFor(() => expect(env.store.activeSession()?.items).toHaveLength(1));
  });
});

describe('launch files', () => {
  it('opens each file in a tab of its own, the first in the empty active tab, each path once', async () => {
    const env = setup({ '/l/one.pdf': pages(1), '/l/two.pdf': pages(2) });
    env.api.ensureTab(null);
    await env.opening.onLaunchOpenFiles({ paths: ['/l/one.pdf', '/l/ONE.pdf', '/l/two.pdf', '/l/readme.txt'] });
    const tabs = env.store.tabList();
    expect(tabs.map((t) => [t.title, t.items.length])).toEqual([
      ['one.pdf', 1],
      ['two.pdf', 2],
    ]);
  });
});
