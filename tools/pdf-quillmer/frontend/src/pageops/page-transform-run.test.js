import { describe, expect, it, vi } from 'vitest';
import { createTransformRun } from './page-transform-run.js';

const entries = (n) => Array.from({ length: n }, (_, i) => ({ id: `e${i + 1}`, filePath: `/d/${i + 1}.pdf`, pageNo: 1, widthMM: 100, heightMM: 50 }));

function harness(selected, answers, { committed = true } = {}) {
  const session = { items: entries(4), selectedIds: new Set(selected) };
  const App = { TransformPage: vi.fn(async () => answers.shift()) };
  const commits = [];
  const toasts = [];
  const ui = { showToast: (t, type) => toasts.push([type, t]), setBusy: vi.fn(), errorText: (e) => e.message };
  const run = createTransformRun({
    App,
    pageCore: {
      store: { activeSession: () => session },
      latestEntries: (e) => e,
      prepareObjectEdits: async () => {},
      commitResultItems: (args) => {
        commits.push(args);
        return { ok: committed };
      },
    },
    ui,
    progress: { show: vi.fn(), set: vi.fn(), hide: vi.fn() },
  });
  return { App, commits, toasts, run, ctx: { session }, ui };
}

const made = { filePath: '/tmp/pdf-merge-transform-1.pdf', pageNo: 1, widthMM: 100, heightMM: 50 };

describe('runPageTransform and runPageRotation', () => {
  it('turns the named pages and answers their numbers', async () => {
    const h = harness([], [made, made]);
    const result = await h.run.runPageRotation(h.ctx, { scope: 'all', pageNumbers: [2, 4], angleDegrees: 270, canvasMode: 'expand' });
    expect(result).toEqual({ ok: true, count: 2, pageNumbers: [2, 4] });
    expect(h.App.TransformPage.mock.calls[0][1]).toEqual({ angleDegrees: 270, scaleX: 1, scaleY: 1, offsetXMM: 0, offsetYMM: 0, canvasMode: 'expand' });
    expect(h.commits[0]).toMatchObject({ undoLabel: '페이지 회전' });
    expect(h.toasts.at(-1)).toEqual(['success', '2페이지에 페이지 회전을 적용했습니다.']);
  });

  it.each([
    ['a full turn', { scope: 'all', angleDegrees: 360 }, [], '회전·배율·이동값 중 하나 이상을 변경하세요.'],
    ['nothing selected', { angleDegrees: 5 }, [], '변형할 페이지를 선택하세요.'],
    ['no odd page among the chosen', { pageNumbers: [2], parity: 'odd', angleDegrees: 5 }, [], '조건에 맞는 페이지가 없습니다.'],
    ['a page number out of range', { pageNumbers: [0], angleDegrees: 5 }, [], '페이지 번호는 1~4 범위여야 합니다.'],
  ])('%s: refused before any call', async (_name, options, selected, error) => {
    const h = harness(selected, []);
    expect(await h.run.runPageTransform(h.ctx, options)).toEqual({ ok: false, error });
    expect(h.App.TransformPage).not.toHaveBeenCalled();
  });

  it('commits nothing when a page fails', async () => {
    const h = harness(['e1', 'e2'], [made, {}]);
    const result = await h.run.runPageTransform(h.ctx, { scalePercent: 50 });
    expect(result).toEqual({ ok: false, error: '변형된 페이지를 만들지 못했습니다.' });
    expect(h.commits).toEqual([]);
    expect(h.toasts.at(-1)).toEqual(['error', '페이지 변형 실패: 변형된 페이지를 만들지 못했습니다.']);
  });

  it.each([
    ['committed', true, { ok: true, count: 1, pageNumbers: [1] }],
    ['refused by the tab', false, { ok: false }],
  ])('a run %s ends busy', async (_name, committed, answer) => {
    const h = harness(['e1'], [made], { committed });
    expect(await h.run.runPageTransform(h.ctx, { scalePercent: 50 })).toEqual(answer);
    expect(h.ui.setBusy.mock.calls.at(0)[0]).toBe(true);
    expect(h.ui.setBusy.mock.calls.at(-1)[0]).toBe(false);
  });
});
