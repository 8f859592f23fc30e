// The numbering panel on the workspace markup with the real page core: how it opens with a
// caller's options, answers a waiting prompt, refuses an apply, and takes its keys.

import { describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';
import { createSystemFontSelects } from '../printprep/system-font-selects.js';
import { createFontPreviewLoader } from './font-preview.js';
import { createNumberingPanel } from './numbering-panel.js';

const $ = (id) => document.getElementById(id);
const box = (left, top, right, bottom) => ({ left, top, right, bottom });
// Until the page has run its next `count` animation frames: what the code under test left for
// them is done. Counting frames, not milliseconds, holds on a loaded machine.
const flushFrames = (count = 3) =>
  new Promise((resolve) => {
    const step = (left) => (left > 0 ? requestAnimationFrame(() => step(left - 1)) : resolve());
    step(count);
  });
const NANUM = { family: '나눔고딕', fileName: 'NanumGothic.ttf', path: '/fonts/NanumGothic.ttf', script: 'hangul' };
const DEJAVU = { family: 'DejaVu Sans', fileName: 'DejaVuSans.ttf', path: '/fonts/DejaVuSans.ttf', script: 'latin' };

function setup({ pages = 2 } = {}) {
  const hooks = testHooks({ openInspector: vi.fn(), closeInspector: vi.fn(), beforeDialogOpen: vi.fn(), registerInspectorCloser: vi.fn() });
  const core = makePageCore({ App: fakeApp(), hooks });
  const tab = openTabWith(
    core.api,
    Array.from({ length: pages }, (_, i) => pageEntry(`p${i + 1}`)),
  );
  const runNumbering = vi.fn(async () => ({ ok: true, count: 1 }));
  const panel = createNumberingPanel({
    pageCore: core.api,
    ui: core.ui,
    hooks,
    fontPreview: createFontPreviewLoader({ readFontData: async () => '', warn: () => {} }),
    fontSelects: createSystemFontSelects({ App: { ListSystemFonts: async () => [DEJAVU, NANUM] }, errorText: String }),
    preview: { openPreviewPane: vi.fn(), singlePageView: vi.fn() },
    runNumbering,
  });
  hooks.provideAll(panel.hooks);
  return { panel, tab, core, hooks, runNumbering };
}

const rows = () => [...document.querySelectorAll('#numberingBoxList .numbering-box-row')].map((r) => r.textContent);
const key = (init) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });

describe('numbering panel', () => {
  it("opens with the caller's boxes put in order, tiny ones dropped, and answers the prompt on apply", async () => {
    const { panel, core } = setup();
    const answer = panel.openNumberingDialog({ asPrompt: true, boxes: [box(0.5, 0.3, 0.1, 0.1), box(0.1, 0.1, 0.102, 0.5)], startNumber: 5 });
    await flushFrames();
    expect($('numberingOverlay').hidden).toBe(false);
    expect(rows()).toEqual(['1. 21.0, 29.7\u300084.0×59.4']);
    expect([...document.querySelectorAll('.numbering-box-label')].map((e) => e.textContent)).toEqual(['005']);
    $('btnNumberingApplyCurrent').click();
    const settings = await answer;
    expect(settings).toMatchObject({
      startNumber: 5,
      copies: 1,
      digitCount: 3,
      fontPath: NANUM.path,
      resultDestination: 'current',
      align: 'center',
      vAlign: 'center',
    });
    expect(settings.boxes).toEqual([box(0.1, 0.1, 0.5, 0.3)]);
    expect($('numberingOverlay').hidden).toBe(false);
    expect(core.toasts).toEqual([]);
  });

  it('refuses an apply without boxes and keeps the prompt waiting; closing answers null', async () => {
    const { panel, core } = setup();
    const answer = panel.openNumberingDialog({ asPrompt: true });
    await flushFrames();
    $('btnNumberingApplyNewTab').click();
    expect(core.toasts.at(-1).message).toBe('번호를 찍을 영역을 하나 이상 지정하세요.');
    panel.closeNumberingDialog(true);
    expect(await answer).toBeNull();
    expect($('numberingOverlay').hidden).toBe(true);
  });

  it('an opening resolves an earlier waiting prompt with null', async () => {
    const { panel } = setup();
    const first = panel.openNumberingDialog({ asPrompt: true });
    panel.openNumberingDialog({ asPrompt: true });
    expect(await first).toBeNull();
  });

  it("chooses the caller's font when listed and keeps the last choice on reopening", async () => {
    const { panel } = setup();
    await panel.openNumberingDialog({ fontPath: DEJAVU.path });
    expect(panel.readSettings().fontPath).toBe(DEJAVU.path);
    panel.closeNumberingDialog(true);
    await panel.openNumberingDialog({ fontPath: '/elsewhere/Unlisted.ttf' });
    expect(panel.readSettings().fontPath).toBe(DEJAVU.path);
    expect([...$('selNumberingFont').options].map((o) => o.textContent)).toEqual(['나눔고딕', '──────── 영문 글꼴 ────────', 'DejaVu Sans']);
  });

  it('runs directly when no prompt waits', async () => {
    const { panel, runNumbering } = setup();
    await panel.openNumberingDialog({ boxes: [box(0.1, 0.1, 0.3, 0.2)] });
    $('btnNumberingApplyNewTab').click();
    await vi.waitFor(() => expect(runNumbering).toHaveBeenCalledOnce());
    expect(runNumbering.mock.calls[0][0]).toMatchObject({ resultDestination: 'newTab', scope: 'selected' });
  });

  it('duplex turns the scope to the first two pages and enables the mirror', async () => {
    const { panel } = setup();
    await panel.openNumberingDialog({ boxes: [box(0.1, 0.1, 0.3, 0.2)] });
    const duplex = $('chkNumberingDuplex');
    expect($('chkNumberingMirror').disabled).toBe(true);
    duplex.checked = true;
    duplex.dispatchEvent(new Event('change', { bubbles: true }));
    expect($('numberingScopeFirstTwo').checked).toBe(true);
    expect($('chkNumberingMirror').disabled).toBe(false);
    expect($('numberingScopeHint').textContent).toBe('양면은 원고 1, 2페이지를 앞·뒤로 씁니다.');
  });

  it('on an empty tab it only says so', async () => {
    const { panel, core, tab } = setup();
    tab.items = [];
    expect(await panel.openNumberingDialog({ asPrompt: true })).toBeNull();
    expect(core.toasts.at(-1).message).toBe('번호를 매길 페이지가 없습니다.');
    expect($('numberingOverlay').hidden).toBe(true);
  });

  it('Delete removes the selected box, box undo brings it back, then the page list undo takes over', async () => {
    const { panel, hooks, tab } = setup();
    await panel.openNumberingDialog({ boxes: [box(0.1, 0.1, 0.3, 0.2), box(0.5, 0.5, 0.7, 0.6)] });
    await flushFrames();
    const del = key({ key: 'Delete' });
    expect(hooks.call('panelKeydown', del)).toBe(true);
    expect(rows()).toHaveLength(1);
    expect(hooks.call('numberingPanelUndo')).toBe(true);
    expect(rows()).toHaveLength(2);
    expect(hooks.call('numberingPanelUndo')).toBe(false);
    // Delete with nothing selected still stays in the panel, never reaching the page list.
    panel.editor.reset([]);
    expect(hooks.call('panelKeydown', key({ key: 'Delete' }))).toBe(true);
    expect(tab.items).toHaveLength(2);
  });
});
