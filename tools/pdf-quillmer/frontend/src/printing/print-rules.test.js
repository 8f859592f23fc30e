import { describe, expect, it } from 'vitest';

import { PRINT_TEXT, expandCopies, parseCopyCount, printPercent, printPhaseSubtitle } from './print-rules.js';

describe('parseCopyCount', () => {
  it.each([
    [undefined, 1],
    ['', 1],
    ['  ', 1],
    ['abc', 1],
    ['0', 1],
    ['-2', 1],
    ['3.7', 3],
    ['  12 copies', 12],
    ['+4', 4],
    ['999', 999],
    ['1500', 999],
    [7, 7],
  ])('%j counts as %i', (value, copies) => {
    expect(parseCopyCount(value)).toBe(copies);
  });

  it('clamps to a given maximum', () => {
    expect(parseCopyCount('50', 10)).toBe(10);
  });
});

describe('expandCopies', () => {
  it.each([
    ['collated copies repeat the whole list', [1, 2, 3], 2, true, [1, 2, 3, 1, 2, 3]],
    ['uncollated copies repeat each page in place', [1, 2, 3], 2, false, [1, 1, 2, 2, 3, 3]],
    ['one copy is the list itself', [1, 3], 1, true, [1, 3]],
    ['a copy count that is no number is one copy', [1, 3], 'x', false, [1, 3]],
    ['no list is an empty list', null, 3, true, []],
  ])('%s', (_name, entries, copies, collate, expected) => {
    const out = expandCopies(entries, copies, collate);
    expect(out).toEqual(expected);
    if (Array.isArray(entries)) expect(out).not.toBe(entries);
  });
});

describe('printPhaseSubtitle', () => {
  it.each([
    [{ phase: 'page', current: 2, total: 5 }, '페이지 준비 중… (2/5)'],
    [{ phase: 'page', current: 9, total: 5 }, '페이지 준비 중… (5/5)'],
    [{ phase: 'page', current: 1, total: 0 }, PRINT_TEXT.defaultSubtitle],
    [{ phase: 'page', current: '1', total: 5 }, PRINT_TEXT.defaultSubtitle],
    [{ phase: 'merge' }, '인쇄용 PDF를 결합하고 있습니다…'],
    [{ phase: 'verify' }, '인쇄용 PDF를 확인하고 있습니다…'],
    [{ phase: 'spool' }, '프린터로 전송하고 있습니다…'],
    [{ phase: 'done' }, '인쇄 요청을 마쳤습니다.'],
    [{ phase: 'save' }, PRINT_TEXT.defaultSubtitle],
    [null, PRINT_TEXT.defaultSubtitle],
  ])('%j → %s', (payload, subtitle) => {
    expect(printPhaseSubtitle(payload)).toBe(subtitle);
  });
});

describe('printPercent', () => {
  it.each([
    [undefined, 0],
    ['x', 0],
    [-5, 0],
    [42.4, 42.4],
    [140, 100],
  ])('%j → %d', (value, percent) => {
    expect(printPercent(value)).toBe(percent);
  });
});
