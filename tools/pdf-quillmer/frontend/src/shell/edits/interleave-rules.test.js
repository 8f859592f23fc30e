import { describe, expect, it } from 'vitest';

import {
  canInterleave,
  checkTabSources,
  externalSource,
  initialSides,
  interleaveEntries,
  interleaveName,
  interleaveResult,
  summaryText,
  tabSource,
} from './interleave-rules.js';

const page = (id, extra = {}) => ({
  id,
  filePath: `/scan/${id}.pdf`,
  originalFilePath: `/scan/${id}.pdf`,
  pageNo: 1,
  rotation: 0,
  isBlank: false,
  widthMM: 210,
  heightMM: 297,
  sourceName: id,
  ...extra,
});
const pages = (prefix, n) => Array.from({ length: n }, (_, i) => page(`${prefix}${i + 1}`));
const order = (entries) => entries.map((e) => e.sourceName);
const tab = (id, title, items) => ({ id, title, items });

describe('interleaveEntries', () => {
  const CASES = [
    ['backs reversed', pages('F', 5), pages('B', 5), { reverseSecond: true }, ['F1', 'B5', 'F2', 'B4', 'F3', 'B3', 'F4', 'B2', 'F5', 'B1']],
    ['three fronts, five backs', pages('F', 3), pages('B', 5), {}, ['F1', 'B1', 'F2', 'B2', 'F3', 'B3', 'B4', 'B5']],
    ['five fronts, three backs', pages('F', 5), pages('B', 3), {}, ['F1', 'B1', 'F2', 'B2', 'F3', 'B3', 'F4', 'F5']],
    ['both reversed', pages('F', 2), pages('B', 3), { reverseFirst: true, reverseSecond: true }, ['F2', 'B3', 'F1', 'B2', 'B1']],
  ];
  it.each(CASES)('%s', (_, first, second, flags, expected) => {
    expect(order(interleaveEntries(first, second, flags))).toEqual(expected);
  });

  it('one list on both sides gives each page twice in a row, as copies with ids of their own', () => {
    const list = pages('P', 3);
    const out = interleaveEntries(list, list);
    expect(order(out)).toEqual(['P1', 'P1', 'P2', 'P2', 'P3', 'P3']);
    const ids = out.map((e) => e.id);
    expect(new Set(ids).size).toBe(6);
    for (const id of ids) expect(list.some((e) => e.id === id)).toBe(false);
    // The sources are not turned round in place.
    expect(order(list)).toEqual(['P1', 'P2', 'P3']);
  });
});

describe('sides and the dialog lines', () => {
  it('an empty or missing side cannot be applied', () => {
    const filled = externalSource(['/a/x.pdf'], pages('X', 2));
    expect(canInterleave(filled, filled)).toBe(true);
    expect(canInterleave(filled, externalSource(['/a/y.pdf'], []))).toBe(false);
    expect(canInterleave(null, filled)).toBe(false);
    expect(summaryText(filled, null)).toBe('두 문서를 모두 지정하세요.');
    expect(summaryText(filled, filled)).toBe('결과: 4페이지 (1번 1쪽 → 2번 1쪽 순서)');
  });

  it("the summary says which side's unmatched pages go to the end when the lengths differ", () => {
    const side = (n) => externalSource(['/a/x.pdf'], pages('X', n));
    const CASES = [
      [3, 3, '결과: 6페이지 (1번 1쪽 → 2번 1쪽 순서)'],
      [5, 3, '결과: 8페이지 (1번 1쪽 → 2번 1쪽 순서) · 짝이 없는 1번 문서 2페이지는 끝에 이어 붙습니다'],
      [1, 4, '결과: 5페이지 (1번 1쪽 → 2번 1쪽 순서) · 짝이 없는 2번 문서 3페이지는 끝에 이어 붙습니다'],
    ];
    for (const [a, b, text] of CASES) expect(summaryText(side(a), side(b)), `${a}/${b}`).toBe(text);
  });

  it('start: the active tab and the first other filled tab; one filled tab on both sides', () => {
    const empty = tab('document-1', '문서 1', []);
    const a = tab('document-2', 'a.pdf', pages('A', 2));
    const b = tab('document-3', 'b.pdf', pages('B', 1));
    let sides = initialSides([empty, a, b], 'document-3');
    expect([sides.first.tabId, sides.second.tabId]).toEqual(['document-3', 'document-2']);
    sides = initialSides([empty, a], 'document-2');
    expect([sides.first.tabId, sides.second.tabId]).toEqual(['document-2', 'document-2']);
    sides = initialSides([empty, a], 'document-1');
    expect([sides.first, sides.second.tabId]).toEqual([null, 'document-2']);
  });
});

