import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { testHooks } from '../shell/page-hooks-fixture.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { createEditResults } from './object-edit-results.js';
import { createObjectSelect } from './object-select.js';

// The tool over a fake bridge and page core: one entry, a square path and a text on the page.
function makeTool({ move, hookValues = {} } = {}) {
  const entry = { id: 'p1', filePath: '/docs/a.pdf', originalFilePath: '/docs/a.pdf', pageNo: 1, rotation: 0, widthMM: 100, heightMM: 100 };
  const other = { ...entry, id: 'p2', pageNo: 2 };
  const session = { items: [entry, other], selectedIds: new Set(['p1']), anchorId: 'p1', editUndoStack: [] };
  let shown = 0;
  let rev = 0;
  const objects = () => [
    { index: 0, type: 'path', path: [0], bounds: { left: 0.1 + rev * 0.01, top: 0.1, right: 0.3 + rev * 0.01, bottom: 0.3 } },
    { index: 1, type: 'text', path: [1], bounds: { left: 0.6, top: 0.6, right: 0.7, bottom: 0.65 } },
  ];
  const App = {
    InspectPageObjects: vi.fn(async () => ({ objects: objects(), message: '' })),
    MovePageObjects: vi.fn(
      move ??
        (async (item) => {
          rev += 1;
          return { ...item, objectEditLive: true, objectEditRev: rev };
        }),
    ),
  };
  const pageCore = {
    activeSession: () => session,
    selectedItem: () => session.items[shown],
    pushEditUndo: vi.fn(),
    invalidateSavedOutput: vi.fn(),
    renderAll: vi.fn(),
  };
  const hooks = testHooks(hookValues);
  const ui = { showToast: vi.fn(), setStatus: vi.fn(), errorText: (e) => e?.message ?? String(e) };
  const results = createEditResults({ pageCore, hooks, rendering: null });
  const tool = createObjectSelect({ App, pageCore, hooks, ui, results });
  return { tool, App, pageCore, session, ui, showPage: (i) => (shown = i) };
}

const key = (k, extra = {}) => ({ key: k, target: document.body, preventDefault() {}, ...extra });
const settle = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function selectSquare(tool) {
  tool.setObjectSelectMode(true);
  await tool.selectObjectAtPoint(0.2, 0.2, false);
  expect(tool.view.selected().map((o) => o.type)).toEqual(['path']);
}

describe('arrow-key moves', () => {
  test.each([
    ['three Right presses within 200 ms send one move of 3 mm', {}, { offsetXMM: 3, offsetYMM: 0 }],
    ['with Ctrl held, one of 15 mm', { ctrlKey: true }, { offsetXMM: 15, offsetYMM: 0 }],
  ])('%s', async (_, modifiers, want) => {
    const { tool, App } = makeTool();
    await selectSquare(tool);
    for (let i = 0; i < 3; i += 1) {
      expect(tool.handleObjectToolKey(key('ArrowRight', modifiers))).toBe(true);
      await vi.advanceTimersByTimeAsync(150);
    }
    expect(App.MovePageObjects).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(App.MovePageObjects).toHaveBeenCalledTimes(1);
    expect(App.MovePageObjects.mock.calls[0][1]).toMatchObject({ objects: [{ index: 0, type: 'path', path: [0] }], ...want });
  });

  test('moves made while a move runs are sent after it as one', async () => {
    let finish;
    const { tool, App, session } = makeTool({
      move: (item) =>
        new Promise((resolve) => {
          finish = () => resolve({ ...item, objectEditLive: true, objectEditRev: App.MovePageObjects.mock.calls.length });
        }),
    });
    await selectSquare(tool);
    tool.moveSelectedObjects(2, 0);
    tool.handleObjectToolKey(key('ArrowUp'));
    tool.handleObjectToolKey(key('ArrowUp'));
    await vi.advanceTimersByTimeAsync(250);
    expect(App.MovePageObjects).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    await settle();
    expect(App.MovePageObjects).toHaveBeenCalledTimes(2);
    expect(App.MovePageObjects.mock.calls[1][1]).toMatchObject({ offsetXMM: 0, offsetYMM: 2 });
    // The second move is sent for the entry the first one made.
    expect(App.MovePageObjects.mock.calls[1][0]).toMatchObject({ objectEditLive: true, objectEditRev: 1 });
    finish();
    await settle();
    expect(session.items[0]).toMatchObject({ id: 'p1', objectEditLive: true, objectEditRev: 2, sourceName: '객체 이동' });
  });

  test('a press inside the selection while an arrow move waits starts a drag from that move', async () => {
    const canvas = document.createElement('canvas');
    canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100 });
    const { tool } = makeTool({ hookValues: { previewCanvas: () => canvas } });
    await selectSquare(tool);
    tool.handleObjectToolKey(key('ArrowRight'));
    const press = { button: 0, pointerId: 1, clientX: 22, clientY: 20, target: canvas, preventDefault: vi.fn() };
    expect(tool.tool.pointerDown(press)).toBe(true);
    expect(press.preventDefault).toHaveBeenCalled();
  });

  test('a move still waiting when another page is shown goes to the page it was made on', async () => {
    const { tool, App, showPage } = makeTool();
    await selectSquare(tool);
    tool.handleObjectToolKey(key('ArrowRight'));
    showPage(1);
    tool.renderObjectSelection();
    await vi.advanceTimersByTimeAsync(250);
    expect(App.MovePageObjects).toHaveBeenCalledTimes(1);
    expect(App.MovePageObjects.mock.calls[0][0]).toMatchObject({ pageNo: 1 });
    expect(tool.view.selected()).toEqual([]);
  });
});

