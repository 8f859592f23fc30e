import { describe, expect, test } from 'vitest';
import { RESIZE_HANDLES, ROTATE_HANDLES, pointerAngle, resizeBoundsByHandle, snapRotation } from './handles.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const closeTo = (got, want) => {
  for (const side of ['left', 'top', 'right', 'bottom']) expect(got[side]).toBeCloseTo(want[side], 9);
};

describe('the handles of a box', () => {
  test('eight resize handles around the box and four turning ones at its corners', () => {
    expect(RESIZE_HANDLES).toEqual(['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w']);
    expect(ROTATE_HANDLES.every((h) => RESIZE_HANDLES.includes(h) && h.length === 2)).toBe(true);
  });

  // A 0.2 × 0.4 box; Shift keeps its 1:2 shape.
  const origin = box(0.4, 0.3, 0.6, 0.7);
  test.each([
    ['e', 0.7, 0, false, box(0.4, 0.3, 0.7, 0.7)],
    ['e', 0.7, 0, true, box(0.4, 0.2, 0.7, 0.8)],
    ['s', 0, 0.9, true, box(0.35, 0.3, 0.65, 0.9)],
    ['se', 0.8, 0.8, true, box(0.4, 0.3, 0.8, 1.1)],
    ['nw', 0.3, 0.28, true, box(0.3, 0.1, 0.6, 0.7)],
    // past the opposite edge: held at the thinnest side, never inside out
    ['w', 0.9, 0, false, box(0.596, 0.3, 0.6, 0.7)],
    ['w', 0.9, 0, true, box(0.596, 0.496, 0.6, 0.504)],
  ])('%s dragged to (%s, %s) with Shift %s', (handle, x, y, keepAspect, want) => {
    closeTo(resizeBoundsByHandle(origin, handle, x, y, { keepAspect }), want);
  });

  test('a tool may hold its boxes to another thinnest side', () => {
    closeTo(resizeBoundsByHandle(origin, 'n', 0, 0.9, { min: 0.1 }), box(0.4, 0.6, 0.6, 0.7));
  });

  test.each([
    [7, false, 7],
    [7, true, 0],
    [8, true, 15],
    [-22, true, -15],
    [-23, true, -30],
    [97.4, true, 90],
    [172, true, 165],
  ])('a turn of %s° with Shift %s is %s°', (raw, shift, want) => {
    expect(snapRotation(raw, shift)).toBe(want);
  });

  test('measures the pointer angle about the box centre in client pixels', () => {
    const rect = { left: 100, top: 200, width: 400, height: 200 };
    const centre = { x: 0.5, y: 0.5 };
    expect(pointerAngle({ clientX: 400, clientY: 300 }, centre, rect)).toBeCloseTo(0, 9);
    expect(pointerAngle({ clientX: 300, clientY: 400 }, centre, rect)).toBeCloseTo(90, 9);
    expect(pointerAngle({ clientX: 200, clientY: 300 }, centre, rect)).toBeCloseTo(180, 9);
  });
});
