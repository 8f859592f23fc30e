import { describe, expect, it } from 'vitest';
import { boxRowText, boxWithField, maskTapeHint, maskTapePageSize, maskTapeRegions, maskTapeTargets } from './mask-tape-rules.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });

describe('masking tape boxes in mm', () => {
  it.each([
    ['an upright page', { widthMM: 210, heightMM: 297, rotation: 0 }, '1. 21.0, 29.7\u300042.0×29.7'],
    // Turned a quarter: the page shows 297 wide; the stored 210 would give 21.0 and 42.0.
    ['a turned page', { widthMM: 210, heightMM: 297, rotation: 90 }, '1. 29.7, 21.0\u300059.4×21.0'],
    // Its left half cropped away: the page shows 105 wide.
    ['a cropped page', { widthMM: 210, heightMM: 297, cropLeft: 0.5, cropRight: 1, cropBottom: 0, cropTop: 1 }, '1. 10.5, 29.7\u300021.0×29.7'],
    ['a page without size', { widthMM: 0, heightMM: 0 }, '1. 21.0, 29.7\u300042.0×29.7'],
  ])('%s measures on what it shows', (_name, entry, text) => {
    expect(boxRowText(box(0.1, 0.1, 0.3, 0.2), 0, maskTapePageSize(entry))).toBe(text);
  });

  it('sets one field in mm and keeps the others', () => {
    const size = { widthMM: 200, heightMM: 100 };
    expect(boxWithField(box(0.1, 0.1, 0.3, 0.2), 'width', 10, size)).toEqual(box(0.1, 0.1, 0.15000000000000002, 0.2));
    expect(boxWithField(box(0.1, 0.1, 0.3, 0.2), 'x', 100, size).left).toBeCloseTo(0.5);
    expect(boxWithField(box(0.1, 0.1, 0.3, 0.2), 'x', 'abc', size)).toEqual(box(0.1, 0.1, 0.3, 0.2));
  });

  it('keeps at most 16 boxes, in order, dropping tiny ones', () => {
    const many = Array.from({ length: 20 }, () => box(0.5, 0.5, 0.1, 0.1));
    const regions = maskTapeRegions([box(0, 0, 0.003, 0.5), ...many]);
    expect(regions).toHaveLength(16);
    expect(regions[0]).toEqual(box(0.1, 0.1, 0.5, 0.5));
  });
});

describe('masking tape targets and hint', () => {
  const entries = [{ id: 'a' }];
  it('selected and even on a one-page tab finds nothing and says so', () => {
    const targets = maskTapeTargets(entries, new Set(), { scope: 'selected', parity: 'even' });
    expect(targets).toEqual([]);
    expect(maskTapeHint({ scope: 'selected', parity: 'even' }, 0, 2)).toEqual({ text: '선택 페이지 범위에 짝수 페이지가 없습니다.', error: true });
  });
  it('names the targets and the boxes', () => {
    expect(maskTapeHint({ scope: 'all', parity: 'all' }, 3, 0).text).toBe('모든 페이지 · 홀수/짝수 모두 · 대상 3페이지 · 영역을 드래그해 추가.');
    expect(maskTapeHint({ scope: 'all', parity: 'odd' }, 2, 4).text).toBe('모든 페이지 · 홀수 · 대상 2페이지 · 영역 4개.');
  });
});
