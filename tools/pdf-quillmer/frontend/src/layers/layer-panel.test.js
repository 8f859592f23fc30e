import { beforeEach, describe, expect, it, vi } from 'vitest';

import { createLayerOperations } from './layer-operations.js';
import { createLayerPanels, mountLayerPanels } from './layer-panel.js';

const layer = (id, name, extra = {}) => ({ id, name, visible: true, locked: false, depth: 0, header: false, ...extra });
const THREE = [layer('4', 'A'), layer('5', 'B'), layer('6', 'C')];

// A tab of `files` (one entry per page), the layer operations over `App`, and the panels.
function harness({ App = {}, files = ['/docs/a.pdf'], objects = [] } = {}) {
  const session = {
    id: 't1',
    items: files.map((filePath, i) => ({ id: `e${i}`, filePath, pageNo: i + 1, widthMM: 210, heightMM: 297 })),
    selectedIds: new Set(),
    anchorId: 'e0',
    editUndoStack: [],
  };
  const toasts = [];
  const pageCore = {
    store: { tabList: () => [session] },
    activeSession: () => session,
    selectedItem: () => session.items.find((e) => e.id === session.anchorId) ?? null,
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
  const hooks = { call: vi.fn() };
  const ui = {
    showToast: (text, kind) => toasts.push([kind ?? '', text]),
    setBusy: () => {},
    errorText: (err) => String(err?.message ?? err),
  };
  const ops = createLayerOperations({ App, pageCore, caches: { dropFile: () => {} }, ui });
  const panels = createLayerPanels({ ops, pageCore, hooks, ui, objectSelection: () => objects });
  panels.wire(() => {});
  return { panels, session, toasts, hooks, pageCore, App };
}

const $ = (id) => document.getElementById(id);
const rowNames = (id) => [...document.querySelectorAll(`#${id} .layer-name`)].map((el) => el.textContent);
const choose = (name, value) => {
  const box = document.querySelector(`input[name="${name}"][value="${value}"]`);
  box.checked = true;
  box.dispatchEvent(new Event('change'));
};

beforeEach(() => {
  document.body.innerHTML = '<div id="app"><button id="btnLayers"></button><button id="menuLayers"></button></div>';
  mountLayerPanels(document);
});

describe('the pop-up', () => {
  it('lists the layers with their check boxes, indented by depth, and marks a locked one', async () => {
    const App = {
      ListPDFLayers: vi.fn(async () => [
        layer('', 'Print', { header: true }),
        layer('4', 'Cut', { depth: 1, visible: false }),
        layer('5', '', { depth: 1, locked: true }),
      ]),
    };
    const h = harness({ App });
    await h.panels.openPopup();
    expect($('btnLayers').getAttribute('aria-expanded')).toBe('true');
    expect($('layerToggleFile').textContent).toBe('a.pdf · 이 파일의 페이지에 함께 적용됩니다.');
    const rows = [...document.querySelectorAll('#layerToggleList .layer-row')];
    expect(rows.map((r) => r.style.paddingLeft)).toEqual(['6px', '20px', '20px']);
    expect(rowNames('layerToggleList')).toEqual(['Print', 'Cut', '레이어 5']);
    const boxes = [...document.querySelectorAll('#layerToggleList input')];
    expect(boxes.map((b) => [b.dataset.layerId, b.checked, b.disabled])).toEqual([
      ['4', false, false],
      ['5', true, true],
    ]);
    expect(rows[2].classList.contains('is-locked')).toBe(true);
    h.panels.closePopup();
    expect($('btnLayers').getAttribute('aria-pressed')).toBe('false');
  });

  it('drops a list answer that a newer refresh superseded', async () => {
    let answerFirst;
    const App = {
      ListPDFLayers: vi
        .fn()
        .mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)))
        .mockImplementationOnce(async () => [layer('9', 'New')]),
    };
    const h = harness({ App });
    const first = h.panels.openPopup();
    await h.panels.refreshLayerLists();
    answerFirst([layer('4', 'Old')]);
    await first;
    expect(rowNames('layerToggleList')).toEqual(['New']);
  });

  it('follows the current page to another file at the next redraw, and only while a view is open', async () => {
    const App = { ListPDFLayers: vi.fn(async (file) => [layer('4', file === '/docs/b.pdf' ? 'B-only' : 'A-only')]) };
    const h = harness({ App, files: ['/docs/a.pdf', '/docs/b.pdf'] });
    await h.panels.openPopup();
    h.panels.refreshLayersIfFileChanged();
    expect(App.ListPDFLayers).toHaveBeenCalledTimes(1);
    h.session.anchorId = 'e1';
    h.panels.refreshLayersIfFileChanged();
    await vi.waitFor(() => expect(rowNames('layerToggleList')).toEqual(['B-only']));
    expect($('layerToggleFile').textContent).toBe('b.pdf · 이 파일의 페이지에 함께 적용됩니다.');
    h.panels.closePopup();
    h.session.anchorId = 'e0';
    h.panels.refreshLayersIfFileChanged();
    expect(App.ListPDFLayers).toHaveBeenCalledTimes(2);
  });

  it('says what to do without a page, and the editor offers no target', async () => {
    const h = harness({ files: [] });
    await h.panels.openPopup();
    expect($('layerToggleList').textContent).toBe('페이지를 선택하면 그 PDF의 레이어가 표시됩니다.');
    expect([...$('layerMoveTarget').options].map((o) => o.textContent)).toEqual(['레이어를 먼저 추가하세요']);
  });

  it('sends every check box in list order and adopts the new file', async () => {
    const App = {
      ListPDFLayers: vi.fn(async () => [layer('4', 'A'), layer('5', 'B', { visible: false })]),
      SetPDFLayerVisibility: vi.fn(async () => '/tmp/pdf-merge-layers-1.pdf'),
    };
    const h = harness({ App });
    await h.panels.openPopup();
    const box = document.querySelector('#layerToggleList input[data-layer-id="5"]');
    box.checked = true;
    await h.panels.applyVisibility();
    expect(App.SetPDFLayerVisibility).toHaveBeenCalledWith('/docs/a.pdf', [
      { id: '4', visible: true },
      { id: '5', visible: true },
    ]);
    expect(h.session.items[0].filePath).toBe('/tmp/pdf-merge-layers-1.pdf');
    expect(h.session.editUndoStack.map((s) => s.label)).toEqual(['레이어 표시']);
    expect(App.ListPDFLayers).toHaveBeenLastCalledWith('/tmp/pdf-merge-layers-1.pdf');
  });

  it('refuses a visibility change while the file is under a live object edit', async () => {
    const App = { ListPDFLayers: vi.fn(async () => [layer('4', 'A')]), SetPDFLayerVisibility: vi.fn() };
    const h = harness({ App });
    await h.panels.openPopup();
    h.session.items[0].objectEditLive = true;
    await h.panels.applyVisibility();
    expect(App.SetPDFLayerVisibility).not.toHaveBeenCalled();
    expect(h.toasts).toEqual([['', '객체 편집을 마친 뒤 레이어를 바꿀 수 있습니다.']]);
  });
});

