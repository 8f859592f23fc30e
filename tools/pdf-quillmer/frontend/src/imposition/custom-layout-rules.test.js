import { describe, expect, it } from 'vitest';
import {
  CUSTOM_TEXT,
  autoFillSlotNumbers,
  canMergeSlot,
  customSheets,
  defaultSlotGrid,
  mergeSlot,
  mirrorSlotGrid,
  normalizeSlots,
  unmergeSlot,
  validateCustomLayout,
} from './custom-layout-rules.js';

const slot = (pageNo, col, row, extra = {}) => ({ pageNo, rotation: 0, col, row, colSpan: 1, rowSpan: 1, ...extra });
const numbers = (slots) => slots.map((s) => s.pageNo);
const page = (n, extra = {}) => ({ id: `p${n}`, filePath: '/d/a.pdf', pageNo: n, widthMM: 100 + n, heightMM: 200, rotation: 0, ...extra });
const tab = (count) => Array.from({ length: count }, (_, i) => page(i + 1));
const layout = (extra) => ({ customLayout: true, cols: 2, rows: 2, duplex: false, customSlots: [], customSlotsEven: [], ...extra });

describe('slot normalisation', () => {
  it('mends what a preset or the editor gives', () => {
    const got = normalizeSlots(
      [
        { pageNo: 2.7, rotation: 45, colSpan: 0, rowSpan: '2' },
        { col: 1, row: 0 },
        { pageNo: -3, rotation: 270, col: 'x', row: 1 },
      ],
      2,
    );
    expect(got).toEqual([
      { pageNo: 2, rotation: 0, col: 0, row: 0, colSpan: 1, rowSpan: 2 },
      { pageNo: 2, rotation: 0, col: 1, row: 0, colSpan: 1, rowSpan: 1 },
      { pageNo: 1, rotation: 270, col: 0, row: 1, colSpan: 1, rowSpan: 1 },
    ]);
  });
});

describe('merging', () => {
  it('merges into empty or single cells only', () => {
    const grid = [slot(1, 0, 0), slot(2, 1, 0, { rowSpan: 2 }), slot(3, 0, 1)];
    expect(canMergeSlot(grid, 0, 'right', 2, 2)).toBe(false); // a merged slot is there
    expect(canMergeSlot(grid, 0, 'down', 2, 2)).toBe(true);
    expect(canMergeSlot(grid, 1, 'right', 2, 2)).toBe(false); // the right edge
    expect(numbers(mergeSlot(grid, 0, 'down', 2, 2))).toEqual([1, 2]);
    expect(mergeSlot(grid, 0, 'down', 2, 2)[0]).toMatchObject({ rowSpan: 2, colSpan: 1 });
    const holey = [slot(1, 0, 0)];
    expect(mergeSlot(holey, 0, 'right', 2, 2)).toEqual([slot(1, 0, 0, { colSpan: 2 })]);
  });

  it('unmerges a 2 × 2 slot numbered 5 at 90° into 5 (90°), 6, 7, 8', () => {
    const got = unmergeSlot([slot(5, 0, 0, { rotation: 90, colSpan: 2, rowSpan: 2 })], 0);
    expect(got.map((s) => [s.pageNo, s.rotation, s.col, s.row])).toEqual([
      [5, 90, 0, 0],
      [6, 0, 1, 0],
      [7, 0, 0, 1],
      [8, 0, 1, 1],
    ]);
  });
});

describe('duplex', () => {
  it('mirrors 1, 3, 5 on 3 × 1 into 6, 4, 2 with automatic numbers', () => {
    const back = mirrorSlotGrid([slot(1, 0, 0), slot(3, 1, 0), slot(5, 2, 0, { rotation: 180 })], [], 3, true);
    expect(back.map((s) => [s.pageNo, s.col, s.rotation])).toEqual([
      [6, 0, 180],
      [4, 1, 0],
      [2, 2, 0],
    ]);
  });

  it('keeps the other grid numbers without automatic numbers', () => {
    const back = mirrorSlotGrid([slot(1, 0, 0, { colSpan: 2 }), slot(2, 2, 0)], [slot(9, 1, 0, { rotation: 90 })], 3, false);
    expect(back.map((s) => [s.pageNo, s.col, s.colSpan, s.rotation])).toEqual([
      [2, 0, 1, 0],
      [9, 1, 2, 90],
    ]);
  });

  it('auto-fills a duplex 2 × 2: front 1 2 / 3 4, back 6 5 / 8 7', () => {
    const { front, back } = autoFillSlotNumbers([], 2, 2, true);
    expect(numbers(front)).toEqual([1, 2, 3, 4]);
    expect(numbers(back)).toEqual([6, 5, 8, 7]);
    expect(autoFillSlotNumbers([], 51, 2, false).error).toBe('가로·세로 칸 수를 1~50으로 먼저 설정하세요.');
  });
});

describe('validation', () => {
  it.each([
    ['valid', layout({ customSlots: defaultSlotGrid(2, 2) }), ''],
    ['off', layout({ customLayout: false, cols: 60 }), ''],
    ['cols 60', layout({ cols: 60 }), CUSTOM_TEXT.gridSize],
    ['no slot', layout({}), CUSTOM_TEXT.noSlot],
    ['outside', layout({ customSlots: [slot(1, 1, 0, { colSpan: 2 })] }), CUSTOM_TEXT.outside],
    ['overlap', layout({ customSlots: [slot(1, 0, 0, { colSpan: 2 }), slot(2, 1, 0)] }), CUSTOM_TEXT.overlap],
    ['number 1000', layout({ customSlots: [slot(1000, 0, 0)] }), CUSTOM_TEXT.pageRange],
    ['turn 45', layout({ customSlots: [slot(1, 0, 0, { rotation: 45 })] }), CUSTOM_TEXT.turn],
    ['1 and 3 only', layout({ customSlots: [slot(1, 0, 0), slot(3, 1, 0)] }), '원고 쪽번호 2이(가) 누락되었습니다. 1~3 번호를 연속해서 입력하세요.'],
    ['the back grid counts when duplex', layout({ duplex: true, customSlots: [slot(1, 0, 0)], customSlotsEven: [] }), CUSTOM_TEXT.noSlot],
  ])('%s', (_, settings, message) => {
    expect(validateCustomLayout(settings)).toBe(message);
  });
});

describe('the run sheets', () => {
  it('repeats a 2 × 2 unit over ten pages: three sheets, fillers sized by the unit pages', () => {
    const sheets = customSheets(tab(10), layout({ customSlots: defaultSlotGrid(2, 2) }));
    expect(sheets).toHaveLength(3);
    expect(sheets[2].items.map((e) => (e.isBlank ? `blank ${e.widthMM}` : e.pageNo))).toEqual([9, 10, 'blank 103', 'blank 104']);
    expect(sheets[0].slots[0]).toEqual({ col: 0, row: 0, colSpan: 1, rowSpan: 1 });
  });

  it('repeats pages, turns them and sends the back grid after each front', () => {
    const settings = layout({
      cols: 2,
      rows: 1,
      duplex: true,
      customSlots: [slot(1, 0, 0, { rotation: 90 }), slot(1, 1, 0)],
      customSlotsEven: [slot(2, 0, 0), slot(2, 1, 0)],
    });
    const sheets = customSheets(tab(3), settings);
    expect(sheets.map((s) => s.items.map((e) => (e.isBlank ? 'blank' : `${e.pageNo}@${e.rotation}`)))).toEqual([
      ['1@90', '1@0'],
      ['2@0', '2@0'],
      ['3@90', '3@0'],
      ['blank', 'blank'],
    ]);
  });
});
