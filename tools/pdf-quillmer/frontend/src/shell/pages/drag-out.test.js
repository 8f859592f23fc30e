import { describe, expect, it, vi } from 'vitest';
import { createDragOut, endedOutsideWindow } from './drag-out.js';

function setup(answers = {}) {
  const App = {
    ExternalDropControlPressed: vi.fn(async () => answers.ctrl ?? false),
    ResolveExternalDropFolder: vi.fn(async () => answers.folder ?? ''),
  };
  const saveDraggedPages = vi.fn(async () => true);
  const dragOut = createDragOut({ App, saveDraggedPages, doc: document });
  return { App, saveDraggedPages, dragOut };
}

const outside = { clientX: -4, clientY: 30, ctrlKey: false, metaKey: false };

describe('pages dragged out of the window', () => {
  it('tells the window edge apart', () => {
    const cases = [
      [[10, 10], false],
      [[0, 10], true],
      [[10, 0], true],
      [[800, 10], true],
      [[10, 600], true],
      [[799, 599], false],
    ];
    for (const [[x, y], out] of cases) expect([x, y, endedOutsideWindow(x, y, 800, 600)]).toEqual([x, y, out]);
  });

  it('saves the dragged copies when the drag ends outside, asking Ctrl and the folder', async () => {
    const { saveDraggedPages, dragOut } = setup({ folder: ' /desk ' });
    dragOut.beginPageDrag([{ id: 'a' }], 'tab1');
    await dragOut.onPageDragEnd({ ...outside, ctrlKey: true });
    expect(saveDraggedPages).toHaveBeenCalledWith([{ id: 'a' }], '/desk', { removeAfterSave: true, sourceSessionId: 'tab1' });
  });

  it('a failing or absent back end counts as no folder and no Ctrl', async () => {
    const { App, saveDraggedPages, dragOut } = setup();
    App.ResolveExternalDropFolder.mockRejectedValue(new Error('x'));
    App.ExternalDropControlPressed.mockRejectedValue(new Error('x'));
    dragOut.beginPageDrag([{ id: 'a' }], 'tab1');
    await dragOut.onPageDragEnd(outside);
    expect(saveDraggedPages).toHaveBeenCalledWith([{ id: 'a' }], '', { removeAfterSave: false, sourceSessionId: 'tab1' });
  });

  it('saves nothing for a drop inside, an Escape, a drag ending in the window or nothing dragged', () => {
    const { App, saveDraggedPages, dragOut } = setup();
    dragOut.beginPageDrag([{ id: 'a' }], 't');
    document.dispatchEvent(new Event('drop'));
    expect(dragOut.onPageDragEnd(outside)).toBeNull();

    dragOut.beginPageDrag([{ id: 'a' }], 't');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(dragOut.onPageDragEnd(outside)).toBeNull();

    dragOut.beginPageDrag([{ id: 'a' }], 't');
    expect(dragOut.onPageDragEnd({ clientX: 20, clientY: 20 })).toBeNull();

    dragOut.beginPageDrag([], 't');
    expect(dragOut.onPageDragEnd(outside)).toBeNull();
    expect(dragOut.onPageDragEnd(outside)).toBeNull(); // no drag began
    expect(saveDraggedPages).not.toHaveBeenCalled();
    expect(App.ResolveExternalDropFolder).not.toHaveBeenCalled();
  });
});
