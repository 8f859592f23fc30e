import { describe, expect, it, vi } from 'vitest';
import { createBleedRun } from './page-bleed-run.js';

const a4 = (id, extra = {}) => ({ id, filePath: `/docs/${id}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297, ...extra });

function harness(items, { answers = [], selected = items.map((e) => e.id) } = {}) {
  const session = { id: 't1', items, selectedIds: new Set(selected) };
  const calls = [];
  const App = {
    AddPageBleedWithOptions: vi.fn(async (page, request) => {
      calls.push({ page, request });
      const next = answers.shift();
      return typeof next === 'function' ? next(page) : next;
    }),
  };
  const commits = [];
  const pageCore = {
    store: { activeSession: () => session },
    latestEntries: (entries) => entries,
    prepareObjectEdits: async () => {},
    canOpenTab: () => true,
    commitResultItems: (args) => {
      commits.push(args);
      return { ok: true };
    },
  };
  const toasts = [];
  // What the page did, in order, around the AI reports.
  const reports = [];
  const ui = {
    showToast: (text, type) => toasts.push([type, text]),
    setBusy: vi.fn((on) => reports.push(on ? 'busy' : 'idle')),
    errorText: (e) => e.message,
  };
  const progress = { show: vi.fn(), set: vi.fn(), hide: vi.fn(() => reports.push('hidden')) };
  const ai = {
    startWaiting: () => {
      reports.push('waiting');
      return () => reports.push('stopped');
    },
    showFailure: async (failure, usages) => reports.push({ failure, usages }),
    showUsage: async (usages) => reports.push({ usages }),
    redact: (text) => text.replace(/sk-\w+/g, '[인증 정보 숨김]'),
  };
  const run = createBleedRun({ App, pageCore, ui, progress, ai });
  return { run: (options) => run({ session, holder: null }, options), calls, commits, toasts, reports, progress, ui };
}

const bled = (w, h) => (page) => ({ page: { filePath: `/tmp/pdf-merge-bleed-${page.filePath.length}.pdf`, pageNo: 1, widthMM: w, heightMM: h } });
const target = { scope: 'all', sizeMode: 'target', targetWidthMM: '216', targetHeightMM: '303', method: 'symmetric' };

describe('runPageBleed', () => {
  it('grows the A4 pages to the target and keeps the larger one, in one commit', async () => {
    const h = harness([a4('p1'), a4('p2', { widthMM: 220, heightMM: 310 }), a4('p3')], {
      answers: [bled(216, 303), bled(216, 303)],
    });
    const result = await h.run(target);
    expect(result).toMatchObject({ ok: true, processedCount: 2, skippedCount: 1, message: '2페이지 확장 · 1페이지 유지 (완성 크기 이상)' });
    expect(h.calls.map((c) => c.page.filePath)).toEqual(['/docs/p1.pdf', '/docs/p3.pdf']);
    expect(h.calls[0].request).toEqual({
      method: 'symmetric',
      sizeMode: 'target',
      bleedMM: 0,
      targetWidthMM: 216,
      targetHeightMM: 303,
      sides: ['left', 'right', 'top', 'bottom'],
      aiProvider: 'openai',
      aiComposition: 'overlay',
    });
    expect(h.commits).toHaveLength(1);
    const [commit] = h.commits;
    expect(commit.undoLabel).toBe('도련 확장');
    expect(commit.titleSuffix).toBe('_[도련]');
    expect(commit.results[1].id).toBe('p2'); // kept as it was
    expect(commit.results[0]).toMatchObject({ widthMM: 216, heightMM: 303, sourceName: '도련 확장' });
  });

  it('targets only even pages when asked', async () => {
    const h = harness([a4('p1'), a4('p2'), a4('p3'), a4('p4')], { answers: [bled(216, 303), bled(216, 303)] });
    await h.run({ ...target, parity: 'even' });
    expect(h.calls.map((c) => c.page.filePath)).toEqual(['/docs/p2.pdf', '/docs/p4.pdf']);
    expect(h.commits[0].targets.map((e) => e.id)).toEqual(['p2', 'p4']);
  });

  it('an AI failure on page 2 commits nothing and reports with the usage of page 1', async () => {
    const usage = { provider: 'gemini', outputImageTokens: 1290 };
    const failure = { category: 'processing', title: 'AI 결과를 PDF로 만들지 못했습니다' };
    const h = harness([a4('p1'), a4('p2'), a4('p3')], {
      answers: [(page) => ({ ...bled(216, 303)(page), aiUsage: usage }), { page: {}, aiError: failure, error: 'AI 결과를 PDF로 만들지 못했습니다: …' }],
    });
    const result = await h.run({ ...target, method: 'ai', aiProvider: 'gemini' });
    expect(result).toEqual({ ok: false });
    expect(h.calls).toHaveLength(2);
    expect(h.commits).toEqual([]);
    // The waiting block ends before the overlay goes; the report comes once the page is idle.
    expect(h.reports).toEqual(['waiting', 'busy', 'stopped', 'hidden', 'idle', { failure, usages: [usage] }]);
  });

  it('an AI run without a failure shows its usages, and an exception becomes the generic failure with its text cleaned', async () => {
    const usage = { provider: 'openai', status: 'estimated', estimatedUSD: 0.0705 };
    const done = harness([a4('p1')], { answers: [(page) => ({ ...bled(216, 303)(page), aiUsage: usage })] });
    expect(await done.run({ ...target, method: 'ai' })).toMatchObject({ ok: true, processedCount: 1 });
    expect(done.reports.at(-1)).toEqual({ usages: [usage] });

    const thrown = harness([a4('p1')], { answers: [() => Promise.reject(new Error('연결 끊김 key=sk-abcdefghijkl'))] });
    expect(await thrown.run({ ...target, method: 'ai' })).toEqual({ ok: false });
    expect(thrown.reports.at(-1)).toEqual({
      failure: {
        title: 'AI 처리 중 문제가 발생했습니다',
        message: 'AI 결과를 완료하지 못했습니다.',
        action: '아래 상세 로그를 확인한 뒤 다시 실행하세요.',
        category: 'processing',
        details: '연결 끊김 key=[인증 정보 숨김]',
      },
      usages: [],
    });
    expect(thrown.commits).toEqual([]);
  });

  it('throws a back-end failure of the other methods on, committing nothing', async () => {
    const h = harness([a4('p1'), a4('p2')], {
      answers: [
        bled(216, 303),
        () => {
          throw new Error('도련 생성 실패: 디스크');
        },
      ],
    });
    await expect(h.run(target)).rejects.toThrow('도련 생성 실패: 디스크');
    expect(h.commits).toEqual([]);
  });

  it.each([
    ['nothing in range', { ...target, scope: 'selected' }, [], 'error', '도련을 만들 페이지를 선택하세요.'],
    [
      'every page already large enough',
      { ...target, targetWidthMM: '200', targetHeightMM: '280' },
      ['p1'],
      'info',
      '1페이지 모두 완성 크기 이상이므로 그대로 유지했습니다. 확장할 페이지가 없습니다.',
    ],
  ])('%s: a toast and no back-end call', async (_name, options, selected, type, text) => {
    const h = harness([a4('p1')], { selected });
    await h.run(options);
    expect(h.calls).toEqual([]);
    expect(h.toasts).toEqual([[type, text]]);
  });

  it('refuses bad input before any call', async () => {
    const h = harness([a4('p1')]);
    await expect(h.run({ scope: 'all', sizeMode: 'amount', bleedMM: 'x', method: 'stretch' })).rejects.toThrow('도련은 0.1~100 mm로 입력하세요.');
    await expect(h.run({ scope: 'range', range: '2,x', sizeMode: 'amount', bleedMM: 3, method: 'stretch' })).rejects.toThrow();
    expect(h.calls).toEqual([]);
  });
});
