import { beforeEach, describe, expect, it } from 'vitest';

import { cropFractions, effectiveSize } from '../../pages/page-entry.js';
import { parseSplitCount, readStoredCount, splitEntry, splitSelection, writeStoredCount } from './split-rules.js';

const page = (id, extra = {}) => ({ id, filePath: '/a.pdf', pageNo: 1, rotation: 0, widthMM: 210, heightMM: 297, ...extra });
const blank = (id, extra = {}) => ({ id, filePath: '', pageNo: 0, isBlank: true, rotation: 0, widthMM: 210, heightMM: 297, ...extra });
const rounded = (size) => [Number(size.widthMM.toFixed(6)), Number(size.heightMM.toFixed(6))];

describe('the parts of one entry', () => {
  it('a page turned 90° split left/right in 2 is cut as shown, keeping turn, scale and gray', () => {
    const parts = splitEntry(page('p', { rotation: 90, scaleX: 2, grayscale: true }), 'vertical', 2);
    expect(parts.map(cropFractions)).toEqual([
      { l: 0, b: 0, r: 0.5, t: 1 },
      { l: 0.5, b: 0, r: 1, t: 1 },
    ]);
    // Shown 297 × 210 scaled 2 in x: each half is 297 × 210.
    expect(parts.map((e) => rounded(effectiveSize(e)))).toEqual([
      [297, 210],
      [297, 210],
    ]);
    expect(parts.every((e) => e.rotation === 90 && e.grayscale && e.id !== 'p')).toBe(true);
  });

  it('a page with a crop window splits that window, top to bottom', () => {
    const parts = splitEntry(page('p', { cropLeft: 0.1, cropBottom: 0.2, cropRight: 0.9, cropTop: 0.8 }), 'horizontal', 3);
    const windows = parts.map(cropFractions);
    expect(windows.map((w) => [w.l, w.r])).toEqual([
      [0.1, 0.9],
      [0.1, 0.9],
      [0.1, 0.9],
    ]);
    expect(windows.map((w) => [w.t, w.b].map((v) => Number(v.toFixed(9))))).toEqual([
      [0.8, 0.6],
      [0.6, 0.4],
      [0.4, 0.2],
    ]);
  });

  it.each([
    ['blank A4 top/bottom in 3', blank('b'), 'horizontal', 3, [210, 99]],
    ['blank turned 90° left/right in 2', blank('b', { rotation: 90 }), 'vertical', 2, [148.5, 210]],
    ['blank with a window and scale', blank('b', { scaleY: 2, cropLeft: 0, cropBottom: 0, cropRight: 0.5, cropTop: 1 }), 'horizontal', 2, [105, 297]],
  ])('%s gives blanks of the part size without window', (_name, entry, direction, parts, size) => {
    const made = splitEntry(entry, direction, parts);
    expect(made).toHaveLength(parts);
    expect(made.map((e) => rounded(effectiveSize(e)))).toEqual(Array(parts).fill(size));
    expect(made.every((e) => e.isBlank && e.cropRight === undefined)).toBe(true);
  });
});

it('splitting the selection replaces each selected entry in place and lists the parts in order', () => {
  const items = [page('a'), page('b'), page('c'), page('d')];
  const { items: after, made, count } = splitSelection(items, new Set(['d', 'b']), 'vertical', 2);
  expect(count).toBe(2);
  expect(after.map((e) => (e.id.startsWith('page-') ? 'part' : e.id))).toEqual(['a', 'part', 'part', 'c', 'part', 'part']);
  expect(made.map((e) => after.indexOf(e))).toEqual([1, 2, 4, 5]);
  expect(items.map((e) => e.id)).toEqual(['a', 'b', 'c', 'd']);
});

describe('the split count', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['2', 2],
    [' 20 ', 20],
    ['21', null],
    ['1', null],
    ['2.5', null],
    ['', null],
    ['abc', null],
  ])('%j reads as %j', (text, count) => expect(parseSplitCount(text)).toBe(count));

  it('is stored per feature as {count}, 2 when none', () => {
    expect(readStoredCount('split')).toBe(2);
    writeStoredCount('split', 5);
    expect(localStorage.getItem('tarvex-bundle-settings:feature:page-split')).toBe('{"count":5}');
    expect([readStoredCount('split'), readStoredCount('join')]).toEqual([5, 2]);
    localStorage.setItem('tarvex-bundle-settings:feature:page-join', '{"count":99}');
    expect(readStoredCount('join')).toBe(2);
  });
});
