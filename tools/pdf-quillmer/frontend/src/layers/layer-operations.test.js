import { describe, expect, it, vi } from 'vitest';

import { PartialLayerChange, createLayerOperations, dropFileCaches } from './layer-operations.js';

const tab = (id, files) => ({
  id,
  items: files.map((filePath, i) => ({ id: `${id}-${i}`, filePath, pageNo: i + 1 })),
  editUndoStack: [],
  dirty: false,
  savedOutput: { path: '/saved.pdf' },
});

function harness({ App = {}, tabs = [tab('t1', ['/a.pdf', '/b.pdf', '/a.pdf'])] } = {}) {
  const list = [...tabs];
  let active = list[0];
  const calls = [];
  const pageCore = {
    store: { tabList: () => list },
    activeSession: () => active,
    pushEditUndo: (label) => {
      const step = { label };
      active.editUndoStack.push(step);
      return step;
    },
    invalidateSavedOutput: () => calls.push('invalidateSavedOutput'),
    setActiveDirty: (flag) => calls.push(`setActiveDirty:${flag}`),
    renderAll: () => calls.push('renderAll'),
    pictures: {
      clearThumbnailCanvases: () => calls.push('clearThumbnailCanvases'),
      clearPreviewRenders: () => calls.push('clearPreviewRenders'),
    },
  };
  const dropped = [];
  const caches = { dropFile: (path) => dropped.push(path) };
  const toasts = [];
  const busy = [];
  const ui = {
    showToast: (text, kind) => toasts.push([kind, text]),
    setBusy: (on, text) => busy.push([on, text]),
    errorText: (err) => String(err?.message ?? err),
  };
  const ops = createLayerOperations({ App, pageCore, caches, ui });
  return {
    ops,
    tabs: list,
    calls,
    dropped,
    toasts,
    busy,
    switchTo: (session) => {
      active = session;
    },
    close: (session) => list.splice(list.indexOf(session), 1),
  };
}

describe('callLayerMethod', () => {
  it('calls the bound operation by name', async () => {
    const AddPDFLayer = vi.fn(async () => '/new.pdf');
    const h = harness({ App: { AddPDFLayer } });
    await expect(h.ops.callLayerMethod('AddPDFLayer', '/a.pdf', 'Cut')).resolves.toBe('/new.pdf');
    expect(AddPDFLayer).toHaveBeenCalledWith('/a.pdf', 'Cut');
  });

  it('asks for a rebuild when the program lacks the operation', () => {
    const h = harness({ App: {} });
    expect(() => h.ops.callLayerMethod('ReadPageObjectLayer', '/a.pdf')).toThrow('레이어 기능을 쓰려면 프로그램을 다시 빌드해야 합니다.');
  });
});

describe('adoptLayerResultFile', () => {
  it("points the tab's entries of the old file at the new one and redraws", () => {
    const h = harness();
    expect(h.ops.adoptLayerResultFile('/a.pdf', ' /tmp/pdf-merge-layers-1.pdf ')).toBe(true);
    expect(h.tabs[0].items.map((e) => e.filePath)).toEqual(['/tmp/pdf-merge-layers-1.pdf', '/b.pdf', '/tmp/pdf-merge-layers-1.pdf']);
    expect(h.dropped).toEqual(['/a.pdf']);
    expect(h.calls).toEqual(['invalidateSavedOutput', 'setActiveDirty:true', 'clearThumbnailCanvases', 'clearPreviewRenders', 'renderAll']);
  });

  it('changes nothing for the same path and refuses an empty one', () => {
    const h = harness();
    expect(h.ops.adoptLayerResultFile('/a.pdf', '/a.pdf')).toBe(false);
    expect(() => h.ops.adoptLayerResultFile('/a.pdf', '')).toThrow('레이어를 저장하지 못했습니다.');
    expect(h.tabs[0].items[0].filePath).toBe('/a.pdf');
    expect(h.calls).toEqual([]);
  });

  it('gives the answer to the asking tab after a switch, and to nobody after a close', () => {
    const h = harness({ tabs: [tab('t1', ['/a.pdf']), tab('t2', ['/a.pdf'])] });
    const [asking, other] = h.tabs;
    h.switchTo(other);
    expect(h.ops.adoptLayerResultFile('/a.pdf', '/new.pdf', { session: asking })).toBe(true);
    expect(asking.items[0].filePath).toBe('/new.pdf');
    expect(asking).toMatchObject({ dirty: true, savedOutput: null });
    expect(other.items[0].filePath).toBe('/a.pdf');
    expect(h.calls).not.toContain('setActiveDirty:true');

    h.close(asking);
    expect(h.ops.adoptLayerResultFile('/new.pdf', '/newer.pdf', { session: asking })).toBe(false);
    expect(asking.items[0].filePath).toBe('/new.pdf');
  });
});

