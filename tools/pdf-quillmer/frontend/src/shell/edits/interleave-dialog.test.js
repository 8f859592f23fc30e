import { describe, expect, it, vi } from 'vitest';

import { createInterleave } from './interleave-dialog.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../pages/page-list-core-fixture.js';

const $ = (id) => document.getElementById(id);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const names = (session) => session.items.map((e) => e.sourceName);

// The back end's page count and sizes of fake files: each path's pages as [widthMM, heightMM].
function withFiles(App, files) {
  const pagesOf = (path) => {
    if (!files[path]) throw new Error(`PDF 페이지 수 확인 실패: PDF 파일을 찾을 수 없습니다: ${path}`);
    if (files[path].length === 0) throw new Error('PDF 페이지 수 확인 실패: PDF에 페이지가 없습니다');
    return files[path];
  };
  App.GetPDFPageCount ??= vi.fn(async (path) => pagesOf(path).length);
  App.GetPDFPageSizes ??= vi.fn(async (path, start, end) =>
    pagesOf(path)
      .map(([widthMM, heightMM], i) => ({ pageNo: i + 1, widthMM, heightMM }))
      .filter((r) => r.pageNo >= start && r.pageNo <= end),
  );
  return App;
}

function setup({ files = {}, App = fakeApp(), inspector = false, prepare = null } = {}) {
  withFiles(App, files);
  const env = makePageCore({ App });
  const { hooks } = env;
  const closers = new Map();
  if (inspector) {
    hooks.provideAll({
      registerInspectorCloser: (id, fn) => closers.set(id, fn),
      openInspector: (id) => $(id).classList.add('numbering-inspector'),
      closeInspector: vi.fn(),
    });
  }
  const interleave = createInterleave({
    pageCore: env.api,
    App,
    ui: env.ui,
    hooks,
    preparePhysicalCropBoxes: prepare,
  });
  const escapes = new Map();
  interleave.wireInterleaveDialog((name, fn) => escapes.set(name, fn));
  const fronts = openTabWith(
    env.api,
    ['F1', 'F2', 'F3'].map((id) => pageEntry(id, { sourceName: id })),
    '앞면.pdf',
  );
  const backs = openTabWith(
    env.api,
    ['B3', 'B2', 'B1'].map((id) => pageEntry(id, { sourceName: id })),
    '뒷면.pdf',
  );
  env.api.switchToTab(fronts.id);
  return { ...env, interleave, closers, escapes, fronts, backs };
}

