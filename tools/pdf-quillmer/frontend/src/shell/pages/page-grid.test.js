import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { RENDER_PRIORITY } from '../../rendering/render-queue.js';
import { fakePictures, makePageCore, openTabWith, pageEntry } from './page-list-core-fixture.js';

// The picture side as a recorder of what the grid queues; `cached` holds the keys it has
// pictures for.
function fakeThumbnails({ large = new Set(), cached = new Map() } = {}) {
  const jobs = [];
  return {
    jobs,
    cached,
    queue: { enqueue: (job) => jobs.push(job), pump: vi.fn() },
    isLargeFile: vi.fn((path) => large.has(path)),
    knownLargeFile: (path) => large.has(path),
    cachedThumbnail: vi.fn((entry) => cached.get(entry.id) ?? null),
    renderThumbnail: vi.fn(),
    paintThumbnail: vi.fn((canvas, result) => {
      canvas.width = 150;
      canvas.height = 212;
      canvas.dataset.thumbnailReady = '1';
      canvas.dataset.thumbnailKey = result.key;
    }),
    forgetThumbnail: vi.fn(),
  };
}

const grid = () => document.getElementById('pageGrid');
const cards = () => [...document.querySelectorAll('#pageGrid .page-card')];
const numbers = () => cards().map((c) => Number(c.querySelector('.page-number').textContent));
const queuedIds = (jobs) => jobs.map((job) => job.target.closest('.page-card').dataset.id);
const entries = (n, extra = () => ({})) => Array.from({ length: n }, (_, i) => pageEntry(`p${i + 1}`, extra(i)));

