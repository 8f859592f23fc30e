import { describe, expect, it } from 'vitest';
import { changeCoverRow, coverBoardProblem, coverPaper, coverThickness, rebuildCoverRows, roundTenthEven } from './cover-rules.js';

const page = (id, widthMM = 210, heightMM = 297) => ({ id, filePath: `/d/${id}.pdf`, pageNo: 1, widthMM, heightMM, rotation: 0 });
const defaults = { duplex: true, paperKey: 'm80', pageCount: 200 };

describe('coverThickness', () => {
  it.each([
    ['200 pages of m80 on both sides', 'm80', 200, true, 9.4],
    ['200 pages of m80 on one side', 'm80', 200, false, 18.8],
    ['25 pages of m70 on both sides (1.05, the tie goes to the even tenth)', 'm70', 25, true, 1.0],
    ['300 pages of m100 on both sides (17.25)', 'm100', 300, true, 17.2],
    ['a negative page count', 'm80', -5, true, 0],
  ])('%s', (_, key, pages, duplex, mm) => {
    expect(coverThickness(coverPaper(key).micrometres, pages, duplex)).toBe(mm);
  });

  it('rounds ties to even and keeps the sign', () => {
    expect([0.15, 0.25, 0.35, -0.25, 0.2499].map(roundTenthEven)).toEqual([0.2, 0.2, 0.4, -0.2, 0.2]);
  });

  it('reads older paper keys and unknown ones', () => {
    expect(['j80', 'j100', 'w70', 'w80', 'w100', 'zz', 'b100'].map((k) => coverPaper(k).key)).toEqual(['j70', 'j70', 'b70', 'b80', 'b100', 'm80', 'b100']);
  });
});

describe('rebuildCoverRows', () => {
  const sources = ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => page(id));
  const faces = (rows) => rows.map((r) => [r.front?.id ?? null, r.spine?.id ?? null, r.back?.id ?? null]);

  it('makes three covers of seven pages, the last with a front only', () => {
    const rows = rebuildCoverRows({ sources, parts: 3, defaults });
    expect(faces(rows)).toEqual([
      ['a', 'b', 'c'],
      ['d', 'e', 'f'],
      ['g', null, null],
    ]);
    expect(rows.every((r) => r.thicknessMm === 9.4 && r.checked)).toBe(true);
    expect(faces(rebuildCoverRows({ sources: sources.slice(0, 3), parts: 'x', defaults }))).toEqual([['a', 'b', 'c']]);
    expect(faces(rebuildCoverRows({ sources: sources.slice(0, 3), parts: 1, defaults }))).toEqual([
      ['a', null, null],
      ['b', null, null],
      ['c', null, null],
    ]);
  });

  it('keeps a typed thickness through rebuilds until print, paper or page count change', () => {
    const first = rebuildCoverRows({ sources, parts: 3, defaults });
    const typed = [{ ...first[0], thicknessMm: 12.3, thicknessManual: true }, first[1]];
    const again = rebuildCoverRows({ sources, parts: 2, current: typed, defaults });
    expect(again[0].thicknessMm).toBe(12.3);
    expect(changeCoverRow(again[0], { paperKey: 'm100' }).thicknessMm).toBe(11.5);
  });

  it('takes stored rows by index where no current row is', () => {
    const stored = [{ duplex: false, paperKey: 'w80', pageCount: 100, thicknessMm: 0, thicknessManual: false }];
    const rows = rebuildCoverRows({ sources, parts: 3, stored, defaults });
    expect(rows[0]).toMatchObject({ duplex: false, paperKey: 'b80', pageCount: 100, thicknessMm: 9 });
    expect(rows[1]).toMatchObject({ duplex: true, paperKey: 'm80', pageCount: 200 });
  });
});

describe('coverBoardProblem', () => {
  const finish = {
    partsPerCover: 3,
    bleedMM: 0,
    cropMarks: false,
    cropMarkGapMM: 3,
    cropMarkLenMM: 3,
    boardEnabled: true,
    boardWidthMM: 420,
    boardHeightMM: 297,
    rightMarginMM: 10,
  };
  const row = (thicknessMm) => ({ front: page('f'), spine: page('s', 16, 297), back: page('b'), thicknessMm });

  it('names the minimum board, right margin included, for covers 436 mm wide', () => {
    expect(coverBoardProblem([row(16)], finish)).toBe('대지 크기가 부족합니다. 최소 대지 크기는 가로 446.0 × 세로 297.0 mm입니다.');
    expect(coverBoardProblem([row(16)], { ...finish, boardWidthMM: 446 })).toBe('');
    expect(coverBoardProblem([row(16)], { ...finish, boardEnabled: false })).toBe('');
  });

  it('counts the marks on both sides and cuts the bleed on the spine side only', () => {
    const marks = { ...finish, cropMarks: true, bleedMM: 3, boardWidthMM: 2000, boardHeightMM: 300 };
    // 6 + (210 − 3) + 10 + (210 − 3) + 6 wide plus the margin; 297 + 12 high.
    expect(coverBoardProblem([row(10)], marks)).toBe('대지 크기가 부족합니다. 최소 대지 크기는 가로 446.0 × 세로 309.0 mm입니다.');
  });
});
