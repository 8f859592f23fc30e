import { beforeEach, describe, expect, it, vi } from 'vitest';

import { thumbnailKeyOf } from '../pages/render-keys.js';
import { createControls } from '../shell/controls.js';
import { testHooks } from '../shell/page-hooks-fixture.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { installSaveCommands } from './save-wiring.js';

const $ = (id) => document.getElementById(id);

const saved = (filePath, pageCount, message = '저장 완료') => ({ success: true, filePath, pageCount, message });

function setUp({ App: overrides = {}, answers = [] } = {}) {
  const App = fakeApp(overrides);
  const hooks = testHooks();
  const env = makePageCore({ App, hooks, answers });
  const commands = createControls({ pageCore: env.api, isBusy: env.ui.isBusy, hooks });
  const drawn = [];
  const jpegs = new Map();
  const thumbnails = {
    listThumbnailJpegs: jpegs,
    listThumbnailJpegOf: (key) => jpegs.get(key) ?? null,
    forgetThumbnail: vi.fn(),
    drawThumbnail: vi.fn(async (_canvas, entry, options) => {
      drawn.push([entry.id, options]);
      jpegs.set(thumbnailKeyOf(entry, true), `JPEG-${entry.id}`);
    }),
  };
  const saving = installSaveCommands({
    App,
    EventsOn: vi.fn(),
    pageCore: env.api,
    commands,
    thumbnails,
    ui: env.ui,
    hooks,
  });
  hooks.provideAll(saving.hooks);
  return { ...env, App, hooks, commands, saving, thumbnails, drawn, jpegs };
}

