import { describe, expect, test, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { dropIsCopy } from '../shell/pages/tabs-drop.js';

const ids = (items) => items.map((e) => e.id);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const titles = (store) => store.tabList().map((s) => s.title);

describe('opening tabs', () => {
  test('new titles count on from the highest "문서 {n}"', () => {
    const { api, store } = makePageCore();
    openTabWith(api, [], '보고서');
    expect(api.openNewTab().title).toBe('문서 1');
    api.openNewTab();
    expect(api.openNewTab().title).toBe('문서 3');
    store.activeSession().title = '문서  9';
    expect(api.openNewTab().title).toBe('문서 10');
  });

  test('the 21st tab is refused and the new-tab buttons are disabled at 20', () => {
    const { api, store, toasts } = makePageCore();
    for (let i = 0; i < 20; i += 1) expect(api.openNewTab()).not.toBe(null);
    expect(document.getElementById('btnNewDocumentTab').disabled).toBe(true);
    expect(api.openNewTab()).toBe(null);
    expect(store.sessions.size).toBe(20);
    expect(toasts.at(-1)).toEqual({ message: '문서 탭은 최대 20개까지 열 수 있습니다.', type: 'info' });
  });

  test('the strip shows one tab per document with its dirty mark, and the flag reaches the back end', async () => {
    const App = fakeApp();
    const { api } = makePageCore({ App });
    const a = openTabWith(api, [pageEntry('a')], 'A');
    openTabWith(api, [pageEntry('b')], 'B');
    api.switchToTab(a.id);
    api.setActiveDirty(true);
    const tabs = [...document.querySelectorAll('#documentTabs .document-tab')];
    expect(tabs.map((t) => t.querySelector('.document-tab-title').textContent)).toEqual(['A', 'B']);
    expect(tabs.map((t) => t.classList.contains('active'))).toEqual([true, false]);
    expect(tabs[0].querySelector('.document-tab-dirty').title).toBe('저장되지 않은 변경 사항');
    expect(tabs[0].querySelector('.document-tab-close').getAttribute('aria-label')).toBe('A 탭 닫기');
    await flush();
    expect(App.SetDocumentDirty).toHaveBeenLastCalledWith(true);
    api.setActiveDirty(false);
    await flush();
    expect(App.SetDocumentDirty).toHaveBeenLastCalledWith(false);
    // Told only when it changes; a send that failed goes again at the next sync.
    const sent = App.SetDocumentDirty.mock.calls.length;
    api.setActiveDirty(false);
    api.syncDirtyFlag();
    await flush();
    expect(App.SetDocumentDirty).toHaveBeenCalledTimes(sent);
    App.SetDocumentDirty.mockRejectedValueOnce(new Error('gone'));
    api.setActiveDirty(true);
    await flush();
    api.syncDirtyFlag();
    await flush();
    expect(App.SetDocumentDirty.mock.calls.slice(sent)).toEqual([[true], [true]]);
  });
  test('a new tab is scrolled into view once the frame showing it is painted; a busy change only marks the tabs', async () => {
    const { api, store, setBusyFlag } = makePageCore();
    const scrolled = [];
    const scrollIntoView = vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(function () {
      scrolled.push(this);
    });
    try {
      openTabWith(api, [pageEntry('a')], 'A');
      const b = openTabWith(api, [pageEntry('b')], 'B');
      api.renderTabStrip();
      // Nothing lays the page out while the tabs are being made; the strip scrolls once.
      expect(scrolled).toEqual([]);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const active = document.querySelector('#documentTabs .document-tab.active');
      expect(active.dataset.sessionId).toBe(b.id);
      expect(scrolled).toEqual([active]);

      const shown = [...document.querySelectorAll('#documentTabs .document-tab')];
      setBusyFlag(true);
      api.renderTabStrip();
      const marked = [...document.querySelectorAll('#documentTabs .document-tab')];
      expect(marked.map((t, i) => t === shown[i])).toEqual([true, true]);
      expect(marked.map((t) => t.getAttribute('aria-disabled'))).toEqual(['true', 'true']);
      setBusyFlag(false);
      api.renderTabStrip();
      expect(marked.map((t) => t.getAttribute('aria-disabled'))).toEqual(['false', 'false']);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      expect(scrolled).toHaveLength(1);
      expect(store.activeSessionId).toBe(b.id);
    } finally {
      scrollIntoView.mockRestore();
    }
  });
});

describe('closing tabs', () => {
  const five = (api) => ['1', '2', '3', '4', '5'].map((n) => openTabWith(api, [pageEntry(`p${n}`)], `T${n}`));

  test('the active tab in the middle gives way to the one that took its place; the last to the new last', async () => {
    const { api, store } = makePageCore();
    const tabs = five(api);
    api.switchToTab(tabs[2].id);
    expect(await api.closeTab(tabs[2].id)).toBe(true);
    expect(store.activeSession().title).toBe('T4');
    api.switchToTab(tabs[4].id);
    await api.closeTab(tabs[4].id);
    expect(store.activeSession().title).toBe('T4');
    expect(titles(store)).toEqual(['T1', 'T2', 'T4']);
  });

  test('closing the active tab while the split view shows another activates the peer and ends the split', async () => {
    const { api, store } = makePageCore();
    const [t1, , t3] = five(api);
    api.switchToTab(t1.id);
    api.setSplitView(true);
    store.peerSessionId = t3.id;
    await api.closeTab(t1.id);
    expect(store.activeSessionId).toBe(t3.id);
    expect(store.splitEnabled).toBe(false);
  });

  test('closing the last tab shows the empty workspace', async () => {
    const { api, store } = makePageCore();
    const only = openTabWith(api, [pageEntry('a')]);
    await api.closeTab(only.id);
    expect(store.activeSessionId).toBe(null);
    expect(document.getElementById('app').classList.contains('no-document-open')).toBe(true);
    expect(document.querySelector('#pageGrid .page-grid-empty-title').textContent).toBe('열린 문서가 없습니다');
  });

  test('a dirty tab asks: "아니오" closes, cancel keeps, "예" keeps it open while no save exists', async () => {
    const { api, store, cards } = makePageCore({ answers: [false, true, 'secondary'] });
    const dirty = openTabWith(api, [pageEntry('a')], '초안');
    const other = openTabWith(api, [pageEntry('b')]);
    dirty.dirty = true;
    expect(await api.closeTab(dirty.id)).toBe(false);
    expect(cards[0]).toMatchObject({
      title: '문서 탭 닫기',
      message: '초안에 저장되지 않은 변경사항이 있습니다. 저장할까요?',
      confirmText: '예(Y)',
      secondaryText: '아니오(N)',
      keyboardChoices: true,
    });
    expect(store.activeSessionId).toBe(other.id);
    expect(await api.closeTab(dirty.id)).toBe(false);
    expect(store.activeSessionId).toBe(dirty.id);
    expect(await api.closeTab(dirty.id)).toBe(true);
    expect(store.sessionById(dirty.id)).toBe(null);
  });

  test("the back end is told the closed tab's working files and every file still in use", async () => {
    const w = (name) => `/tmp/tarvex-0/pdf-merge-${name}.pdf`;
    const App = fakeApp();
    const { api } = makePageCore({ App });
    const keep = openTabWith(api, [pageEntry('k', { filePath: w('kept'), originalFilePath: '/docs/k.pdf' })]);
    api.pushEditUndo('페이지 삭제');
    keep.items = [pageEntry('k2')];
    const closing = openTabWith(api, [
      pageEntry('c1', { filePath: w('kept') }),
      pageEntry('c2', { filePath: w('clip') }),
      pageEntry('c3', { filePath: w('gone') }),
    ]);
    api.clipboard.set([closing.items[1]]);
    await api.closeTab(closing.id);
    await flush();
    expect(App.CleanupWorkingPDFs).toHaveBeenCalledTimes(1);
    const [candidates, inUse] = App.CleanupWorkingPDFs.mock.calls[0];
    expect(candidates).toEqual([w('gone')]);
    expect(inUse).toEqual(expect.arrayContaining([w('kept'), w('clip'), '/docs/k2.pdf', '/docs/k.pdf']));
    expect(inUse).not.toContain(w('gone'));
  });
});

describe("the back end's document caches follow what the tabs show", () => {
  // A fake release that answers only when told to, so the test sees what waits behind it.
  function heldReleases() {
    const answers = [];
    const App = fakeApp({
      ReleaseUnusedDocumentCaches: vi.fn(() => new Promise((resolve, reject) => answers.push({ resolve, reject }))),
    });
    return { App, answers, sent: () => App.ReleaseUnusedDocumentCaches.mock.calls.map(([paths]) => paths) };
  }

  test('one release is on its way at a time, in order; a newer list replaces one still waiting', async () => {
    const { App, answers, sent } = heldReleases();
    const { api } = makePageCore({ App });
    // The new tab's empty list goes first; the entries handed in afterwards wait behind it.
    const tab = openTabWith(api, [pageEntry('a')]);
    tab.items.push(pageEntry('b'));
    api.renderAll();
    await flush();
    expect(sent()).toEqual([[]]);
    answers.shift().reject(new Error('백엔드 오류'));
    await flush();
    expect(sent()).toEqual([[], ['/docs/a.pdf', '/docs/b.pdf']]);
    answers.shift().resolve(null);
    await flush();
    // Nothing new shown: a redraw sends nothing.
    api.renderAll();
    await flush();
    expect(sent()).toHaveLength(2);
  });

  test('a file that comes back into a tab is named again at once, without a tab change', async () => {
    const App = fakeApp();
    const { api, store } = makePageCore({ App });
    const tab = openTabWith(api, [pageEntry('a')]);
    api.pushEditUndo('페이지 삭제');
    tab.items = [pageEntry('b')];
    openTabWith(api, [pageEntry('c')]);
    await flush();
    const last = () => App.ReleaseUnusedDocumentCaches.mock.calls.at(-1)[0];
    expect(last()).toEqual(['/docs/b.pdf', '/docs/c.pdf']);
    api.switchToTab(tab.id);
    await api.undoPageList();
    await flush();
    expect(ids(store.activeSession().items)).toEqual(['a']);
    expect(last()).toEqual(['/docs/a.pdf', '/docs/c.pdf']);
    // A saved output counts as shown too.
    tab.savedOutput = { path: ' /out/saved.pdf ' };
    api.renderAll();
    await flush();
    expect(last()).toEqual(['/docs/a.pdf', '/out/saved.pdf', '/docs/c.pdf']);
  });
});

describe('split view and drags between tabs', () => {
  test('one tab shows in both panes with independent selections; swap has nothing to swap', () => {
    const { api, store, toasts } = makePageCore();
    const tab = openTabWith(
      api,
      ['a', 'b', 'c'].map((id) => pageEntry(id)),
    );
    api.setSplitView(true);
    expect(store.peerSessionId).toBe(tab.id);
    expect(document.getElementById('splitPeerSummary').textContent).toBe('썸네일 목록 · 같은 문서 · 3페이지');
    const cards = [...document.querySelectorAll('#splitPeerPageGrid .split-peer-page-card')];
    expect(cards[0].textContent).toContain('1 210.0 × 297.0');
    cards[2].dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect([...store.peerSelectedIds]).toEqual(['c']);
    expect([...tab.selectedIds]).toEqual(['a']);
    expect(store.activePane).toBe('right');
    document.getElementById('btnSwapSplitDocuments').click();
    expect(toasts.at(-1)).toEqual({ message: '같은 문서를 양쪽에서 보고 있어 바꿀 문서가 없습니다.', type: 'info' });
  });

  test('the drop effect: copy between panes, move inside one, Ctrl or Meta the other way round', () => {
    expect([dropIsCopy('left', 'right', false), dropIsCopy('left', 'right', true)]).toEqual([true, false]);
    expect([dropIsCopy('left', 'left', false), dropIsCopy('right', 'right', true)]).toEqual([false, true]);
  });

  test.each([
    { name: 'a copy', asCopy: true, left: 'abcde', leftSelected: 'a' },
    { name: 'a move', asCopy: false, left: 'ae', leftSelected: 'e' },
  ])('three pages dragged to the other tab: $name', ({ asCopy, left, leftSelected }) => {
    const { api, store, toasts, ui } = makePageCore();
    const target = openTabWith(
      api,
      ['x', 'y'].map((id) => pageEntry(id)),
    );
    const source = openTabWith(
      api,
      ['a', 'b', 'c', 'd', 'e'].map((id) => pageEntry(id)),
    );
    store.drag = { sourceSessionId: source.id, sourcePane: 'left', ids: ['d', 'b', 'c'] };
    expect(api.dropPagesOnTab(target.id, 1, asCopy)).toBe(true);
    expect(ids(source.items).join('')).toBe(left);
    // Copies are new entries of the same pages, in list order.
    expect(target.items.map((e) => e.filePath)).toEqual(['x', 'b', 'c', 'd', 'y'].map((id) => `/docs/${id}.pdf`));
    const placed = target.items.slice(1, 4);
    expect(placed.every((e) => ['b', 'c', 'd'].includes(e.id))).toBe(!asCopy);
    expect(ids(placed).every((id) => !ids(source.items).includes(id))).toBe(true);
    expect([...target.selectedIds]).toEqual(ids(placed));
    expect(target.anchorId).toBe(placed[0].id);
    expect([...source.selectedIds]).toEqual([leftSelected]);
    expect(target.dirty).toBe(true);
    expect(target.editUndoStack.at(-1).label).toBe(asCopy ? '다른 탭에서 페이지 복사' : '다른 탭에서 페이지 이동');
    expect(source.editUndoStack.map((step) => step.label)).toEqual(asCopy ? [] : ['다른 탭으로 페이지 이동']);
    expect(toasts.at(-1).message).toBe(asCopy ? '선택 페이지를 다른 탭에 복사했습니다.' : '선택 페이지를 다른 탭으로 이동했습니다.');
    expect(ui.setStatus).toHaveBeenLastCalledWith(asCopy ? '3페이지를 다른 탭에 복사' : '3페이지를 다른 탭으로 이동');
  });

  test('moving a block onto its own place pushes no step; a real move says so in the status line', () => {
    const { api, store, ui } = makePageCore();
    const tab = openTabWith(
      api,
      ['a', 'b', 'c', 'd'].map((id) => pageEntry(id)),
    );
    for (const p of [1, 2, 3]) {
      store.drag = { sourceSessionId: tab.id, sourcePane: 'left', ids: ['b', 'c'] };
      expect(api.dropPagesOnTab(tab.id, p, false)).toBe(false);
    }
    expect(tab.editUndoStack).toEqual([]);
    store.drag = { sourceSessionId: tab.id, sourcePane: 'left', ids: ['b', 'c'] };
    expect(api.dropPagesOnTab(tab.id, 4, false)).toBe(true);
    expect(ids(tab.items)).toEqual(['a', 'd', 'b', 'c']);
    expect(tab.editUndoStack.map((s) => s.label)).toEqual(['페이지 이동']);
    expect(ui.setStatus).toHaveBeenLastCalledWith('2페이지 이동');
  });
});
