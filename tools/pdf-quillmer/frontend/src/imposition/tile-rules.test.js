import { describe, expect, it } from 'vitest';
import { TILE_TEXT, cropMarksProblem, gridNumber, tileGroups, tileLayout } from './tile-rules.js';

const base = {
  cols: 2,
  rows: 2,
  gapX: 0,
  gapY: 0,
  cropMarks: false,
  markGap: 3,
  markLen: 3,
  bleed: 3,
  fitToPage: false,
  paperMode: 'auto',
  paperWidth: 210,
  paperHeight: 297,
};
const layout = (change, w = 210, h = 297) => tileLayout({ ...base, ...change }, w, h);

describe('tileLayout', () => {
  it('puts 3 × 4 copies of a 90 × 50 page with 2 + 3 mm marks on a 280 × 210 sheet', () => {
    const out = layout({ cols: 3, rows: 4, cropMarks: true, markGap: 2, markLen: 3 }, 90, 50);
    expect(out).toMatchObject({ ok: true, contentW: 270, contentH: 200, margin: 5 });
    expect([out.sheetW.toFixed(1), out.sheetH.toFixed(1)]).toEqual(['280.0', '210.0']);
  });

  it('shrinks an A4 page at 4 × 2 into its own size turned to landscape, plus the marks', () => {
    const out = layout({ cols: 4, rows: 2, fitToPage: true, cropMarks: true, markGap: 3, markLen: 3 });
    expect(out).toMatchObject({ ok: true, sheetW: 297 + 12, sheetH: 210 + 12, contentW: 297, contentH: 210 });
    expect(layout({ cols: 1, rows: 3, fitToPage: true }, 297, 210)).toMatchObject({ sheetW: 210, sheetH: 297 });
  });

  it.each([
    ['a column count of 0', { cols: 0 }, TILE_TEXT.cols],
    ['a fractional column count', { cols: 2.5 }, TILE_TEXT.cols],
    ['an empty row count', { rows: Number.NaN }, TILE_TEXT.rows],
    ['more than 10,000 cells', { cols: 100, rows: 101 }, '배열 칸 수를 확인해주세요. (전체 10,000칸 이하)'],
    ['a gap past 2000 mm', { gapX: 2000.5 }, TILE_TEXT.gapX],
    ['a negative mark gap', { cropMarks: true, markGap: -1 }, TILE_TEXT.markGap],
    ['a mark length of 0', { cropMarks: true, markLen: 0 }, TILE_TEXT.markLenZero],
    ['a mark length past 50', { cropMarks: true, markLen: 50.1 }, TILE_TEXT.markLenMax],
    ['a bleed past 20', { cropMarks: true, bleed: 21 }, TILE_TEXT.bleed],
    ['gaps that fold cells over each other', { gapX: -211 }, TILE_TEXT.tooNarrow],
    ['a given sheet under 10 mm', { paperMode: 'custom', paperWidth: 9 }, TILE_TEXT.paperRange],
    ['a given sheet under the marks', { paperMode: 'custom', paperWidth: 10, cropMarks: true, markGap: 3, markLen: 2 }, TILE_TEXT.paperUnderMarks],
    ['a given sheet without room for the gaps', { paperMode: 'custom', fitToPage: true, gapX: 300 }, TILE_TEXT.paperNoGaps],
    ['a given sheet smaller than the copies', { paperMode: 'custom' }, TILE_TEXT.paperSmall],
    ['a sheet past the PDF limit', { cols: 25, rows: 1 }, '결과 크기(5250.0 × 297.0 mm)가 PDF 최대(5080.0 mm)를 초과합니다.'],
  ])('refuses %s', (_, change, error) => {
    expect(layout(change)).toMatchObject({ ok: false, error });
  });

  it('names the sheet a given size would need', () => {
    expect(layout({ paperMode: 'custom' })).toMatchObject({ needW: 420, needH: 594 });
    expect(layout({ paperMode: 'custom', paperWidth: 420, paperHeight: 594 })).toMatchObject({ ok: true, sheetW: 420, sheetH: 594 });
  });

  it('allows copies that overlap by at most their size', () => {
    expect(layout({ gapX: -210.5 })).toMatchObject({ ok: false, error: TILE_TEXT.tooNarrow });
    expect(layout({ gapX: -210 })).toMatchObject({ ok: true, contentW: 210 });
    expect(layout({ gapX: -200 })).toMatchObject({ ok: true, contentW: 220 });
  });
});

describe('gridNumber', () => {
  it.each([
    ['3', 3],
    ['2.0000000001', 2],
    ['2.5', 2.5],
    ['', Number.NaN],
    ['x', Number.NaN],
  ])('%j → %d', (text, value) => {
    expect(gridNumber(text)).toBe(value);
  });
});

describe('tileGroups', () => {
  const pages = [
    { id: 'a', layout: tileLayout({ ...base, fitToPage: true }, 210, 297) },
    { id: 'b', layout: tileLayout({ ...base, fitToPage: true }, 148, 210) },
    { id: 'c', layout: tileLayout({ ...base, fitToPage: true }, 210, 297) },
  ];
  const ids = (groups) => groups.map((g) => g.pages.map((p) => p.id));

  it('sends pages of different sizes in separate calls only when shrinking on an automatic sheet', () => {
    expect(ids(tileGroups({ ...base, fitToPage: true }, pages))).toEqual([['a', 'c'], ['b']]);
    expect(ids(tileGroups({ ...base }, pages))).toEqual([['a', 'b', 'c']]);
    expect(tileGroups({ ...base }, pages)[0].sheet).toEqual({ widthMM: 0, heightMM: 0 });
    expect(ids(tileGroups({ ...base, fitToPage: true, paperMode: 'custom' }, pages))).toEqual([['a', 'b', 'c']]);
  });
});

describe('cropMarksProblem', () => {
  it.each([
    [{ gap: 3, length: 3, bleed: 3 }, ''],
    [{ gap: 0, length: 50, bleed: 20 }, ''],
    [{ gap: 3, length: 0, bleed: 3 }, '재단선 거리·길이와 도련값을 확인해주세요.'],
    [{ gap: -0.1, length: 3, bleed: 3 }, '재단선 거리·길이와 도련값을 확인해주세요.'],
    [{ gap: 3, length: 3, bleed: Number.NaN }, '재단선 거리·길이와 도련값을 확인해주세요.'],
  ])('%j', (fields, message) => {
    expect(cropMarksProblem(fields)).toBe(message);
  });
});
