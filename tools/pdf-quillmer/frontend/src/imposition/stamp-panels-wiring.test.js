import { beforeEach, describe, expect, test, vi } from 'vitest';

import { testHooks } from '../shell/page-hooks-fixture.js';
import { createEditResults } from '../pageobjects/object-edit-results.js';
import { createObjectSelect } from '../pageobjects/object-select.js';
import { createDrawRectProperties } from './draw-rect-properties.js';
import { objectToolHooks } from './stamp-panels-wiring.js';

// The real object tool and the real property mode, joined by the wiring's hooks over a fake
// bridge: the page holds a square path, a text inside it and a text elsewhere.
function makeLinked() {
  document.body.innerHTML = `
    <div id="pageDrawRectOverlay" hidden></div>
    <textarea id="txtDrawRectText"></textarea>
    <input id="inpDrawRectFontSize" value="12" />
    <input id="inpDrawRectRotate" />
    <div id="pageDrawRectHint"></div>`;
  const entry = { id: 'p1', filePath: '/docs/a.pdf', pageNo: 1, rotation: 0, widthMM: 100, heightMM: 100 };
  const other = { ...entry, id: 'p2', pageNo: 2 };
  const session = { items: [entry, other], selectedIds: new Set(['p1']), anchorId: 'p1', editUndoStack: [] };
  let shown = 0;
  const objects = [
    { index: 0, type: 'path', path: [0], bounds: { left: 0.1, top: 0.1, right: 0.3, bottom: 0.3 } },
    { index: 1, type: 'text', path: [1], bounds: { left: 0.15, top: 0.15, right: 0.25, bottom: 0.2 } },
    { index: 2, type: 'text', path: [2], bounds: { left: 0.6, top: 0.6, right: 0.7, bottom: 0.65 } },
  ];
  let finishTurn = null;
  const App = {
    InspectPageObjects: vi.fn(async () => ({ objects, message: '' })),
    RotatePageObjects: vi.fn(
      (item) =>
        new Promise((resolve) => {
          finishTurn = () => resolve({ ...item, objectEditLive: true, objectEditRev: 1 });
        }),
    ),
  };
  const pageCore = {
    activeSession: () => session,
    selectedItem: () => session.items[shown],
    latestEntries: (list) => list.map((e) => session.items.find((i) => i.id === e.id) ?? null),
    prepareObjectEdits: vi.fn(async () => {}),
    pushEditUndo: vi.fn(),
    invalidateSavedOutput: vi.fn(),
    renderAll: vi.fn(),
  };
  const inspector = { openInspector: vi.fn(), closeInspector: vi.fn() };
  const hooks = testHooks(inspector);
  const ui = { showToast: vi.fn(), setStatus: vi.fn(), setBusy: vi.fn(), errorText: (e) => e?.message ?? String(e) };
  const tool = createObjectSelect({ App, pageCore, hooks, ui, results: createEditResults({ pageCore, hooks, rendering: null }) });
  const toolPanel = { open: vi.fn(), close: vi.fn(), sync: vi.fn(), refresh: vi.fn() };
  tool.attachProperties(toolPanel);
  hooks.provideAll(tool.hooks);

  let boxes = [];
  const properties = createDrawRectProperties({
    App,
    pageCore,
    ui,
    hooks,
    panel: {
      element: () => document.getElementById('pageDrawRectOverlay'),
      isDrawing: () => false,
      readSettings: () => ({}),
      loadFontList: vi.fn(),
      registerCloser: vi.fn(),
      setHeader: vi.fn(),
      defaultHeader: { title: '', subtitle: '' },
      setBoxes: (next) => (boxes = next),
      boxes: () => boxes,
      refreshHint: vi.fn(),
    },
  });
  const sync = vi.spyOn(properties, 'sync');
  const drawRect = { properties, closeDrawRectDialog: vi.fn() };
  hooks.provideAll(objectToolHooks(drawRect, hooks));
  return {
    tool,
    properties,
    sync,
    toolPanel,
    inspector,
    entry,
    session,
    App,
    pageCore,
    ui,
    finishTurn: () => finishTurn(),
    boxes: () => boxes,
    showPage: (i) => (shown = i),
  };
}

const panelShown = () => !document.getElementById('pageDrawRectOverlay').hidden;

