// The runs of the page numbers dialog and the draw-rectangles panel against a fake App on the
// real page core: what they send, what they commit, and that a refusal or a malformed answer
// leaves the tab and its undo list as they were.

import { describe, expect, it, vi } from 'vitest';

import { makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { createSystemFontSelects } from '../printprep/system-font-selects.js';
import { createDrawRectRun } from './draw-rect-run.js';
import { createPageNumbers } from './page-numbers.js';

const fonts = { fontFamilyList: () => 'sans-serif', loadFontPreview: () => '' };
const stamped = (jobs) => jobs.map((_, k) => ({ filePath: `/tmp/pdf-merge-pagenum-${k}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 }));

const fontSelects = createSystemFontSelects({
  App: { ListSystemFonts: async () => [{ family: '나눔고딕', fileName: 'NanumGothic.ttf', path: '/fonts/NanumGothic.ttf', script: 'hangul' }] },
  errorText: String,
});

async function pageNumbersOn(App, count = 4) {
  const core = makePageCore({ App });
  const entries = Array.from({ length: count }, (_, i) => pageEntry(`p${i + 1}`));
  const tab = openTabWith(core.api, entries);
  const dialog = createPageNumbers({ App, pageCore: core.api, ui: core.ui, hooks: core.hooks, fonts, fontSelects });
  await dialog.openPageNumbersDialog({ scope: 'all' });
  return { ...core, tab, dialog };
}

const setAnchor = (value) => {
  document.querySelector(`input[name="pageNumAnchor"][value="${value}"]`).checked = true;
};

describe('page numbers run', () => {
  it('sends one job per page of the range, numbered from the start, sided by tab position', async () => {
    const App = { StampPageNumberPages: vi.fn(async (jobs) => stamped(jobs)) };
    const { dialog, tab, toasts } = await pageNumbersOn(App);
    setAnchor('bottom-right');
    document.getElementById('pageNumSidesDuplex').checked = true;
    document.getElementById('inpPageNumFrom').value = '3';
    document.getElementById('inpPageNumTo').value = '2';
    document.getElementById('inpPageNumStart').value = '5';
    const result = await dialog.runPageNumbers(null, dialog.readSettings());
    expect(result).toMatchObject({ ok: true, count: 2, fromNumber: 5, toNumber: 6 });
    const [jobs] = App.StampPageNumberPages.mock.calls[0];
    expect(jobs.map((j) => [j.item.filePath, j.opts.number, j.opts.align, j.opts.mirrorSide, j.opts.fontPath])).toEqual([
      ['/docs/p2.pdf', 5, 'left', false, '/fonts/NanumGothic.ttf'],
      ['/docs/p3.pdf', 6, 'right', false, '/fonts/NanumGothic.ttf'],
    ]);
    expect(tab.items.map((e) => e.filePath)).toEqual(['/docs/p1.pdf', '/tmp/pdf-merge-pagenum-0.pdf', '/tmp/pdf-merge-pagenum-1.pdf', '/docs/p4.pdf']);
    expect(toasts).toEqual([]);
  });

  it.each([
    [
      'a result missing a file',
      async (jobs) => stamped(jobs).map((r, k) => (k === 1 ? { ...r, filePath: '' } : r)),
      '쪽번호 적용 실패: 쪽번호 페이지를 만들지 못했습니다.',
    ],
    ['a short list', async () => [], '쪽번호 적용 실패: 쪽번호 페이지를 만들지 못했습니다.'],
    [
      'a refusal',
      async () => Promise.reject(new Error('2페이지 쪽번호 실패: 글자 크기는 200pt 이하여야 합니다')),
      '쪽번호 적용 실패: 2페이지 쪽번호 실패: 글자 크기는 200pt 이하여야 합니다',
    ],
  ])('commits nothing after %s', async (_, answer, message) => {
    const App = { StampPageNumberPages: vi.fn(answer) };
    const { dialog, tab, toasts, api } = await pageNumbersOn(App, 2);
    const before = tab.items.map((e) => e.id);
    const result = await dialog.runPageNumbers(null, dialog.readSettings());
    expect(result.ok).toBe(false);
    expect(tab.items.map((e) => e.id)).toEqual(before);
    expect(toasts.at(-1)).toEqual({ message, type: 'error' });
    expect(tab.undoStack ?? []).toHaveLength(0);
    expect(api.activeSession()).toBe(tab);
  });

  it('refuses without a chosen font and without pages to number', async () => {
    const App = { StampPageNumberPages: vi.fn(async (jobs) => stamped(jobs)) };
    const { dialog, toasts, tab } = await pageNumbersOn(App, 2);
    expect(await dialog.runPageNumbers(null, { ...dialog.readSettings(), fontPath: null })).toEqual({ ok: false });
    tab.selectedIds = new Set();
    expect(await dialog.runPageNumbers(null, { ...dialog.readSettings(), scope: 'selected' })).toEqual({ ok: false });
    expect(toasts.map((t) => t.message)).toEqual(['글꼴을 선택하세요.', '쪽번호를 매길 페이지를 선택하세요.']);
    expect(App.StampPageNumberPages).not.toHaveBeenCalled();
  });

  it('leaves the dialog as it was when a preset is refused', async () => {
    const { dialog } = await pageNumbersOn({});
    setAnchor('top-left');
    const before = dialog.readSettings();
    for (const text of [
      '{',
      JSON.stringify({ format: 'tarvex-pdf-custom-nup', settings: {} }),
      JSON.stringify({ format: 'tarvex-pdf-page-num', settings: 'x' }),
    ]) {
      expect(() => dialog.presets.applyPresetText(text)).toThrow();
    }
    expect(dialog.readSettings()).toEqual(before);
  });
});

describe('draw-rectangles run', () => {
  const box = { left: 0.1, top: 0.1, right: 0.5, bottom: 0.2, text: '' };
  const rect = { index: 1, type: 'path', path: [1], bounds: { left: 0.1, top: 0.1, right: 0.5, bottom: 0.2 } };
  const drawn = (items) => items.map((_, k) => ({ filePath: `/tmp/pdf-merge-draw-rect-${k}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 }));

  function runOn(App) {
    const core = makePageCore({ App });
    const tab = openTabWith(core.api, [pageEntry('p1')]);
    const run = createDrawRectRun({ App, pageCore: core.api, ui: core.ui });
    return { ...core, tab, run };
  }

  it('deletes the recorded rectangle where a fresh listing finds it, then draws on that file', async () => {
    const App = {
      // An object edit in between removed the object before the rectangle: it is now index 0.
      InspectPageObjects: vi.fn(async () => ({
        objects: [
          { ...rect, index: 0, path: [0] },
          { index: 1, type: 'text', path: [1], bounds: { left: 0.6, top: 0.6, right: 0.7, bottom: 0.7 } },
        ],
      })),
      DeletePageObjects: vi.fn(async (item) => ({ ...item, filePath: '/tmp/edited.pdf', objectEditLive: true })),
      DrawPageRects: vi.fn(async (items) => drawn(items)),
      UndoObjectEditSession: vi.fn(async () => true),
    };
    const { run, tab } = runOn(App);
    const recorded = { ...box, appliedSources: { p1: [rect, { index: 5, type: 'text' }] } };
    const result = await run.runDrawRect(null, { scope: 'current', parity: 'all', boxes: [recorded] });
    expect(result.ok).toBe(true);
    expect(App.DeletePageObjects.mock.calls[0][1]).toEqual({ objects: [{ index: 0, type: 'path', path: [0] }] });
    expect(App.DrawPageRects.mock.calls[0][0][0].filePath).toBe('/tmp/edited.pdf');
    expect(App.DrawPageRects.mock.calls[0][1].boxes).toEqual([box]);
    // The delete served the redraw only: the first file's workspace is stepped back after it.
    expect(App.UndoObjectEditSession.mock.calls.map(([item]) => item.filePath)).toEqual(['/tmp/edited.pdf']);
    expect(App.UndoObjectEditSession.mock.invocationCallOrder[0]).toBeGreaterThan(App.DrawPageRects.mock.invocationCallOrder[0]);
    expect(tab.items[0].filePath).toBe('/tmp/pdf-merge-draw-rect-0.pdf');
  });

  it.each([
    ['nothing matches', { InspectPageObjects: async () => ({ objects: [{ ...rect, type: 'text' }] }) }],
    ['the delete fails', { InspectPageObjects: async () => ({ objects: [rect] }), DeletePageObjects: async () => Promise.reject(new Error('x')) }],
  ])('draws on the page unchanged when %s', async (_, calls) => {
    const App = { DeletePageObjects: vi.fn(async () => ({ filePath: '/tmp/edited.pdf' })), DrawPageRects: vi.fn(async (items) => drawn(items)), ...calls };
    const { run } = runOn(App);
    const result = await run.runDrawRect(null, { scope: 'all', boxes: [{ ...box, appliedSources: { p1: [rect] } }] });
    expect(result.ok).toBe(true);
    expect(App.DrawPageRects.mock.calls[0][0][0].filePath).toBe('/docs/p1.pdf');
  });

  it('commits nothing for a malformed answer', async () => {
    const App = { DrawPageRects: vi.fn(async () => [{ pageNo: 1 }]) };
    const { run, tab, toasts } = runOn(App);
    const result = await run.runDrawRect(null, { scope: 'all', boxes: [box] });
    expect(result).toEqual({ ok: false, error: '사각형을 그리지 못했습니다.' });
    expect(tab.items[0].filePath).toBe('/docs/p1.pdf');
    expect(toasts.at(-1)).toEqual({ message: '사각형 그리기 실패: 사각형을 그리지 못했습니다.', type: 'error' });
  });
});
