import { describe, expect, it } from 'vitest';
import { cutStackSheetCount, cutStackSheetEntries, resizeTurns } from './cut-stack-order.js';

const pages = (n) => Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}`, pageNo: i + 1, widthMM: 100, heightMM: 150, rotation: 0 }));
const grid = { cols: 2, rows: 2 };
const read = (entries) => entries.map((e) => (e.isBlank ? '-' : e.pageNo));

function allSides(n, duplex, turns) {
  const settings = { ...grid, duplex };
  const sides = cutStackSheetCount(n, 4, duplex);
  return Array.from({ length: sides }, (_, k) => cutStackSheetEntries(pages(n), k + 1, settings, sides, turns));
}

describe('cut and stack of 10 pages on 2 × 2', () => {
  it('single-sided: three sides whose cells stack back into 1 .. 10', () => {
    expect(allSides(10, false).map(read)).toEqual([
      [1, 4, 7, 10],
      [2, 5, 8, '-'],
      [3, 6, 9, '-'],
    ]);
  });

  it('duplex: four sides, the backs with mirrored columns', () => {
    expect(allSides(10, true).map(read)).toEqual([
      [1, 5, 9, '-'],
      [6, 2, '-', 10],
      [3, 7, '-', '-'],
      [8, 4, '-', '-'],
    ]);
  });

  it('blank cells take the first page size', () => {
    const blank = allSides(10, false)[1][3];
    expect(blank).toMatchObject({ isBlank: true, widthMM: 100, heightMM: 150 });
  });
});

describe('cell turns', () => {
  it('adds a front cell turn to the page own rotation on every front side, backs by their own list', () => {
    const list = pages(8).map((p, i) => (i === 1 ? { ...p, rotation: 270 } : p));
    const turns = { front: [0, 90, 0, 0], back: [180, 0, 0, 0] };
    const sides = cutStackSheetCount(8, 4, true);
    const settings = { ...grid, duplex: true };
    const side1 = cutStackSheetEntries(list, 1, settings, sides, turns);
    const side2 = cutStackSheetEntries(list, 2, settings, sides, turns);
    expect(side1.map((e) => e.rotation)).toEqual([0, 90, 0, 0]);
    // Side 2 shows page 2 (its own 270°) in the mirrored right column and page 4 on the left.
    expect(side2.map((e) => [e.pageNo, e.rotation])).toEqual([
      [4, 180],
      [2, 270],
      [8, 0],
      [6, 0],
    ]);
  });

  it('keeps turns by index when the grid changes and reads stray values as 0', () => {
    expect(resizeTurns([90, 45, 180], 5)).toEqual([90, 0, 180, 0, 0]);
    expect(resizeTurns([90, 270], 1)).toEqual([90]);
  });
});

describe('cutStackSheetCount', () => {
  it.each([
    [0, 4, false, 0],
    [10, 4, false, 3],
    [10, 4, true, 4],
    [8, 4, true, 2],
    [5, 0, false, 5],
  ])('%d pages, %d cells, duplex %s → %d sides', (n, cells, duplex, sides) => {
    expect(cutStackSheetCount(n, cells, duplex)).toBe(sides);
  });
});