describe('the object tool hands its selection to the rectangle panel', () => {
  let t;
  beforeEach(async () => {
    t = makeLinked();
    t.tool.setObjectSelectMode(true);
    t.toolPanel.open.mockClear();
    t.toolPanel.sync.mockClear();
    // A click on the square selects it with the text written on it: one rectangle.
    await t.tool.selectObjectAtPoint(0.12, 0.28, false);
  });

  test('a selected rectangle opens property mode in place of the tool panel, tool kept on', () => {
    expect(t.sync).toHaveBeenLastCalledWith({ toolOn: true, entry: t.entry, objects: t.tool.view.selected() });
    expect(t.tool.view.selected().map((o) => o.index)).toEqual([0, 1]);
    expect(t.properties.isOn()).toBe(true);
    expect(panelShown()).toBe(true);
    expect(t.boxes()).toEqual([expect.objectContaining({ left: 0.1, top: 0.1, right: 0.3, bottom: 0.3 })]);
    expect(t.inspector.openInspector).toHaveBeenCalledWith('pageDrawRectOverlay');
    // Hidden with its inspector space kept, and not opened again by the same selection change.
    expect(t.toolPanel.close).toHaveBeenCalledWith({ keepWorkspace: true });
    expect(t.toolPanel.sync).not.toHaveBeenCalled();
    expect(t.tool.view.isOn()).toBe(true);
  });

  test.each([
    ['another object selected: the tool panel comes back', (tool) => tool.selectObjectAtPoint(0.65, 0.62, false), { toolOn: true, panelBack: true }],
    ['the tool switched off: the inspector closes', (tool) => tool.setObjectSelectMode(false), { toolOn: false, panelBack: false }],
  ])('%s', async (_, act, want) => {
    await act(t.tool);
    expect(t.sync).toHaveBeenLastCalledWith(expect.objectContaining({ toolOn: want.toolOn }));
    expect(t.properties.isOn()).toBe(false);
    expect(panelShown()).toBe(false);
    expect(t.boxes()).toEqual([]);
    expect(t.toolPanel.open).toHaveBeenCalledTimes(want.panelBack ? 1 : 0);
    expect(t.inspector.closeInspector.mock.calls.some(([id]) => id === 'pageDrawRectOverlay')).toBe(!want.panelBack);
  });

  test("an angle turns the selection as the tool's own edit, one at a time, and keeps property mode", async () => {
    document.getElementById('inpDrawRectRotate').value = '370';
    const first = t.properties.apply();
    await vi.waitFor(() => expect(t.App.RotatePageObjects).toHaveBeenCalledOnce());
    // A second apply while the turn runs sends nothing.
    expect(await t.properties.apply()).toEqual({ ok: false });
    t.finishTurn();
    expect(await first).toEqual({ ok: true, count: 1 });
    expect(t.App.RotatePageObjects).toHaveBeenCalledOnce();
    expect(t.App.RotatePageObjects.mock.calls[0][1]).toEqual({
      objects: [expect.objectContaining({ index: 0, type: 'path' }), expect.objectContaining({ index: 1, type: 'text' })],
      angleDegrees: 10,
    });
    expect(t.pageCore.pushEditUndo).toHaveBeenCalledWith('객체 회전', expect.objectContaining({ objectEditItemId: 'p1' }));
    expect(t.session.items[0]).toMatchObject({ id: 'p1', objectEditLive: true, objectEditRev: 1 });
    expect(document.getElementById('inpDrawRectRotate').value).toBe('');
    // Selected again on the turned page and handed back: the panel still holds the rectangle.
    expect(t.tool.view.selected().map((o) => o.index)).toEqual([0, 1]);
    expect(t.sync).toHaveBeenLastCalledWith(expect.objectContaining({ entry: t.session.items[0] }));
    expect(t.properties.isOn()).toBe(true);
    expect(t.boxes()).toHaveLength(1);
  });

  test('another panel taking the inspector ends property mode and the tool', () => {
    t.properties.leave({ toolOff: true });
    expect(t.tool.view.isOn()).toBe(false);
    expect(t.toolPanel.open).not.toHaveBeenCalled();
    expect(panelShown()).toBe(false);
  });
});

describe("a redraw holding the tool's edit turn", () => {
  test('keeps the selection while the entry is swapped, then selects the redrawn objects', async () => {
    const t = makeLinked();
    t.tool.setObjectSelectMode(true);
    await t.tool.selectObjectAtPoint(0.12, 0.28, false);
    const seq = t.tool.hooks.objectToolLink.beginEdit();
    // The entry the selection was made on is gone from view while the redraw runs.
    t.showPage(1);
    t.tool.renderObjectSelection();
    expect(t.tool.view.selected()).toHaveLength(2);
    expect(t.tool.view.isBusy()).toBe(true);

    const redrawn = { id: 'p9', filePath: '/tmp/redrawn.pdf', pageNo: 1, widthMM: 100, heightMM: 100 };
    t.session.items[0] = redrawn;
    t.showPage(0);
    const drawn = [{ index: 4, type: 'path', path: [4], bounds: { left: 0.1, top: 0.1, right: 0.35, bottom: 0.3 } }];
    // A newer turn makes the older one's answer stale.
    const newer = t.tool.hooks.objectToolLink.beginEdit();
    expect(t.tool.hooks.objectToolLink.endEdit(seq, { entry: redrawn, objects: drawn })).toBe(false);
    expect(t.tool.hooks.objectToolLink.endEdit(newer, { entry: redrawn, objects: drawn })).toBe(true);
    expect(t.tool.view.isBusy()).toBe(false);
    expect(t.tool.hooks.objectToolLink.selection()).toEqual({ toolOn: true, entry: redrawn, objects: [expect.objectContaining({ index: 4, type: 'path' })] });
  });
});
