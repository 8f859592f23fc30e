import { describe, expect, it, vi } from 'vitest';
import { createResizeApply } from './resize-apply.js';
import { RESIZE_TEXT, linkedValue, resizeComputation, resultSizeText } from './resize-rules.js';

const A4 = { widthMM: 210, heightMM: 297 };

describe('resizeComputation', () => {
  it.each([
    ['50 % of A4', 'pct', 50, 50, { ok: true, widthMM: 105, heightMM: 148.5, fx: 0.5, fy: 0.5 }],
    ['297 × 420 mm', 'mm', 297, 420, { ok: true, widthMM: 297, heightMM: 420 }],
    ['0.5 % is below the factor', 'pct', 0.5, 100, { ok: false, error: RESIZE_TEXT.factor }],
    ['1 % of A4 is 2.1 mm wide', 'pct', 1, 1, { ok: true }],
    ['0.5 mm', 'mm', 0.5, 0.5, { ok: false, error: RESIZE_TEXT.factor }],
    ['0.9 mm of a 50 mm page', 'mm', 0.9, 1, { ok: false, error: RESIZE_TEXT.tooSmall }, { widthMM: 50, heightMM: 50 }],
    ['5081 mm', 'mm', 5081, 100, { ok: false, error: RESIZE_TEXT.tooLarge }],
    ['not a number', 'mm', 'x', 100, { ok: false, error: RESIZE_TEXT.notPositive }],
    ['no base size', 'mm', 10, 10, { ok: false, error: RESIZE_TEXT.noBase }, { widthMM: 0, heightMM: 10 }],
  ])('%s', (_name, mode, a, b, want, base = A4) => {
    expect(resizeComputation(base, mode, a, b)).toMatchObject(want);
  });

  it('links the other side by the page proportions in mm and copies it in percent', () => {
    expect(linkedValue('mm', '100', A4, { fromWidth: true })).toBe('141.43');
    expect(linkedValue('pct', '80', A4, { fromWidth: false })).toBe('80');
    expect(linkedValue('mm', '-1', A4, { fromWidth: true })).toBeNull();
  });

  it('shows the result with its percent in mm mode', () => {
    expect(resultSizeText(resizeComputation(A4, 'mm', 105, 148.5), { mode: 'mm' })).toBe('105.0 × 148.5 mm (50%)');
    expect(resultSizeText(resizeComputation(A4, 'mm', 297, 420), { boardOnly: true })).toBe('297.0 × 420.0 mm (내용 크기 유지)');
  });
});

function harness(entries, placeAnswers) {
  const session = { items: entries, editUndoStack: [] };
  const App = {
    PlacePageOnBoard: vi.fn(async (item, w, h) => {
      const next = placeAnswers.shift();
      if (next instanceof Error) throw next;
      return { filePath: `/tmp/pdf-merge-board-${item.filePath.length}.pdf`, pageNo: 1, widthMM: w, heightMM: h };
    }),
  };
  const toasts = [];
  const apply = createResizeApply({
    App,
    pageCore: { pushEditUndo: () => session.editUndoStack.push('step'), invalidateSavedOutput: vi.fn(), renderAll: vi.fn() },
    ui: { showToast: (t, type) => toasts.push([type, t]), setBusy: vi.fn(), setStatus: vi.fn(), errorText: (e) => e.message },
    progress: { start: vi.fn(), count: vi.fn(), hide: vi.fn() },
    caches: { clearThumbnails: vi.fn(), clearPreviews: vi.fn() },
  });
  return { session, App, toasts, apply: (plan) => apply({ session, targets: entries, ...plan }) };
}

const page = (id) => ({ id, filePath: `/docs/${id}.pdf`, pageNo: 2, widthMM: 210, heightMM: 297, cropLeft: 0.1, cropRight: 1, cropBottom: 0, cropTop: 1 });

describe('applying a size change', () => {
  it('scale only: no back-end call, one undo step', async () => {
    const h = harness([{ id: 'a', filePath: '/a.pdf', pageNo: 1, widthMM: 210, heightMM: 297 }], []);
    const result = await h.apply({ boardOnly: false, mode: 'pct', a: 50, b: 50, board: null });
    expect(result).toEqual({ ok: true, changed: 1 });
    expect(h.App.PlacePageOnBoard).not.toHaveBeenCalled();
    expect([h.session.items[0].scaleX, h.session.items[0].scaleY]).toEqual([0.5, 0.5]);
    expect(h.session.editUndoStack).toHaveLength(1);
  });

  it('board only: each page goes to the back end and takes its result; an equal board changes nothing', async () => {
    const h = harness([{ id: 'a', filePath: '/a.pdf', pageNo: 1, widthMM: 210, heightMM: 297 }], [null]);
    await h.apply({ boardOnly: true, mode: 'mm', a: 297, b: 420, board: null });
    expect(h.App.PlacePageOnBoard).toHaveBeenCalledWith(expect.objectContaining({ filePath: '/a.pdf' }), 297, 420);
    expect(h.session.items[0]).toMatchObject({ pageNo: 1, widthMM: 297, heightMM: 420, scaleX: 1 });
    const same = harness([{ id: 'b', filePath: '/b.pdf', pageNo: 1, widthMM: 210, heightMM: 297 }], []);
    expect(await same.apply({ boardOnly: true, mode: 'mm', a: 210, b: 297, board: null })).toEqual({ ok: true, changed: 0 });
    expect(same.session.editUndoStack).toEqual([]);
    expect(same.toasts).toEqual([['info', '크기가 같아 변경하지 않았습니다.']]);
  });

  it('a failure on page 2 puts page 1 back before the undo step goes', async () => {
    const entries = [page('p1'), page('p2'), page('p3')];
    const before = entries.map((e) => ({ ...e }));
    const h = harness(entries, [null, new Error('대지 배치 중 오류: 디스크')]);
    const result = await h.apply({ boardOnly: false, mode: 'pct', a: 80, b: 80, board: { widthMM: 297, heightMM: 420 } });
    expect(result).toEqual({ ok: false, changed: 0 });
    expect(h.App.PlacePageOnBoard).toHaveBeenCalledTimes(2);
    expect(h.session.items).toEqual(before);
    expect(h.session.editUndoStack).toEqual([]);
    expect(h.toasts).toEqual([['error', '크기 변경 실패: 대지 배치 중 오류: 디스크']]);
  });
});
