import { beforeEach, describe, expect, it, vi } from 'vitest';

import { createLayerOperations } from './layer-operations.js';
import { createObjectLayerChoice, fillObjectLayerChoice } from './object-layer-choice.js';

const LAYERS = [
  { id: '', name: 'Group', header: true, depth: 0 },
  { id: '4', name: 'Cut', header: false, depth: 1 },
  { id: '5', name: 'Print', header: false, depth: 1 },
];

const select = () => document.getElementById('selObjectLayer');
const values = () => [...select().options].map((o) => [o.value, o.textContent]);

beforeEach(() => {
  document.body.innerHTML = '<select id="selObjectLayer" disabled><option value="">레이어 없음</option></select><p id="objectLayerHint"></p>';
});

describe('fillObjectLayerChoice', () => {
  it('puts "여러 레이어" first and chooses it for objects on several layers', () => {
    fillObjectLayerChoice(select(), LAYERS, { name: '', mixed: true, known: true });
    expect(values()).toEqual([
      ['__mixed__', '여러 레이어'],
      ['', '레이어 없음'],
      ['Cut', 'Cut'],
      ['Print', 'Print'],
    ]);
    expect(select().value).toBe('__mixed__');
    expect(select().dataset).toMatchObject({ baseline: '__mixed__', ready: '1' });
    expect(select().disabled).toBe(false);
    expect(document.getElementById('objectLayerHint').textContent).toBe('레이어를 고른 뒤 적용을 누르면 선택한 개체만 그 레이어로 옮깁니다.');
  });

  it('chooses the current layer, and says so when the file has none', () => {
    fillObjectLayerChoice(select(), LAYERS, { name: 'Print', mixed: false, known: true });
    expect(select().value).toBe('Print');
    fillObjectLayerChoice(select(), [], { name: '', mixed: false, known: true }, { busy: true });
    expect(values()).toEqual([['', '레이어 없음']]);
    expect(select().disabled).toBe(true);
    expect(document.getElementById('objectLayerHint').textContent).toBe('문서에 레이어가 없습니다. 레이어 편집에서 레이어를 추가한 뒤 여기서 고르세요.');
  });
});

function harness(App, { live = false } = {}) {
  const entry = { id: 'e1', filePath: '/docs/a.pdf', pageNo: 2, objectEditLive: live };
  const session = { id: 't1', items: [entry], editUndoStack: [] };
  let selected = [{ index: 3, type: 'path', path: [], bounds: { left: 0 } }];
  const toasts = [];
  const busy = [];
  const pageCore = {
    store: { tabList: () => [session] },
    activeSession: () => session,
    prepareObjectEdits: vi.fn(async () => {}),
    pushEditUndo: (label) => {
      const step = { label };
      session.editUndoStack.push(step);
      return step;
    },
    invalidateSavedOutput: () => {},
    setActiveDirty: () => {},
    renderAll: () => {},
    pictures: { clearThumbnailCanvases: () => {}, clearPreviewRenders: () => {} },
  };
  const restored = [];
  const hooks = {
    call: (name, arg) => {
      if (name === 'captureObjectSelection') return { entryId: 'e1', objects: selected.map((o) => ({ ...o })) };
      if (name === 'restoreObjectSelection') restored.push(arg);
      return undefined;
    },
  };
  const ui = { showToast: (t, k) => toasts.push([k, t]), setBusy: (on, t) => busy.push([on, t]), errorText: (e) => String(e?.message ?? e) };
  const ops = createLayerOperations({ App, pageCore, caches: { dropFile: () => {} }, ui });
  const view = { entry: () => session.items[0], selected: () => selected, isBusy: () => false };
  const choice = createObjectLayerChoice({ ops, pageCore, hooks, ui, view });
  return { choice, session, toasts, busy, restored, select: (list) => (selected = list) };
}

describe('refreshObjectLayerChoice', () => {
  it('keeps only the answer of the newest selection', async () => {
    let firstAnswer;
    const App = {
      ListPDFLayers: vi.fn(async () => LAYERS),
      ReadPageObjectLayer: vi
        .fn()
        .mockImplementationOnce(() => new Promise((resolve) => (firstAnswer = resolve)))
        .mockImplementationOnce(async () => ({ name: 'Cut', mixed: false, known: true })),
    };
    const h = harness(App);
    const first = h.choice.refreshObjectLayerChoice();
    await vi.waitFor(() => expect(App.ReadPageObjectLayer).toHaveBeenCalledTimes(1));
    await h.choice.refreshObjectLayerChoice();
    firstAnswer({ name: 'Print', mixed: false, known: true });
    await first;
    expect(select().value).toBe('Cut');
    expect(App.ReadPageObjectLayer).toHaveBeenCalledWith('/docs/a.pdf', { pageNo: 2, objects: [{ index: 3, type: 'path', path: [] }] });
  });

  it('offers the layers with the read failure in the hint, or asks for a rebuild without the operations', async () => {
    const App = { ListPDFLayers: vi.fn(async () => LAYERS), ReadPageObjectLayer: vi.fn(async () => Promise.reject(new Error('x'))) };
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = harness(App);
    await h.choice.refreshObjectLayerChoice();
    expect(values().map(([v]) => v)).toEqual(['', 'Cut', 'Print']);
    expect(document.getElementById('objectLayerHint').textContent).toBe('현재 레이어를 읽지 못했습니다. 옮길 레이어를 고른 뒤 적용하세요.');
    await harness({}).choice.refreshObjectLayerChoice();
    expect(document.getElementById('objectLayerHint').textContent).toBe('레이어 목록을 읽지 못했습니다. 프로그램을 다시 빌드한 뒤 시도하세요.');
    err.mockRestore();
  });

  it('reads the layer again once the same selection shows another file, as after an undo, but not for a live edit', async () => {
    const App = {
      ListPDFLayers: vi.fn(async () => LAYERS),
      ReadPageObjectLayer: vi.fn(async (file) => ({ name: file === '/docs/a.pdf' ? '' : 'Cut', mixed: false, known: true })),
    };
    const h = harness(App);
    await h.choice.refreshObjectLayerChoice();
    h.choice.syncBusy();
    expect(App.ReadPageObjectLayer).toHaveBeenCalledTimes(1);
    h.session.items[0].filePath = '/tmp/live-workspace.pdf';
    h.session.items[0].objectEditLive = true;
    h.choice.syncBusy();
    expect(App.ReadPageObjectLayer).toHaveBeenCalledTimes(1);
    h.session.items[0].filePath = '/tmp/undone.pdf';
    h.session.items[0].objectEditLive = false;
    h.choice.syncBusy();
    await vi.waitFor(() => expect(select().value).toBe('Cut'));
    expect(App.ReadPageObjectLayer).toHaveBeenLastCalledWith('/tmp/undone.pdf', expect.anything());
  });

  it('shows "레이어 없음" disabled without a selection', async () => {
    const App = { ListPDFLayers: vi.fn() };
    const h = harness(App);
    h.select([]);
    await h.choice.refreshObjectLayerChoice();
    expect(values()).toEqual([['', '레이어 없음']]);
    expect(select().disabled).toBe(true);
    expect(App.ListPDFLayers).not.toHaveBeenCalled();
  });
});

