import { beforeEach, describe, expect, it, vi } from 'vitest';

import { createAnnotationController } from './annotation-controller.js';
import markup from './annotation-tool.html?raw';
import { withResolvers as deferred } from '../shell/boot-shims.js';

const ENTRY = { id: 'e1', filePath: '/tmp/in.pdf', pageNo: 1, widthMM: 210, heightMM: 297 };
const RESULT = { filePath: '/tmp/tarvex-0/pdf-annot-add-1.pdf', pageNo: 1, widthMM: 210, heightMM: 297 };
const NOTE = { id: 'n1', objNr: 7, kind: 'note', contents: '처음', bounds: { left: 0.2, top: 0.2, right: 0.2, bottom: 0.2 }, color: { r: 1, g: 2, b: 3 } };
const SQUARE = { id: 'obj:9', objNr: 9, kind: 'square', contents: '', bounds: { left: 0.5, top: 0.5, right: 0.7, bottom: 0.6 }, color: { r: 0, g: 0, b: 0 } };

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// The controller over a fake page: client points are page fractions (x / 100, y / 100).
function setup({ annotations = [NOTE, SQUARE], api = {} } = {}) {
  document.body.innerHTML = `<div id="largePreviewFrame"></div><div id="statusText"></div>${markup}`;
  let entry = { ...ENTRY };
  const ctx = {
    $: (id) => document.getElementById(id),
    selectedItem: () => entry,
    toSavePayload: (entries) => entries.map((e) => ({ filePath: e.filePath, pageNo: e.pageNo })),
    prepareObjectEdits: vi.fn(async () => {}),
    clampPagePointFromClient: (x, y) => ({ x: x / 100, y: y / 100 }),
    replaceSelectedItemWithEdited: vi.fn((result) => {
      entry = { ...entry, filePath: result.filePath };
    }),
    invalidateSavedOutput: vi.fn(),
    pushEditUndo: vi.fn(),
    renderAll: vi.fn(),
    setStatus: vi.fn(),
    showToast: vi.fn(),
    errorText: (err) => err?.message ?? String(err),
  };
  const calls = {
    list: vi.fn(async () => ({ annotations: annotations.map((a) => ({ ...a })), message: '' })),
    add: vi.fn(async () => RESULT),
    update: vi.fn(async () => RESULT),
    remove: vi.fn(async () => RESULT),
    ...api,
  };
  const controller = createAnnotationController(ctx, calls);
  controller.bindChrome();
  return { ctx, calls, controller };
}

const press = (x, y, target = document.getElementById('annotationOverlay')) => ({ button: 0, pointerId: 1, clientX: x, clientY: y, target });
const itemOf = (id) => document.querySelector(`.annotation-item[data-annotation-id="${id}"]`);

