// The stamp font selects from the font catalogue: groups and separators, the preselection, a
// kept choice, an empty catalogue, and a failed load that shows in the first select only.

import { beforeEach, describe, expect, it, vi } from 'vitest';

import { SYSTEM_FONT_SELECT_IDS, createSystemFontSelects, fillSystemFontSelect } from './system-font-selects.js';

const font = (family, fileName, script, cssNames) => ({ family, fileName, path: `/usr/share/fonts/t/${fileName}`, script, ...(cssNames ? { cssNames } : {}) });
const NANUM = font('나눔고딕', 'NanumGothic.ttf', 'hangul', ['나눔고딕', 'NanumGothic']);
const BARUN = font('나눔바른고딕', 'NanumBarunGothic.ttf', 'hangul');
const DEJAVU = font('DejaVu Sans', 'DejaVuSans.ttf', 'latin', ['DejaVu Sans']);
const MONO = font('', 'Mono.ttf', 'latin');
const SIMSUN = font('SimSun', 'SimSun.ttf', 'other');
const ODD = font('Odd', 'Odd.ttf', 'cyrillic'); // an unknown class counts as other

const rows = (select) => [...select.options].map((o) => [o.value.replace('/usr/share/fonts/t/', ''), o.textContent, o.disabled]);

function makeSelect(id = 'sel') {
  const select = document.createElement('select');
  select.id = id;
  document.body.append(select);
  return select;
}

beforeEach(() => {
  document.body.replaceChildren();
});

describe('fillSystemFontSelect', () => {
  it('lists Korean fonts, then the Latin and other groups under disabled separators', () => {
    const select = makeSelect();
    fillSystemFontSelect(select, [BARUN, DEJAVU, SIMSUN, NANUM, MONO, ODD]);
    expect(rows(select)).toEqual([
      ['NanumBarunGothic.ttf', '나눔바른고딕', false],
      ['NanumGothic.ttf', '나눔고딕', false],
      ['', '──────── 영문 글꼴 ────────', true],
      ['DejaVuSans.ttf', 'DejaVu Sans', false],
      ['Mono.ttf', 'Mono.ttf', false],
      ['', '──────── 기타 글꼴 ────────', true],
      ['SimSun.ttf', 'SimSun', false],
      ['Odd.ttf', 'Odd', false],
    ]);
    const nanum = select.options[1];
    expect(nanum.title).toBe('NanumGothic.ttf');
    expect(nanum.dataset.cssNames).toBe('나눔고딕|NanumGothic');
    expect(select.options[0].dataset.cssNames).toBeUndefined();
    expect(select.value).toBe(NANUM.path);
  });

  it.each([
    ['the default Korean font', [BARUN, DEJAVU, NANUM], NANUM],
    ['the first Korean font', [DEJAVU, BARUN, SIMSUN], BARUN],
    ['the first font', [DEJAVU, MONO], DEJAVU],
    ['the path when the file name is missing', [DEJAVU, { ...NANUM, fileName: '' }], { ...NANUM }],
  ])('preselects %s', (_, fonts, chosen) => {
    const select = makeSelect();
    fillSystemFontSelect(select, fonts);
    expect(select.value).toBe(chosen.path);
    if (!fonts.some((f) => f.script === 'hangul')) expect(select.options[0].disabled).toBe(true);
  });

  it('keeps a listed choice on a refill and drops one no longer listed', () => {
    const select = makeSelect();
    fillSystemFontSelect(select, [NANUM, DEJAVU]);
    select.value = DEJAVU.path;
    fillSystemFontSelect(select, [NANUM, DEJAVU]);
    expect(select.value).toBe(DEJAVU.path);
    fillSystemFontSelect(select, [NANUM, BARUN]);
    expect(select.value).toBe(NANUM.path);
  });

  it('offers one empty entry for an empty catalogue', () => {
    const select = makeSelect();
    fillSystemFontSelect(select, []);
    expect(rows(select)).toEqual([['', '사용 가능한 TTF 글꼴 없음', false]]);
  });
});

describe('loadSystemFontSelects', () => {
  const errorText = (err) => err?.message ?? String(err);

  it('asks for the catalogue once, shared by loads at the same time, and fills every select', async () => {
    SYSTEM_FONT_SELECT_IDS.forEach((id) => makeSelect(id));
    const App = { ListSystemFonts: vi.fn(async () => [DEJAVU, NANUM]) };
    const fonts = createSystemFontSelects({ App, errorText });
    await Promise.all([fonts.loadSystemFontSelects(), fonts.loadSystemFontSelects()]);
    document.getElementById('selNumberingFont').value = DEJAVU.path;
    await fonts.loadSystemFontSelects();
    expect(App.ListSystemFonts).toHaveBeenCalledTimes(1);
    expect(SYSTEM_FONT_SELECT_IDS.map((id) => document.getElementById(id).value)).toEqual([NANUM.path, DEJAVU.path, NANUM.path]);
  });

  it('puts a failure into the first select only, then offers no font', async () => {
    const [pageNum, numbering] = ['selPageNumFont', 'selNumberingFont'].map((id) => makeSelect(id));
    numbering.append(Object.assign(document.createElement('option'), { value: '', textContent: '기본 글꼴' }));
    const App = { ListSystemFonts: vi.fn(async () => Promise.reject(new Error('읽기 실패'))) };
    const fonts = createSystemFontSelects({ App, errorText });
    await fonts.loadSystemFontSelects();
    expect(rows(pageNum)).toEqual([['', '글꼴 목록 오류: 읽기 실패', false]]);
    expect(rows(numbering)).toEqual([['', '기본 글꼴', false]]);
    await fonts.loadSystemFontSelects();
    expect(App.ListSystemFonts).toHaveBeenCalledTimes(1);
    expect(rows(numbering)).toEqual([['', '사용 가능한 TTF 글꼴 없음', false]]);
  });
});
