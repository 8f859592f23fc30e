import { describe, expect, it, vi } from 'vitest';

import { FONT_PREVIEW_WARNING, createFontPreviewLoader, fontFamilyStack, previewFontFamilyName } from './font-preview.js';

describe('preview family names', () => {
  // Golden values computed outside JavaScript (31-hash over UTF-16 units, signed 32-bit).
  it.each([
    ['/usr/share/fonts/truetype/nanum/NanumGothic.ttf', 'TarvexStampqyp2fx'],
    ['/home/사용자/글꼴/나눔고딕.ttf', 'TarvexStampm5ogu1'],
    ['/fonts/𝒜.ttf', 'TarvexStamp1yody1'],
    ['', 'TarvexStamp0'],
  ])('%s names %s', (path, family) => {
    expect(previewFontFamilyName(path)).toBe(family);
  });
});

const option = (text, cssNames) => ({ textContent: text, dataset: cssNames === undefined ? {} : { cssNames } });

describe('font-family text of a font option', () => {
  it.each([
    ['nothing known: the default stack', '', undefined, '"Malgun Gothic", "맑은 고딕", "NanumGothic", sans-serif'],
    ['css names first, each once', '', option('DejaVu Sans', 'DejaVu Sans|"DejaVu Sans Book"'), '"DejaVu Sans", "DejaVu Sans Book"'],
    ['Hangul weight letter', '', option('나눔고딕B'), '"나눔고딕B", "나눔고딕 Bold", "나눔고딕"'],
    ['Latin name keeps its last letter', '', option('Arial MT-R'), '"Arial MT R"'],
    ['dashes, 글꼴 and quotes removed', '', option('──「나눔 명조」 글꼴 — "Nanum"'), '"「나눔 명조」 Nanum"'],
    ['preview family leads', 'TarvexStampabc', option('맑은 고딕', 'Malgun Gothic'), '"TarvexStampabc", "Malgun Gothic", "맑은 고딕"'],
  ])('%s', (_, family, opt, css) => {
    expect(fontFamilyStack(family, opt)).toBe(css);
  });
});

// A FontFace stand-in whose load fails for the source kinds listed in `refuse`.
function fakeFonts({ refuse = [] } = {}) {
  const added = [];
  const tried = [];
  class FakeFace {
    constructor(family, source) {
      this.family = family;
      this.kind = typeof source !== 'string' ? 'bytes' : source.includes('format(') ? 'format' : 'address';
      tried.push(this.kind);
    }
    load() {
      return refuse.includes(this.kind) ? Promise.reject(new Error(`refused ${this.kind}`)) : Promise.resolve(this);
    }
  }
  return { FontFaceClass: FakeFace, fonts: { add: (face) => added.push(face) }, added, tried };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const PATH = '/usr/share/fonts/truetype/nanum/NanumGothic.ttf';

describe('font preview loader', () => {
  it('loads once per path: a load under way is shared, a loaded family comes back at once', async () => {
    const face = fakeFonts();
    const readFontData = vi.fn(async () => btoa('ttf bytes'));
    const loader = createFontPreviewLoader({ readFontData, ...face, warn: vi.fn() });
    const first = vi.fn();
    const second = vi.fn();
    expect(loader.loadFontPreview(PATH, first)).toBe('');
    expect(loader.loadFontPreview(PATH, second)).toBe('');
    await flush();
    expect(readFontData).toHaveBeenCalledTimes(1);
    expect(first).toHaveBeenCalledWith('TarvexStampqyp2fx');
    expect(second).toHaveBeenCalledWith('TarvexStampqyp2fx');
    const third = vi.fn();
    expect(loader.loadFontPreview(PATH, third)).toBe('TarvexStampqyp2fx');
    await flush();
    expect(third).not.toHaveBeenCalled();
    expect(face.added).toHaveLength(1);
    expect(loader.fontFamilyList(PATH, option('나눔고딕'))).toBe('"TarvexStampqyp2fx", "나눔고딕"');
    expect(loader.loadFontPreview('', first)).toBe('');
  });

  it.each([
    ['bytes accepted', [], ['bytes']],
    ['bytes refused: the data address', ['bytes'], ['bytes', 'address']],
    ['only the format hint works', ['bytes', 'address'], ['bytes', 'address', 'format']],
  ])('registers the face in turn: %s', async (_, refuse, tried) => {
    const face = fakeFonts({ refuse });
    const loader = createFontPreviewLoader({ readFontData: async () => btoa('x'), ...face, warn: vi.fn() });
    const done = vi.fn();
    loader.loadFontPreview(PATH, done);
    await flush();
    expect(face.tried).toEqual(tried);
    expect(done).toHaveBeenCalledOnce();
  });

  it.each([
    ['a read that failed is tried again', { refuse: [] }, [() => Promise.reject(new Error('busy')), async () => btoa('x')], 2],
    ['a font the web view refused is not read again', { refuse: ['bytes', 'address', 'format'] }, [async () => btoa('x'), async () => btoa('x')], 1],
  ])('warns on a failure and reports nothing loaded; %s', async (_, refusal, answers, reads) => {
    const face = fakeFonts(refusal);
    const warn = vi.fn();
    const queue = [...answers];
    const readFontData = vi.fn(() => queue.shift()());
    const loader = createFontPreviewLoader({ readFontData, ...face, warn });
    const done = vi.fn();
    loader.loadFontPreview(PATH, done);
    await flush();
    expect(warn).toHaveBeenCalledWith(FONT_PREVIEW_WARNING, expect.any(Error));
    expect(done).not.toHaveBeenCalled();
    expect(loader.fontFamilyList(PATH, undefined)).toContain('"NanumGothic"');
    loader.loadFontPreview(PATH, done);
    loader.loadFontPreview(PATH, done);
    await flush();
    expect(readFontData).toHaveBeenCalledTimes(reads);
  });

  it.each([
    ['the back end has no font data call', () => Promise.reject(new TypeError('not a function'))],
    ['the font file is empty', async () => ''],
  ])('fails softly when %s', async (_, readFontData) => {
    const warn = vi.fn();
    const loader = createFontPreviewLoader({ readFontData, ...fakeFonts(), warn });
    loader.loadFontPreview(PATH, () => {});
    await flush();
    expect(warn).toHaveBeenCalledOnce();
    expect(loader.loadedFamily(PATH)).toBe('');
  });
});
