import { describe, expect, it } from 'vitest';
import { lastBasePage, overlayPagesFor, overlayPlan, overlayValidationError, reflowFrom } from './overlay-rules.js';

const row = (name, pageCount, extra = {}) => ({ name, path: `/o/${name}.pdf`, pageCount, startPage: 1, pageMode: 'all', twoUp: false, ...extra });

describe('overlay start pages', () => {
  it.each([
    ['gap 0', 0, [1, 4], [3, 5]],
    ['gap 2', 2, [1, 6], [3, 7]],
  ])('two files of 3 and 2 pages, %s', (_name, gap, starts, lasts) => {
    const rows = reflowFrom([row('a', 3), row('b', 2)], 0, gap);
    expect(rows.map((r) => r.startPage)).toEqual(starts);
    expect(rows.map(lastBasePage)).toEqual(lasts);
  });

  it('a 5-page two-up file covers 3 base pages, the last with page 5 alone', () => {
    const r = row('a', 5, { twoUp: true });
    expect(lastBasePage(r)).toBe(3);
    expect([1, 2, 3, 4].map((b) => overlayPagesFor(r, b))).toEqual([{ first: 1, second: 2 }, { first: 3, second: 4 }, { first: 5, second: 0 }, null]);
    expect(overlayPlan([r]).map((c) => [c.request.overlayPageNo, c.request.overlayPageNo2, c.request.twoUp])).toEqual([
      [1, 2, true],
      [3, 4, true],
      [5, 0, false],
    ]);
  });

  it('"first" repeats page 1 over as many base pages as the file has, without two-up', () => {
    const r = row('a', 4, { pageMode: 'first', twoUp: true, startPage: 2 });
    expect(overlayPlan([r]).map((c) => [c.baseIndex, c.request.overlayPageNo, c.request.twoUp])).toEqual([
      [1, 1, false],
      [2, 1, false],
      [3, 1, false],
      [4, 1, false],
    ]);
  });

  it('two files over the same base page are chained in list order', () => {
    const plan = overlayPlan([row('a', 2), row('b', 1, { startPage: 2 })]);
    expect(plan.map((c) => [c.row.name, c.baseIndex])).toEqual([
      ['a', 0],
      ['a', 1],
      ['b', 1],
    ]);
  });

  it.each([
    ['no rows', [], 5, '오버레이할 PDF를 추가하세요.'],
    ['past the tab', [row('a', 3, { startPage: 4 })], 5, 'a의 마지막 페이지(6)가 현재 탭 5페이지를 넘습니다.'],
    ['start page 0', [row('a', 1, { startPage: 0 })], 5, '시작 페이지가 올바르지 않습니다: a'],
    ['scale 5 %', [row('a', 1, { scalePercent: 5 })], 5, 'a의 배율은 10~1000%로 입력하세요.'],
    ['all fine', [row('a', 5)], 5, ''],
  ])('validation: %s', (_name, rows, pages, message) => {
    expect(overlayValidationError(rows, pages)).toBe(message);
  });
});
