// The host object against the real page core, with an official script run through it and a
// fake step-and-repeat dialog behind its prompt and apply pair.

import { beforeEach, describe, expect, it, vi } from 'vitest';

import { makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';
import { createSettingsResets, loadBundleSettings, saveBundleSettings } from './bundle-settings.js';
import { officialScript } from './extension-scripts-fixture.js';
import { makeFeatureHost, makeHost } from './host.js';
import { featureRunOf } from './script-contract.js';

// A dialog whose prompt the test answers; its apply adds a page to the tab it is given.
function fakeTileDialog() {
  const dialog = {
    opened: [],
    answer: null,
    form: null,
    open: vi.fn((options) => {
      dialog.opened.push(options);
      return new Promise((resolve) => {
        dialog.answer = resolve;
      });
    }),
    apply: vi.fn((settings, context) => {
      context.session.items.push(pageEntry(`tiled-${context.session.items.length}`));
      return { ok: true, count: 1 };
    }),
    readForm: () => dialog.form,
  };
  return dialog;
}

function setup() {
  const tile = fakeTileDialog();
  const hooks = testHooks({ tileDialog: tile });
  const core = makePageCore({ hooks });
  const env = {
    store: core.store,
    lock: { checkContextLock: core.api.checkContextLock, lockSessionId: core.api.contextLockSessionId },
    hooks,
    commands: { has: () => false, run: () => undefined },
    doc: document,
    resets: createSettingsResets(),
    showToast: core.ui.showToast,
  };
  const other = openTabWith(core.api, [pageEntry('b1')], 'B');
  const bound = openTabWith(core.api, [pageEntry('a1'), pageEntry('a2')], 'A');
  return { ...core, env, tile, bound, other };
}

// Starts "page-repeat" on the active tab the way the guard does: under the lock.
function startRepeat({ api, env, bound }) {
  const holder = api.acquireContextLock('test');
  const feature = featureRunOf(officialScript('feature', 'page-repeat'));
  const host = makeFeatureHost(env, bound.id, 'page-repeat', { holder });
  return feature.run(host, {}).finally(() => api.releaseContextLock(holder));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const KEY = 'feature:page-repeat';

beforeEach(() => localStorage.clear());

describe('settings around a prompt', () => {
  it("a cancelled prompt stores the form, and the next prompt opens with it under the script's titles", async () => {
    const env = setup();
    saveBundleSettings(KEY, { title: '저장된 제목', cols: 2 });

    const first = startRepeat(env);
    await settle();
    expect(env.tile.opened[0]).toMatchObject({ title: '동일면 반복 배치', cols: 2, asPrompt: true });
    env.tile.form = { cols: 4, rows: 3, title: '폼의 제목', sourceLabel: '폼' };
    env.tile.answer(null);
    expect(await first).toEqual({ cancelled: true });
    expect(loadBundleSettings(KEY)).toEqual({ cols: 4, rows: 3, title: '폼의 제목', sourceLabel: '폼' });
    expect(env.tile.apply).not.toHaveBeenCalled();

    const second = startRepeat(env);
    await settle();
    expect(env.tile.opened[1]).toMatchObject({
      cols: 4,
      rows: 3,
      title: '동일면 반복 배치',
      subtitle: '같은 페이지를 한 인쇄면에 가로·세로 여러 칸으로 배치합니다. (Step & Repeat)',
      sourceLabel: '기본 편집 기능',
      undoLabel: '동일면 반복 배치',
    });
    env.tile.answer({ cols: 5 });
    expect(await second).toMatchObject({ ok: true, count: 1 });
    expect(loadBundleSettings(KEY)).toEqual({ cols: 5 });
    expect(env.bound.items.map((e) => e.id)).toEqual(['a1', 'a2', 'tiled-2']);
  });

  it('while its settings are being reset, a cancelled prompt stores nothing', async () => {
    const env = setup();
    const run = startRepeat(env);
    await settle();
    env.env.resets.begin(KEY);
    env.tile.form = { cols: 9 };
    env.tile.answer(null);
    await run;
    expect(loadBundleSettings(KEY)).toEqual({});
    expect(env.env.resets.isResetting(KEY)).toBe(false);
  });
});

describe('the tab binding', () => {
  it('a tab switch during a prompt fails the run and leaves both tabs unchanged', async () => {
    const env = setup();
    const before = { a: [...env.bound.items], b: [...env.other.items] };
    const run = startRepeat(env);
    await settle();
    // Another tab becomes active while the dialog waits.
    env.api.enterSession(env.other);
    env.tile.answer({ cols: 2 });
    await expect(run).rejects.toThrow('작업 대상 문서 탭이 변경되었습니다.');
    expect(env.tile.apply).not.toHaveBeenCalled();
    expect(env.bound.items).toEqual(before.a);
    expect(env.other.items).toEqual(before.b);
  });

  it('an apply that opened its result in another tab passes as a success', async () => {
    const env = setup();
    env.tile.apply.mockImplementation(() => {
      env.api.enterSession(env.other);
      return { ok: true, count: 1 };
    });
    const run = startRepeat(env);
    await settle();
    env.tile.answer({ cols: 2 });
    expect(await run).toEqual({ ok: true, count: 1, allowActiveSessionChange: true });
  });

  it('a host offers the pairs that are provided, and only those', () => {
    const { env } = setup();
    const host = makeHost(env);
    expect(typeof host.promptTileOptions).toBe('function');
    expect(typeof host.applyTile).toBe('function');
    for (const absent of ['promptNUpOptions', 'applyNUp', 'applyPageRotation', 'resolvePageTargets', 'splitSelected']) {
      expect(host[absent], absent).toBeUndefined();
    }
  });
});
