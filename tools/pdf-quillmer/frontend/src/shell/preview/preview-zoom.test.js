import { describe, expect, it } from 'vitest';

import { MAX_ZOOM, MIN_ZOOM, keepPointScroll, wheelZoomFactor, zoomAroundPoint } from './preview-zoom.js';

// A page laid out at `left, top` and scaled with the zoom around its own top-left corner, as a
// page in a scrolled frame grows.
const pageAt = (zoom) => ({ left: 100, top: 50, width: 200 * zoom, height: 300 * zoom });

describe('zoom around the pointer', () => {
  const pointer = { x: 180, y: 140 };
  const scroll = { left: 30, top: 40 };

  it('keeps the point under the pointer', () => {
    const step = zoomAroundPoint({
      zoom: 1,
      requested: 2,
      before: pageAt(1),
      pointer,
      scroll,
      measureAfter: (z) => pageAt(z),
    });
    expect(step.zoom).toBe(2);
    // The point 80 px right of the page's left edge is now 160 px right of it: scroll by 80.
    expect(step.scroll).toEqual({ left: 110, top: 130 });
    // Scrolling by that amount brings the same page fraction back under the pointer.
    const after = pageAt(2);
    const fx = (pointer.x + (step.scroll.left - scroll.left) - after.left) / after.width;
    expect(fx).toBeCloseTo((pointer.x - 100) / 200);
  });

  it.each([
    [MAX_ZOOM, MAX_ZOOM * wheelZoomFactor(-120)],
    [MIN_ZOOM, MIN_ZOOM / 1.2],
  ])('does nothing at the limit %d', (zoom, requested) => {
    let measured = false;
    const step = zoomAroundPoint({
      zoom,
      requested,
      before: pageAt(zoom),
      pointer,
      scroll,
      measureAfter: () => {
        measured = true;
        return pageAt(zoom);
      },
    });
    expect(step).toBeNull();
    expect(measured).toBe(false);
  });

  it('clamps a step beyond the range onto the limit', () => {
    const step = zoomAroundPoint({ zoom: 7, requested: 9, before: pageAt(7), pointer, scroll, measureAfter: pageAt });
    expect(step.zoom).toBe(MAX_ZOOM);
  });

  it('enlarges for a wheel turned up and shrinks for one turned down', () => {
    expect(wheelZoomFactor(-100)).toBeCloseTo(Math.exp(0.15));
    expect(wheelZoomFactor(100)).toBeLessThan(1);
  });

  it('holds when the page moved as well as grew (a centred page)', () => {
    const before = { left: 300, top: 200, width: 100, height: 100 };
    const after = { left: 250, top: 150, width: 200, height: 200 };
    expect(keepPointScroll({ before, after, pointer: { x: 300, y: 200 }, scroll: { left: 0, top: 0 } })).toEqual({
      left: -50,
      top: -50,
    });
  });
});
