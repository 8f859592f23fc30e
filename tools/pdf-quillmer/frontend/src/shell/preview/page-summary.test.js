import { describe, expect, it } from 'vitest';

import { createPageSummary, parsePagePosition, statusPageText, summaryValues } from './page-summary.js';

const entry = (id, extra = {}) => ({ id, filePath: '/a.pdf', pageNo: 1, widthMM: 210, heightMM: 297, ...extra });
const tab = (items, currentId, selected = [currentId]) => ({ items, anchorId: currentId, selectedIds: new Set(selected) });

describe('current page field', () => {
  it.each([
    ['3', 5, 3],
    ['9', 5, 5],
    ['0', 5, 1],
    ['abc', 5, 1],
    ['', 5, 1],
    [' 2 ', 5, 2],
  ])('%j of %i pages selects %i', (text, count, position) => {
    expect(parsePagePosition(text, count)).toBe(position);
  });
});

describe('summary and status line', () => {
  const items = [entry('a'), entry('b', { rotation: 90 }), entry('c', { grayscale: true })];

  it('reads the current page, the counts and the size', () => {
    expect(summaryValues(tab(items, 'b', ['a', 'b']))).toEqual({
      position: 2,
      disabled: false,
      total: '/ 3 페이지',
      selected: '2 페이지 선택',
      size: '297.0 × 210.0 mm',
    });
    expect(summaryValues(tab([], null, []))).toMatchObject({ position: 0, disabled: true, size: null });
  });

  it('states position, size and rotation by view', () => {
    expect(statusPageText(tab(items, 'b'), 'single')).toBe('2 / 3 · 297.0 × 210.0 mm · 90°');
    expect(statusPageText(tab(items, 'b'), 'facing')).toBe('2–3 / 3 · 297.0 × 210.0 mm · 90°');
    expect(statusPageText(tab(items, 'a'), 'spread')).toBe('1–2 / 3 · 210.0 × 297.0 mm');
    expect(statusPageText(tab([], null, []), 'single')).toBeNull();
  });

  it('shows the colour states on the badge and the status line, newest request only', async () => {
    document.body.innerHTML = '<span id="statusPageInfo"></span><span id="previewColorMode" hidden></span>';
    const asked = [];
    const answers = {
      1: () => Promise.resolve({ mode: 'CMYK', label: 'CMYK', detail: 'CMYK 색공간' }),
      2: () => Promise.reject(new Error('색상모드 확인 실패: x')),
    };
    let pending;
    const App = {
      GetPDFColorMode: (path, page) => {
        asked.push(page);
        if (page === 3) return new Promise((resolve) => (pending = resolve));
        return answers[page]();
      },
    };
    const pages = [entry('a'), entry('b', { pageNo: 2 }), entry('c', { pageNo: 3 }), entry('d', { isBlank: true }), entry('e', { grayscale: true })];
    let current = 'a';
    const store = { activeSession: () => tab(pages, current), renderSuspend: 0 };
    const summary = createPageSummary({ App, store, viewMode: () => 'single' });
    const badge = () => document.getElementById('previewColorMode');
    const info = () => document.getElementById('statusPageInfo').textContent;
    const settle = () => new Promise((r) => setTimeout(r, 0));

    summary.refreshStatusPageInfo();
    expect(badge().textContent).toBe('색상…');
    await settle();
    expect([badge().dataset.mode, badge().textContent, badge().title]).toEqual(['CMYK', 'CMYK', 'CMYK 색공간']);
    expect(info()).toBe('1 / 5 · 210.0 × 297.0 mm · CMYK');

    current = 'b';
    summary.refreshStatusPageInfo();
    await settle();
    expect([badge().textContent, badge().title]).toEqual(['색상 ?', '확인 실패']);

    current = 'c';
    summary.refreshStatusPageInfo();
    await settle();
    current = 'd';
    summary.refreshStatusPageInfo();
    pending({ mode: 'RGB', label: 'RGB' });
    await settle();
    expect([badge().dataset.mode, badge().textContent]).toEqual(['Blank', '빈 페이지']);
    current = 'e';
    summary.refreshStatusPageInfo();
    expect([badge().dataset.mode, badge().title]).toEqual(['Gray', '회색 변환 적용']);
    expect(asked).toEqual([1, 2, 3]);
  });
});