describe('the editor', () => {
  it('adds "레이어 4" to a file of three layers for an empty name and chooses it as the target', async () => {
    const lists = [THREE, [...THREE, layer('7', '레이어 4')]];
    const App = {
      ListPDFLayers: vi.fn(async () => lists.shift() ?? []),
      AddPDFLayer: vi.fn(async () => '/tmp/pdf-merge-layers-2.pdf'),
    };
    const h = harness({ App });
    await h.panels.openEditor();
    expect(h.hooks.call).toHaveBeenCalledWith('openInspector', 'layerPanel');
    await h.panels.addLayer();
    expect(App.AddPDFLayer).toHaveBeenCalledWith('/docs/a.pdf', '레이어 4');
    expect(rowNames('layerEditorList')).toEqual(['A', 'B', 'C', '레이어 4']);
    expect($('layerMoveTarget').value).toBe('레이어 4');
  });

  it('disables ↑ on the first row and ↓ on the last', async () => {
    const h = harness({ App: { ListPDFLayers: vi.fn(async () => THREE) } });
    await h.panels.openEditor();
    const states = [...document.querySelectorAll('#layerEditorList .layer-order-buttons')].map((b) => [...b.children].map((c) => c.disabled));
    expect(states).toEqual([
      [true, false, false],
      [false, false, false],
      [false, true, false],
    ]);
  });

  it('renames once on Enter (the blur that follows sends nothing) and not at all on Escape', async () => {
    const App = {
      ListPDFLayers: vi.fn(async () => THREE),
      RenamePDFLayer: vi.fn(async () => '/tmp/pdf-merge-layers-3.pdf'),
    };
    const h = harness({ App });
    await h.panels.openEditor();
    const nameOf = (i) => document.querySelectorAll('#layerEditorList .layer-name')[i];

    nameOf(1).dispatchEvent(new MouseEvent('dblclick'));
    let box = document.querySelector('#layerEditorList .layer-rename');
    expect(box.value).toBe('B');
    box.value = '  Cut  ';
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    box.dispatchEvent(new Event('blur'));
    await vi.waitFor(() => expect(App.ListPDFLayers).toHaveBeenCalledTimes(2));
    expect(App.RenamePDFLayer).toHaveBeenCalledTimes(1);
    expect(App.RenamePDFLayer).toHaveBeenCalledWith('/docs/a.pdf', '5', 'Cut');

    nameOf(0).dispatchEvent(new MouseEvent('dblclick'));
    box = document.querySelector('#layerEditorList .layer-rename');
    box.value = 'Other';
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true });
    box.dispatchEvent(escape);
    box.dispatchEvent(new Event('blur'));
    await vi.waitFor(() => expect(document.querySelector('#layerEditorList .layer-rename')).toBeNull());
    expect(App.RenamePDFLayer).toHaveBeenCalledTimes(1);
  });

  it("opens with the selection's colours read after the object edits are committed", async () => {
    const App = {
      ListPDFLayers: vi.fn(async () => THREE),
      ReadPageObjectPaints: vi.fn(async () => [
        { key: 'looks:0,0.502,1', label: 'RGB 0, 128, 255', r: 0, g: 128, b: 255 },
        { key: '', label: 'none' },
      ]),
    };
    const h = harness({ App, objects: [{ index: 2, type: 'path', path: [1], bounds: {} }, { index: 'x' }] });
    await h.panels.openEditor();
    expect(h.pageCore.prepareObjectEdits.mock.invocationCallOrder[0]).toBeLessThan(App.ReadPageObjectPaints.mock.invocationCallOrder[0]);
    const [item, objects] = App.ReadPageObjectPaints.mock.calls[0];
    expect(item).toMatchObject({ filePath: '/docs/a.pdf', pageNo: 1 });
    expect(objects).toEqual([
      { index: 2, type: 'path', path: [1] },
      { index: 0, type: '', path: [] },
    ]);
    expect(h.panels.state().selectedObjectPaints).toHaveLength(1);
    expect(document.querySelector('input[name="layerColorSource"]:checked').value).toBe('selected');
    expect([$('layerColorR').value, $('layerColorG').value, $('layerColorB').value]).toEqual(['0', '128', '255']);
    expect($('layerColorR').disabled).toBe(true);
    expect($('layerSelectedColor').textContent).toBe('선택한 개체 색: RGB 0, 128, 255. 이 색과 같아 보이는 개체를 옮깁니다.');
  });
});

