import { afterEach, describe, expect, it, vi } from 'vitest';
import { createArrowAccumulator, createShiftApplyQueue } from './shift-apply-queue.js';
import { ARROW_APPLY_DELAY_MS, arrowShift, displayMM, readOffset, shiftHint, shiftPreviewGuideLines, shiftTargets, snapShiftVector } from './shift-rules.js';

const entries = (n) => Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}` }));

describe('shift distances', () => {
  it.each([
    ['Shift-snap keeps the length, flat', 10, 3, 10.4, 0],
    ['Shift-snap to 45 degrees', 10, 9, 9.5, 9.5],
    ['Shift-snap down and left', -3, -10, 0, -10.4],
  ])('%s', (_name, dx, dy, wantX, wantY) => {
    const snapped = snapShiftVector(dx, dy);
    expect([readOffset(snapped.dx), readOffset(snapped.dy)]).toEqual([wantX, wantY]);
  });

  it.each([
    [0.04, '0'],
    [0.05, '0.1'],
    [-2.26, '-2.3'],
    [12, '12.0'],
  ])('shows %s mm as %s', (value, text) => {
    expect(displayMM(value)).toBe(text);
  });

  it('reads fields that are not numbers as 0', () => {
    expect([readOffset('abc'), readOffset(''), readOffset('1.26')]).toEqual([0, 0, 1.3]);
  });

  it.each([
    [{ key: 'ArrowLeft' }, { dx: -1, dy: 0 }],
    [
      { key: 'ArrowUp', ctrlKey: true },
      { dx: 0, dy: 5 },
    ],
    [
      { key: 'ArrowDown', altKey: true },
      { dx: 0, dy: -0.1 },
    ],
    [
      { key: 'ArrowRight', shiftKey: true },
      { dx: 1, dy: 0 },
    ],
    [{ key: 'a' }, null],
  ])('arrow key %o moves by %o', (event, want) => {
    expect(arrowShift(event)).toEqual(want);
  });
});

describe('shift targets and hint', () => {
  it.each([
    ['all even of five', { scope: 'all', parity: 'even' }, [], ['p2', 'p4']],
    ['selected odd positions', { scope: 'selected', parity: 'odd' }, ['p2', 'p3', 'p5'], ['p3', 'p5']],
    ['one entry overrides scope', { scope: 'all', parity: 'odd', itemId: 'p4' }, [], ['p4']],
    ['a gone entry gives none', { scope: 'all', itemId: 'p9' }, [], []],
  ])('%s', (_name, settings, selected, want) => {
    const got = shiftTargets(entries(5), new Set(selected), settings);
    expect(got.map((e) => e.id)).toEqual(want);
  });

  it('names scope, parity, count and both directions', () => {
    const hint = shiftHint({ scope: 'all', parity: 'even', offsetXMM: -1.25, offsetYMM: 3 }, 2, 0);
    expect(hint).toEqual({
      text: '모든 페이지 · 짝수 → 2페이지 · 가로 -1.3mm(왼쪽) · 세로 +3mm(위). 미리보기로 확인한 뒤 이동하기를 누르세요.',
      error: false,
    });
    expect(shiftHint({ scope: 'selected', parity: 'all' }, 0, 0).text).toBe('이동할 페이지를 선택하세요.');
    expect(shiftHint({ scope: 'all', parity: 'even' }, 0, 0).text).toBe('모든 페이지 범위에 짝수 페이지가 없습니다.');
  });

  it('scales guides to the canvas and adds the centre cross with its inset', () => {
    const lines = shiftPreviewGuideLines(
      200,
      300,
      { widthMM: 100, heightMM: 150 },
      {
        center: true,
        inset: { x: 10, y: 0 },
        guides: { horizontal: [75], vertical: [25] },
      },
    );
    expect(lines.slice(0, 4)).toEqual([
      { x1: 0, y1: 150, x2: 200, y2: 150 },
      { x1: 50, y1: 0, x2: 50, y2: 300 },
      { x1: 100, y1: 0, x2: 100, y2: 300 },
      { x1: 0, y1: 150, x2: 200, y2: 150 },
    ]);
    expect(lines).toHaveLength(8);
    expect(lines[4]).toEqual({ x1: 20, y1: 0, x2: 180, y2: 0 });
    expect(shiftPreviewGuideLines(200, 300, { widthMM: 0, heightMM: 10 })).toEqual([]);
  });
});

describe('drag and arrow applies', () => {
  afterEach(() => vi.useRealTimers());

  it('five Ctrl+arrows within the delay make one 25 mm call', () => {
    vi.useFakeTimers();
    const apply = vi.fn();
    const arrows = createArrowAccumulator({ delayMs: ARROW_APPLY_DELAY_MS, apply });
    for (let i = 0; i < 5; i += 1) {
      const step = arrowShift({ key: 'ArrowRight', ctrlKey: true });
      arrows.add('p1', step.dx, step.dy);
      vi.advanceTimersByTime(ARROW_APPLY_DELAY_MS - 50);
    }
    expect(apply).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(apply).toHaveBeenCalledTimes(1);
    expect(apply).toHaveBeenCalledWith('p1', 25, 0);
  });

  // A run stands in for ShiftPage: each apply replaces the entry by a new one.
  function fakeRunner() {
    const calls = [];
    let release = [];
    const run = (request) =>
      new Promise((resolve) => {
        calls.push(request);
        release.push(() => resolve({ ok: true, newEntryId: `${request.entryId}'` }));
      });
    const finishOne = async () => {
      const next = release.shift();
      next?.();
      await new Promise((r) => setTimeout(r, 0));
    };
    return { calls, run, finishOne };
  }

  it('a second move of the same page waits and runs on the page the first produced', async () => {
    const runner = fakeRunner();
    const queue = createShiftApplyQueue({ run: runner.run });
    queue.apply('p1', 2, 0, { notify: true });
    queue.apply('p1', 1.04, 1);
    queue.apply('p1', 0.5, 0);
    expect(runner.calls).toHaveLength(1);
    await runner.finishOne();
    await runner.finishOne();
    expect(runner.calls).toEqual([
      { entryId: 'p1', dx: 2, dy: 0, notify: true },
      { entryId: "p1'", dx: 1.5, dy: 1, notify: false },
    ]);
  });

  it('a move of another page no longer replaces the waiting one', async () => {
    const runner = fakeRunner();
    const queue = createShiftApplyQueue({ run: runner.run });
    queue.apply('p1', 1, 0);
    queue.apply('p1', 3, 0); // waits for p1
    queue.apply('p2', 0, 4); // waits beside it
    await runner.finishOne();
    await runner.finishOne();
    await runner.finishOne();
    expect(runner.calls.map((c) => [c.entryId, c.dx, c.dy])).toEqual([
      ['p1', 1, 0],
      ["p1'", 3, 0],
      ['p2', 0, 4],
    ]);
  });

  it('ignores moves below 0.05 mm and goes on after a failed run', async () => {
    const calls = [];
    const queue = createShiftApplyQueue({
      run: async (request) => {
        calls.push(request.entryId);
        if (request.entryId === 'p1') throw new Error('ShiftPage failed');
        return { ok: true, newEntryId: 'x' };
      },
    });
    await queue.apply('p3', 0.04, 0);
    queue.apply('p1', 1, 0);
    await queue.apply('p2', 1, 0);
    expect(calls).toEqual(['p1', 'p2']);
  });
});
