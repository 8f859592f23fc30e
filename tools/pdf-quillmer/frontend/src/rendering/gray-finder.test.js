import { beforeEach, describe, expect, it } from 'vitest';

import { NEAR_GRAY_BATCH, createGrayFinder, grayFinderResultText, grayFinderTolerance, mountGrayFinder } from './gray-finder.js';

describe('gray finder rules', () => {
  it.each([
    ['8', 8],
    ['7.6', 8],
    ['0', 1],
    ['-3', 1],
    ['25', 20],
    ['', 8],
    ['abc', 8],
  ])('tolerance %j reads as %i', (text, value) => {
    expect(grayFinderTolerance(text)).toBe(value);
  });

  it('lists gray positions or their complement', () => {
    expect(grayFinderResultText([1, 3], 4, false)).toBe('회색/흑백 페이지 (2개)\n\n1, 3');
    expect(grayFinderResultText([1, 3], 4, true)).toBe('칼라 페이지 (2개)\n\n2, 4');
    expect(grayFinderResultText([1, 2], 2, true)).toBe('칼라 페이지를 찾지 못했습니다.');
  });
});

describe('gray finder search', () => {
  let calls;
  let env;
  const modes = { 1: 'Gray', 2: 'RGB', 3: 'CMYK', 4: 'Unknown' };
  const entries = [
    { id: 'a', filePath: '/d.pdf', pageNo: 1 },
    { id: 'b', filePath: '/d.pdf', pageNo: 2 },
    { id: 'c', filePath: '/d.pdf', pageNo: 3 },
    { id: 'd', filePath: '/d.pdf', pageNo: 4 },
    { id: 'e', isBlank: true },
    { id: 'f', filePath: '/d.pdf', pageNo: 2, grayscale: true },
  ];

  beforeEach(() => {
    document.body.innerHTML = '';
    localStorage.clear();
    mountGrayFinder(document);
    calls = [];
    env = {
      App: {
        ArePDFPagesNearGray: async (path, pages, tolerance) => {
          calls.push(`near ${pages.join(',')} ${tolerance}`);
          return pages.map((pageNo) => (pageNo === 3 ? { pageNo, gray: false, error: '페이지 렌더 실패: 손상' } : { pageNo, gray: pageNo === 2 }));
        },
      },
      pageCore: { activeSession: () => ({ items: entries }) },
      fetchColorMode: async (entry) => {
        calls.push(`mode ${entry.pageNo}`);
        return { mode: modes[entry.pageNo], label: modes[entry.pageNo] };
      },
      ui: { showToast: () => {}, errorText: (e) => e.message },
    };
  });

  const box = () => document.getElementById('txtGrayFinderResult');

  it('trusts colour modes when the option is off and never asks for blank or gray-marked pages', async () => {
    const finder = createGrayFinder(env);
    finder.openGrayFinder();
    await finder.runGrayFinder(false);
    expect(box().value).toBe('회색/흑백 페이지 (3개)\n\n1, 5, 6');
    expect(calls).toEqual(['mode 1', 'mode 2', 'mode 3', 'mode 4']);
  });

  it('judges colour pages by pixels with the option on and shows the complement without a new check', async () => {
    localStorage.setItem('tarvex-gray-finder-near-gray', '1');
    localStorage.setItem('tarvex-gray-finder-tolerance', '12');
    const finder = createGrayFinder(env);
    finder.openGrayFinder();
    expect(document.getElementById('inpGrayFinderTolerance').disabled).toBe(false);
    await finder.runGrayFinder(false);
    // A page the back end could not judge counts as colour; an Unknown page is never rendered;
    // the undecided pages go in one call.
    expect(box().value).toBe('회색/흑백 페이지 (4개)\n\n1, 2, 5, 6');
    expect(calls.filter((c) => c.startsWith('near'))).toEqual(['near 2,3 12']);
    const before = calls.length;
    await finder.runGrayFinder(true);
    expect(calls.length).toBe(before);
    expect(box().value).toBe('칼라 페이지 (2개)\n\n3, 4');
  });

  it('decides on the colour mode, never on the badge text', async () => {
    const answers = {
      1: { mode: 'RGB', label: '회색' },
      2: { mode: 'CMYK', label: '흑백 인쇄' },
      3: { mode: 'Gray', label: 'RGB' },
      4: { mode: 'Unknown', label: '회색/흑백' },
    };
    env.fetchColorMode = async (entry) => answers[entry.pageNo];
    const finder = createGrayFinder(env);
    finder.openGrayFinder();
    await finder.runGrayFinder(false);
    expect(box().value).toBe('회색/흑백 페이지 (3개)\n\n3, 5, 6');
  });

  it('ends the search with the failure of a colour mode', async () => {
    env.fetchColorMode = async () => {
      throw new Error('색상모드 확인 실패: 손상');
    };
    const finder = createGrayFinder(env);
    finder.openGrayFinder();
    await finder.runGrayFinder(false);
    expect(box().value).toBe('검사 실패: 색상모드 확인 실패: 손상');
    expect(document.getElementById('btnGrayFinderRun').disabled).toBe(false);
  });

  it('sends the undecided pages in batches per file, in list order, and counts a failed call as colour', async () => {
    localStorage.setItem('tarvex-gray-finder-near-gray', '1');
    const many = [];
    for (let i = 0; i < NEAR_GRAY_BATCH + 50; i += 1) {
      many.push({ id: `p${i}`, filePath: i % 2 === 0 ? '/even.pdf' : '/odd.pdf', pageNo: i + 1 });
    }
    env.pageCore = { activeSession: () => ({ items: many }) };
    env.fetchColorMode = async () => ({ mode: 'RGB', label: 'RGB' });
    const asked = [];
    env.App = {
      ArePDFPagesNearGray: async (path, pages) => {
        asked.push([path, pages.length, pages[0]]);
        if (path === '/odd.pdf' && pages[0] > NEAR_GRAY_BATCH) throw new Error('PDF 열기 실패: 손상');
        return pages.map((pageNo) => ({ pageNo, gray: pageNo % 4 < 2 }));
      },
    };
    const finder = createGrayFinder(env);
    finder.openGrayFinder();
    await finder.runGrayFinder(false);
    expect(asked).toEqual([
      ['/even.pdf', 100, 1],
      ['/odd.pdf', 100, 2],
      ['/even.pdf', 25, 201],
      ['/odd.pdf', 25, 202],
    ]);
    // Positions are page numbers here; the odd file's second call failed, so its pages count as colour.
    const expected = many.map((e, i) => i + 1).filter((p) => p % 4 === 1 || (p % 4 === 0 && p <= NEAR_GRAY_BATCH));
    expect(box().value).toBe(`회색/흑백 페이지 (${expected.length}개)\n\n${expected.join(', ')}`);
  });
});
