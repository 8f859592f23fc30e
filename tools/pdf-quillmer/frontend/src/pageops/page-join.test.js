import { describe, expect, it, vi } from 'vitest';
import { JOIN_TEXT, createPageJoin, pickJoinPages } from './page-join.js';

const list = (n, size = { widthMM: 100, heightMM: 200 }) =>
  Array.from({ length: n }, (_, i) => ({ id: `e${i + 1}`, filePath: `/d/${i + 1}.pdf`, pageNo: 1, ...size }));

describe('pickJoinPages', () => {
  it.each([
    ['nothing selected', 10, [], 2, { error: JOIN_TEXT.none }],
    ['one page near the end', 10, ['e9'], 3, { error: '다음에 합칠 페이지가 2장 더 필요합니다.' }],
    ['one page and the next ones', 10, ['e4'], 3, { indexes: [3, 4, 5] }],
    ['three selected for two', 10, ['e1', 'e2', 'e3'], 2, { error: '합칠 페이지 수를 2개로 설정했으므로 페이지도 정확히 2개 선택하세요.' }],
    ['two apart', 10, ['e5', 'e2'], 2, { indexes: [1, 4] }],
  ])('%s', (_name, n, selected, count, want) => {
    expect(pickJoinPages(list(n), new Set(selected), count)).toMatchObject(want);
  });
});

function harness(items, selected, answer) {
  const session = { items, selectedIds: new Set(selected), anchorId: null };
  const App = { JoinPagesHorizontal: vi.fn(async () => answer), JoinPagesVertical: vi.fn(async () => answer) };
  const toasts = [];
  const pageCore = { store: { activeSession: () => session }, pushEditUndo: vi.fn(), invalidateSavedOutput: vi.fn(), renderAll: vi.fn() };
  const join = createPageJoin({
    App,
    pageCore,
    ui: { showToast: (t, type) => toasts.push([type, t]), setBusy: vi.fn(), errorText: (e) => e.message },
    progress: { start: vi.fn(), count: vi.fn(), hide: vi.fn() },
  });
  return { session, App, toasts, pageCore, join };
}

describe('joinSelectedPages', () => {
  it('puts the joined page where the first stood and drops the others, in one undo step', async () => {
    const h = harness(list(6), ['e2', 'e5'], { filePath: '/tmp/pdf-merge-join-1.pdf', pageNo: 1, widthMM: 200, heightMM: 200 });
    const result = await h.join('horizontal', 2);
    expect(result).toEqual({ ok: true, count: 2 });
    expect(h.App.JoinPagesHorizontal).toHaveBeenCalledWith([
      expect.objectContaining({ filePath: '/d/2.pdf' }),
      expect.objectContaining({ filePath: '/d/5.pdf' }),
    ]);
    expect(h.session.items.map((e) => e.filePath)).toEqual(['/d/1.pdf', '/tmp/pdf-merge-join-1.pdf', '/d/3.pdf', '/d/4.pdf', '/d/6.pdf']);
    expect(h.session.items[1]).toMatchObject({ sourceName: '좌우 합친 페이지', originalFilePath: '/d/2.pdf', isBlank: false });
    expect([...h.session.selectedIds]).toEqual([h.session.items[1].id]);
    expect(h.pageCore.pushEditUndo).toHaveBeenCalledWith('페이지 좌우 합치기');
    expect(h.toasts.at(-1)).toEqual(['success', '2페이지를 좌우로 합쳤습니다. (200.0 × 200.0 mm)']);
  });

  it('refuses a joined page past 5080 mm before any call', async () => {
    const h = harness(list(2, { widthMM: 2600, heightMM: 100 }), ['e1', 'e2'], null);
    expect(await h.join('horizontal', 2)).toEqual({ ok: false });
    expect(h.App.JoinPagesHorizontal).not.toHaveBeenCalled();
    expect(h.toasts).toEqual([['error', '합친 페이지 크기(5200.0 × 100.0 mm)가 PDF 최대 허용 크기(5080.0 mm)를 초과합니다.']]);
    // Stacked, the same pages fit.
    const v = harness(list(2, { widthMM: 2600, heightMM: 100 }), ['e1', 'e2'], { filePath: '/tmp/j.pdf', widthMM: 2600, heightMM: 200 });
    expect((await v.join('vertical', 2)).ok).toBe(true);
  });

  it('changes nothing when the back end answers no file', async () => {
    const h = harness(list(3), ['e1', 'e2'], {});
    const before = h.session.items;
    expect((await h.join('vertical', 2)).ok).toBe(false);
    expect(h.session.items).toBe(before);
    expect(h.pageCore.pushEditUndo).not.toHaveBeenCalled();
    expect(h.toasts).toEqual([['error', '페이지 합치기 실패: 합친 페이지를 만들지 못했습니다.']]);
  });
});