describe('edit answers', () => {
  test('a move pushes its undo step before the entry changes and selects the moved square again', async () => {
    const { tool, pageCore, session } = makeTool();
    await selectSquare(tool);
    pageCore.pushEditUndo.mockImplementation(() => expect(session.items[0].objectEditLive).toBeUndefined());
    await tool.moveSelectedObjects(1, 0);
    expect(pageCore.pushEditUndo).toHaveBeenCalledWith('객체 이동', { kind: 'objectEdit', objectEditItemId: 'p1' });
    expect(session.items[0]).toMatchObject({ objectEditLive: true, objectEditRev: 1, forceCompositedPreview: true });
    expect(tool.view.selected().map((o) => o.bounds.left)).toEqual([0.11]);
  });

  test('a refused move leaves the list as it was and says why', async () => {
    const { tool, pageCore, session, ui } = makeTool({ move: async () => Promise.reject(new Error('지원하지 않는 객체')) });
    await selectSquare(tool);
    const before = session.items[0];
    const answer = await tool.moveSelectedObjects(1, 0);
    expect(answer).toEqual({ ok: false, error: '지원하지 않는 객체' });
    expect(session.items[0]).toBe(before);
    expect(pageCore.pushEditUndo).not.toHaveBeenCalled();
    expect(ui.showToast).toHaveBeenLastCalledWith('객체 이동 실패: 지원하지 않는 객체', 'error');
  });

  test('an answer without a file is a failure of its own kind', async () => {
    const { tool, ui } = makeTool({ move: async () => ({}) });
    await selectSquare(tool);
    await tool.moveSelectedObjects(1, 0);
    expect(ui.showToast).toHaveBeenLastCalledWith('객체 이동 실패: 이동 결과를 받지 못했습니다', 'error');
  });
});

describe('the listing of a page that a live edit in another tab holds', () => {
  // The back end keeps one workspace per page of a file: until committed, every item naming
  // /docs/a.pdf page 1 is listed with the square moved by the first tab's edit.
  function twoTabs(otherTab) {
    let committed = false;
    const moved = { left: 0.5, top: 0.1, right: 0.7, bottom: 0.3 };
    const original = { left: 0.1, top: 0.1, right: 0.3, bottom: 0.3 };
    const App = fakeApp({
      InspectPageObjects: vi.fn(async (item) => ({
        objects: [{ index: 0, type: 'path', path: [0], bounds: item.filePath === '/docs/a.pdf' && !committed ? moved : original }],
        message: '',
      })),
      FlushObjectEditSession: vi.fn(async () => {
        committed = true;
        return [{ filePath: '/tmp/pdf-merge-obj-edit-1.pdf', originalFilePath: '/docs/a.pdf', pageNo: 1, objectEditFromPage: 1, widthMM: 210, heightMM: 297 }];
      }),
    });
    const hooks = testHooks();
    const core = makePageCore({ App, hooks });
    const first = openTabWith(core.api, [pageEntry('a1', { filePath: '/docs/a.pdf', originalFilePath: '/docs/a.pdf', ...otherTab })]);
    openTabWith(core.api, [pageEntry('b1', { filePath: '/docs/a.pdf', originalFilePath: '/docs/a.pdf' })]);
    const tool = createObjectSelect({
      App,
      pageCore: core.api,
      hooks,
      ui: core.ui,
      results: createEditResults({ pageCore: core.api, hooks, rendering: null }),
    });
    hooks.provideAll(tool.hooks);
    return { tool, App, first, original, moved };
  }

  test.each([
    [
      'the same page live there: its edit is committed first, the page lists as its file holds it',
      { objectEditLive: true, objectEditRev: 1, objectEditFromPage: 1 },
      true,
    ],
    ['another page of the file live there: listed at once', { objectEditLive: true, objectEditRev: 1, pageNo: 2, objectEditFromPage: 2 }, false],
    ['nothing live: listed at once', {}, false],
  ])('%s', async (_, otherTab, commits) => {
    const t = twoTabs(otherTab);
    const listing = await t.tool.inspectCurrentPageObjects();
    expect(t.App.FlushObjectEditSession).toHaveBeenCalledTimes(commits ? 1 : 0);
    if (commits) {
      expect(t.App.FlushObjectEditSession.mock.invocationCallOrder[0]).toBeLessThan(t.App.InspectPageObjects.mock.invocationCallOrder[0]);
      expect(listing.objects[0].bounds).toEqual(t.original);
      expect(t.first.items[0]).toMatchObject({ filePath: '/tmp/pdf-merge-obj-edit-1.pdf', objectEditLive: false });
    }
  });
});