const twoSources = () => [pageEntry('a', { pageNo: 1 }), pageEntry('b', { pageNo: 1, saveSuggestName: 'b_[재단].pdf' })];

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('Save and Save As', () => {
  it('Save As binds the tab; Save after an edit and its undo writes over the bound file', async () => {
    const env = setUp({
      App: {
        SelectCombinedPDFSavePath: vi.fn(async () => ' /out/책자.pdf '),
        SaveCombinedPDFToPath: vi.fn(async (_items, path) => saved(path, 2)),
        SaveCombinedPDF: vi.fn(async () => saved('/out/책자.pdf', 3)),
      },
    });
    const session = openTabWith(env.api, twoSources(), '결합문서 (2개 PDF)');
    session.dirty = true;

    expect(await env.commands.run('saveAs')).toBe(true);
    const [dialogItems] = env.App.SelectCombinedPDFSavePath.mock.calls[0];
    expect(dialogItems.map((i) => [i.originalFilePath, i.saveSuggestName])).toEqual([
      ['/docs/a.pdf', ''],
      ['/docs/b.pdf', 'b_[재단].pdf'],
    ]);
    expect(env.App.SaveCombinedPDFToPath).toHaveBeenCalledWith(expect.any(Array), '/out/책자.pdf');
    expect(session).toMatchObject({
      title: '책자.pdf',
      boundSavePath: '/out/책자.pdf',
      dirty: false,
      savedOutput: { path: '/out/책자.pdf', doc: null },
    });
    expect($('outputPath').textContent).toBe('/out/책자.pdf');
    expect($('outputPath').classList.contains('saved')).toBe(true);
    expect(env.App.SetDocumentDirty).toHaveBeenLastCalledWith(false);
    expect(env.toasts.at(-1)).toEqual({ message: '저장 완료\n/out/책자.pdf', type: 'success' });
    expect($('saveProgressOverlay').hidden).toBe(true);
    expect(env.ui.isBusy()).toBe(false);

    env.api.pushEditUndo('Reverse page order');
    session.items.reverse();
    env.api.invalidateSavedOutput();
    await env.api.undoPageList();
    // A page that joins later names its own file until the save points it at the bound one.
    session.items.push(pageEntry('c', { saveSuggestName: 'c_[분할].pdf' }));
    expect(await env.commands.run('save')).toBe(true);
    const [items] = env.App.SaveCombinedPDF.mock.calls[0];
    expect(items.map((i) => [i.filePath, i.originalFilePath, i.saveSuggestName])).toEqual([
      ['/docs/a.pdf', '/out/책자.pdf', ''],
      ['/docs/b.pdf', '/out/책자.pdf', ''],
      ['/docs/c.pdf', '/out/책자.pdf', ''],
    ]);
  });

  it.each([
    ['a cancelled dialog', async () => '', '저장이 취소되었습니다.', 'cancelled', null],
    [
      'a failed dialog',
      async () => {
        throw new Error('대화상자를 열 수 없습니다');
      },
      '저장 위치 선택 실패: 대화상자를 열 수 없습니다',
      'error',
      'error',
    ],
  ])('Save As with %s saves nothing', async (_name, answer, status, kind, toastType) => {
    const env = setUp({ App: { SelectCombinedPDFSavePath: vi.fn(answer), SaveCombinedPDFToPath: vi.fn() } });
    const session = openTabWith(env.api, twoSources());
    expect(await env.commands.run('saveAs')).toBe(false);
    expect(env.App.SaveCombinedPDFToPath).not.toHaveBeenCalled();
    expect(env.ui.setStatus).toHaveBeenLastCalledWith(status, { kind });
    expect(env.toasts.map((t) => t.type)).toEqual(toastType ? [toastType] : []);
    expect(session.boundSavePath).toBeUndefined();
  });

  it('a result with another page count is a failure, and the tab stays unsaved', async () => {
    const env = setUp({ App: { SaveCombinedPDF: vi.fn(async () => saved('/docs/결합문서.pdf', 1)) } });
    const session = openTabWith(env.api, twoSources());
    session.dirty = true;
    session.savedOutput = { path: '/docs/old.pdf', doc: null };
    expect(await env.saving.saveActiveDocument()).toBe(false);
    expect(env.toasts).toEqual([{ message: '저장 실패: 저장 결과 페이지 수가 다릅니다. 예상 2, 결과 1', type: 'error' }]);
    expect(session).toMatchObject({ dirty: true, savedOutput: null });
    expect($('btnSave').disabled).toBe(false);
  });

  it('a cancelled save result ends quietly with its message', async () => {
    const env = setUp({ App: { SaveCombinedPDF: vi.fn(async () => ({ success: false, message: '' })) } });
    openTabWith(env.api, twoSources()).dirty = true;
    expect(await env.saving.saveActiveDocument()).toBe(false);
    expect(env.toasts).toEqual([]);
    expect(env.ui.setBusy).toHaveBeenLastCalledWith(false, '저장이 취소되었습니다.', { kind: 'cancelled' });
  });

  it('the list thumbnails go with the save', async () => {
    const env = setUp({ App: { SaveCombinedPDF: vi.fn(async () => saved('/docs/결합문서.pdf', 2)) } });
    const session = openTabWith(env.api, twoSources());
    env.jpegs.set(thumbnailKeyOf(session.items[1], true), 'JPEG-b');
    await env.saving.saveActiveDocument();
    expect(env.App.SaveCombinedPDF.mock.calls[0][0].map((i) => i.thumbnailJpeg)).toEqual(['', 'JPEG-b']);
  });

  it('Save over the tab’s own source makes the pages those of the new file and drops its old pictures', async () => {
    const file = '/docs/report.pdf';
    const env = setUp({ App: { SaveCombinedPDF: vi.fn(async () => saved(file, 2)) } });
    const session = openTabWith(env.api, [
      pageEntry('two', { filePath: file, originalFilePath: file, pageNo: 2 }),
      pageEntry('one', { filePath: file, originalFilePath: file, pageNo: 1, rotation: 90 }),
    ]);
    expect(await env.saving.saveActiveDocument()).toBe(true);
    expect(session.items.map((e) => [e.id, e.filePath, e.pageNo, e.rotation])).toEqual([
      ['two', file, 1, 0],
      ['one', file, 2, 0],
    ]);
    expect(session.items[1]).toMatchObject({ widthMM: 297, heightMM: 210 });
    const kept = env.pictures.releaseUnusedCaches.mock.calls.at(-1)[0];
    expect(kept).not.toContain(file);
  });
});

describe('the close questions', () => {
  it('"예" on closing a dirty tab saves it, and a save that fails keeps the tab open', async () => {
    const SaveCombinedPDF = vi.fn().mockRejectedValueOnce(new Error('디스크가 가득 찼습니다')).mockResolvedValueOnce(saved('/docs/결합문서.pdf', 2));
    const env = setUp({ App: { SaveCombinedPDF }, answers: [true, true] });
    const session = openTabWith(env.api, twoSources(), '견적서');
    session.dirty = true;

    expect(await env.api.closeTab(session.id)).toBe(false);
    expect(env.store.sessionById(session.id)).toBe(session);
    expect(env.toasts.at(-1)).toEqual({ message: '저장 실패: 디스크가 가득 찼습니다', type: 'error' });

    expect(await env.api.closeTab(session.id)).toBe(true);
    expect(env.store.sessionById(session.id)).toBeNull();
    expect(SaveCombinedPDF).toHaveBeenCalledTimes(2);
  });
});

