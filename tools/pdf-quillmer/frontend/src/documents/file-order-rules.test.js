import { describe, expect, it } from 'vitest';

import { autoScrollStep, clickSelection, dropTargetAt, moveDraggedPaths, pageCell, removeRow, swapPairs, swapWithNeighbour } from './file-order-rules.js';

const six = ['1', '2', '3', '4', '5', '6'];

describe('reordering', () => {
  it('swaps pairs, leaving an odd last file', () => {
    expect(swapPairs(['1', '2', '3', '4', '5'])).toEqual(['2', '1', '4', '3', '5']);
    expect(swapPairs(['1'])).toEqual(['1']);
  });

  it('moves a row up or down, not past the ends', () => {
    expect(swapWithNeighbour(['a', 'b', 'c'], 1, -1)).toEqual(['b', 'a', 'c']);
    expect(swapWithNeighbour(['a', 'b', 'c'], 1, 1)).toEqual(['a', 'c', 'b']);
    expect(swapWithNeighbour(['a', 'b', 'c'], 0, -1)).toBeNull();
    expect(swapWithNeighbour(['a', 'b', 'c'], 2, 1)).toBeNull();
  });

  it.each([
    ['rows 2 and 4 onto the gap before row 5', ['2', '4'], 4, ['1', '3', '2', '4', '5', '6'], 2],
    ['rows 5 and 6 to the top', ['5', '6'], 0, ['5', '6', '1', '2', '3', '4'], 0],
    ['row 1 past the last row', ['1'], 6, ['2', '3', '4', '5', '6', '1'], 5],
    ['a drop inside the dragged block changes nothing', ['3', '4'], 3, six, 2],
  ])('drag: %s', (_, dragged, drop, order, anchor) => {
    expect(moveDraggedPaths(six, dragged, drop)).toEqual({ paths: order, anchor });
  });

  it('removes a row and keeps the anchor on its row', () => {
    expect(removeRow(['a', 'b', 'c'], 0, 2)).toEqual({ paths: ['b', 'c'], anchor: 1 });
    expect(removeRow(['a', 'b', 'c'], 1, 1)).toEqual({ paths: ['a', 'c'], anchor: null });
    expect(removeRow(['a', 'b', 'c'], 2, 0)).toEqual({ paths: ['a', 'b'], anchor: 0 });
  });
});

describe('row selection', () => {
  const rows = ['a', 'b', 'c', 'd'];
  it('plain, Ctrl and Shift clicks', () => {
    expect(clickSelection(rows, new Set(['a', 'c']), 0, 2)).toEqual({ selected: new Set(['c']), anchor: 2 });
    expect(clickSelection(rows, new Set(['a']), 0, 2, { ctrl: true })).toEqual({ selected: new Set(['a', 'c']), anchor: 2 });
    expect(clickSelection(rows, new Set(['a', 'c']), 0, 2, { ctrl: true })).toEqual({ selected: new Set(['a']), anchor: 2 });
    expect(clickSelection(rows, new Set(['a']), 3, 1, { shift: true })).toEqual({ selected: new Set(['b', 'c', 'd']), anchor: 3 });
    expect(clickSelection(rows, new Set(['a']), 3, 2, { shift: true, ctrl: true })).toEqual({
      selected: new Set(['a', 'c', 'd']),
      anchor: 3,
    });
  });
});

describe('dropTargetAt', () => {
  // Rows 20 px high with 10 px gaps: 0-20, 30-50, 60-80.
  const rows = [0, 30, 60].map((top) => ({ top, bottom: top + 20 }));
  it.each([
    [-5, 0, { row: 0, where: 'before' }],
    [9, 0, { row: 0, where: 'before' }],
    [15, 1, { row: 0, where: 'after' }],
    [23, 1, { row: 0, where: 'after' }],
    [27, 1, { row: 1, where: 'before' }],
    [45, 2, { row: 1, where: 'after' }],
    [70, 2, { row: 2, where: 'before' }],
    [75, 3, { row: 2, where: 'after' }],
    [200, 3, { row: 2, where: 'after' }],
  ])('y %d drops at %d', (y, index, mark) => {
    expect(dropTargetAt(rows, y)).toEqual({ index, mark });
  });

  it('an empty list drops at 0', () => {
    expect(dropTargetAt([], 10)).toEqual({ index: 0, mark: null });
  });
});

describe('auto-scroll near the list edges', () => {
  const box = { top: 100, bottom: 400 }; // zone 64 px
  it.each([
    [100, -14],
    [160, -2],
    [250, 0],
    [399, 14],
    [340, 2],
  ])('pointer at %d scrolls %d px a frame', (y, step) => {
    expect(autoScrollStep(y, box)).toBe(step);
  });

  it('uses a third of a short list as its zone', () => {
    expect(autoScrollStep(128, { top: 100, bottom: 190 })).toBe(-2);
    expect(autoScrollStep(131, { top: 100, bottom: 190 })).toBe(0);
  });
});

describe('page cell', () => {
  it.each([
    [undefined, false, '확인 중…', ''],
    [null, false, '확인 실패', 'is-error'],
    [3, false, '3p', ''],
    [3, true, '3p + 빈쪽', 'is-odd'],
    [4, true, '4p', ''],
  ])('%s pages, duplex %s', (count, duplex, text, className) => {
    expect(pageCell(count, duplex)).toMatchObject({ text, className });
  });
});
