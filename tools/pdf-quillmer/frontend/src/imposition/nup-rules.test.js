import { describe, expect, it } from 'vitest';
import { NUP_DEFAULTS, NUP_TEXT, nupBackEndOptions, nupRefreshVerdict, nupSummary, standardSheets } from './nup-rules.js';

const a4 = (n, extra = {}) => ({ id: `p${n}`, filePath: '/d/a.pdf', pageNo: n, widthMM: 210, heightMM: 297, rotation: 0, ...extra });
const pages = (count) => Array.from({ length: count }, (_, i) => a4(i + 1));
const settings = (extra = {}) => ({ ...NUP_DEFAULTS, scope: 'all', parity: 'all', customLayout: false, customSlots: [], customSlotsEven: [], ...extra });
const shown = (items) => items.map((e) => (e.isBlank ? `blank ${e.widthMM}×${e.heightMM}` : e.pageNo));

describe('standard sheets', () => {
  it.each([
    ['five pages 2 × 1 single-sided', 5, { cols: 2, rows: 1 }, [[[1, 2]], [[3, 4]], [[5]]]],
    [
      'duplex 2 × 1 of four: backs mirrored',
      4,
      { cols: 2, rows: 1, duplex: true },
      [
        [
          [1, 3],
          [4, 2],
        ],
      ],
    ],
    [
      'duplex 2 × 1 of three: a filler of the first page',
      3,
      { cols: 2, rows: 1, duplex: true },
      [
        [
          [1, 3],
          ['blank 210×297', 2],
        ],
      ],
    ],
    [
      'duplex 2 × 2 of five',
      5,
      { cols: 2, rows: 2, duplex: true },
      [
        [
          [1, 3, 5, 'blank 210×297'],
          [4, 2, 'blank 210×297', 'blank 210×297'],
        ],
      ],
    ],
  ])('%s', (_, count, extra, expected) => {
    const groups = standardSheets(pages(count), settings(extra));
    expect(groups.map((g) => g.sheets.map(shown))).toEqual(expected);
  });

  it('fills the duplex back with the first page as shown, upright', () => {
    const [group] = standardSheets([a4(1, { rotation: 90 }), a4(2)], settings({ cols: 2, rows: 1, duplex: true }));
    expect(group.sheets[1][0]).toMatchObject({ isBlank: true, widthMM: 297, heightMM: 210, rotation: 0 });
  });
});

describe('back-end options', () => {
  it('stretches by default and zeroes what is switched off', () => {
    const options = nupBackEndOptions(settings({ markLen: 60, contentOffsetX: 7 }));
    expect(options).toMatchObject({ stretchToFill: true, fitToPage: true, pageWidthMM: 210, pageHeightMM: 297, cropMarkLenMM: 0, contentOffsetXMM: 0 });
    expect(options).not.toHaveProperty('slots');
    const auto = nupBackEndOptions(settings({ paperMode: 'auto', keepAspect: true, cropMarks: true, markLen: 60, bleed: 2 }));
    expect(auto).toMatchObject({ stretchToFill: false, pageWidthMM: 0, pageHeightMM: 0, cropMarkLenMM: 60, bleedMM: 2 });
  });
});

describe('refresh verdict', () => {
  const verdict = (extra, items = pages(4)) => nupRefreshVerdict(settings(extra), items, items);
  it.each([
    ['cols 0', { cols: 0 }, NUP_TEXT.grid, ''],
    ['too many cells, grouped', { cols: 101, rows: 100 }, '배열 칸 수를 확인해주세요. (전체 10,000칸 이하)', ''],
    ['the last failing check wins', { cols: 0, gapX: 3000, marginTop: -1 }, NUP_TEXT.margin, ''],
    ['a 100 × 100 sheet at 100 %', { paperWidth: 100, paperHeight: 100, fitToPage: false }, NUP_TEXT.paperSmall, '최소 250.0×639.0 mm'],
    ['gaps wider than the sheet', { gapY: 300 }, NUP_TEXT.paperGaps, ''],
    ['a gap that starts a row above the first', { paperMode: 'auto', gapY: -400 }, NUP_TEXT.gapOff, ''],
    ['crop marks without length', { cropMarks: true, markLen: 0 }, NUP_TEXT.marks, ''],
    ['an empty field', { gapX: Number.NaN }, NUP_TEXT.gap, ''],
  ])('%s', (_, extra, message, value) => {
    expect(verdict(extra)).toMatchObject({ message, value });
  });

  it('names the missing selection, and passes a crop-mark length the back end refuses', () => {
    expect(nupRefreshVerdict(settings({ scope: 'selected' }), [], pages(2)).message).toBe(NUP_TEXT.noPagesSelected);
    expect(verdict({ cropMarks: true, markLen: 60 }).message).toBe('');
  });

  it('shows the automatic sheet and the hint when everything passes', () => {
    const ok = verdict({
      paperMode: 'auto',
      cols: 2,
      rows: 1,
      cropMarks: true,
      markGap: 3,
      markLen: 5,
      marginTop: 10,
      marginBottom: 10,
      marginLeft: 10,
      marginRight: 10,
    });
    expect(ok.message).toBe('');
    expect(ok.value).toBe('자동 대지 456.0×333.0 mm');
    expect(ok.text).toBe('모든 페이지 · 홀수/짝수 모두 4페이지를 2×1 단면으로 배치합니다. 대지를 자동 계산합니다. 재단선을 표시합니다.');
  });

  it('counts sheets in the summary', () => {
    expect(nupSummary(5, settings({ cols: 2, rows: 1 }))).toBe('2×1 단면 · 5페이지 → 3쪽');
    expect(nupSummary(5, settings({ cols: 2, rows: 1, duplex: true }))).toBe('2×1 양면 · 5페이지 → 2장 (앞·뒤 4쪽)');
  });
});