describe('applyObjectLayerChoice', () => {
  it('moves the selection, adopts the new file under "개체 레이어" and keeps the selection', async () => {
    const App = { MovePageObjectsToLayer: vi.fn(async () => ({ filePath: '/tmp/pdf-merge-layers-9.pdf', moved: 1, unchanged: false })) };
    const h = harness(App);
    await expect(h.choice.applyObjectLayerChoice('Cut')).resolves.toEqual({ ok: true, changed: true });
    expect(App.MovePageObjectsToLayer).toHaveBeenCalledWith('/docs/a.pdf', { layerName: 'Cut', pageNo: 2, objects: [{ index: 3, type: 'path', path: [] }] });
    expect(h.session.items[0].filePath).toBe('/tmp/pdf-merge-layers-9.pdf');
    expect(h.session.editUndoStack.map((s) => s.label)).toEqual(['개체 레이어']);
    expect(h.toasts).toEqual([['success', '1개 개체를 Cut 레이어로 옮겼습니다.']]);
    expect(h.restored).toHaveLength(1);
    expect(h.restored[0].objects[0]).toMatchObject({ index: 3 });
    expect(select().dataset.baseline).toBe('Cut');
    expect(h.busy).toEqual([
      [true, '개체 레이어를 바꾸는 중…'],
      [false, ''],
    ]);
  });

  it.each([
    ['already on it', 'Cut', { filePath: '/docs/a.pdf', moved: 0, unchanged: true }, '선택한 개체는 이미 그 레이어에 있습니다.'],
    ['on no layer', '', { filePath: '/docs/a.pdf', moved: 0, unchanged: true }, '선택한 개체는 레이어에 없습니다.'],
  ])('withdraws the undo step for objects %s', async (_, name, answer, text) => {
    const h = harness({ MovePageObjectsToLayer: vi.fn(async () => answer) });
    await expect(h.choice.applyObjectLayerChoice(name)).resolves.toEqual({ ok: true, changed: false });
    expect(h.session.editUndoStack).toEqual([]);
    expect(h.toasts).toEqual([['info', text]]);
    expect(h.session.items[0].filePath).toBe('/docs/a.pdf');
  });

  it('withdraws the step and shows the failure', async () => {
    const h = harness({ MovePageObjectsToLayer: vi.fn(async () => Promise.reject(new Error('이 개체는 레이어로 옮길 수 없습니다'))) });
    await expect(h.choice.applyObjectLayerChoice('Cut')).resolves.toEqual({ ok: false });
    expect(h.session.editUndoStack).toEqual([]);
    expect(h.toasts).toEqual([['error', '레이어 변경 실패: 이 개체는 레이어로 옮길 수 없습니다']]);
  });

  it('refuses while an entry of the file is a live object edit', async () => {
    const App = { MovePageObjectsToLayer: vi.fn() };
    const h = harness(App, { live: true });
    await expect(h.choice.applyObjectLayerChoice('Cut')).resolves.toEqual({ ok: false });
    expect(App.MovePageObjectsToLayer).not.toHaveBeenCalled();
    expect(h.toasts).toEqual([[undefined, '객체 편집을 마친 뒤 레이어를 바꿀 수 있습니다.']]);
  });

  it('moves only when the ready select differs from its baseline', async () => {
    const App = { MovePageObjectsToLayer: vi.fn(async () => ({ filePath: '/docs/a.pdf', unchanged: true })) };
    const h = harness(App);
    fillObjectLayerChoice(select(), LAYERS, { name: 'Cut', mixed: false, known: true });
    expect(await h.choice.applyIfChanged()).toBeNull();
    select().value = 'Print';
    expect(await h.choice.applyIfChanged()).toEqual({ ok: true, changed: false });
    fillObjectLayerChoice(select(), LAYERS, { mixed: true, known: true });
    expect(await h.choice.applyIfChanged()).toBeNull();
    expect(App.MovePageObjectsToLayer).toHaveBeenCalledTimes(1);
  });
});
