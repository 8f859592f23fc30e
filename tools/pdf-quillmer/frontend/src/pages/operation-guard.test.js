import { describe, expect, test, vi } from 'vitest';

import { LOCK_ERROR } from './context-lock.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { placeResults } from './operation-guard-results.js';

function deferred() {
  let resolve;
  const promise = new Promise((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const ids = (items) => items.map((e) => e.id);
const lastCard = (cards) => ({ title: cards.at(-1)?.title, message: cards.at(-1)?.message });

describe('re-entry and overlap', () => {
  test('a command refuses its own second start; another command overlaps on the same tab', async () => {
    const { api } = makePageCore();
    const session = openTabWith(api, [pageEntry('a')]);
    const gate = deferred();
    const slowRuns = [];
    const slow = api.documentOperation(
      async ({ session: s }) => {
        slowRuns.push(s.id);
        await gate.promise;
        return { ok: true };
      },
      '느린 작업',
      { requiresPages: true },
    );
    const quick = api.documentOperation(() => ({ ok: true, depth: api.store.sessions.size }), '빠른 작업');

    const first = slow();
    await flush();
    expect(await slow()).toBe(false);
    expect(api.isContextLocked()).toBe(true);
    expect(await quick()).toMatchObject({ ok: true });
    expect(api.isContextLocked()).toBe(true);
    gate.resolve();
    expect(await first).toEqual({ ok: true });
    expect(slowRuns).toEqual([session.id]);
    expect(api.isContextLocked()).toBe(false);
    expect(document.getElementById('app').classList.contains('document-context-locked')).toBe(false);
  });
});

describe('the context lock', () => {
  test('while held, tab switches, new tabs, closing and the split toggle are refused', async () => {
    const { api, toasts } = makePageCore();
    const other = openTabWith(api, [pageEntry('b')]);
    const mine = openTabWith(api, [pageEntry('a')]);
    const gate = deferred();
    const run = api.documentOperation(() => gate.promise.then(() => ({ ok: true })), '긴 작업');
    const running = run();
    await flush();

    expect(api.switchToTab(other.id)).toBe(false);
    expect(toasts.at(-1)).toEqual({ message: '현재 문서 작업이 끝난 뒤 탭을 전환할 수 있습니다.', type: 'info' });
    expect(api.openNewTab()).toBe(null);
    expect(await api.closeTab(mine.id)).toBe(false);
    expect(api.setSplitView(true)).toBe(false);
    const tab = document.querySelector(`.document-tab[data-session-id="${mine.id}"]`);
    expect(tab.getAttribute('aria-disabled')).toBe('true');

    gate.resolve();
    await running;
    expect(api.switchToTab(other.id)).toBe(true);
    expect(api.store.activeSessionId).toBe(other.id);
  });

  test('checkContextLock reports in order: lock not held, tab closed, tab no longer active', () => {
    const { api, store } = makePageCore();
    const a = openTabWith(api, [pageEntry('a')]);
    const b = openTabWith(api, [pageEntry('b')]);
    expect(() => api.checkContextLock(b.id)).toThrow(LOCK_ERROR.contextChanged);
    const holder = api.acquireContextLock();
    expect(holder).toMatchObject({ sessionId: b.id, label: '문서 작업' });
    expect(() => api.checkContextLock(a.id)).toThrow(LOCK_ERROR.contextChanged);
    store.activeSessionId = a.id;
    expect(() => api.checkContextLock(b.id)).toThrow(LOCK_ERROR.tabSwitched);
    store.sessions.delete(b.id);
    expect(() => api.checkContextLock(b.id)).toThrow(LOCK_ERROR.tabClosed);
    expect(() => api.acquireContextLock()).toThrow(LOCK_ERROR.otherTab);
    store.activeSessionId = null;
    expect(() => api.acquireContextLock()).toThrow(LOCK_ERROR.noTab);
  });

  test('the lock nests on its tab and a repeated release cannot free it under another holder', () => {
    const { api } = makePageCore();
    openTabWith(api, [pageEntry('a')]);
    const outer = api.acquireContextLock('바깥');
    const inner = api.acquireContextLock('안쪽');
    expect(inner.id).toBeGreaterThan(outer.id);
    api.releaseContextLock(inner);
    api.releaseContextLock(inner);
    expect(api.isContextLocked()).toBe(true);
    api.releaseContextLock(outer);
    expect(api.isContextLocked()).toBe(false);
  });

  test('a command that leaves its tab fails with the lock error unless it says so', async () => {
    const { api, cards } = makePageCore();
    const a = openTabWith(api, [pageEntry('a')]);
    openTabWith(api, [pageEntry('b')]);
    const wander = (allow) =>
      api.documentOperation(({ session }) => {
        api.store.activeSessionId = a.id === session.id ? null : a.id;
        return { ok: true, allowActiveSessionChange: allow };
      }, '탭 이동');
    expect(await wander(false)()).toBe(false);
    expect(lastCard(cards)).toEqual({ title: '탭 이동 실패', message: LOCK_ERROR.tabSwitched });
    expect(api.isContextLocked()).toBe(false);
    expect(await wander(true)()).toEqual({ ok: true, allowActiveSessionChange: true });
  });

  test('actions queued while locked run once after the last release', async () => {
    const { api } = makePageCore();
    openTabWith(api, [pageEntry('a')]);
    const callback = vi.fn();
    const holder = api.acquireContextLock();
    api.queueAfterUnlock({ callback });
    api.runQueuedAfterUnlock();
    await flush();
    expect(callback).not.toHaveBeenCalled();
    api.releaseContextLock(holder);
    await flush();
    api.runQueuedAfterUnlock();
    await flush();
    expect(callback).toHaveBeenCalledTimes(1);
  });
});

describe('guard refusals and preparation', () => {
  test('the cards of a missing tab and of an empty tab; commands without a tab option still run', async () => {
    const { api, cards } = makePageCore();
    const rotate = api.documentOperation(() => ({ ok: true }), 'Rotate page', { requiresPages: true });
    expect(await rotate()).toBe(false);
    expect(lastCard(cards)).toEqual({ title: 'Rotate page 실행 불가', message: '현재 선택된 문서 탭을 찾을 수 없습니다.' });

    const paste = vi.fn(() => ({ ok: true }));
    expect(await api.documentOperation(paste, 'Paste pages', { allowMissingSession: true })()).toEqual({ ok: true });
    expect(paste).toHaveBeenCalledWith({ holder: null, session: null });

    openTabWith(api, []);
    expect(await rotate()).toBe(false);
    expect(lastCard(cards)).toEqual({
      title: 'Rotate page 실행 불가',
      message: '현재 선택된 탭에 페이지가 없습니다. PDF를 추가한 후 다시 실행하세요.',
    });
    expect(await api.documentOperation(() => ({ ok: true }), 'Blank page')()).toEqual({ ok: true });
  });

  test('the crop-box preparation is awaited under the busy state; its failure does not stop the command', async () => {
    const { api, ui } = makePageCore();
    const session = openTabWith(api, [pageEntry('a')]);
    session.importPreparationPromise = Promise.reject(new Error('준비 실패'));
    const command = vi.fn(() => ({ ok: true }));
    expect(await api.documentOperation(command, '작업')()).toEqual({ ok: true });
    expect(ui.setBusy.mock.calls).toEqual([[true, '페이지의 실제 오려내기 정보를 확인하고 있습니다…'], [false]]);
  });

  test('a tab closed while object edits are committed never runs the command in another tab', async () => {
    const flushDone = deferred();
    const App = fakeApp({ FlushObjectEditSession: vi.fn(() => flushDone.promise) });
    const { api, cards } = makePageCore({ App });
    const other = openTabWith(api, [pageEntry('b')]);
    const mine = openTabWith(api, [pageEntry('a', { objectEditLive: true, objectEditFromPage: 1 })]);
    const command = vi.fn(() => ({ ok: true }));
    const running = api.documentOperation(command, '회색 변환')();
    await flush();
    mine.dirty = false;
    expect(await api.closeTab(mine.id)).toBe(true);
    expect(api.store.activeSessionId).toBe(other.id);
    flushDone.resolve([]);
    expect(await running).toBe(false);
    expect(command).not.toHaveBeenCalled();
    expect(lastCard(cards)).toEqual({ title: '회색 변환 실패', message: '작업을 시작한 문서 탭이 닫혔습니다.' });
  });

  test('live object edits of every tab are rewritten from their committed items by exact source key', async () => {
    const committed = {
      filePath: '/tmp/t/pdf-merge-obj-edit-1.pdf',
      originalFilePath: '/docs/a.pdf',
      objectEditFromPage: 2,
      objectEditRev: 3,
      pageNo: 1,
      rotation: 0,
      widthMM: 297,
      heightMM: 210,
      cropLeft: 0.1,
      cropBottom: 0,
      cropRight: 1,
      cropTop: 1,
      scaleX: 1,
      scaleY: 1,
      grayscale: true,
    };
    const App = fakeApp({ FlushObjectEditSession: vi.fn(async () => [committed]) });
    const { api } = makePageCore({ App });
    // The page was shown turned; the committed file holds it turned already.
    const live = {
      filePath: '/docs/a.pdf',
      originalFilePath: '/docs/a.pdf',
      pageNo: 2,
      objectEditLive: true,
      objectEditRev: 2,
      objectEditFromPage: 2,
      rotation: 90,
      grayscale: true,
    };
    const other = openTabWith(api, [pageEntry('x', live)]);
    openTabWith(api, [pageEntry('y')]);
    await api.prepareObjectEdits();
    expect(other.items[0]).toMatchObject({
      filePath: committed.filePath,
      originalFilePath: '/docs/a.pdf',
      pageNo: 1,
      rotation: 0,
      widthMM: 297,
      heightMM: 210,
      cropLeft: 0.1,
      objectEditLive: false,
      objectEditRev: 3,
      objectEditFromPage: 2,
    });

    // Another file whose name differs only in case is not this page's commit.
    other.items[0] = pageEntry('x', { ...live, filePath: '/Docs/A.pdf', originalFilePath: '/Docs/A.pdf' });
    await expect(api.prepareObjectEdits()).rejects.toThrow('객체 편집 결과를 저장 파일로 확정하지 못했습니다.');
  });

  test('a commit named by the source file (its workspace opened without an original) still commits the entry', async () => {
    // The page lives in an earlier edit's working file; the workspace was first opened by an
    // item that did not carry the original, so the back end names the working file instead.
    const working = '/tmp/t/pdf-merge-draw-rect-1.pdf';
    const committed = { filePath: '/tmp/t/pdf-merge-obj-edit-2.pdf', originalFilePath: working, objectEditFromPage: 1, objectEditRev: 1, pageNo: 1 };
    const App = fakeApp({ FlushObjectEditSession: vi.fn(async () => [committed]) });
    const { api } = makePageCore({ App });
    const live = { filePath: working, originalFilePath: '/docs/one.pdf', pageNo: 1, objectEditLive: true, objectEditRev: 1, objectEditFromPage: 1 };
    const tab = openTabWith(api, [pageEntry('x', live)]);
    await api.prepareObjectEdits();
    expect(tab.items[0]).toMatchObject({ filePath: committed.filePath, originalFilePath: '/docs/one.pdf', objectEditLive: false });
  });
});

describe('results', () => {
  const e = (id) => ({ id });

  test.each([
    { mode: 'replace', targets: 'bd', results: 'XY', want: 'aXcYe', placed: 'XY' },
    { mode: 'replace', targets: 'bd', results: 'X', want: 'aXcde', placed: 'X' },
    { mode: 'replace', targets: 'gd', results: 'XY', want: 'abcYe', placed: 'Y' },
    { mode: 'replace', targets: 'bb', results: 'XY', want: 'aXcde', placed: 'X' },
    { mode: 'splice', targets: 'dbc', results: 'X', want: 'aXe', placed: 'X' },
    { mode: 'splice', targets: 'g', results: 'X', want: 'abcdeX', placed: 'X' },
    { mode: 'replaceAll', targets: 'b', results: 'XY', want: 'XY', placed: 'XY' },
  ])('$mode of $targets by $results', ({ mode, targets, results, want, placed }) => {
    const out = placeResults('abcde'.split('').map(e), targets.split('').map(e), results.split('').map(e), mode);
    expect(ids(out.items).join('')).toBe(want);
    expect(ids(out.placed).join('')).toBe(placed);
  });

  test("spliceGroups puts each group's results at its first page and drops the rest of the group", () => {
    const groups = (text) => text.split(' ').map((g) => g.split('').map(e));
    const out = placeResults('abcdef'.split('').map(e), groups('ac e'), groups('XY Z'), 'spliceGroups');
    expect(ids(out.items).join('')).toBe('XYbdZf');
    expect(ids(out.placed).join('')).toBe('XYZ');
  });

  test('a result lands by id after the list changed meanwhile, and the step is undoable', async () => {
    const { api } = makePageCore();
    const session = openTabWith(
      api,
      ['a', 'b', 'c'].map((id) => pageEntry(id)),
    );
    const gate = deferred();
    const command = api.documentOperation(async ({ holder, session: s }) => {
      const target = s.items[1];
      await gate.promise;
      return api.commitResultItems({ holder, targets: [target], results: [pageEntry('B2')], undoLabel: '회색 변환' });
    }, '결과 작업');
    const running = command();
    await flush();
    session.items.unshift(pageEntry('z'));
    gate.resolve();
    expect(await running).toEqual({ ok: true, newTab: false });
    expect(ids(session.items)).toEqual(['z', 'a', 'B2', 'c']);
    expect([...session.selectedIds]).toEqual(['B2']);
    await api.undoPageList();
    expect(ids(session.items)).toEqual(['z', 'a', 'b', 'c']);
  });

  test('a result tab is named after its source and the command ends without the lock error', async () => {
    const { api, store, cards } = makePageCore();
    const source = openTabWith(api, [pageEntry('a', { originalFilePath: '/docs/보고서.pdf' })]);
    const command = api.documentOperation(
      ({ holder, session }) =>
        api.commitResultItems({
          holder,
          inputs: { resultDestination: 'newTab' },
          titleSuffix: ' N-up',
          targets: [session.items[0]],
          results: [pageEntry('r1', { originalFilePath: '', sourceName: '' }), pageEntry('r2', { originalFilePath: '', sourceName: '' })],
          undoLabel: 'N-up 배치',
        }),
      'N-up 배치',
    );
    expect(await command()).toEqual({ ok: true, newTab: true, allowActiveSessionChange: true });
    expect(cards).toEqual([]);
    const tab = store.activeSession();
    expect(tab.id).not.toBe(source.id);
    expect(tab.title).toBe('보고서 N-up');
    expect(tab.dirty).toBe(true);
    expect(tab.items[0]).toMatchObject({ originalFilePath: '/docs/보고서.pdf', saveSuggestName: '보고서.pdf', sourceName: '보고서' });
    expect([...tab.selectedIds]).toEqual(['r1', 'r2']);
    expect(source.editUndoStack).toEqual([]);
  });
});

describe('commands aimed at the right pane', () => {
  test('run on the peer tab, leave the left tab active, and show a result tab on the right', async () => {
    const { api, store } = makePageCore();
    const right = openTabWith(api, [pageEntry('r')], '오른쪽');
    const left = openTabWith(api, [pageEntry('l')], '왼쪽');
    api.setSplitView(true);
    expect(store.peerSessionId).toBe(right.id);
    api.setActivePane('right');

    const seen = [];
    const inPlace = api.documentOperation(({ session }) => {
      seen.push(session.id);
      return { ok: true };
    }, '오른쪽 작업');
    await inPlace();
    expect(seen).toEqual([right.id]);
    expect(store.activeSessionId).toBe(left.id);

    const toNewTab = api.documentOperation(
      ({ holder }) => api.commitResultItems({ holder, inputs: { resultDestination: 'newTab' }, results: [pageEntry('n')] }),
      '새 탭 결과',
    );
    await toNewTab();
    expect(store.activeSessionId).toBe(left.id);
    expect(store.peerSession().items.map((e) => e.id)).toEqual(['n']);
    expect(store.activePane).toBe('right');
    expect(store.renderSuspend).toBe(0);
  });

  test("with one tab in both panes the command sees the right pane's selection and the left keeps its own", async () => {
    const { api, store } = makePageCore();
    const tab = openTabWith(
      api,
      ['a', 'b', 'c'].map((id) => pageEntry(id)),
    );
    api.setSplitView(true);
    store.peerSelectedIds = new Set(['c']);
    store.peerAnchorId = 'c';
    api.setActivePane('right');
    const move = api.commands.movePage;
    await move('start');
    expect(ids(tab.items)).toEqual(['c', 'a', 'b']);
    expect([...tab.selectedIds]).toEqual(['a']);
    expect([...store.peerSelectedIds]).toEqual(['c']);
  });
});
