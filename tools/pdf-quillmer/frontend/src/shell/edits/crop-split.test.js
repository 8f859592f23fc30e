import { describe, expect, it, vi } from 'vitest';

import { createCropAndSplit } from './crop-split.js';
import { effectiveSize } from '../../pages/page-entry.js';
import { blankPageItem } from '../../pages/page-entry.js';
import { makePageCore, openTabWith, pageEntry } from '../pages/page-list-core-fixture.js';
import { testHooks } from '../page-hooks-fixture.js';
import { createCommandControls } from '../wire-controls.js';
import { controlParts } from '../control-parts-fixture.js';

// The page core, the command registry and crop/split as main.js wires them, with a large preview
// stand-in: the tests say where on the page (fractions) each pointer event lands.
function setup({ entries = [pageEntry('p1'), pageEntry('p2')], snap = null, previews = null, otherTool = null } = {}) {
  const hooks = testHooks();
  if (otherTool) hooks.provide('previewTools', otherTool);
  const env = makePageCore({ hooks });
  const commands = createCommandControls({ pageCore: env.api, ui: env.ui, hooks, ...controlParts() });
  hooks.provide('refreshButtons', commands.refreshButtons);
  const canvas = document.createElement('canvas');
  const wrapper = document.createElement('div');
  wrapper.append(canvas);
  document.body.append(wrapper);
  hooks.provideAll({
    previewCanvas: () => canvas,
    currentPageWrapper: () => wrapper,
    clampPagePointFromClient: (x, y) => ({ x, y }),
    ...(snap ? { snapToGuides: snap } : {}),
  });
  const part = createCropAndSplit({ pageCore: env.api, commands, previews, ui: env.ui, hooks });
  hooks.provideAll(part.hooks);
  commands.provide(part.commands);
  const session = openTabWith(env.api, entries);
  return { ...env, commands, hooks, part, session, wrapper };
}

// A pointer event at page fractions (x, y); the stand-in maps client coordinates 1:1.
const at = (x, y, target = null) => ({ button: 0, clientX: x, clientY: y, pointerId: 1, target, preventDefault() {} });
const lastToast = (toasts) => toasts[toasts.length - 1];
const field = (id) => document.getElementById(id);
const typeInto = (id, value) => {
  field(id).value = String(value);
  field(id).dispatchEvent(new Event('input', { bubbles: true }));
};

function drag(tool, from, to) {
  expect(tool.pointerDown(at(...from))).toBe(true);
  tool.pointerMove(at(...to));
  tool.pointerUp(at(...to));
}

