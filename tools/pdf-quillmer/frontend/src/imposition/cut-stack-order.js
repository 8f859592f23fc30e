// The cut-and-stack order: with C cells and S sides, cell d of every side carries pages
// d·S + 1 .. (d + 1)·S, so that the printed pile, cut along the grid and stacked cell after
// cell, reads in order. In duplex mode the sides alternate front and back, a back mirrors the
// columns so that each page lies behind its partner, and the side count is made even. Each
// visual cell can be turned per side (a front list and a back list), added to the page's own
// rotation. Pure functions.

import { blankFillerEntry } from './imposition-common.js';
import { normalizeRotation } from '../pages/page-entry.js';

export const CELL_TURNS = Object.freeze([0, 90, 180, 270]);

export const cellTurn = (value) => (CELL_TURNS.includes(Number(value)) ? Number(value) : 0);

// (page count, cells, duplex) → the number of sides.
export function cutStackSheetCount(pageCount, cells, duplex) {
  const n = Math.max(0, Math.floor(Number(pageCount)) || 0);
  if (n === 0) return 0;
  const c = Number(cells) >= 1 ? Math.floor(Number(cells)) : 1;
  const sides = Math.ceil(n / c);
  return duplex && sides % 2 === 1 ? sides + 1 : sides;
}

// A rotation list of `cells` entries, keeping the given ones by index (anything but a quarter
// turn reads as 0) and filling new ones with 0.
export function resizeTurns(list, cells) {
  return Array.from({ length: Math.max(0, cells) }, (_, i) => cellTurn(list?.[i]));
}

export const isBackSide = (side, duplex) => Boolean(duplex) && side % 2 === 0;

// The placement of side `side` (1-based): for each visual cell (row by row as the side looks
// printed) the 0-based target index that lands there, or -1.
export function cutStackPlacement(pageCount, side, { cols, rows, duplex }, sides) {
  const back = isBackSide(side, duplex);
  const cells = new Array(cols * rows).fill(-1);
  for (let r = 0; r < rows; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const d = r * cols + c;
      const index = side - 1 + d * sides;
      const column = back ? cols - 1 - c : c;
      if (index < pageCount) cells[r * cols + column] = index;
    }
  }
  return cells;
}

// The entries of side `side` in visual order: the targets placed by the order above, turned by
// their cell's rotation of that side's list; empty cells are blanks of the first target's size.
// `turns`: {front: [...], back: [...]}.
export function cutStackSheetEntries(targets, side, settings, sides, turns = { front: [], back: [] }) {
  const list = isBackSide(side, settings.duplex) ? turns.back : turns.front;
  return cutStackPlacement(targets.length, side, settings, sides).map((index, v) => {
    if (index < 0) return blankFillerEntry(targets[0] ?? null);
    const entry = targets[index];
    return { ...entry, rotation: normalizeRotation((Number(entry.rotation) || 0) + cellTurn(list?.[v])) };
  });
}
