import { describe, expect, it } from 'vitest';
import {
  alignBoxes,
  arrayBoxes,
  boxesInMarquee,
  dragEdges,
  duplicateBoxes,
  isDrawnBoxBigEnough,
  mirrorBoxes,
  moveBoxes,
  normalizeBox,
  pickBoxIndex,
  resizeBox,
  snapDragDelta,
} from './boxes.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });

describe('box geometry', () => {
  it('snaps a drag to the nearest axis keeping its length', () => {
    const d = snapDragDelta(10, 3, true);
    expect(d.dx).toBeCloseTo(10.44, 2);
    expect(d.dy).toBe(0);
    expect(snapDragDelta(1e-10, 0, true)).toEqual({ dx: 0, dy: 0 });
  });

  it('stops a moved selection at the page edge with the boxes keeping their places', () => {
    const boxes = [box(0.1, 0.1, 0.2, 0.2), box(0.5, 0.1, 0.8, 0.3), box(0.4, 0.6, 0.5, 0.7)];
    const moved = moveBoxes(boxes, [0, 1], 0.5, 0);
    expect(moved[1].right).toBeCloseTo(1);
    expect(moved[0].left).toBeCloseTo(0.3);
    expect(moved[2]).toEqual(boxes[2]);
  });

  it('normalises reversed edges and keeps a box that a resize would break', () => {
    expect(normalizeBox(box(0.6, 0.9, 0.2, 0.1))).toEqual(box(0.2, 0.1, 0.6, 0.9));
    expect(normalizeBox(box(0, Number.NaN, 1, 1))).toBeUndefined();
    expect(resizeBox(box(0.2, 0.2, 0.4, 0.4), 'se', 0.1, 0.05)).toEqual(box(0.2, 0.2, 0.5, 0.45));
    expect(resizeBox(box(0.2, 0.2, 0.4, 0.4), 'e', Number.NaN, 0)).toEqual(box(0.2, 0.2, 0.4, 0.4));
  });

  // Each handle moves exactly the edges it names; the box is not clamped (each drawing keeps its
  // own limits) and its other fields stay.
  it.each([
    ['nw', box(0.3, 0.25, 0.8, 0.8)],
    ['n', box(0.2, 0.25, 0.8, 0.8)],
    ['ne', box(0.2, 0.25, 0.9, 0.8)],
    ['e', box(0.2, 0.2, 0.9, 0.8)],
    ['se', box(0.2, 0.2, 0.9, 0.85)],
    ['s', box(0.2, 0.2, 0.8, 0.85)],
    ['sw', box(0.3, 0.2, 0.8, 0.85)],
    ['w', box(0.3, 0.2, 0.8, 0.8)],
  ])('the %s handle moves its edges', (handle, want) => {
    const dragged = dragEdges({ ...box(0.2, 0.2, 0.8, 0.8), text: 'A' }, handle, 0.1, 0.05);
    for (const edge of ['left', 'top', 'right', 'bottom']) expect(dragged[edge]).toBeCloseTo(want[edge], 12);
    expect(dragged.text).toBe('A');
  });

  it('drags edges past the page without clamping and along one axis with snap', () => {
    expect(dragEdges(box(0.2, 0.2, 0.8, 0.8), 'e', 0.5, 0)).toEqual(box(0.2, 0.2, 1.3, 0.8));
    const snapped = dragEdges(box(0.2, 0.2, 0.8, 0.8), 'se', 0.3, 0.4, true);
    expect(snapped.right).toBe(0.8);
    expect(snapped.bottom).toBeCloseTo(1.3, 12);
  });

  it.each([
    [box(0, 0, 0.004, 0.5), false],
    [box(0, 0, 0.0041, 0.5), true],
  ])('a drawn box %o is big enough: %s', (b, want) => {
    expect(isDrawnBoxBigEnough(b)).toBe(want);
  });

  it('aligns the selected boxes to their bounds or to the primary box', () => {
    const boxes = [box(0.1, 0.1, 0.2, 0.2), box(0.4, 0.3, 0.6, 0.5), box(0.7, 0.7, 0.8, 0.8)];
    expect(alignBoxes(boxes, [0, 1], 'right', 1)[0].right).toBeCloseTo(0.6);
    const widened = alignBoxes(boxes, [0, 1], 'same-width', 1)[0];
    expect([widened.left, widened.right - widened.left]).toEqual([0.1, expect.closeTo(0.2, 9)]);
    expect(alignBoxes(boxes, [], 'left', 0)).toEqual(boxes);
    expect(alignBoxes(boxes, [0, 1], 'left', 0)[2]).toEqual(boxes[2]);
  });

  it('mirrors left to right', () => {
    expect(mirrorBoxes([box(0.1, 0.2, 0.3, 0.4)])[0].left).toBeCloseTo(0.7);
  });

  it('arrays copies that fit the page, at most 8', () => {
    // A 20 mm box 30 mm from the right edge of A4: the second column starts 5 mm inside the
    // page and is cut to it; the third would start outside.
    const near = box((210 - 30) / 210, 0.1, (210 - 10) / 210, 0.2);
    const cells = arrayBoxes(near, { cols: 3, rows: 3, gapHMM: 5, gapVMM: 5, pageWidthMM: 210, pageHeightMM: 297 });
    expect(cells).toHaveLength(6);
    expect(cells[1].left * 210).toBeCloseTo(205);
    expect(cells[1].right).toBeCloseTo(1);
    expect(arrayBoxes(box(0, 0, 0.05, 0.05), { cols: 20, rows: 20 })).toHaveLength(8);
  });

  it('picks, duplicates within the limit and selects by marquee', () => {
    expect(pickBoxIndex([1, 2], 2, { toggle: true })).toEqual([1]);
    expect(pickBoxIndex([1], 3, { add: true })).toEqual([1, 3]);
    expect(pickBoxIndex([1, 2], 0)).toEqual([0]);
    const seven = Array.from({ length: 7 }, (_, i) => box(0.1 * i, 0, 0.1 * i + 0.05, 0.1));
    expect(duplicateBoxes(seven, [5, 2])).toMatchObject({ selected: [7], primary: 7, truncated: true });
    expect(duplicateBoxes(seven, [2], 16).boxes[7]).toEqual(seven[2]);
    expect(duplicateBoxes(seven, [], 16)).toBeUndefined();
    expect(boxesInMarquee(seven, box(0.34, 0.05, 0.11, 0.2))).toEqual([1, 2, 3]);
  });
});
