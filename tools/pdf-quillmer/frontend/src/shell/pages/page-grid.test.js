import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { cacheBudgets } from '../../lib/byte-cache.js';
import { RENDER_PRIORITY } from '../../rendering/render-queue.js';
import { makePageCore, openTabWith, pageEntry } from './page-list-core-fixture.js';
import { testHooks } from '../page-hooks-fixture.js';

// A viewport watcher the test drives: `show(card)` reports the card as near the view.
let watched;
class FakeIntersectionObserver {
  constructor(callback) {
    this.callback = callback;
    this.targets = new Set();
    watched = this;
  }
  observe(target) {
    this.targets.add(target);
  }
  disconnect() {
    this.targets.clear();
  }
  show(target) {
    this.callback([{ target, isIntersecting: true }]);
  }
}

// The picture side as a recorder of what the grid queues.
function fakeThumbnails({ large = new Set() } = {}) {
  const jobs = [];
  return {
    jobs,
    queue: { enqueue: (job) => jobs.push(job) },
    isLargeFile: (path) => large.has(path),
    renderThumbnail: vi.fn(),
    paintThumbnail: vi.fn(),
    forgetThumbnail: vi.fn(),
  };
}

const cards = () => [...document.querySelectorAll('#pageGrid .page-card')];
const queuedIds = (jobs) => jobs.map((job) => job.target.closest('.page-card').dataset.id);
const entries = (n, extra = () => ({})) => Array.from({ length: n }, (_, i) => pageEntry(`p${i + 1}`, extra(i)));

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
});
afterEach(() => vi.unstubAllGlobals());

describe('thumbnail grid', () => {
  test('a card carries its picture box, position, effective size and tooltip', () => {
    const { api } = makePageCore();
    openTabWith(api, [pageEntry('a', { rotation: 90, grayscale: true, pageNo: 7 }), { ...pageEntry('b'), isBlank: true }]);
    const [a, b] = cards();
    expect(a.querySelector('.page-thumb').classList.contains('is-grayscale')).toBe(true);
    expect(a.querySelector('.page-thumb canvas').width).toBe(1);
    expect(a.querySelector('.page-number').textContent).toBe('1');
    expect(a.querySelector('.page-size').textContent).toBe('297.0 × 210.0');
    expect(a.title).toBe(
      'a.pdf - 7페이지\n창 밖으로 드래그하면 선택 페이지를 PDF로 저장합니다. Ctrl을 누른 채 놓으면 저장 뒤 원본 페이지를 삭제할지 물어봅니다.',
    );
    expect(b.title.split('\n')[0]).toBe('빈 페이지');
    expect(b.querySelector('.page-number').textContent).toBe('2');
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

  test('the first eight cards are queued at once; the others only when they come near the view', () => {
    const thumbnails = fakeThumbnails();
    const { api } = makePageCore({ hooks: testHooks({ thumbnails }) });
    openTabWith(api, entries(1000));
    expect(queuedIds(thumbnails.jobs)).toEqual(['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8']);
    expect(thumbnails.jobs.every((job) => job.priority === RENDER_PRIORITY.front)).toBe(true);
    expect(watched.targets.size).toBe(1000);
    watched.show(cards()[499]);
    expect(queuedIds(thumbnails.jobs.slice(8))).toEqual(['p500']);
    expect(thumbnails.jobs[8].priority).toBe(RENDER_PRIORITY.viewport);
  });

  test('a click queues the page with selection priority and two pages each side; a large file only the page', () => {
    const thumbnails = fakeThumbnails({ large: new Set(['/docs/p5.pdf']) });
    const { api } = makePageCore({ hooks: testHooks({ thumbnails }) });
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
    const { api } = makePageCore({ hooks: testHooks({ thumbnails }) });
    openTabWith(api, entries(10));
    cards()[3].click();
    thumbnails.jobs.length = 0;
    expect(api.moveSelectionByArrow('ArrowRight')).toBe(true);
    expect(queuedIds(thumbnails.jobs)).toEqual(['p5', 'p3', 'p4', 'p6', 'p7']);
    expect(thumbnails.jobs[0].priority).toBe(RENDER_PRIORITY.selection);
  });

  test('with a large file only the first card is queued, and a far card of it is handed back to the watcher', () => {
    const thumbnails = fakeThumbnails({ large: new Set(['/docs/big.pdf']) });
    const { api } = makePageCore({ hooks: testHooks({ thumbnails }) });
    openTabWith(api, entries(20, () => ({ filePath: '/docs/big.pdf' })));
    expect(queuedIds(thumbnails.jobs)).toEqual(['p1']);
    expect(thumbnails.jobs[0].priority).toBe(RENDER_PRIORITY.selection);
    expect(thumbnails.jobs[0].skip()).toBe(true);
    watched.show(cards()[0]);
    expect(thumbnails.jobs[0].skip()).toBe(false);
  });

  test('drawn cards far from the view give their canvases back once the picture cache holds the budget', () => {
    const thumbnails = fakeThumbnails();
    let cached = 0;
    thumbnails.cachedBytes = () => cached;
    thumbnails.paintThumbnail = (canvas, result) => {
      canvas.width = 150;
      canvas.height = 212;
      canvas.dataset.thumbnailReady = '1';
      canvas.dataset.thumbnailKey = result.key;
    };
    const { api } = makePageCore({ hooks: testHooks({ thumbnails }) });
    openTabWith(api, entries(3));
    const canvases = cards().map((card) => card.querySelector('canvas'));
    const draw = (i) => thumbnails.jobs.find((job) => job.target === canvases[i]).commit({ key: `k${i}` });
    watched.show(cards()[0]);
    draw(0);
    draw(1);
    expect(canvases.map((c) => c.width)).toEqual([150, 150, 1]);
    // The same pictures are in the renderer's cache: the cards keep only what it leaves over.
    cached = cacheBudgets().thumbnails;
    draw(2);
    expect(canvases.map((c) => c.width)).toEqual([150, 1, 150]);
    expect(canvases[1].dataset.thumbnailReady).toBeUndefined();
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
    const { api, toasts } = makePageCore({ hooks: testHooks({ thumbnails }) });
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
    const { api, toasts } = makePageCore({ hooks: testHooks({ thumbnails }) });
    openTabWith(api, [pageEntry('a', { grayscale: true })]);
    api.grid.setShowEditsInThumbnails(false);
    expect(localStorage.getItem('tarvex-thumbnail-edit-preview')).toBe('0');
    expect(toasts.at(-1).message).toBe('원본 상태로 썸네일을 표시합니다.');
    expect(cards()[0].querySelector('.page-thumb').classList.contains('is-grayscale')).toBe(false);
    const last = thumbnails.jobs.at(-1);
    last.render();
    expect(thumbnails.renderThumbnail).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'a' }), { edited: false, forced: false });
  });
});
