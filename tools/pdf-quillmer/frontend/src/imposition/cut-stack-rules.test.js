import { describe, expect, it } from 'vitest';
import { CUT_STACK_TEXT, cutStackBackEndOptions, cutStackRefresh } from './cut-stack-rules.js';

const settings = {
  scope: 'all',
  cols: 2,
  rows: 2,
  gapX: 0,
  gapY: 0,
  marginTop: 0,
  marginBottom: 0,
  marginLeft: 0,
  marginRight: 0,
  drawBorder: false,
  keepAspect: true,
  fitToPage: false,
  duplex: false,
  paperMode: 'auto',
  paperWidth: 210,
  paperHeight: 297,
  cropMarks: false,
  markGap: 0,
  markLen: 3,
  bleed: 3,
  contentOffsetEnabled: false,
  contentOffsetX: 0,
  contentOffsetY: 0,
};
const sizes = (n) => Array.from({ length: n }, () => ({ widthMM: 100, heightMM: 150 }));
const none = { front: [], back: [] };

describe('cut-and-stack refresh', () => {
  it.each([
    ['no pages', {}, 0, CUT_STACK_TEXT.noPages],
    ['a fractional column count', { cols: 1.5 }, 4, CUT_STACK_TEXT.grid],
    ['10,001 cells', { cols: 10001, rows: 1 }, 4, '배열 칸 수를 확인해주세요. (전체 10,000칸 이하)'],
    ['a negative gap', { gapY: -1 }, 4, CUT_STACK_TEXT.gaps],
    ['marks of length 0', { cropMarks: true, markLen: 0 }, 4, CUT_STACK_TEXT.marks],
    ['a custom sheet smaller than the grid', { paperMode: 'custom', paperWidth: 199 }, 4, CUT_STACK_TEXT.paperSmall],
  ])('%s', (_, change, n, message) => {
    expect(cutStackRefresh({ ...settings, ...change }, sizes(n), none).message).toBe(message);
  });

  it('sizes the automatic sheet by the pages turned by the rotations in use', () => {
    expect(cutStackRefresh(settings, sizes(10), none).detail).toBe('자동 대지 200.0×300.0 mm');
    const turned = cutStackRefresh(settings, sizes(10), { front: [0, 90, 0, 0], back: [] });
    expect(turned.detail).toBe('자동 대지 300.0×300.0 mm');
    expect(cutStackRefresh({ ...settings, duplex: true }, sizes(10), none).summary).toBe('2×2 양면 · 10페이지 → 4장 (앞·뒤)');
  });

  it('sends the mark values as 0 with crop marks off', () => {
    expect(cutStackBackEndOptions({ ...settings, markGap: 2, markLen: 5, bleed: 4 })).toMatchObject({
      cropMarks: false,
      cropMarkGapMM: 0,
      cropMarkLenMM: 0,
      bleedMM: 0,
    });
  });
});