describe('the result name', () => {
  const CASES = [
    ['스캔.pdf', '뒷면.pdf', '스캔_뒷면_[교차합치기]'],
    ['', '  ', '문서1_문서2_[교차합치기]'],
    ['앞.pdf, 뒤.pdf', 'report.v2.pdf', '앞.pdf, 뒤_report.v2_[교차합치기]'],
  ];
  it.each(CASES)('%s + %s → %s', (a, b, expected) => expect(interleaveName(a, b)).toBe(expected));

  it('a tab titled 스캔.pdf and an outside 뒷면.pdf: every entry suggests the name and keeps its user file', () => {
    const fronts = tabSource(tab('document-1', '스캔.pdf', pages('F', 2)));
    const backs = externalSource(['/in/뒷면.pdf'], [page('B1', { filePath: '/tmp/pdf-merge-working-1.pdf', originalFilePath: '' })]);
    const { name, entries } = interleaveResult({ first: { ...fronts, reverse: false }, second: { ...backs, reverse: false } });
    expect(name).toBe('스캔_뒷면_[교차합치기]');
    expect(entries.map((e) => e.saveSuggestName)).toEqual(Array(3).fill('스캔_뒷면_[교차합치기].pdf'));
    // A page of a working file falls back on the first user file of the result.
    expect(entries.map((e) => e.originalFilePath)).toEqual(['/scan/F1.pdf', '/scan/F1.pdf', '/scan/F2.pdf']);
  });
});

describe('tab sides are checked again at apply', () => {
  function setup() {
    const a = tab('document-1', 'a.pdf', pages('A', 2));
    const b = tab('document-2', 'b.pdf', pages('B', 2));
    const tabs = new Map([
      [a.id, a],
      [b.id, b],
    ]);
    const options = { first: tabSource(a), second: tabSource(b) };
    return { a, b, tabs, options, check: () => checkTabSources(options, (id) => tabs.get(id) ?? null) };
  }

  it('unchanged tabs pass; outside sides are not tab-checked', () => {
    const { check, options } = setup();
    expect(check()).toEqual({ ok: true });
    options.second = externalSource(['/x.pdf'], pages('X', 1));
    expect(check()).toEqual({ ok: true });
  });

  const CHANGES = [
    ['closed', ({ tabs, b }) => tabs.delete(b.id), 'second', 'gone', '2번 문서로 고른 탭이 닫혔습니다.'],
    ['reordered', ({ a }) => a.items.reverse(), 'first', 'changed', '1번 문서로 고른 탭의 페이지 구성이 바뀌었습니다.'],
    [
      'turned in place',
      ({ b }) => {
        b.items[1].rotation = 90;
      },
      'second',
      'changed',
      '2번 문서',
    ],
    // A back-end result rewrote the file of a page: the chosen copy would name the old file.
    [
      'file rewritten',
      ({ a }) => {
        a.items[0].filePath = '/tmp/pdf-merge-working-9.pdf';
      },
      'first',
      'changed',
      '1번 문서',
    ],
    ['page deleted', ({ a }) => a.items.pop(), 'first', 'changed', '1번 문서'],
  ];
  it.each(CHANGES)('%s tab is refused, naming the side', (_, change, side, reason, text) => {
    const env = setup();
    change(env);
    const answer = env.check();
    expect(answer).toMatchObject({ ok: false, side, reason });
    expect(answer.message).toContain(text);
  });

  it('a new selection on the tab is no change', () => {
    const env = setup();
    env.a.selectedIds = new Set(['A2']);
    expect(env.check()).toEqual({ ok: true });
  });
});
