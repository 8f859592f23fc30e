import { describe, expect, it } from 'vitest';

import {
  arrowBoundsOf,
  boxChanged,
  calloutAttachPoint,
  calloutBoxAt,
  colorOrDefault,
  movedAnnotationBounds,
  pointsDiffer,
  resizeCalloutBox,
} from './annotation-geometry.js';

const close = (got, want) => {
  for (const key of Object.keys(want)) expect(got[key], key).toBeCloseTo(want[key], 9);
};

describe('annotation colours', () => {
  it.each([
    ['arrow', undefined, { r: 220, g: 38, b: 38 }],
    ['highlight', { r: 0, g: 0, b: 0 }, { r: 255, g: 230, b: 80 }],
    ['square', null, { r: 37, g: 99, b: 235 }],
    ['note', { r: 1, g: 0, b: 0 }, { r: 1, g: 0, b: 0 }],
  ])('%s with %j reads as %j', (kind, color, want) => {
    expect(colorOrDefault(kind, color)).toEqual(want);
  });
});

describe('thresholds', () => {
  it('tells two points apart at their limit', () => {
    expect(pointsDiffer({ x: 0.5, y: 0.5 }, { x: 0.5059, y: 0.5 })).toBe(false);
    expect(pointsDiffer({ x: 0.5, y: 0.5 }, { x: 0.5, y: 0.5061 })).toBe(true);
  });
});

describe('callout boxes', () => {
  it.each([
    ['centred on the point', { x: 0.5, y: 0.5 }, { left: 0.4, top: 0.45, right: 0.6, bottom: 0.55 }],
    ['moved inwards at the top-left', { x: 0.02, y: 0.01 }, { left: 0, top: 0, right: 0.2, bottom: 0.1 }],
    ['cut at the bottom-right', { x: 0.98, y: 0.99 }, { left: 0.88, top: 0.94, right: 1, bottom: 1 }],
  ])('%s', (_, point, want) => close(calloutBoxAt(point), want));

  it.each([
    ['above', { x: 0.9, y: 0.1 }, { x: 0.5, y: 0.4 }],
    ['below', { x: 0.1, y: 0.9 }, { x: 0.5, y: 0.6 }],
    ['left of centre', { x: 0.49, y: 0.5 }, { x: 0.4, y: 0.5 }],
    ['right of centre', { x: 0.5, y: 0.45 }, { x: 0.6, y: 0.5 }],
  ])('the leader attaches %s', (_, last, want) => {
    close(calloutAttachPoint({ left: 0.4, top: 0.4, right: 0.6, bottom: 0.6 }, last), want);
  });

  it.each([
    ['a sliver dragged from the east keeps the minimum', 'se', { x: 0.41, y: 0.41 }, { left: 0.4, top: 0.4, right: 0.46, bottom: 0.445 }],
    ['a sliver dragged from the west pushes its left edge', 'nw', { x: 0.59, y: 0.59 }, { left: 0.54, top: 0.555, right: 0.6, bottom: 0.6 }],
    ['dragged past the opposite edge the edges swap', 'ne', { x: 0.2, y: 0.8 }, { left: 0.2, top: 0.6, right: 0.4, bottom: 0.8 }],
  ])('%s', (_, corner, point, want) => {
    close(resizeCalloutBox({ left: 0.4, top: 0.4, right: 0.6, bottom: 0.6 }, corner, point), want);
  });

  it('counts a resize only past its edge threshold', () => {
    const box = { left: 0.4, top: 0.4, right: 0.6, bottom: 0.6 };
    expect(boxChanged(box, { ...box, right: 0.6019 })).toBe(false);
    expect(boxChanged(box, { ...box, right: 0.6021 })).toBe(true);
  });
});

describe('moving annotations', () => {
  it('moves a note to the moved point, clamped', () => {
    const moved = movedAnnotationBounds({ kind: 'note', bounds: { left: 0.9, top: 0.5, right: 0.95, bottom: 0.55 } }, 0.2, -0.1);
    close(moved.bounds, { left: 1, top: 0.4, right: 1, bottom: 0.4 });
  });

  it('keeps a box whole and on the page', () => {
    const moved = movedAnnotationBounds({ kind: 'highlight', bounds: { left: 0.7, top: 0.1, right: 0.9, bottom: 0.1 } }, 0.3, -0.5);
    close(moved.bounds, { left: 0.8, top: 0, right: 1, bottom: 0.004 });
  });

  it('moves a callout with its leader and an arrow with its box', () => {
    const callout = movedAnnotationBounds(
      { kind: 'callout', bounds: { left: 0.4, top: 0.4, right: 0.6, bottom: 0.5 }, points: [{ x: 0.1, y: 0.1 }] },
      0.1,
      0.1,
    );
    close(callout.bounds, { left: 0.5, top: 0.5, right: 0.7, bottom: 0.6 });
    close(callout.points[0], { x: 0.2, y: 0.2 });
    const arrow = movedAnnotationBounds(
      {
        kind: 'arrow',
        bounds: {},
        points: [
          { x: 0.1, y: 0.1 },
          { x: 0.95, y: 0.3 },
        ],
      },
      0.1,
      0,
    );
    close(arrow.points[1], { x: 1, y: 0.3 });
    close(arrow.bounds, arrowBoundsOf(arrow.points));
    close(arrowBoundsOf([{ x: 0.5, y: 0.5 }]), { left: 0, top: 0, right: 0.02, bottom: 0.02 });
  });
});
