import { describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../pages/page-list-core-fixture.js';
import { snapshotPageItem } from '../../pages/page-entry.js';
import { DUPLICATE_MAX_TOTAL, duplicateTotalError } from './page-edit-rules.js';
import { testHooks } from '../page-hooks-fixture.js';
import { controlParts } from '../control-parts-fixture.js';
import { createCommandControls } from '../wire-controls.js';

// The page core with the page's command registry, as main.js assembles them.
function setup({ App = fakeApp() } = {}) {
  const hooks = testHooks();
  const env = makePageCore({ App, hooks });
  const parts = controlParts();
  const commands = createCommandControls({ pageCore: env.api, App, ui: env.ui, hooks, ...parts });
  hooks.provideAll({ refreshButtons: commands.refreshButtons, replayClick: commands.replayClick });
  return { ...env, commands, hooks, parts };
}

// A tab of pages p1…pn; `selected` are 1-based positions.
function tab(api, n, selected = [1], extra = () => ({})) {
  const entries = Array.from({ length: n }, (_, i) => pageEntry(`p${i + 1}`, extra(i + 1)));
  const session = openTabWith(api, entries);
  session.selectedIds = new Set(selected.map((k) => `p${k}`));
  session.anchorId = selected.length ? `p${selected[0]}` : null;
  return session;
}

const ids = (session) => session.items.map((e) => e.id);
const lastToast = (toasts) => toasts[toasts.length - 1];
const lastStep = (session) => session.editUndoStack[session.editUndoStack.length - 1];

describe('each edit: its result, its undo step, and undo brings the list back', () => {
  const CASES = [
    {
      name: 'rotate right turns a cropped page with its window',
      pages: 1,
      extra: () => ({ cropLeft: 0, cropBottom: 0, cropRight: 0.5, cropTop: 1 }),
      run: ['rotate', 90],
      label: '오른쪽 회전',
      toast: '선택한 1페이지를 오른쪽으로 90° 회전했습니다.',
      status: '1페이지 오른쪽 90° 회전',
      check: (s) => {
        expect(s.items[0]).toMatchObject({ rotation: 90, cropLeft: 0, cropBottom: 0.5, cropRight: 1, cropTop: 1 });
      },
    },
    {
      name: 'rotate left from 0° gives 270°',
      pages: 2,
      selected: [1, 2],
      run: ['rotate', -90],
      label: '왼쪽 회전',
      toast: '선택한 2페이지를 왼쪽으로 90° 회전했습니다.',
      status: '2페이지 왼쪽 90° 회전',
      check: (s) => expect(s.items.map((e) => e.rotation)).toEqual([270, 270]),
    },
    {
      name: 'reset rotation turns the crop window back',
      pages: 2,
      selected: [1, 2],
      extra: (k) => (k === 1 ? { rotation: 90, cropLeft: 0, cropBottom: 0.5, cropRight: 1, cropTop: 1 } : {}),
      run: ['resetRotation'],
      label: '회전 초기화',
      toast: '선택한 1페이지의 회전을 0°로 초기화했습니다.',
      check: (s) => expect(s.items[0]).toMatchObject({ rotation: 0, cropLeft: 0, cropBottom: 0, cropRight: 0.5, cropTop: 1 }),
    },
    {
      name: 'deleting pages 4 and 5 of five selects the new last page',
      pages: 5,
      selected: [4, 5],
      run: ['deletePages'],
      label: '페이지 삭제',
      toast: '2페이지를 삭제했습니다.',
      check: (s) => {
        expect(ids(s)).toEqual(['p1', 'p2', 'p3']);
        expect([...s.selectedIds]).toEqual(['p3']);
        expect(s.anchorId).toBe('p3');
      },
    },
    {
      name: 'blank after three selected pages: one of each size, the first selected',
      pages: 4,
      selected: [1, 2, 4],
      extra: (k) => ({ widthMM: 100 + k, heightMM: 200 }),
      run: ['blank', 'after'],
      label: '빈 페이지 추가',
      toast: '선택한 각 페이지 뒤에 빈 페이지 3장을 추가했습니다.',
      check: (s) => {
        expect(s.items.map((e) => (e.isBlank ? `blank${e.widthMM}` : e.id))).toEqual(['p1', 'blank101', 'p2', 'blank102', 'p3', 'p4', 'blank104']);
        expect([...s.selectedIds]).toEqual([s.items[1].id]);
        expect(s.items[1]).toMatchObject({ rotation: 0, heightMM: 200 });
      },
    },
    {
      name: 'blank before takes the size of the first selected page as shown (rotated)',
      pages: 3,
      selected: [2, 3],
      extra: (k) => (k === 2 ? { rotation: 90 } : {}),
      run: ['blank', 'before'],
      label: '빈 페이지 추가',
      toast: '선택 페이지 앞에 같은 크기의 빈 페이지를 추가했습니다.',
      check: (s) => {
        expect(s.items[1]).toMatchObject({ isBlank: true, widthMM: 297, heightMM: 210, rotation: 0 });
        expect(ids(s).slice(2)).toEqual(['p2', 'p3']);
      },
    },
    {
      name: 'blank without a selection appends an A4 page',
      pages: 2,
      selected: [],
      run: ['blank', 'after'],
      label: '빈 페이지 추가',
      toast: '선택 페이지 뒤에 같은 크기의 빈 페이지를 추가했습니다.',
      check: (s) => expect(s.items[2]).toMatchObject({ isBlank: true, widthMM: 210, heightMM: 297 }),
    },
    {
      name: 'duplicating pages 2 and 4 twice places 2, 4, 2, 4 after page 4',
      pages: 5,
      selected: [2, 4],
      run: ['applyPageDuplicate', { scope: 'selected', parity: 'all', countText: '2', place: 'after' }],
      label: '페이지 사본 추가',
      toast: '2페이지의 사본을 2부씩 만들어 선택 페이지 뒤에 총 4장을 추가했습니다.',
      check: (s) => {
        const sources = s.items.map((e) => e.filePath.replace('/docs/', '').replace('.pdf', ''));
        expect(sources).toEqual(['p1', 'p2', 'p3', 'p4', 'p2', 'p4', 'p2', 'p4', 'p5']);
        expect(new Set(ids(s)).size).toBe(9);
        expect(s.selectedIds.size).toBe(4);
        expect(s.anchorId).toBe(s.items[4].id);
      },
    },
    {
      name: 'duplicating the even pages of a range to the end',
      pages: 6,
      run: ['applyPageDuplicate', { scope: 'range', rangeText: '1-5', parity: 'even', countText: '1', place: 'end' }],
      label: '페이지 사본 추가',
      toast: '2페이지의 사본을 1부씩 만들어 문서 맨 끝에 총 2장을 추가했습니다.',
      check: (s) => expect(s.items.slice(6).map((e) => e.filePath)).toEqual(['/docs/p2.pdf', '/docs/p4.pdf']),
    },
    {
      name: 'cut selects the page now at the lowest removed position',
      pages: 4,
      selected: [2, 3],
      run: ['cutPages'],
      label: '페이지 잘라내기',
      toast: '선택한 2페이지를 오려냈습니다.',
      check: (s) => {
        expect(ids(s)).toEqual(['p1', 'p4']);
        expect([...s.selectedIds]).toEqual(['p4']);
      },
    },
    {
      name: 'swapping five selected pages swaps two pairs and keeps the last',
      pages: 6,
      selected: [1, 2, 3, 4, 6],
      run: ['swapPairs'],
      label: '홀짝 교환',
      toast: '선택 2개 페이지 쌍의 홀짝 순서를 교환했습니다. 마지막 페이지는 그대로 유지했습니다.',
      check: (s) => {
        expect(ids(s)).toEqual(['p2', 'p1', 'p4', 'p3', 'p5', 'p6']);
        expect(s.selectedIds.has('p6')).toBe(true);
      },
    },
    {
      name: 'swap all pairs of five pages',
      pages: 5,
      run: ['applySwapPairs', 'all'],
      label: '홀짝 교환',
      toast: '전체 2개 페이지 쌍의 홀짝 순서를 교환했습니다. 마지막 페이지는 그대로 유지했습니다.',
      check: (s) => expect(ids(s)).toEqual(['p2', 'p1', 'p4', 'p3', 'p5']),
    },
    {
      name: 'orientation fit turns only landscape pages, a crop window with them',
      pages: 3,
      extra: (k) =>
        k === 2 ? { widthMM: 297, heightMM: 210, cropLeft: 0, cropBottom: 0.5, cropRight: 1, cropTop: 1 } : k === 3 ? { widthMM: 200, heightMM: 200 } : {},
      run: ['applyOrientFit', 'landscape-to-portrait', 270],
      label: '방향 맞춤',
      toast: '가로→세로 1페이지를 반시계 90° 회전했습니다.',
      status: '가로→세로 1페이지 반시계 90° 회전',
      check: (s) => {
        expect(s.items.map((e) => e.rotation)).toEqual([0, 270, 0]);
        expect(s.items[1]).toMatchObject({ cropLeft: 0, cropBottom: 0, cropRight: 0.5, cropTop: 1 });
        expect(localStorage.getItem('pdf-merge-orient-fit-dir')).toBe('270');
      },
    },
    {
      name: 'gray marking of typed pages skips blank and gray ones',
      pages: 4,
      extra: (k) => (k === 2 ? { isBlank: true } : k === 3 ? { grayscale: true } : {}),
      run: ['markGray', 'pages', '1-4'],
      label: '특정 페이지 회색 변환',
      toast: '2페이지를 회색 변환했습니다. (특정) · Ctrl+Z로 되돌리기',
      status: '2페이지 회색 변환 적용 · 저장 시 PDF에 반영됩니다',
      check: (s, { parts }) => {
        expect(s.items.map((e) => e.grayscale)).toEqual([true, false, true, true]);
        expect(parts.preview.forgetColorMode.mock.calls).toEqual([['/docs/p1.pdf#1'], ['/docs/p4.pdf#1']]);
      },
    },
  ];

  // `status`: the edit's own status line; without one the line is cleared, never left stale.
  it.each(CASES)('$name', async ({ pages, selected = [1], extra, run, label, toast, status = '', check }) => {
    const env = setup();
    const session = tab(env.api, pages, selected, extra);
    const before = session.items.map(snapshotPageItem);
    env.ui.setStatus('이전 작업의 상태');
    const result = await env.commands.run(...run);
    expect(result?.ok).toBe(true);
    expect(session.editUndoStack.map((step) => step.label)).toEqual([label]);
    expect(lastToast(env.toasts)).toEqual({ message: toast, type: 'success' });
    expect(env.ui.setStatus).toHaveBeenLastCalledWith(status);
    expect(session.dirty).toBe(true);
    check(session, env);

    await env.commands.run('undo');
    expect(session.items).toEqual(before);
  });
});

describe('refusals are toasts that change nothing', () => {
  const CASES = [
    { name: 'rotate without a selection', pages: 2, selected: [], run: ['rotate', 90], toast: '회전할 페이지를 선택하세요.' },
    {
      name: 'reset of pages already at 0°',
      pages: 2,
      run: ['resetRotation'],
      toast: '이미 회전이 0°인 페이지만 선택되어 있습니다.',
    },
    { name: 'delete without a selection', pages: 2, selected: [], run: ['deletePages'], toast: '삭제할 페이지를 선택하세요.' },
    {
      name: 'duplicate count 10000',
      pages: 2,
      run: ['applyPageDuplicate', { scope: 'all', countText: '10000' }],
      toast: '추가 사본 수는 1~9999 사이의 정수로 입력하세요.',
      type: 'error',
    },
    {
      name: 'duplicate count 0',
      pages: 2,
      run: ['applyPageDuplicate', { scope: 'all', countText: '0' }],
      toast: '추가 사본 수는 1~9999 사이의 정수로 입력하세요.',
      type: 'error',
    },
    {
      name: 'duplicate range past the document',
      pages: 3,
      run: ['applyPageDuplicate', { scope: 'range', rangeText: '2-9', countText: '1' }],
      toast: '페이지는 1~3 범위로 입력하세요.',
      type: 'error',
    },
    {
      name: 'swap of the last page of an odd list has no partner',
      pages: 3,
      selected: [3],
      run: ['applySwapPairs', 'selected-pair'],
      toast: '짝이 되는 페이지가 없어 교환하지 않았습니다.',
    },
    {
      name: 'gray marking of blank pages only',
      pages: 2,
      selected: [1, 2],
      extra: () => ({ isBlank: true }),
      run: ['markGray', 'selected'],
      toast: '지정한 페이지는 이미 회색이거나 빈 페이지입니다.',
    },
    { name: 'paste with an empty clipboard', pages: 1, run: ['pastePages'], toast: '붙여넣을 페이지가 없습니다.' },
  ];

  it.each(CASES)('$name', async ({ pages, selected = [1], extra, run, toast, type }) => {
    const env = setup();
    const session = tab(env.api, pages, selected, extra);
    const before = JSON.stringify(session.items);
    const result = await env.commands.run(...run);
    expect(result?.ok).toBe(false);
    expect(lastToast(env.toasts)).toEqual({ message: toast, type });
    expect(JSON.stringify(session.items)).toBe(before);
    expect(session.editUndoStack).toEqual([]);
    expect(session.dirty).toBe(false);
  });
});

describe('gray marking says at once what the save will leave in colour', () => {
  // Pages 1 and 3 of one file and page 1 of another; the back end answers per page.
  const pages = (k) => (k === 2 ? { filePath: '/docs/other.pdf' } : { filePath: '/docs/book.pdf', pageNo: k });
  const CASES = [
    {
      name: "a shading that cannot turn gray names its page in the save's words",
      answers: { '/docs/book.pdf': ['', '그라데이션 1곳'], '/docs/other.pdf': ['이미지 2개'] },
      toast: {
        message: '회색으로 지정한 2, 3번 페이지는 일부 또는 전부가 컬러로 남습니다.\n회색 변환 상세: 2번: 이미지 2개 / 3번: 그라데이션 1곳',
        type: 'info',
      },
    },
    { name: 'pages that turn gray whole say nothing more', answers: { '/docs/book.pdf': ['', ''], '/docs/other.pdf': [''] } },
    { name: 'a failed check says nothing more', answers: null },
  ];

  it.each(CASES)('$name', async ({ answers, toast }) => {
    const CheckGrayConversion = vi.fn(async (path) => {
      if (!answers) throw new Error('읽기 실패');
      return answers[path];
    });
    const env = setup({ App: fakeApp({ CheckGrayConversion }) });
    tab(env.api, 3, [1, 2, 3], pages);
    const result = await env.commands.run('markGray', 'selected');
    expect(result?.ok).toBe(true);
    const done = lastToast(env.toasts);
    await result.checked;
    expect(CheckGrayConversion.mock.calls).toEqual([
      ['/docs/book.pdf', [1, 3]],
      ['/docs/other.pdf', [1]],
    ]);
    expect(lastToast(env.toasts)).toEqual(toast ?? done);
  });
});

describe('the duplicate total is capped before any copy is made', () => {
  it('9,999 copies of 5,000 pages are refused at once with the counted total', async () => {
    const env = setup();
    const session = tab(env.api, 5000);
    // Making the copies would take minutes, past the case's own time-out: the refusal is
    // counted, not tried. No clock is read here, so a busy machine cannot fail it.
    const result = await env.commands.run('applyPageDuplicate', { scope: 'all', countText: '9999', place: 'end' });
    expect(result).toEqual({ ok: false, field: 'count' });
    expect(lastToast(env.toasts).message).toContain('5000페이지 × 9999부 = 49995000장');
    expect(session.items).toHaveLength(5000);
    expect(session.editUndoStack).toEqual([]);
  }, 30_000);

  it('the cap itself is allowed, one more entry is not', () => {
    expect(duplicateTotalError(2, DUPLICATE_MAX_TOTAL / 2)).toBe('');
    expect(duplicateTotalError(1, 9999)).toBe('');
    expect(duplicateTotalError(3, DUPLICATE_MAX_TOTAL / 2)).not.toBe('');
    expect(duplicateTotalError(DUPLICATE_MAX_TOTAL + 1, 1)).not.toBe('');
  });
});

describe('the page clipboard across tabs', () => {
  it('copies paste into another tab after its last selected page, as fresh entries', async () => {
    const env = setup();
    const source = tab(env.api, 3, [1, 3]);
    await env.commands.run('copyPages');
    source.items[0].rotation = 90; // a later edit of the original does not reach the clipboard
    const target = env.api.openNewTab('left');
    target.items = [pageEntry('t1'), pageEntry('t2'), pageEntry('t3')];
    target.selectedIds = new Set(['t1', 't2']);
    await env.commands.run('pastePages');
    await env.commands.run('pastePages');

    expect(target.items.map((e) => e.filePath.slice(6))).toEqual(['t1.pdf', 't2.pdf', 'p1.pdf', 'p3.pdf', 'p1.pdf', 'p3.pdf', 't3.pdf']);
    expect(new Set(target.items.map((e) => e.id)).size).toBe(7);
    expect(target.items[2].rotation).toBe(0);
    expect(lastStep(target).label).toBe('페이지 붙여넣기');
    expect(lastToast(env.toasts)).toEqual({ message: '2페이지를 붙여넣었습니다.', type: 'success' });
    expect(source.items).toHaveLength(3);
  });

  it('a paste without a tab opens one with the pasted pages', async () => {
    const env = setup();
    const source = tab(env.api, 2, [1, 2]);
    await env.commands.run('copyPages');
    await env.api.closeTab(source.id);
    expect(env.store.sessions.size).toBe(0);
    await env.commands.run('pastePages');
    const opened = env.api.activeSession();
    expect(opened.items.map((e) => e.filePath)).toEqual(['/docs/p1.pdf', '/docs/p2.pdf']);
    expect(opened.selectedIds.size).toBe(2);
  });

  it('pages whose file is gone are refused as a whole with the guard card, never as broken entries', async () => {
    const App = fakeApp({
      GetPDFPageCount: vi.fn(async (path) => {
        if (path === '/docs/p2.pdf') throw new Error('파일을 열 수 없습니다');
        return 1;
      }),
    });
    const env = setup({ App });
    tab(env.api, 3, [1, 2, 3], (k) => (k === 3 ? { isBlank: true, filePath: '' } : {}));
    await env.commands.run('copyPages');
    const target = env.api.openNewTab('left');
    const result = await env.commands.run('pastePages');

    expect(result).toBe(false);
    expect(target.items).toEqual([]);
    expect(target.editUndoStack).toEqual([]);
    expect(env.cards.at(-1)).toMatchObject({
      title: 'Paste pages 실패',
      message: '붙여넣을 페이지의 원본 파일을 찾을 수 없습니다: p2.pdf',
    });
    // One look-up per file; blank pages have none.
    expect(App.GetPDFPageCount.mock.calls.map(([p]) => p).sort()).toEqual(['/docs/p1.pdf', '/docs/p2.pdf']);
  });

  it("a page beyond its file's current page count counts as gone", async () => {
    const App = fakeApp({ GetPDFPageCount: vi.fn(async () => 2) });
    const env = setup({ App });
    tab(env.api, 1, [1], () => ({ pageNo: 3 }));
    await env.commands.run('copyPages');
    expect(await env.commands.run('pastePages')).toBe(false);
    expect(env.cards.at(-1).title).toBe('Paste pages 실패');
  });
});

describe('the duplicate dialog shows its targets before applying', () => {
  it('the range field is live only for "range"; a bad range disables apply', async () => {
    const env = setup();
    tab(env.api, 4, [2]);
    await env.commands.run('pageDuplicateDialog');
    const $ = (id) => document.getElementById(id);
    expect($('pageDuplicateOverlay').hidden).toBe(false);
    expect($('inpPageDuplicateRange').disabled).toBe(true);
    expect($('pageDuplicateRangeHint').textContent).toBe('1페이지');

    document.querySelector('input[name="pageDuplicateScope"][value="range"]').checked = true;
    $('inpPageDuplicateRange').value = '3-9';
    env.commands.refreshButtons();
    expect($('inpPageDuplicateRange').disabled).toBe(false);
    expect($('pageDuplicateRangeHint').textContent).toBe('페이지는 1~4 범위로 입력하세요.');
    expect($('pageDuplicateRangeHint').classList.contains('is-error')).toBe(true);
    expect($('btnPageDuplicateApply').disabled).toBe(true);

    $('inpPageDuplicateRange').value = '';
    env.commands.refreshButtons();
    expect($('pageDuplicateRangeHint').textContent).toBe('사본을 추가할 페이지 범위를 입력하세요.');
  });
});
