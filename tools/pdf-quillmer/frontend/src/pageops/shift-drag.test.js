import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createShiftDrag } from './shift-drag.js';
import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';

// The preview canvas of `id`'s page, as the stage mounts it after a render.
function mountCanvas(id) {
  const wrapper = document.createElement('div');
  wrapper.className = 'preview-page-wrapper';
  wrapper.dataset.itemId = id;
  const canvas = document.createElement('canvas');
  canvas.width = 100;
  canvas.height = 100;
  canvas.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100 });
  wrapper.append(canvas, document.getElementById('pageShiftOriginBox'), document.getElementById('pageShiftGhost'));
  document.querySelector('#largePreviewFrame .preview-stage-content').replaceChildren(wrapper);
  return canvas;
}

function setup() {
  loadWorkspaceMarkup();
  const session = { items: [{ id: 'e1', filePath: '/d/1.pdf', pageNo: 1, widthMM: 100, heightMM: 100 }], selectedIds: new Set(['e1']) };
  let canvas = mountCanvas('e1');
  const hooks = testHooks({ previewCanvas: () => canvas, renderPreview: vi.fn(), refreshPreviewToolHint: vi.fn() });
  const runs = [];
  const runShiftQuiet = vi.fn(
    (settings) =>
      new Promise((resolve) => {
        runs.push({ settings, finish: (id) => resolve({ ok: true, results: [{ id }] }) });
      }),
  );
  const ui = { setStatus: vi.fn(), showToast: vi.fn() };
  const pageCore = { selectedItem: () => session.items[0], store: { activeSession: () => session } };
  const drag = createShiftDrag({ pageCore, hooks, ui, runShiftQuiet });
  hooks.provideAll(drag.hooks);
  drag.setShiftDragMode(true);
  // The shifted page replaces the entry and the preview draws it.
  const replace = (id) => {
    session.items = [{ ...session.items[0], id }];
    canvas = mountCanvas(id);
    for (const redraw of hooks.get('previewOverlayRedraws')) redraw();
  };
  return { drag, runs, ui, replace, hooks };
}

const right = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
const flush = () => Promise.resolve().then(() => Promise.resolve());

describe('the drag tool ghost', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps keys pressed during an apply on the page that apply made, and ends once all are drawn', async () => {
    const { drag, runs, ui, replace, hooks } = setup();
    right();
    right();
    right();
    expect(document.getElementById('pageShiftGhost').hidden).toBe(false);
    vi.advanceTimersByTime(200);
    expect(runs.map((r) => r.settings)).toEqual([{ itemId: 'e1', offsetXMM: 3, offsetYMM: 0, resultDestination: 'current' }]);
    // Two more while the first apply runs: the ghost shows 5 mm, 2 of them not yet applied.
    right();
    right();
    expect(ui.setStatus).toHaveBeenLastCalledWith('이동 가로 5.0 mm · 세로 0 mm');
    runs[0].finish('e2');
    await flush();
    replace('e2');
    expect(drag.ghost()).toEqual({ entryId: 'e2', dx: 2, dy: 0, appliedDx: 0, appliedDy: 0 });
    vi.advanceTimersByTime(200);
    expect(runs[1].settings).toMatchObject({ itemId: 'e2', offsetXMM: 2 });
    runs[1].finish('e3');
    await flush();
    // The status tells the page's whole shift, 3 + 2 mm, not the last move alone.
    expect(ui.setStatus).toHaveBeenLastCalledWith('현재 페이지를 이동했습니다. 가로 5.0 mm · 세로 0 mm');
    replace('e3');
    expect(drag.ghost()).toBeNull();
    expect(document.getElementById('pageShiftGhost').hidden).toBe(true);
    expect(document.getElementById('pageShiftOriginBox').hidden).toBe(true);
    expect(hooks.get('renderPreview')).not.toHaveBeenCalled();
    // One more key on the shifted page: its sum and the new move.
    right();
    expect(ui.setStatus).toHaveBeenLastCalledWith('이동 가로 6.0 mm · 세로 0 mm');
  });
});