describe('the dialog and its apply', () => {
  it('fronts and reversed backs become a new tab in page order; the prompt answers the options', async () => {
    const env = setup();
    const running = env.interleave.interleaveDocuments();
    expect($('interleaveDocumentsOverlay').hidden).toBe(false);
    expect($('interleaveFirstDescription').textContent).toBe('앞면.pdf · 3페이지');
    expect($('interleaveSecondDescription').textContent).toBe('뒷면.pdf · 3페이지');
    expect($('interleaveSummary').textContent).toBe('결과: 6페이지 (1번 1쪽 → 2번 1쪽 순서)');
    expect([...$('selInterleaveSecondTab').options].map((o) => o.textContent)).toEqual(['열린 탭 선택', '앞면.pdf (3페이지)', '뒷면.pdf (3페이지)']);
    $('chkInterleaveSecondReverse').checked = true;
    $('btnInterleaveApplyNewTab').click();
    expect(await running).toMatchObject({ ok: true, count: 6, allowActiveSessionChange: true });

    const made = env.store.activeSession();
    expect(made.id).not.toBe(env.fronts.id);
    expect(made.title).toBe('앞면_뒷면_[교차합치기]');
    expect(made.items.map((e) => e.sourceName)).toEqual(['F1', 'B1', 'F2', 'B2', 'F3', 'B3']);
    expect(made.items.every((e) => e.saveSuggestName === '앞면_뒷면_[교차합치기].pdf')).toBe(true);
    // Only the first page is selected, so that a Delete cannot take the whole result.
    expect([...made.selectedIds]).toEqual([made.items[0].id]);
    expect(made.anchorId).toBe(made.items[0].id);
    expect(made.dirty).toBe(true);
    // The sources are untouched.
    expect(env.backs.items.map((e) => e.id)).toEqual(['B3', 'B2', 'B1']);
    expect(env.toasts.at(-1)).toEqual({ message: '두 문서를 6페이지로 교차 합쳐 새 탭에 만들었습니다.', type: 'success' });
    expect(env.ui.setStatus).toHaveBeenLastCalledWith('새 탭 "앞면_뒷면_[교차합치기]"에 6페이지를 교차 합쳐 만들었습니다.');
    // A modal dialog closes once it has answered.
    expect($('interleaveDocumentsOverlay').hidden).toBe(true);
  });

  it('applied to the current tab it is one undo step', async () => {
    const env = setup({ inspector: true });
    const running = env.interleave.interleaveDocuments();
    $('btnInterleaveApplyCurrent').click();
    expect(await running).toMatchObject({ ok: true, count: 6 });
    const current = env.store.activeSession();
    expect(current.id).toBe(env.fronts.id);
    expect(current.items.map((e) => e.sourceName)).toEqual(['F1', 'B3', 'F2', 'B2', 'F3', 'B1']);
    expect(current.editUndoStack.at(-1).label).toBe('두 문서 교차 합치기');
    expect([...current.selectedIds]).toEqual([current.items[0].id]);
    expect(env.toasts.at(-1).message).toBe('두 문서를 6페이지로 교차 합쳐 현재 탭에 적용했습니다.');
    // A docked panel stays open; the first side changed, so a second apply from it is refused.
    expect($('interleaveDocumentsOverlay').hidden).toBe(false);
    $('btnInterleaveApplyCurrent').click();
    await flush();
    expect(env.toasts.at(-1).message).toContain('1번 문서로 고른 탭의 페이지 구성이 바뀌었습니다.');
    expect(current.editUndoStack.length).toBe(1);
    await env.api.undoPageList();
    expect(names(current)).toEqual(['F1', 'F2', 'F3']);
  });

  it('a source tab closed or changed after it was chosen is refused with a toast and nothing changes', async () => {
    const env = setup({ inspector: true });
    const running = env.interleave.interleaveDocuments();
    env.backs.items.pop();
    const tabsBefore = env.store.tabList().length;
    const frontsBefore = names(env.fronts);
    $('btnInterleaveApplyNewTab').click();
    expect(await running).toMatchObject({ ok: false, stale: 'second', reason: 'changed' });
    expect(env.toasts.at(-1)).toEqual({
      message: '2번 문서로 고른 탭의 페이지 구성이 바뀌었습니다. 문서를 다시 선택한 뒤 적용하세요.',
      type: 'error',
    });
    expect(env.store.tabList().length).toBe(tabsBefore);
    expect(names(env.fronts)).toEqual(frontsBefore);
    expect($('interleaveSecondDescription').textContent).toBe('문서를 선택하거나 PDF를 드래그하세요.');
    expect($('btnInterleaveApplyNewTab').disabled).toBe(true);

    // Chosen again, then the tab is closed before the apply; no prompt is pending any more, so
    // the still open panel applies directly.
    $('selInterleaveSecondTab').value = env.backs.id;
    $('selInterleaveSecondTab').dispatchEvent(new Event('change'));
    expect($('interleaveSecondDescription').textContent).toBe('뒷면.pdf · 2페이지');
    await env.api.closeTab(env.backs.id);
    $('btnInterleaveApplyCurrent').click();
    await flush();
    expect(env.toasts.at(-1).message).toBe('2번 문서로 고른 탭이 닫혔습니다. 문서를 다시 선택한 뒤 적용하세요.');
    expect(names(env.fronts)).toEqual(frontsBefore);
    expect(env.fronts.editUndoStack).toEqual([]);
  });

  it('closing by another panel, Escape or cancel answers the prompt with nothing', async () => {
    const env = setup({ inspector: true });
    for (const close of [
      () => env.closers.get('interleaveDocumentsOverlay')(),
      () => env.escapes.get('interleaveDocumentsOverlay')(),
      () => $('btnInterleaveCancel').click(),
    ]) {
      const running = env.interleave.interleaveDocuments();
      close();
      expect(await running).toEqual({ cancelled: true });
      expect($('interleaveDocumentsOverlay').hidden).toBe(true);
    }
    // Opening again answers a prompt still pending with nothing.
    const first = env.interleave.openInterleaveDialog();
    env.interleave.openInterleaveDialog();
    expect(await first).toBeNull();
    expect(env.store.tabList().length).toBe(2);
  });
});

