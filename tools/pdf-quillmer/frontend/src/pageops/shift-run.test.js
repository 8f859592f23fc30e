import { describe, expect, it, vi } from 'vitest';
import { createShiftRun } from './shift-run.js';

const entries = (n) => Array.from({ length: n }, (_, i) => ({ id: `e${i + 1}`, filePath: `/d/${i + 1}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 }));

function harness(items, selected, answers) {
  const session = { items, selectedIds: new Set(selected) };
  const App = { ShiftPage: vi.fn(async (page) => answers.shift()?.(page)) };
  const commits = [];
  const toasts = [];
  const run = createShiftRun({
    App,
    pageCore: {
      store: { activeSession: () => session },
      latestEntries: (e) => e,
      prepareObjectEdits: async () => {},
      canOpenTab: () => true,
      commitResultItems: (args) => {
        commits.push(args);
        return { ok: true, newTab: false };
      },
    },
    ui: { showToast: (t, type) => toasts.push([type, t]), setBusy: vi.fn(), errorText: (e) => e.message },
    progress: { show: vi.fn(), set: vi.fn(), hide: vi.fn() },
  });
  return { App, commits, toasts, run: (settings, opts) => run({ session }, settings, opts) };
}

const shifted = (page) => ({ filePath: `/tmp/pdf-merge-shift-${page.filePath.length}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 });

describe('runShift', () => {
  it('shifts the even pages of all and commits them as one "페이지 이동" step', async () => {
    const h = harness(entries(5), [], [shifted, shifted]);
    const result = await h.run({ scope: 'all', parity: 'even', offsetXMM: '2.04', offsetYMM: -1 });
    expect(result).toMatchObject({ ok: true, count: 2 });
    expect(h.App.ShiftPage.mock.calls.map(([page, offsets]) => [page.filePath, offsets])).toEqual([
      ['/d/2.pdf', { offsetXMM: 2, offsetYMM: -1 }],
      ['/d/4.pdf', { offsetXMM: 2, offsetYMM: -1 }],
    ]);
    expect(h.commits[0]).toMatchObject({ undoLabel: '페이지 이동', undoKind: 'pageShift', titleSuffix: '_[이동]' });
    expect(h.commits[0].results[0]).toMatchObject({ bakedContentOffset: true, sourceName: '페이지 이동' });
  });

  it('commits nothing when a page fails, and refuses no movement before any call', async () => {
    const h = harness(entries(3), ['e1', 'e2'], [shifted, () => ({})]);
    expect(await h.run({ scope: 'selected', offsetXMM: 5 })).toMatchObject({ ok: false });
    expect(h.commits).toEqual([]);
    expect(h.toasts).toEqual([['error', '페이지 이동 실패: 이동된 페이지를 만들지 못했습니다.']]);
    const still = harness(entries(3), ['e1'], []);
    expect(await still.run({ scope: 'selected', offsetXMM: 0.04, offsetYMM: 0 })).toEqual({ ok: false });
    expect(still.App.ShiftPage).not.toHaveBeenCalled();
    expect(still.toasts).toEqual([['error', '이동할 거리(mm)를 입력하세요.']]);
  });
});
