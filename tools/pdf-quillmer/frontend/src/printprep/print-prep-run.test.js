import { describe, expect, it, vi } from 'vitest';

import { createPrintPrepRun, PRINT_PREP_TEXT } from './print-prep-run.js';

const page = (id) => ({ id, filePath: `/docs/${id}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 });
const fixed = (path) => ({ unchanged: false, message: '흰색 오버프린트 1곳 해제.', page: { filePath: path, pageNo: 1, widthMM: 210, heightMM: 297 } });
const kept = (message) => ({ unchanged: true, message, page: { filePath: '' } });

function harness(count, { answers = [], selected, commitOk = true, fontsDialog = null } = {}) {
  const items = Array.from({ length: count }, (_, i) => page(`p${i + 1}`));
  const session = { id: 't1', items, selectedIds: new Set(selected ?? items.map((e) => e.id)) };
  const App = {
    ApplyPrintPrep: vi.fn(async () => {
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next;
    }),
    InspectPrintPrep: vi.fn(async () => ({ success: true, message: '', findings: [{ level: 'ok', title: 't', pages: [] }] })),
  };
  const commits = [];
  const pageCore = {
    store: { activeSession: () => session },
    latestEntries: (entries) => entries,
    prepareObjectEdits: vi.fn(async () => {}),
    canOpenTab: () => true,
    commitResultItems: (args) => {
      commits.push(args);
      return { ok: commitOk, allowActiveSessionChange: args.inputs.resultDestination === 'newTab' };
    },
  };
  const toasts = [];
  const ui = { showToast: (text, type) => toasts.push([type, text]), setBusy: vi.fn() };
  const progress = { show: vi.fn(), set: vi.fn(), hide: vi.fn() };
  const run = createPrintPrepRun({ App, pageCore, ui, progress, fontsDialog });
  const context = { session, holder: null };
  return {
    apply: (options) => run.runPrintPrep(context, options),
    inspect: (options) => run.inspectPrintPrepPages(context, options),
    App,
    commits,
    toasts,
    ui,
    progress,
    items,
  };
}

const overprint = { clearWhiteOverprint: true, outlineFonts: false, spotToCMYK: false };

describe('runPrintPrep', () => {
  it('replaces the one changed page of three in one commit and notes every message', async () => {
    const h = harness(3, { answers: [kept('바꿀 내용이 없습니다.'), fixed('/tmp/pdf-merge-prep-1.pdf'), kept('')] });
    const result = await h.apply({ ...overprint, scope: 'all', parity: 'all', resultDestination: 'current' });
    expect(result).toEqual({
      ok: true,
      processedCount: 1,
      skippedCount: 2,
      message: '1페이지 수정 · 2페이지 유지',
      notes: ['1쪽: 바꿀 내용이 없습니다.', '2쪽: 흰색 오버프린트 1곳 해제.'],
    });
    expect(h.App.ApplyPrintPrep.mock.calls.map(([item, switches]) => [item.filePath, switches])).toEqual(h.items.map((e) => [e.filePath, overprint]));
    expect(h.commits).toHaveLength(1);
    const commit = h.commits[0];
    expect(commit).toMatchObject({ fallback: 'current', titleSuffix: '_[인쇄준비]', undoLabel: '인쇄 준비', sourceItem: h.items[0] });
    expect(commit.results[0]).toBe(h.items[0]);
    expect(commit.results[1]).toMatchObject({ filePath: '/tmp/pdf-merge-prep-1.pdf', sourceName: '인쇄 준비', rotation: 0 });
    expect(commit.results[2]).toBe(h.items[2]);
    expect(h.toasts).toEqual([['success', '1페이지 수정 · 2페이지 유지']]);
    expect(h.progress.set.mock.calls.map(([p]) => p.message)).toEqual(['인쇄 준비 중… (1/3)', '인쇄 준비 중… (2/3)', '인쇄 준비 중… (3/3)']);
    expect(h.progress.hide).toHaveBeenCalledTimes(1);
  });

  it('leaves the tab and its undo list alone when no page changed', async () => {
    const notes = ['a', 'b', 'c', 'd', 'e'].map((m) => kept(m));
    const h = harness(5, { answers: notes });
    const result = await h.apply({ ...overprint, scope: 'all' });
    expect(h.commits).toEqual([]);
    expect(result).toMatchObject({ ok: true, processedCount: 0, skippedCount: 5, message: '0페이지 수정 · 5페이지 유지' });
    expect(h.toasts).toEqual([['info', '0페이지 수정 · 5페이지 유지\n1쪽: a\n2쪽: b\n3쪽: c\n4쪽: d']]);
  });

  it('keeps the unchanged pages of a new tab as copies with new ids, in order', async () => {
    const h = harness(2, { answers: [kept(''), fixed('/tmp/pdf-merge-prep-2.pdf')] });
    const result = await h.apply({ ...overprint, scope: 'all', resultDestination: 'newTab' });
    expect(result.allowActiveSessionChange).toBe(true);
    const [copy, changed] = h.commits[0].results;
    expect(copy).toMatchObject({ filePath: '/docs/p1.pdf' });
    expect(copy.id).not.toBe('p1');
    expect(changed.filePath).toBe('/tmp/pdf-merge-prep-2.pdf');
  });

  it('an error on a later page commits nothing and reaches the caller; the overlay still goes', async () => {
    const h = harness(3, { answers: [fixed('/tmp/pdf-merge-prep-3.pdf'), new Error('페이지 준비 실패: 깨짐')] });
    await expect(h.apply({ ...overprint, scope: 'all' })).rejects.toThrow('페이지 준비 실패: 깨짐');
    expect(h.commits).toEqual([]);
    expect(h.progress.hide).toHaveBeenCalledTimes(1);
    expect(h.ui.setBusy).toHaveBeenLastCalledWith(false);
  });

  it('reads an open font dialog again once text was outlined, and only then', async () => {
    const outlinedPage = (path) => ({ ...fixed(path), outlinedRuns: 2 });
    const dialog = (open) => ({ isOpen: vi.fn(() => open), reread: vi.fn(async () => true) });
    const all = { clearWhiteOverprint: true, outlineFonts: true, spotToCMYK: false, scope: 'all' };
    const cases = [
      { answers: [outlinedPage('/tmp/a.pdf')], open: true, rereads: 1 },
      { answers: [outlinedPage('/tmp/b.pdf')], open: false, rereads: 0 },
      { answers: [fixed('/tmp/c.pdf')], open: true, rereads: 0 },
    ];
    for (const c of cases) {
      const fontsDialog = dialog(c.open);
      const h = harness(1, { answers: c.answers, fontsDialog });
      expect(await h.apply(all)).toMatchObject({ ok: true, processedCount: 1 });
      expect(h.App.ApplyPrintPrep.mock.calls[0][1]).toEqual({ clearWhiteOverprint: true, outlineFonts: true, spotToCMYK: false });
      expect(fontsDialog.reread).toHaveBeenCalledTimes(c.rereads);
    }
  });

  it('refuses without pages or without a fix, and a failed commit answers not ok', async () => {
    const none = harness(3, { selected: [] });
    expect(await none.apply({ ...overprint, scope: 'selected' })).toEqual({ ok: false });
    expect(none.toasts).toEqual([['error', PRINT_PREP_TEXT.noTargets]]);
    const noFix = harness(3);
    expect(await noFix.apply({ scope: 'all' })).toEqual({ ok: false });
    expect(noFix.toasts).toEqual([['error', '적용할 항목을 하나 이상 선택하세요.']]);
    expect(noFix.App.ApplyPrintPrep).not.toHaveBeenCalled();
    const refused = harness(1, { answers: [fixed('/tmp/x.pdf')], commitOk: false });
    expect(await refused.apply({ ...overprint, scope: 'all' })).toEqual({ ok: false });
  });
});

describe('inspectPrintPrepPages', () => {
  it('sends the odd pages of the selection with their numbers and answers ok from success', async () => {
    const h = harness(5);
    const report = await h.inspect({ scope: 'selected', parity: 'odd' });
    const [items, numbers] = h.App.InspectPrintPrep.mock.calls[0];
    expect(numbers).toEqual([1, 3, 5]);
    expect(items.map((i) => i.filePath)).toEqual(['/docs/p1.pdf', '/docs/p3.pdf', '/docs/p5.pdf']);
    expect(report.ok).toBe(true);
    expect(h.progress.show).toHaveBeenCalledWith('인쇄 준비 검사', '3페이지를 검사합니다…');
    const none = harness(2, { selected: [] });
    expect(await none.inspect({ scope: 'selected' })).toEqual({ ok: false });
    expect(none.toasts).toEqual([['error', '검사할 페이지를 선택하세요.']]);
  });
});