describe('annotation requests', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  it('a note by click and dialog is one call and one undo step', async () => {
    const { ctx, calls, controller } = setup();
    controller.setMode(true);
    await flush();
    expect(calls.list).toHaveBeenCalledTimes(1);
    controller.startPointer(press(40, 60));
    controller.finishPointer(press(40, 60));
    expect(document.getElementById('annotationNoteOverlay').hidden).toBe(false);
    document.getElementById('txtAnnotationNote').value = '  검토 메모 ';
    document.getElementById('txtAnnotationNote').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await flush();
    expect(calls.add).toHaveBeenCalledTimes(1);
    expect(calls.add.mock.calls[0][1]).toEqual({
      kind: 'note',
      contents: '검토 메모',
      bounds: { left: 0.4, top: 0.6, right: 0.4, bottom: 0.6 },
      points: [],
      color: { r: 37, g: 99, b: 235 },
    });
    expect(ctx.pushEditUndo).toHaveBeenCalledTimes(1);
    expect(ctx.pushEditUndo).toHaveBeenCalledWith('주석 추가');
    expect(ctx.replaceSelectedItemWithEdited).toHaveBeenCalledWith(RESULT);
    expect(ctx.prepareObjectEdits).toHaveBeenCalledTimes(1);
    expect(calls.list).toHaveBeenCalledTimes(2);
    expect(ctx.setStatus).toHaveBeenLastCalledWith('메모를 추가했습니다.');
  });

  it('a listing answered after a newer one started is dropped', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    const { controller } = setup({ api: { list: vi.fn(() => answers.shift().promise) } });
    controller.setMode(true);
    controller.onPreviewItemChanged();
    second.resolve({ annotations: [NOTE] });
    await flush();
    first.resolve({ annotations: [SQUARE] });
    await flush();
    expect(controller.state().list.map((a) => a.id)).toEqual(['n1']);
  });

  it('a refused move leaves the page as it was and drops the drag preview', async () => {
    const { ctx, calls, controller } = setup({
      api: { update: vi.fn(async () => Promise.reject(new Error('지원하지 않는 주석 종류입니다: square'))) },
    });
    controller.setMode(true);
    await flush();
    expect(controller.startPointer(press(55, 55, itemOf('obj:9')))).toBe(true);
    controller.movePointer(press(65, 60));
    expect(itemOf('obj:9').classList.contains('is-moving')).toBe(true);
    controller.finishPointer(press(65, 60));
    await flush();
    expect(calls.update).toHaveBeenCalledTimes(1);
    expect(calls.update.mock.calls[0][1]).toMatchObject({ id: 'obj:9', objNr: 9, kind: 'square' });
    expect(calls.update.mock.calls[0][1].bounds.left).toBeCloseTo(0.6, 9);
    expect(calls.update.mock.calls[0][1].bounds.top).toBeCloseTo(0.55, 9);
    expect(ctx.showToast).toHaveBeenCalledWith('주석 수정 실패: 지원하지 않는 주석 종류입니다: square', 'error');
    expect(ctx.pushEditUndo).not.toHaveBeenCalled();
    expect(ctx.replaceSelectedItemWithEdited).not.toHaveBeenCalled();
    expect(itemOf('obj:9').classList.contains('is-moving')).toBe(false);
  });

  it('a drag within the threshold only selects, and no gesture starts while a request runs', async () => {
    const pending = deferred();
    const { calls, controller } = setup({ api: { remove: vi.fn(() => pending.promise) } });
    controller.setMode(true);
    await flush();
    controller.startPointer(press(20, 20, itemOf('n1')));
    controller.movePointer(press(20.29, 20));
    controller.finishPointer(press(20.29, 20));
    expect(calls.update).not.toHaveBeenCalled();
    expect(controller.state().selectedId).toBe('n1');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }));
    await flush();
    expect(calls.remove).toHaveBeenCalledWith(expect.anything(), { id: 'n1', objNr: 7 });
    expect(controller.startPointer(press(50, 50))).toBe(false);
    pending.resolve(RESULT);
    await flush();
    expect(controller.state().busy).toBe(false);
  });

  it('a press is a drag only past 3 screen pixels, however large that is on the page', async () => {
    const { calls, controller } = setup();
    controller.setMode(true);
    await flush();
    // 2.5 px here is 0.025 of the page: still a click, which selects.
    controller.startPointer(press(20, 20, itemOf('n1')));
    controller.movePointer(press(22.5, 20));
    controller.finishPointer(press(22.5, 20));
    expect(calls.update).not.toHaveBeenCalled();
    expect(controller.state().selectedId).toBe('n1');
    controller.startPointer(press(20, 20, itemOf('n1')));
    controller.movePointer(press(23.5, 20));
    controller.finishPointer(press(23.5, 20));
    await flush();
    expect(calls.update).toHaveBeenCalledTimes(1);
    expect(calls.update.mock.calls[0][1].bounds.left).toBeCloseTo(0.235, 9);
  });

  it('a swatch recolours the selected annotation, or only the tool without one', async () => {
    const { ctx, calls, controller } = setup();
    controller.setMode(true);
    await flush();
    const red = document.querySelector('.annotation-color-btn[data-ann-r="220"]');
    red.click();
    expect(calls.update).not.toHaveBeenCalled();
    expect(ctx.setStatus).toHaveBeenLastCalledWith('주석 색상: rgb(220, 38, 38)');
    expect(red.classList.contains('active')).toBe(true);
    controller.startPointer(press(20, 20, itemOf('n1')));
    controller.finishPointer(press(20, 20));
    document.querySelector('.annotation-color-btn[data-ann-r="22"]').click();
    await flush();
    expect(calls.update).toHaveBeenCalledTimes(1);
    expect(calls.update.mock.calls[0][1]).toMatchObject({ id: 'n1', contents: '처음', color: { r: 22, g: 163, b: 74 } });
    expect(ctx.pushEditUndo).toHaveBeenCalledWith('주석 색상');
    expect(ctx.setStatus).toHaveBeenLastCalledWith('주석 색상했습니다.');
  });

  it('an arrow ended on its only point adds nothing', async () => {
    const { ctx, calls, controller } = setup({ annotations: [] });
    controller.setMode(true);
    await flush();
    document.getElementById('btnAnnotationToolArrow').click();
    controller.startPointer(press(30, 30));
    const menu = new MouseEvent('contextmenu', { bubbles: true, clientX: 30.2, clientY: 30 });
    document.getElementById('largePreviewFrame').dispatchEvent(menu);
    expect(calls.add).not.toHaveBeenCalled();
    expect(ctx.setStatus).toHaveBeenLastCalledWith('화살표는 두 점 이상이 필요합니다. 클릭으로 점을 추가하세요.');
  });
});
