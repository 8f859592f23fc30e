import { describe, expect, it } from 'vitest';
import { placeResults } from '../pages/operation-guard-results.js';
import { createSaddleRun } from './saddle-run.js';

const entry = (n) => ({ id: `p${n}`, filePath: `/d/book.pdf`, originalFilePath: '/d/book.pdf', pageNo: n, widthMM: 216, heightMM: 303, rotation: 0 });

// A tab of `count` pages, a back end that answers one side per call (or fails on call
// `failOn`), and a commit that places the results as the page core does.
function harness(count, { failOn = 0 } = {}) {
  const session = { id: 'tab', items: Array.from({ length: count }, (_, i) => entry(i + 1)), selectedIds: new Set() };
  const calls = [];
  const toasts = [];
  const status = [];
  const App = {
    SaddleStitchPages: async (items) => {
      calls.push(items.map((item) => item.pageNo));
      if (calls.length === failOn) throw new Error('주입된 실패');
      return { filePath: `/tmp/side-${calls.length}.pdf`, pageNo: 1, widthMM: 420, heightMM: 297, warning: calls.length === 1 ? ' 경고 ' : '' };
    },
  };
  const pageCore = {
    store: { activeSession: () => session },
    latestEntries: (list) => list,
    canOpenTab: () => true,
    commitResultItems: ({ targets, results, mode }) => {
      session.items = placeResults(session.items, targets, results, mode).items;
      return { ok: true, newTab: false };
    },
  };
  const ui = {
    showToast: (text, kind) => toasts.push([text, kind]),
    setBusy: (_, text) => status.push(text),
    errorText: (err) => err.message,
  };
  const progress = { show() {}, set() {}, hide() {} };
  const run = createSaddleRun({ App, pageCore, ui, progress });
  return { run, session, calls, toasts, status };
}

const settings = { scope: 'all', parity: 'all', resultDestination: 'current', bleed: 0, gapX: 0, sectionPages: 4 };

describe('booklet runs', () => {
  it('sends eight pages as four sides in signature order and puts the sides in their place', async () => {
    const h = harness(8);
    const result = await h.run('saddle', null, settings);
    expect(h.calls).toEqual([
      [8, 1],
      [2, 7],
      [6, 3],
      [4, 5],
    ]);
    expect(result).toMatchObject({ ok: true, count: 8, faces: 4 });
    expect(h.session.items.map((e) => e.filePath)).toEqual([1, 2, 3, 4].map((i) => `/tmp/side-${i}.pdf`));
    expect(h.toasts).toEqual([['경고', 'error']]);
  });

  it('imposes ten pages as two sections of four and keeps the last two as copies', async () => {
    const h = harness(10);
    const result = await h.run('partial', null, settings);
    expect(h.calls).toEqual([
      [4, 1],
      [2, 3],
      [8, 5],
      [6, 7],
    ]);
    expect(result).toMatchObject({ ok: true, count: 8, sections: 2, faces: 4 });
    const kept = h.session.items.slice(4);
    expect(kept.map((e) => e.pageNo)).toEqual([9, 10]);
    expect(kept.map((e) => e.id)).not.toContain('p9');
    expect(h.status.at(-1)).toBe('부분중철(접지제본) 2개 구간(4면)을 현재 탭에 적용했습니다. 나머지 2페이지는 뒤에 그대로 두었습니다.');
  });

  it('commits nothing when the third of four sides fails', async () => {
    const h = harness(8, { failOn: 3 });
    const before = h.session.items.map((e) => e.id);
    const result = await h.run('saddle', null, settings);
    expect(result).toEqual({ ok: false, error: '주입된 실패' });
    expect(h.calls).toHaveLength(3);
    expect(h.session.items.map((e) => e.id)).toEqual(before);
    expect(h.toasts.at(-1)).toEqual(['중철 터잡기 실패: 주입된 실패', 'error']);
  });

  it.each([
    ['six pages', 'saddle', 6, {}, '중철제본은 페이지 수가 4의 배수여야 합니다. (현재 6페이지)'],
    ['a section of 6', 'partial', 10, { sectionPages: 6 }, '구간 페이지 수는 4, 8, 12, 16처럼 4의 배수로 입력하세요.'],
  ])('refuses %s before any call', async (_, kind, count, change, text) => {
    const h = harness(count);
    expect(await h.run(kind, null, { ...settings, ...change })).toEqual({ ok: false });
    expect(h.calls).toEqual([]);
    expect(h.toasts[0][0]).toContain(text);
  });
});
