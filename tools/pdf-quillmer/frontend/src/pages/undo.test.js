import { describe, expect, test, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { UNDO_DEPTH, UNDO_KIND } from './undo.js';

const ids = (session) => session.items.map((e) => e.id);

describe('undo depth', () => {
  test('the 31st step drops the oldest; the 31st undo has nothing left', async () => {
    const { api, toasts } = makePageCore();
    const session = openTabWith(api, [pageEntry('a'), pageEntry('b')]);
    for (let i = 0; i <= UNDO_DEPTH; i += 1) api.pushEditUndo(`편집 ${i}`);
    expect(session.editUndoStack).toHaveLength(UNDO_DEPTH);
    expect(session.editUndoStack[0].label).toBe('편집 1');

    for (let i = 0; i < UNDO_DEPTH; i += 1) expect(await api.undoPageList()).toBe(true);
    expect(await api.undoPageList()).toBe(false);
    expect(toasts.at(-1)).toEqual({ message: '되돌릴 작업이 없습니다.', type: undefined });
  });
});

describe('restoration', () => {
  test('a step taken before an in-place rotation brings the old rotation and crop back', async () => {
    const { api, toasts, ui } = makePageCore();
    const session = openTabWith(api, [pageEntry('a', { cropLeft: 0.1, cropBottom: 0, cropRight: 0.9, cropTop: 1 }), pageEntry('b')]);
    session.selectedIds = new Set(['a', 'b']);
    session.anchorId = 'b';
    api.pushEditUndo('오른쪽 회전');
    const a = session.items[0];
    a.rotation = 90;
    a.cropLeft = 0;
    session.items.pop();
    session.selectedIds = new Set(['a']);
    session.anchorId = 'a';

    await api.commands.undo();
    expect(ids(session)).toEqual(['a', 'b']);
    expect(session.items[0]).toMatchObject({ rotation: 0, cropLeft: 0.1 });
    expect(session.items[0]).not.toBe(a);
    expect([...session.selectedIds]).toEqual(['a', 'b']);
    expect(session.anchorId).toBe('b');
    expect(session.dirty).toBe(true);
    expect(toasts.at(-1)).toEqual({ message: '오른쪽 회전을(를) 되돌렸습니다.', type: 'success' });
    expect(ui.setStatus).toHaveBeenLastCalledWith('실행 취소: 오른쪽 회전');
  });

  test('restored entries of a tab bound to a saved file name that file as their origin', async () => {
    const { api } = makePageCore();
    const session = openTabWith(api, [pageEntry('a', { saveSuggestName: 'x.pdf' })]);
    api.pushEditUndo('페이지 삭제');
    session.boundSavePath = '/docs/saved.pdf';
    await api.undoPageList();
    expect(session.items[0]).toMatchObject({ originalFilePath: '/docs/saved.pdf', saveSuggestName: '' });
  });

  test('a selection that no longer exists falls back to the first entry as anchor', async () => {
    const { api } = makePageCore();
    const session = openTabWith(api, [pageEntry('a'), pageEntry('b')]);
    session.editUndoStack.push({ label: '편집', items: session.items.map((e) => ({ ...e })), selectedIds: ['gone'], anchorId: 'gone' });
    await api.undoPageList();
    expect(session.anchorId).toBe('a');
    expect([...session.selectedIds]).toEqual([]);
  });
});

describe('object-edit steps', () => {
  test('the back end steps back its workspace for object-edit steps only, whatever their label', async () => {
    const App = fakeApp({ UndoObjectEditSession: vi.fn(async () => true) });
    const { api } = makePageCore({ App });
    openTabWith(api, [pageEntry('a')]);
    api.pushEditUndo('객체 이동', { kind: UNDO_KIND.objectEdit });
    api.pushEditUndo('객체 이동');
    api.pushEditUndo('전체 역순');
    await api.undoPageList();
    await api.undoPageList();
    expect(App.UndoObjectEditSession).not.toHaveBeenCalled();
    await api.undoPageList();
    expect(App.UndoObjectEditSession).toHaveBeenCalledTimes(1);
  });

  test('a failed object undo restores the list but reports the failure instead of success', async () => {
    const App = fakeApp({ UndoObjectEditSession: vi.fn(async () => Promise.reject(new Error('작업본 없음'))) });
    const { api, toasts } = makePageCore({ App });
    const session = openTabWith(api, [pageEntry('a'), pageEntry('b')]);
    api.pushEditUndo('객체 삭제', { kind: UNDO_KIND.objectEdit });
    session.items.pop();
    expect(await api.undoPageList()).toBe(true);
    expect(ids(session)).toEqual(['a', 'b']);
    expect(toasts.at(-1)).toEqual({ message: '객체 삭제 되돌리기 실패: 작업본 없음', type: 'error' });
    expect(toasts.some((t) => t.type === 'success')).toBe(false);
  });

  // A page edited in place: the entry keeps its id and becomes the workspace's live item.
  function editInPlace(api, session, id, rev) {
    api.pushEditUndo('객체 이동', { kind: UNDO_KIND.objectEdit, objectEditItemId: id });
    const at = session.items.findIndex((e) => e.id === id);
    session.items[at] = { ...session.items[at], objectEditLive: true, objectEditRev: rev, objectEditFromPage: 1 };
  }

  test('each undo names the page it steps back, with the revision that page shows', async () => {
    // The back end steps a workspace back only for the revision it holds, raising it by one.
    const revs = new Map([
      ['/docs/a.pdf', 0],
      ['/docs/b.pdf', 0],
    ]);
    const UndoObjectEditSession = vi.fn(async (item) => {
      if (revs.get(item.filePath) !== item.objectEditRev) return false;
      revs.set(item.filePath, item.objectEditRev + 1);
      return true;
    });
    const { api, toasts } = makePageCore({ App: fakeApp({ UndoObjectEditSession }) });
    const session = openTabWith(api, [pageEntry('a'), pageEntry('b')]);
    editInPlace(api, session, 'a', 1);
    editInPlace(api, session, 'a', 2);
    editInPlace(api, session, 'b', 1);
    revs.set('/docs/a.pdf', 2);
    revs.set('/docs/b.pdf', 1);

    for (let i = 0; i < 3; i += 1) await api.undoPageList();
    expect(UndoObjectEditSession.mock.calls.map(([item]) => [item.filePath, item.objectEditRev])).toEqual([
      ['/docs/b.pdf', 1],
      ['/docs/a.pdf', 2],
      ['/docs/a.pdf', 3],
    ]);
    expect(toasts.filter((t) => t.type === 'error')).toEqual([]);
    expect(session.items.map((e) => Boolean(e.objectEditLive))).toEqual([false, false]);
  });

  test('an undo the back end cannot do is reported as failed, not as done', async () => {
    const App = fakeApp({ UndoObjectEditSession: vi.fn(async () => false) });
    const { api, toasts } = makePageCore({ App });
    const session = openTabWith(api, [pageEntry('a')]);
    editInPlace(api, session, 'a', 1);
    expect(await api.undoPageList()).toBe(true);
    expect(session.items[0].objectEditLive).toBe(false);
    expect(toasts.at(-1)).toEqual({ message: '객체 이동 되돌리기 실패', type: 'error' });
    expect(toasts.some((t) => t.type === 'success')).toBe(false);
  });
});
