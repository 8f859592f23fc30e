import { describe, expect, test } from 'vitest';

import { gridColumns, positionsInRect, scrollToShow, windowRange, windowRoom } from './grid-window.js';

// 120 × 142 px cards, 8 px apart, 10 px inside the grid: rows every 150 px, 4 columns in 532 px
// (4 · 120 + 3 · 8 = 504 px between the paddings).
const M = {
  viewWidth: 532,
  viewHeight: 600,
  scrollTop: 0,
  padTop: 10,
  padRight: 10,
  padBottom: 10,
  padLeft: 10,
  gapX: 8,
  gapY: 8,
  cardWidth: 120,
  cardHeight: 142,
};

describe('grid window', () => {
  test.each([
    ['exactly four fit', 524, 4],
    ['one pixel short of four', 523, 3],
    ['narrower than a card', 90, 1],
  ])('columns: %s', (_, viewWidth, columns) => {
    expect(gridColumns({ ...M, viewWidth })).toBe(columns);
  });

  test.each([
    ['the top, 300 px below the view', { scrollTop: 0 }, 1000, { start: 0, end: 24 }],
    // Row 121 ends at 18,302 px; 300 px above a view at 18,600 px reach 18,300.
    ['a row ending 2 px inside the margin', { scrollTop: 18_600 }, 1000, { start: 484, end: 520 }],
    ['the end of the list', { scrollTop: 37_000 }, 1000, { start: 976, end: 1000 }],
    ['a list shorter than the view', { scrollTop: 0 }, 6, { start: 0, end: 6 }],
    ['no entries', { scrollTop: 0 }, 0, { start: 0, end: 0 }],
    ['a grid without a height', { viewHeight: 0 }, 1000, { start: 0, end: 64 }],
  ])('window: %s', (_, view, count, range) => {
    expect(windowRange({ ...M, ...view }, count, 4, { marginPx: 300, fallbackCards: 64 })).toEqual(range);
  });

  test('the room above and below stands for exactly the rows without cards', () => {
    expect(windowRoom(M, 1000, 4, 484, 520)).toEqual({ top: 121 * 150, bottom: (250 - 130) * 150 });
    expect(windowRoom(M, 1001, 4, 0, 24)).toEqual({ top: 0, bottom: (251 - 6) * 150 });
  });

  test('scrolling shows a card 14 px inside the view, or stays', () => {
    const at = (scrollTop, index) => scrollToShow({ ...M, scrollTop }, 4, index, 14);
    expect(at(0, 0)).toBe(0);
    // Position 40 is row 10: 1,510 to 1,652 px.
    expect(at(0, 40)).toBe(1652 - 586);
    expect(at(3000, 40)).toBe(1496);
    expect(at(1200, 40)).toBe(1200);
  });

  test('a box meets the cards it overlaps, the gaps between them none', () => {
    expect(positionsInRect(M, 1000, 4, { left: 100, top: 100, right: 140, bottom: 170 })).toEqual([0, 1, 4, 5]);
    // Inside the gap after the first column and row: no card.
    expect(positionsInRect(M, 1000, 4, { left: 131, top: 153, right: 137, bottom: 159 })).toEqual([]);
    // Past the last card of a short last row.
    expect(positionsInRect(M, 6, 4, { left: 300, top: 160, right: 500, bottom: 200 })).toEqual([]);
  });
});
