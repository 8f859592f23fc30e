import { describe, expect, test, vi } from 'vitest';
import { CLICK_THRESHOLD_PX, startGesture } from './gesture.js';

const press = (extra = {}) => ({ pointerId: 7, clientX: 100, clientY: 50, shiftKey: false, ...extra });

describe('a pointer gesture on the preview', () => {
  test.each([
    // [moves as [dx, dy] from the press, a drag at the end]
    [[[3, 0]], false],
    [[[2, 2]], false],
    [[[0, -3]], false],
    [[[3, 1]], true],
    [[[0, 4]], true],
    // once a drag, back over the press is still a drag
    [
      [
        [5, 0],
        [0, 0],
      ],
      true,
    ],
  ])('moves %j are a drag: %s', (moves, drag) => {
    const g = startGesture(press());
    for (const [dx, dy] of moves) g.track(100 + dx, 50 + dy, false);
    expect(g.moved).toBe(drag);
    expect(g.last).toEqual({ clientX: 100 + moves.at(-1)[0], clientY: 50 + moves.at(-1)[1] });
  });

  test('the threshold is 3 px unless the tool names another', () => {
    expect(CLICK_THRESHOLD_PX).toBe(3);
    const g = startGesture(press(), { thresholdPx: 10 });
    expect(g.track(108, 50)).toBe(false);
    expect(g.track(111, 50)).toBe(true);
  });

  test('captures its pointer on the element it is given and releases it once, even when the pointer is gone', () => {
    const capture = { setPointerCapture: vi.fn(), releasePointerCapture: vi.fn() };
    const g = startGesture(press(), { capture });
    expect(capture.setPointerCapture).toHaveBeenCalledWith(7);
    g.release();
    expect(capture.releasePointerCapture).toHaveBeenCalledWith(7);
    capture.releasePointerCapture.mockImplementation(() => {
      throw new Error('NotFoundError');
    });
    expect(() => g.release()).not.toThrow();
    expect(() => startGesture(press()).release()).not.toThrow();
  });

  test('owns only its own pointer and keeps the fields of its tool and the Shift key', () => {
    const g = startGesture(press({ shiftKey: true }), { start: { x: 0.25, y: 0.5 }, mode: 'resize', handle: 'se' });
    expect(g.start).toEqual({ x: 0.25, y: 0.5, clientX: 100, clientY: 50 });
    expect([g.mode, g.handle, g.shift]).toEqual(['resize', 'se', true]);
    expect([g.owns({ pointerId: 7 }), g.owns({ pointerId: 8 }), g.owns(null)]).toEqual([true, false, false]);
    g.track(120, 50, false);
    expect(g.shift).toBe(false);
  });
});