describe('the crop dialog', () => {
  it('crops 10 mm on every side of an A4 page: result text, entry, undo step, toast', async () => {
    const { commands, session, toasts, ui } = setup();
    await commands.run('pageCrop');
    expect(field('pageCropOverlay').hidden).toBe(false);
    for (const id of ['inpCropTop', 'inpCropBottom', 'inpCropLeft', 'inpCropRight']) typeInto(id, 10);
    expect(field('pageCropCurrentSize').textContent).toBe('210.0 × 297.0 mm');
    expect(field('pageCropResultSize').textContent).toBe('190.0 × 277.0 mm');
    expect(field('pageCropShade').querySelector('.page-crop-shade-left').style.width).toBe(`${(10 / 210) * 100}%`);
    field('btnPageCropApply').click();
    await vi.waitFor(() => expect(lastToast(toasts)).toEqual({ message: '1페이지를 오려냈습니다. (Ctrl+Z로 되돌리기)', type: 'success' }));
    const size = effectiveSize(session.items[0]);
    expect([size.widthMM, size.heightMM].map((v) => Number(v.toFixed(6)))).toEqual([190, 277]);
    expect(effectiveSize(session.items[1])).toEqual({ widthMM: 210, heightMM: 297 });
    expect(session.editUndoStack.at(-1).label).toBe('페이지 오려내기');
    expect(ui.setStatus).toHaveBeenCalledWith('1페이지 오려내기 적용');
    expect(field('pageCropOverlay').hidden).toBe(true);
  });

  it('crops odd pages of all in size mode, each page centred on its own size', async () => {
    const { commands, session } = setup({
      entries: [pageEntry('p1'), pageEntry('p2'), pageEntry('p3', { widthMM: 150, heightMM: 150 })],
    });
    await commands.run('pageCrop', { scope: 'all', parity: 'odd' });
    field('cropModeSize').click();
    expect(field('pageCropLayout').classList.contains('is-size-mode')).toBe(true);
    expect(field('pageCropSizeRow').hidden).toBe(false);
    expect(field('inpCropTop').disabled).toBe(true);
    typeInto('inpCropWidth', 100);
    typeInto('inpCropHeight', 100);
    expect(field('pageCropHint').textContent).toBe('모든 페이지 · 홀수: 2페이지에 가운데 기준 크기 방식으로 각각 적용합니다.');
    field('btnPageCropApply').click();
    await vi.waitFor(() => expect(session.editUndoStack.length).toBe(1));
    expect(session.items.map((e) => effectiveSize(e)).map((s) => [s.widthMM, s.heightMM].map(Math.round))).toEqual([
      [100, 100],
      [210, 297],
      [100, 100],
    ]);
    // 55 mm off each side and 98.5 mm off top and bottom of the A4 page.
    expect(session.items[0].cropLeft).toBeCloseTo(55 / 210, 9);
    expect(session.items[0].cropTop).toBeCloseTo(1 - 98.5 / 297, 9);
  });

  it.each([
    ['a result under 1 mm', { inpCropLeft: 105, inpCropRight: 104.5 }, '일부 페이지는 오려낸 후 크기가 너무 작습니다 (0.5 × 297.0 mm).', 'error'],
    ['zero margins', {}, '오려낼 값이 없어 변경하지 않았습니다.', undefined],
  ])('refuses %s and changes nothing', async (_name, values, message, type) => {
    const { commands, session, toasts, part } = setup();
    await commands.run('pageCrop');
    for (const [id, v] of Object.entries(values)) typeInto(id, v);
    // The apply button is disabled for a too small result; the apply itself refuses as well.
    part.dialog.apply();
    expect(lastToast(toasts)).toEqual({ message, type });
    expect(session.editUndoStack).toHaveLength(0);
    expect(session.items[0].cropLeft).toBeUndefined();
  });

  it('follows the selection while open', async () => {
    const { commands, hooks, session } = setup({ entries: [pageEntry('p1'), pageEntry('p2', { widthMM: 100, heightMM: 150 })] });
    await commands.run('pageCrop');
    session.selectedIds = new Set(['p2']);
    session.anchorId = 'p2';
    hooks.each('refreshOpenPanels');
    expect(field('pageCropCurrentSize').textContent).toBe('100.0 × 150.0 mm');
  });

  it('says so on an empty list', async () => {
    const { part, session, toasts } = setup();
    session.items = [];
    part.dialog.open();
    expect(lastToast(toasts).message).toBe('오려낼 페이지가 없습니다.');
  });

  it('draws the model at 220 × 280 density 2, voids an older render, and shows a failure', async () => {
    const drawn = [];
    const ctx = { fillRect() {}, drawImage: (p) => drawn.push(p), setTransform() {}, fillText: (t, x, y) => drawn.push([t, x, y, ctx.fillStyle]) };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx);
    const pending = [];
    const previews = { previewPicture: vi.fn(() => new Promise((resolve, reject) => pending.push({ resolve, reject }))) };
    const { commands } = setup({ previews });
    await commands.run('pageCrop');
    typeInto('inpCropTop', 5);
    expect(previews.previewPicture).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'p1' }), 220, 280, 2, expect.any(Object));
    const older = document.createElement('canvas');
    const newer = document.createElement('canvas');
    pending[0].resolve({ picture: older, width: 198, height: 280 });
    pending.at(-1).resolve({ picture: newer, width: 198, height: 280 });
    await vi.waitFor(() => expect(field('pageCropPreview').style.width).toBe('198px'));
    expect(drawn).toEqual([newer]);
    typeInto('inpCropTop', 6);
    pending.at(-1).reject(new Error('broken page'));
    await vi.waitFor(() => expect(drawn.at(-1)).toEqual(['미리보기 오류', 12, 24, '#8a3a3a']));
    vi.restoreAllMocks();
  });
});

