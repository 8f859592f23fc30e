import { describe, expect, it } from 'vitest';

import {
  chooseKeptSlots,
  continuousBaseScale,
  layoutSignature,
  layoutSlots,
  MAX_RENDERED_PAGES,
  slotAtReadingLine,
  visibleSlots,
} from './preview-continuous.js';

const a4 = (id) => ({ id, filePath: '/f.pdf', pageNo: 1, widthMM: 210, heightMM: 297 });

describe('base scale', () => {
  it.each([
    // frame 840 × 640: width 800 / 210 = 3.81, height 600 / 297 = 2.02 → the height decides
    [{ frameWidth: 840, frameHeight: 640, dual: false }, 600 / 297],
    // two pages: (800 / 2 − 14) / 210 = 1.84 decides
    [{ frameWidth: 840, frameHeight: 640, dual: true }, 386 / 210],
    // a tiny frame keeps its minimum box (120 × 160): 160 / 297 decides
    [{ frameWidth: 10, frameHeight: 10, dual: false }, 160 / 297],
  ])('%o', (frame, expected) => {
    expect(continuousBaseScale({ ...frame, pageWidthMM: 210, pageHeightMM: 297 })).toBeCloseTo(expected);
  });

  it('never goes below 0.2 px per mm', () => {
    expect(continuousBaseScale({ frameWidth: 200, frameHeight: 200, dual: false, pageWidthMM: 5000, pageHeightMM: 5000 })).toBe(0.2);
  });
});

describe('layout', () => {
  it('sizes pairs with the gap and an empty side like its neighbour', () => {
    const items = [a4('a'), { ...a4('b'), widthMM: 100 }, a4('c')];
    const slots = layoutSlots(items, 'facing', 1, 2);
    expect(slots.map((s) => s.pages.map((p) => p.index))).toEqual([
      [null, 0],
      [1, 2],
    ]);
    expect(slots[0].width).toBe(420 + 28 + 420);
    expect(slots[1].width).toBe(200 + 28 + 420);
    expect(slots[1].signature).toBe('b:/f.pdf|c:/f.pdf');
  });

  it('changes its signature with a size or an order, not with a page number', () => {
    const items = [a4('a'), a4('b')];
    const base = layoutSignature('single', items);
    expect(layoutSignature('single', [{ ...items[0], pageNo: 2 }, items[1]])).toBe(base);
    expect(layoutSignature('single', [items[1], items[0]])).not.toBe(base);
    expect(layoutSignature('single', [{ ...items[0], rotation: 90 }, items[1]])).not.toBe(base);
    expect(layoutSignature('spread', items)).not.toBe(base);
  });
});

describe('what is rendered and kept', () => {
  const tops = Array.from({ length: 500 }, (_, i) => i * 620);
  const heights = tops.map(() => 600);

  it('finds the slots near the view and the one on the reading line', () => {
    // frame 600 high at 62000: the margin is 750 px on each side
    expect(visibleSlots(tops, heights, 62_000, 600)).toEqual([98, 99, 100, 101, 102]);
    // the line at 62210 lies in slot 100 (centre 62300)
    expect(slotAtReadingLine(tops, heights, 62_000, 600)).toBe(100);
  });

  it('keeps every visible page and the nearest others up to 20', () => {
    const rendered = Array.from({ length: 60 }, (_, i) => i + 70);
    const visible = [98, 99, 100, 101, 102];
    const { keep, reset } = chooseKeptSlots({ rendered, visible, current: 100 });
    expect(keep.size).toBe(MAX_RENDERED_PAGES);
    for (const i of visible) expect(keep.has(i)).toBe(true);
    // the farthest kept lies closer than the nearest reset one
    const far = Math.max(...[...keep].map((i) => Math.abs(i - 100)));
    const near = Math.min(...reset.map((i) => Math.abs(i - 100)));
    expect(far).toBeLessThanOrEqual(near);
    expect(keep.size + reset.length).toBe(rendered.length);
  });

  it('counts both pages of a pair', () => {
    const rendered = Array.from({ length: 15 }, (_, i) => i);
    const { keep } = chooseKeptSlots({ rendered, visible: [0], current: 0, pagesOf: () => 2 });
    expect(keep.size).toBe(10);
  });
});
