import { describe, expect, it } from 'vitest';
import {
  lastBasePage,
  moveOverlayRow,
  nextSortDirection,
  overlayPagesFor,
  overlayPlan,
  overlayValidationError,
  reflowFrom,
  sortOverlayRows,
} from './overlay-rules.js';

const row = (name, pageCount, extra = {}) => ({ name, path: `/o/${name}.pdf`, pageCount, startPage: 1, pageMode: 'all', twoUp: false, ...extra });

describe('overlay start pages', () => {
  it.each([
    ['gap 0', 0, [1, 4], [3, 5]],
    ['gap 2', 2, [1, 6], [3, 7]],
  ])('two files of 3 and 2 pages, %s', (_name, gap, starts, lasts) => {
    const rows = reflowFrom([row('a', 3), row('b', 2)], 0, gap);
    expect(rows.map((r) => r.startPage)).toEqual(starts);
    expect(rows.map(lastBasePage)).toEqual(lasts);
  });

  it('a 5-page two-up file covers 3 base pages, the last with page 5 alone', () => {
    const r = row('a', 5, { twoUp: true });
    expect(lastBasePage(r)).toBe(3);
    expect([1, 2, 3, 4].map((b) => overlayPagesFor(r, b))).toEqual([{ first: 1, second: 2 }, { first: 3, second: 4 }, { first: 5, second: 0 }, null]);
    expect(overlayPlan([r]).map((c) => [c.request.overlayPageNo, c.request.overlayPageNo2, c.request.twoUp])).toEqual([
      [1, 2, true],
      [3, 4, true],
      [5, 0, false],
    ]);
  });

  it('"first" repeats page 1 over as many base pages as the file has, without two-up', () => {
    const r = row('a', 4, { pageMode: 'first', twoUp: true, startPage: 2 });
    expect(overlayPlan([r]).map((c) => [c.baseIndex, c.request.overlayPageNo, c.request.twoUp])).toEqual([
      [1, 1, false],
      [2, 1, false],
      [3, 1, false],
      [4, 1, false],
    ]);
  });

  it('two files over the same base page are chained in list order', () => {
    const plan = overlayPlan([row('a', 2), row('b', 1, { startPage: 2 })]);
    expect(plan.map((c) => [c.row.name, c.baseIndex])).toEqual([
      ['a', 0],
      ['a', 1],
      ['b', 1],
    ]);
  });

  it.each([
    ['no rows', [], 5, '오버레이할 PDF를 추가하세요.'],
    ['past the tab', [row('a', 3, { startPage: 4 })], 5, 'a의 마지막 페이지(6)가 현재 탭 5페이지를 넘습니다.'],
    ['start page 0', [row('a', 1, { startPage: 0 })], 5, '시작 페이지가 올바르지 않습니다: a'],
    ['scale 5 %', [row('a', 1, { scalePercent: 5 })], 5, 'a의 배율은 10~1000%로 입력하세요.'],
    ['all fine', [row('a', 5)], 5, ''],
  ])('validation: %s', (_name, rows, pages, message) => {
    expect(overlayValidationError(rows, pages)).toBe(message);
  });
});

describe('runOverlay', async () => {
  const { vi } = await import('vitest');
  const { createOverlayRun } = await import('./overlay-run.js');
  const base = Array.from({ length: 3 }, (_, i) => ({ id: `b${i + 1}`, filePath: '/base.pdf', pageNo: i + 1, widthMM: 210, heightMM: 297 }));
  function harness(fail = null) {
    const session = { items: base, selectedIds: new Set() };
    let made = 0;
    const App = {
      OverlayPage: vi.fn(async (page, path) => {
        made += 1;
        if (fail === made) return {};
        return { filePath: `/tmp/pdf-merge-overlay-${made}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297, from: page.filePath, path };
      }),
    };
    const commits = [];
    const run = createOverlayRun({
      App,
      pageCore: {
        store: { activeSession: () => session },
        canOpenTab: () => true,
        prepareObjectEdits: async () => {},
        commitResultItems: (a) => {
          commits.push(a);
          return { ok: true };
        },
      },
      ui: { showToast: vi.fn(), setBusy: vi.fn(), errorText: (e) => e.message },
      progress: { show: vi.fn(), set: vi.fn(), hide: vi.fn() },
    });
    return { App, commits, run: (settings) => run({ session }, settings) };
  }

  it('lays a later file over the earlier result and commits the whole list once', async () => {
    const h = harness();
    const result = await h.run({ files: [row('a', 2), row('b', 1, { startPage: 2 })], resultDestination: 'current' });
    expect(result).toMatchObject({ ok: true, count: 2, fileCount: 2 });
    expect(h.App.OverlayPage.mock.calls.map(([page, path]) => [page.filePath, path])).toEqual([
      ['/base.pdf', '/o/a.pdf'],
      ['/base.pdf', '/o/a.pdf'],
      ['/tmp/pdf-merge-overlay-2.pdf', '/o/b.pdf'],
    ]);
    const [commit] = h.commits;
    expect(commit.mode).toBe('replaceAll');
    expect(commit.results.map((e) => e.filePath)).toEqual(['/tmp/pdf-merge-overlay-1.pdf', '/tmp/pdf-merge-overlay-3.pdf', '/base.pdf']);
  });

  it('commits nothing when a call fails half way, and a new tab gets only the changed pages', async () => {
    const failing = harness(2);
    expect(await failing.run({ files: [row('a', 3)] })).toEqual({ ok: false, error: '오버레이 페이지를 만들지 못했습니다: a' });
    expect(failing.commits).toEqual([]);
    const tab = harness();
    await tab.run({ files: [row('a', 1, { startPage: 3 })], resultDestination: 'newTab' });
    expect(tab.commits[0]).toMatchObject({ mode: 'replace' });
    expect(tab.commits[0].targets.map((e) => e.id)).toEqual(['b3']);
  });
});

describe('reordering the overlay list', () => {
  // Three rows of 3, 2 and 2 pages starting at base page 2 (the list's first start page).
  const list = () => reflowFrom([row('b10', 3, { startPage: 2 }), row('a', 2), row('b9', 2)], 0, 0);
  const view = (rows) => rows.map((r) => `${r.name}@${r.startPage}`);

  it('sorts by natural file name, and a second sort reverses it, the first start page kept', () => {
    const up = sortOverlayRows(list(), 'asc', 0);
    expect(view(up)).toEqual(['a@2', 'b9@4', 'b10@6']);
    expect(view(sortOverlayRows(up, nextSortDirection('asc'), 0))).toEqual(['b10@2', 'b9@5', 'a@7']);
    expect(nextSortDirection('none')).toBe('asc');
  });

  it.each([
    ['the last row before the first', 2, 0, 'before', ['b9@2', 'b10@4', 'a@7']],
    ['the first row after the last', 0, 2, 'after', ['a@2', 'b9@4', 'b10@6']],
    ['a row onto itself', 1, 1, 'before', ['b10@2', 'a@5', 'b9@7']],
  ])('drags %s', (_name, from, to, place, expected) => {
    expect(view(moveOverlayRow(list(), from, to, place, 0))).toEqual(expected);
  });
});
