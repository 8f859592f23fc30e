import { describe, expect, it } from 'vitest';
import { SADDLE_TEXT, defaultFinishSize, foldTrims, saddleBackEndOptions, saddleRefresh } from './saddle-rules.js';

const settings = {
  scope: 'all',
  parity: 'all',
  gapX: 0,
  marginTop: 0,
  marginBottom: 0,
  marginLeft: 0,
  marginRight: 0,
  drawBorder: false,
  keepAspect: true,
  fitToPage: false,
  paperMode: 'auto',
  paperWidth: 420,
  paperHeight: 297,
  cropMarks: false,
  markGap: 0,
  markLen: 3,
  bleed: 3,
  finishSizeEnabled: true,
  finishWidth: 210,
  finishHeight: 297,
  contentOffsetEnabled: false,
  contentOffsetX: 0,
  contentOffsetY: 0,
  sectionPages: 4,
};
const a4plus = (n) => Array.from({ length: n }, () => ({ widthMM: 216, heightMM: 303 }));

describe('booklet refresh', () => {
  it.each([
    ['saddle', 'no pages in scope', {}, 0, SADDLE_TEXT.noPages],
    ['saddle', 'no selected pages', { scope: 'selected' }, 0, SADDLE_TEXT.noSelected.saddle],
    ['saddle', 'three pages', {}, 3, SADDLE_TEXT.fewPages],
    ['saddle', 'six pages', {}, 6, SADDLE_TEXT.notFour(6)],
    ['partial', 'a section of 6', { sectionPages: 6 }, 10, SADDLE_TEXT.sectionSize],
    ['partial', 'a section of 2004', { sectionPages: 2004 }, 10, SADDLE_TEXT.sectionSize],
    ['partial', 'five pages in sections of 8', { sectionPages: 8 }, 5, '한 구간(8페이지)보다 페이지가 적습니다.'],
    ['saddle', 'an empty fold gap', { gapX: Number.NaN }, 8, SADDLE_TEXT.foldGap],
    ['saddle', 'a bleed of 21', { bleed: 21 }, 8, SADDLE_TEXT.bleed],
    ['saddle', 'a finished width of 9', { finishWidth: 9 }, 8, SADDLE_TEXT.finish],
    ['saddle', 'pages smaller than the finished size and bleed', { finishWidth: 212 }, 8, SADDLE_TEXT.pageSmall],
    ['saddle', 'a custom sheet too small', { paperMode: 'custom', paperWidth: 400 }, 8, SADDLE_TEXT.paperSmall],
    // The count problem comes first; a later failing check replaces it.
    ['saddle', 'six pages and a bad margin', { marginTop: -1 }, 6, SADDLE_TEXT.margins],
  ])('%s: %s', (kind, _, change, n, message) => {
    expect(saddleRefresh(kind, { ...settings, ...change }, a4plus(n)).message).toBe(message);
  });

  it('shows the sheet the spreads need and the trims of the first page', () => {
    const out = saddleRefresh('saddle', { ...settings, gapX: 4 }, a4plus(8));
    // B 3, G 4: f = 1 cut at the fold, e = 2 kept, o = 0; P = 210 + 3 + 2.
    expect(foldTrims({ bleed: 3, gapX: 4 })).toEqual({ B: 3, G: 4, f: 1, e: 2, o: 0 });
    expect(out.detail).toBe('자동 대지 430.0×303.0 mm');
    expect(out.summary).toBe('좌·우 2쪽 · 8페이지 → 출력 4면 (2장 앞·뒤)');
    expect(out.text).toContain(' 첫 페이지: 접지 1.0mm·바깥 0.0mm·상하 각 0.0mm.');
    expect(out.text).toContain(' 접지 간격 4mm는 양쪽에 2.0mm씩 나눠 접지 오려내기를 줄입니다.');
    const small = saddleRefresh('saddle', { ...settings, paperMode: 'custom', paperWidth: 400 }, a4plus(8));
    // Without a gap the fold bleed is cut: P = 210 + 3 + 0.
    expect(small.detail).toBe('최소 426.0×303.0 mm');
  });

  it('lists the first two sections of a partial booklet and keeps the rest', () => {
    const out = saddleRefresh('partial', { ...settings, sectionPages: 4 }, a4plus(10));
    expect(out.summary).toBe('10페이지 → 4페이지씩 2개 구간 · 출력 4면 · 나머지 2페이지는 뒤에 유지');
    expect(out.sectionCount).toBe('2개 구간');
    expect(out.text).toContain('페이지를 4페이지씩 2개 구간으로 배치합니다. 배치 순서 4, 1, 2, 3 / 8, 5, 6, 7.');
  });
});

describe('booklet defaults and options', () => {
  it.each([
    ['a 216 × 303 page with 3 mm bleed', { widthMM: 216, heightMM: 303 }, {}, { width: 210, height: 297 }],
    ['a page 15 mm wide', { widthMM: 15, heightMM: 303 }, {}, { width: 210, height: 297 }],
    ['values of the options', { widthMM: 216, heightMM: 303 }, { finishWidth: 148, finishHeight: 0 }, { width: 148, height: 297 }],
  ])('finished size of %s', (_, size, options, expected) => {
    expect(defaultFinishSize(options, size, 3)).toEqual(expected);
  });

  it('stretches only when fitting without keeping the aspect, and sends switched-off values as 0', () => {
    expect(saddleBackEndOptions({ ...settings, fitToPage: true, keepAspect: false }).stretchToFill).toBe(true);
    expect(saddleBackEndOptions({ ...settings, fitToPage: true, keepAspect: true }).stretchToFill).toBe(false);
    const off = saddleBackEndOptions({ ...settings, finishSizeEnabled: false, contentOffsetX: 5, markGap: 2 });
    expect(off).toMatchObject({ finishWidthMM: 0, finishHeightMM: 0, contentOffsetXMM: 0, cropMarkGapMM: 0, bleedMM: 3, pageWidthMM: 0 });
  });
});
