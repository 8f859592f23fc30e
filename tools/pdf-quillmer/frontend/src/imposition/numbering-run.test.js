// Numbering runs against the real page core and a fake back end: what is sent, what is
// committed where, and what is left untouched when something fails.

import { describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { createNumberingRun } from './numbering-run.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const THREE = [box(0.1, 0.1, 0.2, 0.2), box(0.3, 0.1, 0.4, 0.2), box(0.5, 0.1, 0.6, 0.2)];

// The back end answers one result file per job, in job order.
const stampAll = () =>
  vi.fn(async (jobs) => jobs.map((_, i) => ({ filePath: `/tmp/tarvex-0/pdf-merge-numbering-${i}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 })));

function setup({ pages = 3, stamp = stampAll(), defaultFont = true } = {}) {
  const App = fakeApp({ StampNumberingPages: stamp });
  const core = makePageCore({ App });
  const tab = openTabWith(
    core.api,
    Array.from({ length: pages }, (_, i) => pageEntry(`p${i + 1}`)),
    'doc',
  );
  const progress = { show: vi.fn(), hide: vi.fn() };
  const ui = { ...core.ui, setBusy: vi.fn(core.ui.setBusy) };
  const run = createNumberingRun({
    App,
    pageCore: core.api,
    ui,
    progress,
    panel: { currentScope: () => 'selected', defaultFontOffered: () => defaultFont, afterRun: vi.fn() },
  });
  return { run, tab, App, core, progress, ui };
}

const base = { startNumber: 1, increment: 1, copies: 1, boxes: THREE, fontPath: '', resultDestination: 'current' };
const ids = (tab) => tab.items.map((e) => e.sourceName);

describe('numbering runs', () => {
  it('sends one job per output page and splices the results where the targets stood', async () => {
    const { run, tab, App, progress } = setup();
    tab.selectedIds = new Set(['p1', 'p3']);
    const result = await run({ ...base, copies: 2 });
    expect(result).toEqual({ ok: true, count: 4, fromNumber: 1, toNumber: 12, allowActiveSessionChange: false });
    const [jobs] = App.StampNumberingPages.mock.calls[0];
    expect(jobs.map((j) => [j.item.filePath, j.opts.numbers, j.opts.pageIndex])).toEqual([
      ['/docs/p1.pdf', [1, 2, 3], 0],
      ['/docs/p3.pdf', [4, 5, 6], 1],
      ['/docs/p1.pdf', [7, 8, 9], 2],
      ['/docs/p3.pdf', [10, 11, 12], 3],
    ]);
    expect(jobs[0].opts).toMatchObject({ digitCount: 3, fontSizePt: 10, color: '#000000', align: 'center', boxes: THREE });
    expect(jobs[0].item).not.toHaveProperty('id');
    expect(ids(tab)).toEqual(['넘버링', '넘버링', '넘버링', '넘버링', 'p2.pdf']);
    expect(tab.items[0]).toMatchObject({ filePath: '/tmp/tarvex-0/pdf-merge-numbering-0.pdf', originalFilePath: '/docs/p1.pdf', rotation: 0 });
    expect(tab.editUndoStack.at(-1).label).toBe('넘버링');
    expect(progress.show).toHaveBeenCalledWith('넘버링 적용 중', '4페이지에 번호를 넣고 있습니다…');
    expect(progress.hide).toHaveBeenCalled();
  });

  it('replaces each target in place when every target has one output', async () => {
    const { run, tab } = setup();
    tab.selectedIds = new Set(['p2']);
    expect((await run(base)).ok).toBe(true);
    expect(ids(tab)).toEqual(['p1.pdf', '넘버링', 'p3.pdf']);
  });

  it('keeps the back side of a one-page tab numbered front and back', async () => {
    const { run, tab, App } = setup({ pages: 1 });
    const result = await run({ ...base, scope: 'firstTwo', duplex: true, boxes: THREE.slice(0, 1) });
    expect(App.StampNumberingPages.mock.calls[0][0].map((j) => j.opts.numbers)).toEqual([[1], [1]]);
    expect(result.count).toBe(2);
    expect(tab.items.map((e) => e.filePath)).toEqual(['/tmp/tarvex-0/pdf-merge-numbering-0.pdf', '/tmp/tarvex-0/pdf-merge-numbering-1.pdf']);
  });

  it('opens a new tab by default', async () => {
    const { run, tab, core } = setup();
    const result = await run({ ...base, resultDestination: undefined });
    expect(result).toMatchObject({ ok: true, allowActiveSessionChange: true });
    const active = core.store.activeSession();
    expect(active).not.toBe(tab);
    expect(active.title).toBe('p1_[넘버링]');
    expect(ids(tab)).toEqual(['p1.pdf', 'p2.pdf', 'p3.pdf']);
  });

  it.each([
    ['nothing selected', { scope: 'selected' }, 0, '번호를 매길 페이지를 선택하세요.'],
    ['an empty tab', { scope: 'firstTwo' }, -1, '번호를 매길 페이지가 없습니다.'],
    ['no box', { boxes: [] }, 1, '번호를 찍을 영역을 하나 이상 지정하세요.'],
    ['no font', { fontPath: undefined }, 1, '글꼴을 선택하세요.'],
  ])('refuses %s before any call', async (_, change, selected, message) => {
    const { run, tab, App, core, progress } = setup();
    if (selected < 0) tab.items = [];
    tab.selectedIds = new Set(tab.items.slice(0, Math.max(0, selected)).map((e) => e.id));
    expect(await run({ ...base, ...change })).toEqual({ ok: false });
    expect(core.toasts.at(-1).message).toBe(message);
    expect(App.StampNumberingPages).not.toHaveBeenCalled();
    expect(progress.show).not.toHaveBeenCalled();
  });

  it('an empty font path is the default font only while the font list offers it', async () => {
    const { run, App } = setup({ defaultFont: false });
    expect(await run(base)).toEqual({ ok: false });
    expect(App.StampNumberingPages).not.toHaveBeenCalled();
  });

  it('counts the outputs first and refuses more than 199,998 without building a job', async () => {
    const { run, tab, App, core } = setup();
    tab.selectedIds = new Set(['p1', 'p2', 'p3']);
    const result = await run({ ...base, copies: 99_999 });
    expect(result.ok).toBe(false);
    expect(core.toasts.at(-1)).toEqual({ message: '넘버링 적용 실패: 출력 페이지가 너무 많습니다: 299997페이지 (최대 199998페이지)', type: 'error' });
    expect(App.StampNumberingPages).not.toHaveBeenCalled();
  });

  it('a back-end refusal leaves the tab and its undo list as they were', async () => {
    const stamp = vi.fn(async () => {
      throw new Error('1페이지 넘버링 실패: 번호는 0 이상이어야 합니다');
    });
    const { run, tab, core, ui, progress } = setup({ stamp });
    const before = tab.items.map((e) => e.id);
    const result = await run({ ...base, startNumber: 0, increment: -1 });
    expect(result).toEqual({ ok: false, error: '1페이지 넘버링 실패: 번호는 0 이상이어야 합니다' });
    const text = '넘버링 적용 실패: 1페이지 넘버링 실패: 번호는 0 이상이어야 합니다';
    expect(core.toasts.at(-1)).toEqual({ message: text, type: 'error' });
    expect(ui.setBusy).toHaveBeenLastCalledWith(false, text);
    expect(tab.items.map((e) => e.id)).toEqual(before);
    expect(tab.editUndoStack).toHaveLength(0);
    expect(progress.hide).toHaveBeenCalled();
  });

  it.each([
    ['not a list', async () => ({ filePath: '/x.pdf' })],
    ['one result short', async (jobs) => jobs.slice(1).map(() => ({ filePath: '/x.pdf' }))],
    ['an entry without a file', async (jobs) => jobs.map((_, i) => (i === 0 ? { pageNo: 1 } : { filePath: '/x.pdf' }))],
  ])('a malformed result (%s) commits nothing', async (_, answer) => {
    const { run, tab } = setup({ stamp: vi.fn(answer) });
    tab.selectedIds = new Set(['p1', 'p2']);
    expect(await run(base)).toMatchObject({ ok: false, error: '넘버링 페이지를 만들지 못했습니다.' });
    expect(ids(tab)).toEqual(['p1.pdf', 'p2.pdf', 'p3.pdf']);
    expect(tab.editUndoStack).toHaveLength(0);
  });

  it('drops a result whose tab was left or closed meanwhile', async () => {
    let release;
    const stamp = vi.fn(
      (jobs) =>
        new Promise((resolve) => {
          release = () => resolve(jobs.map(() => ({ filePath: '/tmp/r.pdf' })));
        }),
    );
    const { run, tab, core } = setup({ stamp });
    const pending = run(base);
    await vi.waitFor(() => expect(stamp).toHaveBeenCalled());
    core.setBusyFlag(false); // the user may not switch while busy; the test does it anyway
    const other = openTabWith(core.api, [pageEntry('q1')], 'other');
    release();
    const result = await pending;
    expect(result.ok).toBe(false);
    expect(other.items.map((e) => e.id)).toEqual(['q1']);
    expect(ids(tab)).toEqual(['p1.pdf', 'p2.pdf', 'p3.pdf']);
  });
});