describe('the crop mode', () => {
  it('draws, resizes and moves the rectangle, then Enter opens the dialog with its margins', async () => {
    const { commands, hooks, part, ui, session } = setup();
    await commands.run('cropMode');
    expect(field('btnCropMode').getAttribute('aria-pressed')).toBe('true');
    expect(ui.setStatus).toHaveBeenLastCalledWith('Crop 모드: 사각형을 드래그한 뒤 모서리로 조절하세요. Enter 또는 안쪽 더블클릭으로 오려내기 창을 엽니다.');
    const tool = hooks.get('previewTools')[0];
    drag(tool, [0.1, 0.1], [0.5, 0.5]);
    expect(ui.setStatus).toHaveBeenLastCalledWith('모서리로 크기를 조절할 수 있습니다. Enter 또는 더블클릭하면 오려내기 창이 열립니다.');
    expect(field('cropSelectOverlay').hidden).toBe(false);
    expect(field('cropSelectOverlay').querySelectorAll('.crop-handle[data-corner]')).toHaveLength(4);

    const se = field('cropSelectOverlay').querySelector('.crop-handle[data-corner="se"]');
    expect(tool.pointerDown(at(0.5, 0.5, se))).toBe(true);
    tool.pointerMove(at(0.9, 0.8));
    expect(ui.setStatus).toHaveBeenLastCalledWith('선택 168.0 × 207.9 mm · 상 29.7 / 하 59.4 / 좌 21.0 / 우 21.0 · Enter/더블클릭=오려내기');
    tool.pointerUp(at(0.9, 0.8));
    drag(tool, [0.5, 0.5], [0.45, 0.5]);
    expect(part.mode.selectionRect().left).toBeCloseTo(0.05, 9);

    expect(hooks.get('cropSelection').isFinished()).toBe(true);
    hooks.get('cropSelection').apply();
    expect(part.mode.selectionRect()).toBeNull();
    expect(field('pageCropOverlay').hidden).toBe(false);
    expect(['inpCropTop', 'inpCropBottom', 'inpCropLeft', 'inpCropRight'].map((id) => field(id).value)).toEqual(['29.7', '59.4', '10.5', '31.5']);
    expect(field('pageCropScopeSelected').checked).toBe(true);
    expect([...session.selectedIds]).toEqual(['p1']);
  });

  it('two clicks inside within 450 ms open the dialog; slower ones and a click outside do not', async () => {
    let clock = 1000;
    const { hooks, part, commands } = setup();
    part.mode.setCropMode(true);
    const tool = hooks.get('previewTools')[0];
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    drag(tool, [0.2, 0.2], [0.6, 0.6]);
    const click = (x, y) => {
      tool.pointerDown(at(x, y));
      tool.pointerUp(at(x, y));
    };
    click(0.4, 0.4);
    clock += 500;
    click(0.4, 0.4);
    expect(field('pageCropOverlay').hidden).toBe(true);
    clock += 300;
    click(0.4, 0.4);
    expect(field('pageCropOverlay').hidden).toBe(false);
    // The browser's own double click that follows is taken, not passed on to the zoom.
    expect(tool.dblclick(at(0.4, 0.4))).toBe(true);
    // The panel the rectangle opened takes the mode with it; the command toggles it back.
    part.dialog.close();
    expect(part.mode.isOn()).toBe(false);
    await commands.run('cropMode');
    expect(part.mode.isOn()).toBe(true);
    drag(tool, [0.2, 0.2], [0.6, 0.6]);
    click(0.9, 0.9);
    expect(part.mode.selectionRect()).toBeNull();
    vi.restoreAllMocks();
  });

  it('refuses a too small area and a dialog without rectangle', () => {
    const { hooks, part, toasts } = setup();
    part.mode.openCropFromSelection();
    expect(lastToast(toasts).message).toBe('Crop 버튼을 켠 뒤 사각형을 드래그하세요.');
    part.mode.setCropMode(true);
    part.mode.openCropFromSelection();
    expect(lastToast(toasts).message).toBe('Crop 모드에서 오려낼 사각형을 드래그하세요.');
    // 0.003 of 297 mm is under 1 mm: the rectangle is dropped.
    drag(hooks.get('previewTools')[0], [0.2, 0.2], [0.6, 0.203]);
    expect(lastToast(toasts)).toEqual({ message: '선택한 영역이 너무 작습니다.', type: 'error' });
    expect(part.mode.selectionRect()).toBeNull();
  });

  it('snaps points to the guides when the guides are there', () => {
    const snap = ({ x, y }) => ({ x: Math.abs(x - 0.25) < 0.03 ? 0.25 : x, y });
    const { hooks, part } = setup({ snap });
    part.mode.setCropMode(true);
    drag(hooks.get('previewTools')[0], [0.27, 0.1], [0.6, 0.5]);
    expect(part.mode.selectionRect()).toEqual({ left: 0.25, top: 0.1, right: 0.6, bottom: 0.5 });
  });

  it('turns the other preview tools off, and Escape ends the mode', () => {
    const other = {
      name: 'measure',
      on: true,
      isOn() {
        return this.on;
      },
      turnOff() {
        this.on = false;
      },
    };
    const { hooks, part, commands, ui } = setup({ otherTool: other });
    part.mode.setCropMode(true);
    expect(other.on).toBe(false);
    const escape = () => commands.handleGlobalKeydown(new KeyboardEvent('keydown', { key: 'Escape' }));
    drag(hooks.get('previewTools')[1], [0.2, 0.2], [0.6, 0.6]);
    escape();
    expect(part.mode.selectionRect()).toBeNull();
    expect(part.mode.isOn()).toBe(true);
    escape();
    expect(part.mode.isOn()).toBe(false);
    expect(ui.setStatus).toHaveBeenLastCalledWith('Crop 모드를 종료했습니다.');
  });
});

