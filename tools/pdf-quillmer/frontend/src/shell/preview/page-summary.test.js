import { describe, expect, it } from 'vitest';

import { fixedColorLabel, parsePagePosition, statusPageText, summaryValues } from './page-summary.js';

const entry = (id, extra = {}) => ({ id, filePath: '/a.pdf', pageNo: 1, widthMM: 210, heightMM: 297, ...extra });
const tab = (items, currentId, selected = [currentId]) => ({ items, anchorId: currentId, selectedIds: new Set(selected) });

describe('current page field', () => {
  it.each([
    ['3', 5, 3],
    ['9', 5, 5],
    ['0', 5, 1],
    ['abc', 5, 1],
    ['', 5, 1],
    [' 2 ', 5, 2],
  ])('%j of %i pages selects %i', (text, count, position) => {
    expect(parsePagePosition(text, count)).toBe(position);
  });
});

describe('summary and status line', () => {
  const items = [entry('a'), entry('b', { rotation: 90 }), entry('c', { grayscale: true })];

  it('reads the current page, the counts and the size', () => {
    expect(summaryValues(tab(items, 'b', ['a', 'b']))).toEqual({
      position: 2,
      disabled: false,
      total: '/ 3 페이지',
      selected: '2 페이지 선택',
      size: '297.0 × 210.0 mm',
    });
    expect(summaryValues(tab([], null, []))).toMatchObject({ position: 0, disabled: true, size: null });
  });

  it('states position, size and rotation by view', () => {
    expect(statusPageText(tab(items, 'b'), 'single')).toBe('2 / 3 · 297.0 × 210.0 mm · 90°');
    expect(statusPageText(tab(items, 'b'), 'facing')).toBe('2–3 / 3 · 297.0 × 210.0 mm · 90°');
    expect(statusPageText(tab(items, 'a'), 'spread')).toBe('1–2 / 3 · 210.0 × 297.0 mm');
    expect(statusPageText(tab([], null, []), 'single')).toBeNull();
  });

  it('labels blank and gray pages without asking the back end', () => {
    expect(fixedColorLabel(entry('x', { isBlank: true, grayscale: true }))).toBe('빈 페이지');
    expect(fixedColorLabel(items[2])).toBe('Gray');
    expect(fixedColorLabel(items[0])).toBeNull();
  });
});
