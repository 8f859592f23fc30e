// The signature order of a saddle-stitched booklet and of the sections of a partial one: which
// two pages share each printed side. A booklet or section of n pages (a multiple of 4) has n/2
// sides; sides 2j and 2j + 1 are the front and back of sheet j. The outermost sheet carries the
// first and last pages and each back continues where its front stopped, so the folded sheets,
// nested, read in order. Positions are 1-based within the booklet or section. Pure functions.

import { blankFillerEntry } from './imposition-common.js';

export const SECTION_MIN_PAGES = 4;
export const SECTION_MAX_PAGES = 2000;

// (section size n, side index e) → {front, left, right}.
export function saddleFacePositions(size, side) {
  const n = Number(size);
  const e = Number(side);
  const r = Math.floor(e / 2);
  if (e % 2 === 0) return { front: true, left: n - 2 * r, right: 2 * r + 1 };
  return { front: false, left: 2 * r + 2, right: n - 2 * r - 1 };
}

// The two entries of `entries` (one booklet or section, n = its length) on side `side`. A
// position past the list takes a blank of the first entry's size; the counts the runs enforce
// never need one.
export function saddleFacePair(entries, side) {
  const list = entries ?? [];
  const { left, right } = saddleFacePositions(list.length, side);
  const at = (position) => list[position - 1] ?? blankFillerEntry(list[0] ?? null);
  return { left: at(left), right: at(right) };
}

export function isValidSectionSize(size) {
  return Number.isFinite(size) && size >= SECTION_MIN_PAGES && size <= SECTION_MAX_PAGES && size % 4 === 0;
}

// (total pages, section pages) → {size, sections, usedPages, remainder, faces, valid}.
export function sectionLayout(totalPages, sectionPages) {
  const total = Math.max(0, Math.trunc(Number(totalPages)) || 0);
  const size = Math.round(Number(sectionPages));
  if (!isValidSectionSize(size)) {
    return { size: 0, sections: 0, usedPages: 0, remainder: total, faces: 0, valid: false };
  }
  const sections = Math.floor(total / size);
  const usedPages = sections * size;
  return { size, sections, usedPages, remainder: total - usedPages, faces: usedPages / 2, valid: true };
}

// The page numbers (1-based over the whole run) of one section in printing order, each side's
// left page then its right one.
export function sectionPageOrder(sectionSize, sectionIndex) {
  const size = Math.round(Number(sectionSize));
  if (!isValidSectionSize(size)) return [];
  const base = Number(sectionIndex) * size;
  const order = [];
  for (let e = 0; e < size / 2; e += 1) {
    const { left, right } = saddleFacePositions(size, e);
    order.push(base + left, base + right);
  }
  return order;
}