describe('dropFileCaches', () => {
  it("forgets the old file's document, load, thumbnails and its own 'path#' pictures only", () => {
    const destroyed = [];
    const doc = { name: 'a' };
    const pdfDocuments = new Map([
      ['/a.pdf', doc],
      ['/a.pdf2', { name: 'other' }],
    ]);
    const pdfDocumentLoads = new Map([['/a.pdf', Promise.resolve()]]);
    const embeddedThumbnailCache = new Map([
      ['/a.pdf', Promise.resolve()],
      ['/b.pdf', Promise.resolve()],
    ]);
    const main = new Map([
      ['/a.pdf#1', 1],
      ['/a.pdf#2@150', 2],
      ['/a.pdf2#1', 3],
      ['edited:/a.pdf:1', 4],
    ]);
    const composited = new Map([
      ['/a.pdf#1', 1],
      ['/b.pdf#1', 2],
    ]);
    dropFileCaches('/a.pdf', { pdfDocuments, pdfDocumentLoads, embeddedThumbnailCache, keyed: [main, composited], destroy: (d) => destroyed.push(d) });
    expect(destroyed).toEqual([doc]);
    expect([...pdfDocuments.keys()]).toEqual(['/a.pdf2']);
    expect(pdfDocumentLoads.size).toBe(0);
    expect([...embeddedThumbnailCache.keys()]).toEqual(['/b.pdf']);
    expect([...main.keys()]).toEqual(['/a.pdf2#1', 'edited:/a.pdf:1']);
    expect([...composited.keys()]).toEqual(['/b.pdf#1']);
  });
});

describe('the frame of a changing operation', () => {
  it('keeps the undo step and the success text when the file changed', async () => {
    const h = harness();
    const out = await h.ops.runLayerOperation('add', async () => true);
    expect(out).toEqual({ changed: true, error: null });
    expect(h.tabs[0].editUndoStack.map((s) => s.label)).toEqual(['레이어 추가']);
    expect(h.busy).toEqual([
      [true, '레이어를 추가하는 중…'],
      [false, '레이어를 추가했습니다. 저장하면 PDF에 남습니다.'],
    ]);
  });

  it('withdraws the undo step with the unchanged text when nothing changed', async () => {
    const h = harness();
    await h.ops.runLayerOperation('visibility', async () => false);
    expect(h.tabs[0].editUndoStack).toEqual([]);
    expect(h.busy.at(-1)).toEqual([false, '레이어 표시는 그대로입니다.']);
  });

  it('withdraws the step from the asking tab when it fails after a switch', async () => {
    const h = harness({ tabs: [tab('t1', ['/a.pdf']), tab('t2', ['/b.pdf'])] });
    h.tabs[1].editUndoStack.push({ label: '레이어 순서' });
    const out = await h.ops.runLayerOperation('reorder', async () => {
      h.switchTo(h.tabs[1]);
      throw new Error('레이어를 찾지 못했습니다');
    });
    expect(out.error.message).toBe('레이어를 찾지 못했습니다');
    expect(h.tabs[0].editUndoStack).toEqual([]);
    expect(h.tabs[1].editUndoStack).toHaveLength(1);
    expect(h.toasts).toEqual([['error', '레이어 순서 변경 실패: 레이어를 찾지 못했습니다']]);
    expect(h.busy.at(-1)).toEqual([false, '']);
  });

  it('ignores an operation started while another runs', async () => {
    const h = harness();
    let finish;
    const first = h.ops.runLayerOperation('rename', () => new Promise((resolve) => (finish = resolve)));
    const second = vi.fn(async () => true);
    expect(await h.ops.runLayerOperation('add', second)).toBeNull();
    expect(second).not.toHaveBeenCalled();
    expect(h.ops.isBusy()).toBe(true);
    finish(true);
    await first;
    expect(h.ops.isBusy()).toBe(false);
    expect(h.tabs[0].editUndoStack.map((s) => s.label)).toEqual(['레이어 이름']);
  });

  it('keeps the undo step of a partial change and names the files already changed', async () => {
    const h = harness();
    const out = await h.ops.runLayerOperation('paint', async () => {
      throw new PartialLayerChange(new Error('색 값이 올바르지 않습니다'), ['/docs/a.pdf', '/docs/c.pdf']);
    });
    expect(out.changed).toBe(true);
    expect(h.tabs[0].editUndoStack.map((s) => s.label)).toEqual(['색 개체를 레이어로']);
    expect(h.toasts).toEqual([['error', '레이어로 옮기지 못했습니다: 색 값이 올바르지 않습니다 · 이미 바뀐 파일(되돌리기로 취소): a.pdf, c.pdf']]);
  });
});