describe('splitting', () => {
  it('splits a blank A4 top/bottom in 3 from the dialog, stores the count, and undo brings it back', async () => {
    const { commands, session, toasts } = setup({ entries: [blankPageItem(), pageEntry('p2')] });
    const blankId = session.items[0].id;
    session.selectedIds = new Set([blankId]);
    await commands.run('pageSplit', 'horizontal');
    expect(field('pageSplitTitle').textContent).toBe('페이지 나누기 · 위/아래');
    expect(field('pageSplitHint').textContent).toBe('생성 순서: 위 → 아래');
    expect(field('inpPageSplitCount').value).toBe('2');
    field('inpPageSplitCount').value = '3';
    field('btnPageSplitApply').click();
    await vi.waitFor(() => expect(session.items).toHaveLength(4));
    expect(session.items.slice(0, 3).map((e) => [e.widthMM, e.heightMM])).toEqual(Array(3).fill([210, 99]));
    expect(session.selectedIds).toEqual(new Set(session.items.slice(0, 3).map((e) => e.id)));
    expect(lastToast(toasts).message).toBe('선택한 1페이지를 위/아래 방향 3개로 나눴습니다.');
    expect(localStorage.getItem('tarvex-bundle-settings:feature:page-split')).toBe('{"count":3}');
    expect(session.editUndoStack.at(-1).label).toBe('페이지 나누기(위/아래)');
    await commands.run('undo');
    expect(session.items.map((e) => e.id)).toEqual([blankId, 'p2']);
  });

  it('refuses count 21 and resets the stored count', async () => {
    localStorage.setItem('tarvex-bundle-settings:feature:page-split', '{"count":4}');
    const { commands, session, toasts } = setup();
    await commands.run('pageSplit', 'vertical');
    expect(field('inpPageSplitCount').value).toBe('4');
    field('inpPageSplitCount').value = '21';
    field('btnPageSplitApply').click();
    await vi.waitFor(() => expect(lastToast(toasts)).toEqual({ message: '나눌 페이지 수는 2~20 사이의 정수로 입력하세요.', type: 'error' }));
    expect(session.items).toHaveLength(2);
    field('btnPageSplitReset').click();
    expect(field('inpPageSplitCount').value).toBe('2');
    expect(localStorage.getItem('tarvex-bundle-settings:feature:page-split')).toBeNull();
  });

  it('the toolbar split cuts at once in two; without the join part there is no join', async () => {
    const { commands, session } = setup();
    await commands.run('pageSplit', 'vertical', { direct: true });
    expect(session.items.map((e) => [e.cropLeft, e.cropRight])).toEqual([
      [0, 0.5],
      [0.5, 1],
      [undefined, undefined],
    ]);
    expect(commands.has('pageJoin')).toBe(false);
    expect(commands.has('showJoinDialog')).toBe(false);
  });

  it('offers the join dialog when the join part is there and hands it the count', async () => {
    const joinSelectedPages = vi.fn(() => ({ ok: true }));
    const hooks = testHooks({ joinSelectedPages });
    const env = makePageCore({ hooks });
    const commands = createCommandControls({ pageCore: env.api, ui: env.ui, hooks, ...controlParts() });
    const part = createCropAndSplit({ pageCore: env.api, commands, ui: env.ui, hooks });
    commands.provide(part.commands);
    openTabWith(env.api, [pageEntry('p1'), pageEntry('p2')]);
    await commands.run('pageJoin', 'horizontal');
    expect(field('pageSplitTitle').textContent).toBe('페이지 합치기 — 왼쪽/오른쪽');
    expect(field('btnPageSplitApply').textContent).toBe('합치기');
    field('inpPageSplitCount').value = '3';
    field('btnPageSplitApply').click();
    await vi.waitFor(() => expect(joinSelectedPages).toHaveBeenCalledWith('horizontal', 3));
    expect(localStorage.getItem('tarvex-bundle-settings:feature:page-join')).toBe('{"count":3}');
  });
});