// The page has no layout here: the grid is given a client size. Cards then take the style's
// size (120 × 142 px at the default thumbnail size) with 10 px padding and 8 px gaps, so a grid
// 532 px wide holds 4 columns and rows come every 150 px.
const ROW_PX = 150;
function layOut({ width = 532, height = 600 } = {}) {
  Object.defineProperty(grid(), 'clientWidth', { configurable: true, get: () => width });
  Object.defineProperty(grid(), 'clientHeight', { configurable: true, get: () => height });
}
function scrollGrid(top) {
  grid().scrollTop = top;
  grid().dispatchEvent(new Event('scroll'));
}
// The room a line above and below the cards stands for (its height and the row gap it brings).
const room = () =>
  [
    ['top', 'above'],
    ['bottom', 'below'],
  ].map(([side, line]) =>
    grid().classList.contains(`page-grid-room-${line}`) ? parseFloat(grid().style.getPropertyValue(`--page-grid-room-${side}`)) + 8 : 0,
  );

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('thumbnail grid', () => {
  test('a card carries its picture box, position, effective size and tooltip', () => {
    const { api } = makePageCore();
    // The third is page 4 of a combined working file, page 2 of the user's part10.pdf.
    const combined = {
      ...pageEntry('c', { pageNo: 4, sourceName: '정렬 결합 작업 PDF' }),
      filePath: '/tmp/tarvex-0/pdf-merge-working-1.pdf',
      originalFilePath: '/home/u/문서/part10.pdf',
      originPageNo: 2,
    };
    openTabWith(api, [pageEntry('a', { rotation: 90, grayscale: true, pageNo: 7 }), { ...pageEntry('b'), isBlank: true }, combined]);
    const [a, b, c] = cards();
    expect(a.querySelector('.page-thumb').classList.contains('is-grayscale')).toBe(true);
    expect(a.querySelector('.page-thumb canvas').width).toBe(1);
    expect(a.querySelector('.page-number').textContent).toBe('1');
    expect(a.querySelector('.page-size').textContent).toBe('297.0 × 210.0');
    expect(a.title).toBe(
      'a.pdf - 7페이지\n창 밖으로 드래그하면 선택 페이지를 PDF로 저장합니다. Ctrl을 누른 채 놓으면 저장 뒤 원본 페이지를 삭제할지 물어봅니다.',
    );
    expect(b.title.split('\n')[0]).toBe('빈 페이지');
    expect(b.querySelector('.page-number').textContent).toBe('2');
    expect(c.title.split('\n')[0]).toBe('part10.pdf - 2페이지');
  });

  test('an empty tab and an empty workspace show their welcome notes', () => {
    const { api } = makePageCore();
    const texts = () => [...document.querySelectorAll('#pageGrid .page-grid-empty p')].map((p) => p.textContent);
    expect(texts()[0]).toBe('열린 문서가 없습니다');
    openTabWith(api, []);
    expect(texts()).toEqual([
      '여기로 여러 PDF 파일을 드롭하세요',
      '또는 상단의 PDF 추가 버튼을 사용하세요.',
      '같은 문서: 드래그=이동 · Ctrl+드래그=복사 · 다른 문서·창 밖: 드래그=복사/추출 · Ctrl+드래그=이동(원본 삭제)',
    ]);
  });

  test('only the rows near the view have cards: the first eight queued first, the rest of them as near', async () => {
    const thumbnails = fakeThumbnails();
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    layOut();
    openTabWith(api, entries(1000));
    // The grid just built has the cards of its 600 px of view (rows 0-3, 4 cards each) ...
    expect(numbers()).toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
    expect(room()).toEqual([0, 246 * ROW_PX]);
    // ... and those of the 300 px below it once that is painted: rows 0-5.
    await vi.waitFor(() => expect(numbers()).toHaveLength(24));
    expect(numbers()).toEqual(Array.from({ length: 24 }, (_, i) => i + 1));
    expect(queuedIds(thumbnails.jobs)).toEqual(Array.from({ length: 24 }, (_, i) => `p${i + 1}`));
    expect(thumbnails.jobs.map((job) => job.priority)).toEqual([...Array(8).fill(RENDER_PRIORITY.front), ...Array(16).fill(RENDER_PRIORITY.viewport)]);
    // The rows without cards are room in the grid: 244 rows below the window.
    expect(room()).toEqual([0, 244 * ROW_PX]);

    thumbnails.jobs.length = 0;
    scrollGrid(124 * ROW_PX);
    expect(cards().some((c) => c.dataset.id === 'p500')).toBe(true);
    // The 300 px above the view reach 2 px into row 121.
    expect(numbers()[0]).toBe(121 * 4 + 1);
    expect(thumbnails.jobs.every((job) => job.priority === RENDER_PRIORITY.viewport)).toBe(true);
    expect(queuedIds(thumbnails.jobs)).toContain('p500');
    // The rows on screen (the last 2 px of row 123 under the top padding, rows 124-127) are
    // queued before the rows around them, which wait for them in the queue.
    const onScreen = Array.from({ length: 20 }, (_, i) => `p${123 * 4 + i + 1}`);
    expect(queuedIds(thumbnails.jobs).slice(0, 20)).toEqual(onScreen);
    expect(queuedIds(thumbnails.jobs).slice(20)).toEqual(
      numbers()
        .map((n) => `p${n}`)
        .filter((id) => !onScreen.includes(id)),
    );
    // Cards that left the window are out of the page, and their jobs are stale.
    expect(cards().some((c) => c.dataset.id === 'p1')).toBe(false);
  });

  test('a tab of 20,000 entries keeps about a screenful of cards, wherever it is scrolled', () => {
    const { api } = makePageCore();
    layOut({ width: 532, height: 800 });
    openTabWith(api, entries(20_000));
    const rows = 5000;
    const visible = Math.ceil(800 / ROW_PX) * 4;
    for (const top of [0, 2500 * ROW_PX + 37, (rows - 5) * ROW_PX]) {
      scrollGrid(top);
      const shown = numbers();
      expect(shown.length).toBeGreaterThanOrEqual(visible);
      expect(shown.length).toBeLessThanOrEqual(visible + 2 * Math.ceil(300 / ROW_PX + 1) * 4);
      // Whole rows in list order, and the room above and below stands for exactly the others.
      expect(shown).toEqual(Array.from({ length: shown.length }, (_, i) => shown[0] + i));
      expect((shown[0] - 1) % 4).toBe(0);
      const [above, below] = room();
      expect(above).toBe(((shown[0] - 1) / 4) * ROW_PX);
      expect(above + below + Math.ceil(shown.length / 4) * ROW_PX).toBe(rows * ROW_PX);
    }
    expect(numbers().at(-1)).toBe(20_000);
  });

  test('a click queues the page with selection priority and two pages each side; a large file only the page', () => {
    const thumbnails = fakeThumbnails({ large: new Set(['/docs/p5.pdf']) });
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    openTabWith(api, entries(10));
    thumbnails.jobs.length = 0;
    cards()[3].click();
    expect(queuedIds(thumbnails.jobs)).toEqual(['p4', 'p2', 'p3', 'p5', 'p6']);
    expect(thumbnails.jobs.map((j) => j.priority)).toEqual([0, 5, 5, 5, 5]);
    thumbnails.jobs.length = 0;
    cards()[4].click();
    expect(queuedIds(thumbnails.jobs)).toEqual(['p5']);
  });

  test('an arrow key queues the new current page first, as a click does', () => {
    const thumbnails = fakeThumbnails();
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    openTabWith(api, entries(10));
    cards()[3].click();
    thumbnails.jobs.length = 0;
    expect(api.moveSelectionByArrow('ArrowRight')).toBe(true);
    expect(queuedIds(thumbnails.jobs)).toEqual(['p5', 'p3', 'p4', 'p6', 'p7']);
    expect(thumbnails.jobs[0].priority).toBe(RENDER_PRIORITY.selection);
  });

  test('with a large file the first card comes first, and a card that left the view is not drawn', () => {
    const thumbnails = fakeThumbnails({ large: new Set(['/docs/big.pdf']) });
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    layOut({ height: 150 });
    openTabWith(
      api,
      entries(200, () => ({ filePath: '/docs/big.pdf' })),
    );
    expect(thumbnails.jobs[0].priority).toBe(RENDER_PRIORITY.selection);
    expect(thumbnails.jobs.slice(1).every((job) => job.priority === RENDER_PRIORITY.viewport)).toBe(true);
    expect(queuedIds(thumbnails.jobs)[0]).toBe('p1');
    expect(thumbnails.jobs[0].skip()).toBe(false);
    expect(thumbnails.jobs[0].isStale()).toBe(false);
    scrollGrid(30 * ROW_PX);
    // Its card is gone (its canvas may show another page by now): the job is dropped unrun.
    expect(cards().some((c) => c.dataset.id === 'p1')).toBe(false);
    expect(thumbnails.jobs[0].isStale()).toBe(true);
  });

  test('a tab of 2,000 one-page result files asks about the files of its drawn cards only', () => {
    const thumbnails = fakeThumbnails();
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    layOut({ height: 150 });
    openTabWith(
      api,
      entries(2000, (i) => ({ filePath: `/tmp/pdf-merge-pagenum-${i}.pdf` })),
    );
    for (const job of thumbnails.jobs) job.skip();
    expect(thumbnails.isLargeFile.mock.calls.length).toBeLessThanOrEqual(cards().length);
  });

  test('a card that leaves the window gives its canvas back and comes back drawn from the picture cache', () => {
    const thumbnails = fakeThumbnails();
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    layOut({ height: 150 });
    openTabWith(api, entries(400));
    const first = cards()[0].querySelector('canvas');
    thumbnails.jobs[0].commit({ key: 'k1' });
    expect(first.width).toBe(150);
    scrollGrid(50 * ROW_PX);
    // The canvas went back with its card, emptied (a card used again shows another page).
    expect(first.closest('.page-card')?.dataset.id ?? null).not.toBe('p1');
    expect(first.width).toBe(1);
    expect(first.dataset.thumbnailReady).toBeUndefined();
    // Back at the top, the picture the renderer keeps is painted as the card is made.
    thumbnails.cached.set('p1', { key: 'k1', picture: {}, width: 75, height: 106, cached: true });
    thumbnails.jobs.length = 0;
    scrollGrid(0);
    const again = cards()[0].querySelector('canvas');
    expect(again.dataset.thumbnailKey).toBe('k1');
    expect(queuedIds(thumbnails.jobs)).not.toContain('p1');
  });

  test('pictures of a grid flung past its cards wait until it slows, then the queue is pumped', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    try {
      const thumbnails = fakeThumbnails();
      const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
      layOut();
      openTabWith(api, entries(20_000));
      expect(thumbnails.jobs[0].held()).toBe(false);
      // One jump (a far card shown) lands: its cards are drawn at once.
      scrollGrid(2000 * ROW_PX);
      expect(thumbnails.jobs.at(-1).held()).toBe(false);
      // Three screens in 32 ms is a fling.
      for (const step of [1, 2, 3]) {
        vi.advanceTimersByTime(16);
        scrollGrid((2000 + step * 4) * ROW_PX);
      }
      const flung = thumbnails.jobs.at(-1);
      expect(flung.held()).toBe(true);
      expect(thumbnails.queue.pump).not.toHaveBeenCalled();
      vi.advanceTimersByTime(250);
      expect(flung.held()).toBe(false);
      expect(thumbnails.queue.pump).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  test('a card used again for another page ties its canvas to that page only', () => {
    const thumbnails = fakeThumbnails();
    const { api } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    layOut({ height: 150 });
    openTabWith(api, entries(400));
    const canvas = cards()[0].querySelector('canvas');
    const [firstJob] = thumbnails.jobs;
    scrollGrid(50 * ROW_PX);
    const shownNow = canvas.closest('.page-card');
    expect(shownNow?.dataset.id).not.toBe('p1');
    expect(canvas.isConnected).toBe(true);
    // The old page's job is stale and its render stops at the library's next pause; the page
    // the canvas shows now has a job of its own.
    expect(firstJob.isStale()).toBe(true);
    firstJob.render();
    expect(thumbnails.renderThumbnail.mock.calls.at(-1)[1].wanted()).toBe(false);
    const now = thumbnails.jobs.filter((job) => job.target === canvas).at(-1);
    expect(now).not.toBe(firstJob);
    expect(now.isStale()).toBe(false);
    now.render();
    expect(thumbnails.renderThumbnail.mock.calls.at(-1)[0].id).toBe(shownNow.dataset.id);
  });

  test('the thumbnail size snaps, persists and sets the zoom controls', () => {
    localStorage.setItem('tarvex-page-thumb-size', '230');
    const { api } = makePageCore();
    const zoomIn = document.getElementById('btnPageThumbZoomIn');
    const label = document.getElementById('pageThumbZoomLabel');
    expect(api.grid.thumbnailSize()).toBe(240);
    expect(zoomIn.disabled).toBe(true);
    expect(label.textContent).toBe('200%');
    expect(document.documentElement.style.getPropertyValue('--page-thumb-size')).toBe('240px');
    expect(localStorage.getItem('tarvex-page-thumb-size')).toBe('230');
    document.getElementById('btnPageThumbZoomOut').click();
    expect(api.grid.thumbnailSize()).toBe(204);
    expect(localStorage.getItem('tarvex-page-thumb-size')).toBe('204');
    expect(label.textContent).toBe('170%');
    api.grid.setThumbnailSize(10);
    expect(document.getElementById('btnPageThumbZoomOut').disabled).toBe(true);
    expect(api.grid.stepThumbnailSize(-1)).toBe(120);
  });

  test('refreshing edited thumbnails redraws only edited pages, first', () => {
    const thumbnails = fakeThumbnails();
    const { api, toasts } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    openTabWith(api, entries(3));
    api.grid.refreshEditedThumbnails({ force: true });
    expect(toasts.at(-1).message).toBe('다시 만들 편집 페이지가 없습니다.');
    api.activeSession().items[2].rotation = 180;
    thumbnails.jobs.length = 0;
    api.grid.refreshEditedThumbnails({ force: true });
    expect(toasts.at(-1).message).toBe('변경된 1페이지의 썸네일을 다시 만듭니다.');
    expect(queuedIds(thumbnails.jobs)).toEqual(['p3']);
    expect(thumbnails.jobs[0].priority).toBe(RENDER_PRIORITY.selection);
    expect(thumbnails.forgetThumbnail).toHaveBeenCalledWith(expect.stringContaining('edited:/docs/p3.pdf:1:180:'));
  });

  test('the show-edits switch is stored and changes what the pictures are keyed by', () => {
    const thumbnails = fakeThumbnails();
    const { api, toasts } = makePageCore({ pictures: fakePictures({ thumbnails }) });
    openTabWith(api, [pageEntry('a', { grayscale: true })]);
    api.grid.setShowEditsInThumbnails(false);
    expect(localStorage.getItem('tarvex-thumbnail-edit-preview')).toBe('0');
    expect(toasts.at(-1).message).toBe('원본 상태로 썸네일을 표시합니다.');
    expect(cards()[0].querySelector('.page-thumb').classList.contains('is-grayscale')).toBe(false);
    const last = thumbnails.jobs.at(-1);
    last.render();
    expect(thumbnails.renderThumbnail).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'a' }), {
      edited: false,
      forced: false,
      wanted: expect.any(Function),
    });
  });
});
