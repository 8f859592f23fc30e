// The document font dialog: names cleaned for display, the two groups with their counts, the
// summary, a failed report, and the opening rules (disabled entry, empty tab, Escape).

import { beforeEach, describe, expect, it, vi } from 'vitest';

import { cleanFontName, createDocumentFonts, fontDisplayName, mountDocumentFontsDialog } from './document-fonts.js';

describe('cleanFontName and the display name', () => {
  it.each([
    ['ABCDEF+NanumGothic-Identity-H', 'NanumGothic', 'NanumGothic'],
    ['abcdef+Gothic', 'abcdef+Gothic', 'abcdef+Gothic'], // lower-case tags are not subset tags
    ['  Batang-WinCharSet81-H2 ', 'Batang', 'Batang'],
    ['Gulim-WINCHARSETa1', 'Gulim', 'Gulim'],
    ['Dotum-UniKS-UCS2-H', 'Dotum', 'Dotum'],
    ['HYGothic-Medium-KSCms-UHC-H', 'HYGothic-Medium', 'HYGothic-Medium'],
    ['Identity-H', 'Identity-H', 'Identity-H'], // only a suffix after a hyphen goes
    ['ABCDEF+UTF8Drw나눔고딕', 'UTF8Drw나눔고딕', 'Plain Sans'], // the writer's alias gives way
    ['Bad\uFFFDName', 'Bad\uFFFDName', 'Plain Sans'],
    ['', '', 'Plain Sans'],
  ])('%j cleans to %j and shows as %j', (name, cleaned, shown) => {
    expect(cleanFontName(name)).toBe(cleaned);
    expect(fontDisplayName({ name, actualName: 'ABCDEF+Plain Sans' })).toBe(shown);
  });

  it('falls back to whichever name there is, then to "글꼴"', () => {
    expect(fontDisplayName({ name: 'UTF8Drw', actualName: '\uFFFD' })).toBe('UTF8Drw');
    expect(fontDisplayName({ name: '', actualName: '' })).toBe('글꼴');
    expect(fontDisplayName({})).toBe('글꼴');
  });
});

const font = (name, embedded, extra = {}) => ({ name, actualName: name, type: 'TrueType', encoding: '', actualType: '', embedded, ...extra });

function dialogWith(App, items = [{ filePath: '/d/a.pdf', pageNo: 1 }]) {
  const showToast = vi.fn();
  const pageCore = { activeSession: () => ({ items }) };
  const fonts = createDocumentFonts({ App, pageCore, ui: { showToast, errorText: (e) => e.message } });
  const closers = new Map();
  fonts.wireDocumentFonts((name, close) => closers.set(name, close));
  return { fonts, showToast, closers };
}

const groups = () =>
  [...document.querySelectorAll('.document-font-group')].map((g) => ({
    title: g.querySelector('h3').textContent,
    fonts: [...g.querySelectorAll('.document-font-item')].map((item) => [
      item.querySelector('h4').textContent,
      ...[...item.querySelectorAll('.document-font-detail')].map((row) => [...row.children].map((s) => s.textContent).join('=')),
    ]),
    empty: g.querySelector('.document-font-empty')?.textContent ?? null,
  }));

beforeEach(() => {
  document.body.replaceChildren();
  mountDocumentFontsDialog(document);
});

describe('openDocumentFontsDialog', () => {
  it('shows the carried fonts (subset, then full) and the missing ones with their counts', async () => {
    const report = {
      success: true,
      message: '',
      subset: [font('ABCDEF+Gothic-Identity-H', 'subset', { status: '포함된 서브세트', actualName: 'Gothic', type: 'TrueType (CID)', actualType: 'TrueType' })],
      other: [
        font('Arial', 'none', { encoding: 'WinAnsi (사용자 정의)' }),
        font('Marks', 'full', { type: 'Type 3', actualType: 'Type 3' }),
        font('UTF8DrwFont', 'odd', { actualName: '나눔고딕' }),
      ],
    };
    const App = { ListDocumentFonts: vi.fn(async () => report) };
    const { fonts } = dialogWith(App);
    await fonts.openDocumentFontsDialog();
    expect(App.ListDocumentFonts).toHaveBeenCalledWith([expect.objectContaining({ filePath: '/d/a.pdf', pageNo: 1 })]);
    expect(document.getElementById('documentFontsOverlay').hidden).toBe(false);
    expect(document.getElementById('documentFontsSummary').textContent).toBe('포함 2 · 포함되지 않음 2');
    expect(groups()).toEqual([
      {
        title: '문서에 포함된 글꼴 2',
        fonts: [
          ['Gothic (포함된 서브세트)', '유형=TrueType (CID)', '실제 글꼴 유형=TrueType'],
          ['Marks (전체 포함)', '유형=Type 3', '실제 글꼴 유형=Type 3'],
        ],
        empty: null,
      },
      {
        title: '포함되지 않은 글꼴 2',
        fonts: [
          ['Arial (포함되지 않음)', '유형=TrueType', '인코딩=WinAnsi (사용자 정의)'],
          ['나눔고딕 (포함되지 않음)', '유형=TrueType'],
        ],
        empty: null,
      },
    ]);
  });

  it("shows the report's warnings instead of the counts and says when a group is empty", async () => {
    const App = { ListDocumentFonts: vi.fn(async () => ({ success: false, message: 'a.pdf 글꼴을 읽지 못했습니다.', subset: null })) };
    const { fonts } = dialogWith(App);
    await fonts.openDocumentFontsDialog();
    expect(document.getElementById('documentFontsSummary').textContent).toBe('a.pdf 글꼴을 읽지 못했습니다.');
    expect(groups()).toEqual([
      { title: '문서에 포함된 글꼴 0', fonts: [], empty: '문서에 포함된 글꼴이 없습니다.' },
      { title: '포함되지 않은 글꼴 0', fonts: [], empty: '포함되지 않은 글꼴이 없습니다.' },
    ]);
  });

  it('keeps the dialog open with the error when the call fails', async () => {
    const { fonts } = dialogWith({ ListDocumentFonts: vi.fn(async () => Promise.reject(new Error('연결 끊김'))) });
    await fonts.openDocumentFontsDialog();
    expect(document.getElementById('documentFontsOverlay').hidden).toBe(false);
    expect(document.getElementById('documentFontsList').textContent).toBe('글꼴 목록을 읽지 못했습니다. 연결 끊김');
  });

  it('does nothing while the menu entry is disabled, toasts on an empty tab, and closes by Escape', async () => {
    const App = { ListDocumentFonts: vi.fn(async () => ({ subset: [], other: [] })) };
    const menu = document.createElement('button');
    menu.id = 'menuDocumentFonts';
    menu.className = 'menu-item disabled';
    document.body.append(menu);
    const { fonts } = dialogWith(App);
    expect(await fonts.openDocumentFontsDialog()).toBe(false);
    expect(App.ListDocumentFonts).not.toHaveBeenCalled();

    menu.classList.remove('disabled');
    const empty = dialogWith(App, []);
    await empty.fonts.openDocumentFontsDialog();
    expect(empty.showToast).toHaveBeenCalledWith('열린 문서가 없습니다.', 'info');
    expect(document.getElementById('documentFontsOverlay').hidden).toBe(true);

    const { fonts: shown, closers } = dialogWith(App);
    await shown.openDocumentFontsDialog();
    expect(document.getElementById('documentFontsSummary').textContent).toBe('포함 0 · 포함되지 않음 0');
    closers.get('documentFontsOverlay')();
    expect(document.getElementById('documentFontsOverlay').hidden).toBe(true);
  });
});