describe('the paint move', () => {
  async function openOnFiles(App, files) {
    const h = harness({ App: { ListPDFLayers: vi.fn(async () => [layer('4', 'Cut')]), ...App }, files });
    await h.panels.openEditor();
    choose('layerColorSource', 'typed');
    choose('layerMoveScope', 'all');
    return h;
  }

  it('moves per file with its own pages and adopts each result', async () => {
    const answers = { '/docs/a.pdf': { filePath: '/tmp/l-a.pdf', moved: 2 }, '/docs/b.pdf': { filePath: '/tmp/l-b.pdf', moved: 3 } };
    const MovePDFPaintToLayer = vi.fn(async (file) => answers[file]);
    const h = await openOnFiles({ MovePDFPaintToLayer }, ['/docs/a.pdf', '/docs/b.pdf', '/docs/a.pdf']);
    await h.panels.movePaint();
    expect(MovePDFPaintToLayer.mock.calls).toEqual([
      ['/docs/a.pdf', { layerName: 'Cut', colors: ['rgb:1,0,0'], pageNos: [1, 3] }],
      ['/docs/b.pdf', { layerName: 'Cut', colors: ['rgb:1,0,0'], pageNos: [2] }],
    ]);
    expect(h.session.items.map((e) => e.filePath)).toEqual(['/tmp/l-a.pdf', '/tmp/l-b.pdf', '/tmp/l-a.pdf']);
    expect(h.session.editUndoStack.map((s) => s.label)).toEqual(['색 개체를 레이어로']);
    expect(h.toasts).toEqual([['success', '5곳을 Cut 레이어로 옮겼습니다.']]);
  });

  it('withdraws the undo step and says so when no file changed', async () => {
    const MovePDFPaintToLayer = vi.fn(async (file) => ({ filePath: file, moved: 0, unchanged: true }));
    const h = await openOnFiles({ MovePDFPaintToLayer }, ['/docs/a.pdf', '/docs/b.pdf']);
    await h.panels.movePaint();
    expect(MovePDFPaintToLayer).toHaveBeenCalledTimes(2);
    expect(h.session.editUndoStack).toEqual([]);
    expect(h.toasts).toEqual([['info', '이 색으로 칠하거나 그린 개체가 없습니다.']]);
  });

  it('keeps the undo step of the file already changed when a later file fails', async () => {
    const MovePDFPaintToLayer = vi.fn(async (file) => {
      if (file === '/docs/b.pdf') throw new Error('페이지를 읽지 못했습니다');
      return { filePath: '/tmp/l-a.pdf', moved: 1 };
    });
    const h = await openOnFiles({ MovePDFPaintToLayer }, ['/docs/a.pdf', '/docs/b.pdf']);
    await h.panels.movePaint();
    expect(h.session.items.map((e) => e.filePath)).toEqual(['/tmp/l-a.pdf', '/docs/b.pdf']);
    expect(h.session.editUndoStack.map((s) => s.label)).toEqual(['색 개체를 레이어로']);
    expect(h.toasts).toEqual([['error', '레이어로 옮기지 못했습니다: 페이지를 읽지 못했습니다 · 이미 바뀐 파일(되돌리기로 취소): a.pdf']]);
  });

  it.each([
    ['a typed colour out of range', () => ($('layerColorG').value = '300'), 'RGB는 0~255로 입력하세요.'],
    ['no colour read and none typed', () => choose('layerColorSource', 'selected'), '개체를 선택한 뒤 레이어를 열거나, 색 값을 입력하세요.'],
    ['no target layer', () => ($('layerMoveTarget').value = ''), '옮길 레이어를 선택하세요. 없으면 먼저 레이어를 추가하세요.'],
  ])('refuses %s without calling the back end', async (_, spoil, message) => {
    const MovePDFPaintToLayer = vi.fn();
    const h = await openOnFiles({ MovePDFPaintToLayer, ListPDFLayers: vi.fn(async () => [layer('4', 'Cut'), layer('5', '')]) }, ['/docs/a.pdf']);
    spoil();
    await h.panels.movePaint();
    expect(MovePDFPaintToLayer).not.toHaveBeenCalled();
    expect(h.toasts).toEqual([['error', message]]);
  });
});
