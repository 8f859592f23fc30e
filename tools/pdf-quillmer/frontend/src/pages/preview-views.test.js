import { describe, expect, it } from 'vitest';

import { createWheelPager, positionText, rowsOf, spreadOf, stepTarget } from './preview-views.js';

describe('pairs of the two-page views', () => {
  // [mode, index, count] → {left, right, current}; positions in the comments are 1-based.
  it.each([
    ['single', 3, 6, { left: 3, right: null, current: 'single' }],
    ['spread', 0, 6, { left: 0, right: 1, current: 'left' }], // 1 with 2
    ['spread', 1, 6, { left: 0, right: 1, current: 'right' }], // 2 with 1
    ['spread', 4, 5, { left: 4, right: null, current: 'left' }], // last odd page: no partner
    ['facing', 0, 6, { left: null, right: 0, current: 'right' }], // 1 alone on the right
    ['facing', 1, 6, { left: 1, right: 2, current: 'left' }], // 2 with 3
    ['facing', 2, 6, { left: 1, right: 2, current: 'right' }], // 3 with 2
    ['facing', 5, 6, { left: 5, right: null, current: 'left' }], // 6: no partner
  ])('%s view, index %i of %i', (mode, index, count, pair) => {
    expect(spreadOf(index, count, mode)).toEqual(pair);
  });

  it('gives no pair outside the list', () => {
    expect(spreadOf(3, 3, 'spread')).toBeNull();
    expect(spreadOf(-1, 3, 'facing')).toBeNull();
  });

  it('lays the continuous rows out the same way', () => {
    expect(rowsOf(5, 'facing')).toEqual([
      { left: null, right: 0 },
      { left: 1, right: 2 },
      { left: 3, right: 4 },
    ]);
    expect(rowsOf(3, 'spread')).toEqual([
      { left: 0, right: 1 },
      { left: 2, right: null },
    ]);
    expect(rowsOf(2, 'single')).toEqual([{ left: 0 }, { left: 1 }]);
  });
});

describe('paging', () => {
  it.each([
    ['facing', 0, 1, 2], // from page 1 to page 3
    ['facing', 2, -1, 0],
    ['spread', 1, 1, 3],
    ['single', 0, 1, 1],
    ['single', 4, 1, 4], // clamped at the end
    ['spread', 0, -1, 0], // clamped at the start
  ])('%s view: index %i, direction %i → %i', (mode, index, direction, target) => {
    expect(stepTarget(index, direction, 5, mode)).toBe(target);
  });

  it('states the pair in the status line', () => {
    expect(positionText(0, 6, 'facing')).toBe('1 / 6');
    expect(positionText(2, 6, 'facing')).toBe('2–3 / 6');
    expect(positionText(4, 5, 'spread')).toBe('5 / 5');
    expect(positionText(1, 5, 'single')).toBe('2 / 5');
    expect(positionText(-1, 5, 'single')).toBe('— / 5');
  });
});

describe('the wheel over the preview', () => {
  const atBottom = { overflows: true, atStart: false, atEnd: true };

  it('steps after two notches against the bottom edge, not after one', () => {
    const pager = createWheelPager();
    expect(pager.decide({ ...atBottom, deltaY: 100, now: 0 }).action).toBe('none');
    expect(pager.decide({ ...atBottom, deltaY: 100, now: 10 })).toEqual({ action: 'step', direction: 1 });
    // The count starts again after a step.
    expect(pager.decide({ ...atBottom, deltaY: 100, now: 20 }).action).toBe('none');
  });

  it('starts counting again after a scroll or a turn of direction', () => {
    const pager = createWheelPager();
    expect(pager.decide({ ...atBottom, deltaY: 100, now: 0 }).action).toBe('none');
    expect(pager.decide({ overflows: true, atStart: false, atEnd: false, deltaY: 100, now: 5 }).action).toBe('scroll');
    expect(pager.decide({ ...atBottom, deltaY: 100, now: 10 }).action).toBe('none');
    const top = { overflows: true, atStart: true, atEnd: false };
    const turned = createWheelPager();
    turned.decide({ ...atBottom, deltaY: 100, now: 0 });
    expect(turned.decide({ ...top, deltaY: -100, now: 10 }).action).toBe('none');
    expect(turned.decide({ ...top, deltaY: -100, now: 20 })).toEqual({ action: 'step', direction: -1 });
  });

  it('steps a fitting page at most every 90 ms and ignores tiny deltas', () => {
    const pager = createWheelPager();
    const fits = { overflows: false, atStart: true, atEnd: true };
    expect(pager.decide({ ...fits, deltaY: 0.5, now: 0 }).action).toBe('none');
    expect(pager.decide({ ...fits, deltaY: -3, now: 0 })).toEqual({ action: 'step', direction: -1 });
    expect(pager.decide({ ...fits, deltaY: 40, now: 50 }).action).toBe('none');
    expect(pager.decide({ ...fits, deltaX: 40, deltaY: 2, now: 100 })).toEqual({ action: 'step', direction: 1 });
  });
});