describe('selected pages', () => {
  const pickAndSave = () => ({
    SelectSelectedPagesPDFSavePath: vi.fn(async () => '/out/report_2-3페이지.pdf'),
    SelectDraggedPagesPDFSavePath: vi.fn(async () => ''),
    SaveSelectedPagesPDFToPath: vi.fn(async (items, path) => saved(path, items.length, '2페이지 저장 완료')),
  });

  it('saves the given pages as they are now and removes them from their tab at once when asked', async () => {
    const env = setUp({ App: pickAndSave() });
    const pages = [1, 2, 3, 4].map((n) => pageEntry(`p${n}`, { pageNo: n }));
    const session = openTabWith(env.api, pages);
    const given = [{ ...pages[2], rotation: 0 }, { ...pages[1] }];
    pages[2].rotation = 180;

    const ok = await env.commands.run('saveSelected', given, false, '', {
      removeAfterSave: true,
      sourceSessionId: session.id,
    });
    expect(ok).toBe(true);
    const [items, path] = env.App.SaveSelectedPagesPDFToPath.mock.calls[0];
    expect(items.map((i) => [i.pageNo, i.rotation])).toEqual([
      [3, 180],
      [2, 0],
    ]);
    expect(path).toBe('/out/report_2-3페이지.pdf');
    expect(session.items.map((e) => e.id)).toEqual(['p1', 'p4']);
    expect([...session.selectedIds]).toEqual(['p4']);
    expect(session.editUndoStack.at(-1).label).toBe('추출 후 페이지 삭제');
    expect(env.toasts.at(-1)).toEqual({
      message: '2페이지 저장 완료\n현재 탭에서 2페이지를 삭제했습니다.\n/out/report_2-3페이지.pdf',
      type: 'success',
    });
  });

  it('dragged pages are removed only when the card says yes; a cancelled dialog says so', async () => {
    const App = pickAndSave();
    App.SelectDraggedPagesPDFSavePath = vi.fn().mockResolvedValueOnce('').mockResolvedValue('/desk/a.pdf');
    const env = setUp({ App, answers: ['secondary', true] });
    const pages = [1, 2, 3].map((n) => pageEntry(`p${n}`, { pageNo: n }));
    const session = openTabWith(env.api, pages);
    const options = { removeAfterSave: true, sourceSessionId: session.id };

    expect(await env.saving.saveSelectedPages([pages[0]], true, '', options)).toBe(false);
    expect(env.toasts.at(-1)).toEqual({ message: '선택 페이지 저장을 취소했습니다.', type: 'info' });

    expect(await env.saving.saveSelectedPages([pages[0]], true, '', options)).toBe(true);
    expect(env.cards.at(-1)).toMatchObject({ title: '선택 페이지 삭제', message: '선택페이지를 삭제하시겠습니까?' });
    expect(session.items).toHaveLength(3);

    expect(await env.saving.saveSelectedPages([pages[0]], true, '', options)).toBe(true);
    expect(session.items.map((e) => e.id)).toEqual(['p2', 'p3']);
    expect(env.toasts.at(-1)).toEqual({ message: '문서에서 1페이지를 삭제했습니다.', type: 'success' });
  });

  it('without a selection nothing is asked', async () => {
    const env = setUp({ App: pickAndSave() });
    const session = openTabWith(env.api, [pageEntry('p1')]);
    session.selectedIds = new Set();
    expect(await env.saving.saveSelectedPages()).toBe(false);
    expect(env.toasts).toEqual([{ message: '저장할 선택 페이지가 없습니다.', type: 'info' }]);
    expect(env.App.SelectSelectedPagesPDFSavePath).not.toHaveBeenCalled();
  });
});

describe('rebuilding the list thumbnails', () => {
  it('draws every page again as it is saved and says how many', async () => {
    const env = setUp();
    const session = openTabWith(
      env.api,
      [1, 2, 3].map((n) => pageEntry(`p${n}`, { pageNo: n, rotation: 90 })),
    );
    const stale = thumbnailKeyOf(session.items[0], true);
    env.jpegs.set(stale, 'OLD');
    expect(await env.commands.run('savePageThumbnails')).toBe(true);
    expect(env.drawn.map(([id]) => id).sort()).toEqual(['p1', 'p2', 'p3']);
    expect(env.drawn.every(([, o]) => o.forceRedraw === true && o.edited === true)).toBe(true);
    expect(env.jpegs.get(stale)).toBe('JPEG-p1');
    expect(env.thumbnails.forgetThumbnail).toHaveBeenCalledWith(stale);
    expect(env.toasts.at(-1)).toEqual({
      message: '모든 페이지 썸네일 3개를 다시 만들었습니다. PDF를 저장하면 함께 들어갑니다.',
      type: 'success',
    });
  });
});