describe('outside PDFs', () => {
  const files = {
    '/in/뒷면.pdf': [
      [210, 297],
      [297, 210],
    ],
    '/in/빈.pdf': [],
    '/in/오림.pdf': [[297, 420]],
    '/tmp/오림-physical.pdf': [[100, 150]],
  };

  it('dropped PDFs become the side, sized as the back end reads them; a file it refuses keeps the side and says why', async () => {
    const env = setup({ files });
    env.interleave.openInterleaveDialog();
    const before = env.interleave.sides().second;
    expect(await env.interleave.addInterleaveDropFiles('second', ['/in/빈.pdf'])).toEqual({ ok: false });
    expect(env.toasts.at(-1)).toEqual({
      message: '외부 PDF를 읽지 못했습니다: PDF 페이지 수 확인 실패: PDF에 페이지가 없습니다',
      type: 'error',
    });
    expect(env.interleave.sides().second).toBe(before);
    expect(await env.interleave.addInterleaveDropFiles('second', ['/in/없음.pdf'])).toEqual({ ok: false });
    expect(env.toasts.at(-1).message).toBe('외부 PDF를 읽지 못했습니다: PDF 페이지 수 확인 실패: PDF 파일을 찾을 수 없습니다: /in/없음.pdf');

    expect(await env.interleave.addInterleaveDropFiles('second', ['/in/뒷면.pdf', '/in/뒷면.pdf', '/in/사진.png'])).toEqual({ ok: true, count: 2 });
    const side = env.interleave.sides().second;
    expect(side).toMatchObject({ kind: 'external', label: '뒷면.pdf' });
    expect(side.items.map((e) => [e.filePath, e.originalFilePath, e.pageNo, Math.round(e.widthMM), Math.round(e.heightMM), e.sourceName])).toEqual([
      ['/in/뒷면.pdf', '/in/뒷면.pdf', 1, 210, 297, '뒷면.pdf'],
      ['/in/뒷면.pdf', '/in/뒷면.pdf', 2, 297, 210, '뒷면.pdf'],
    ]);
    expect($('interleaveSecondDescription').textContent).toBe('뒷면.pdf · 2페이지');
    expect($('selInterleaveSecondTab').value).toBe('');
  });

  it('an outside PDF with crop boxes enters as its crop copy, as a file opened into a tab does', async () => {
    const prepare = vi.fn(async (path) =>
      path === '/in/오림.pdf'
        ? { filePath: '/tmp/오림-physical.pdf', converted: true, message: '오려내기 반영' }
        : { filePath: path, converted: false, message: '' },
    );
    const env = setup({ files, prepare });
    env.interleave.openInterleaveDialog();
    expect(await env.interleave.addInterleaveDropFiles('first', ['/in/오림.pdf'])).toEqual({ ok: true, count: 1 });
    expect(prepare).toHaveBeenCalledWith('/in/오림.pdf');
    expect(env.interleave.sides().first.items.map((e) => [e.filePath, e.originalFilePath, e.widthMM, e.heightMM])).toEqual([
      ['/tmp/오림-physical.pdf', '/in/오림.pdf', 100, 150],
    ]);
  });

  it('"PDF 선택" reads the files the open dialog answers', async () => {
    const App = fakeApp({ SelectPDFFiles: vi.fn(async () => ['/in/뒷면.pdf']) });
    const env = setup({ files, App });
    const running = env.interleave.interleaveDocuments();
    $('btnInterleaveFirstPick').click();
    await vi.waitFor(() => expect(env.interleave.sides().first?.kind).toBe('external'));
    $('btnInterleaveApplyNewTab').click();
    await running;
    expect(env.store.activeSession().title).toBe('뒷면_뒷면_[교차합치기]');
    expect(env.store.activeSession().items.map((e) => e.sourceName)).toEqual(['뒷면.pdf', 'B3', '뒷면.pdf', 'B2', 'B1']);
  });
});
