// Starting extensions: what a broken, empty or misbehaving script shows, and that a feature's
// caller still gets its built-in fallback.

import { describe, expect, it, vi } from 'vitest';

import { createExtensionRunner } from './runner.js';

function setup({ scripts = {}, plugins = [], features = [], listFeatures = async () => features } = {}) {
  const toasts = [];
  const store = { activeSessionId: 'a', sessionById: (id) => (id === 'a' || id === 'b' ? { id } : null) };
  const App = {
    GetPluginScript: vi.fn(async (id) => scripts[id]),
    GetFeatureScript: vi.fn(async (id) => scripts[id]),
    ListFeatures: vi.fn(listFeatures),
  };
  let featureList = features;
  const hosts = [];
  const runner = createExtensionRunner({
    App,
    store,
    lock: {
      lockSessionId: () => 'a',
      checkContextLock: (id) => {
        if (store.activeSessionId !== id) throw new Error('작업 대상 문서 탭이 변경되었습니다.');
      },
      acquireContextLock: vi.fn(),
      releaseContextLock: vi.fn(),
    },
    hooks: { call: vi.fn() },
    showToast: (message, type) => toasts.push([type, message]),
    errorText: (err) => err?.message ?? String(err),
    plugins: () => plugins,
    features: () => featureList,
    setFeatures: (list) => {
      featureList = list;
    },
    makePluginHost: (tabId, id) => {
      const host = { tabId, id };
      hosts.push(host);
      return host;
    },
    makeFeatureHost: (tabId, id) => ({ tabId, id }),
  });
  return { runner, App, toasts, hosts, store };
}

const js = (id) => ({ id, runtime: 'js', builtin: false });

describe('runPlugin', () => {
  const CASES = [
    ['throws', 'const TarvexPlugin = { run() { throw new Error("고장"); } };', '플러그인 실행 실패: 고장'],
    ['declares nothing', 'const other = 1;', '플러그인 실행 실패: TarvexPlugin.run(host) 이 없습니다.'],
    ['has no run', 'var TarvexPlugin = { id: "x" };', '플러그인 실행 실패: TarvexPlugin.run(host) 이 없습니다.'],
    ['is blank', '  \n', '플러그인 실행 실패: 플러그인 스크립트가 비어 있습니다.'],
    ['calls a missing host member', 'const TarvexPlugin = { run(host) { return host.applyNUp({}); } };', '플러그인 실행 실패: host.applyNUp is not a function'],
    ['is no script', 'const TarvexPlugin = {', '플러그인 실행 실패: '],
  ];
  for (const [name, script, message] of CASES) {
    it(`a script that ${name} shows one error toast`, async () => {
      const { runner, toasts } = setup({ scripts: { x: script }, plugins: [js('x')] });
      expect(await runner.runPlugin({}, 'x')).toBeUndefined();
      expect(toasts).toHaveLength(1);
      expect(toasts[0][0]).toBe('error');
      expect(toasts[0][1].startsWith(message)).toBe(true);
    });
  }

  it('an unknown id and a runtime other than js are refused before any script is fetched', async () => {
    const { runner, App, toasts } = setup({ plugins: [{ id: 'tool', runtime: 'EXE' }] });
    await runner.runPlugin({}, ' nothing ');
    await runner.runPlugin({}, 'tool');
    expect(toasts).toEqual([
      ['error', '플러그인을 찾을 수 없습니다: nothing'],
      ['error', '아직 지원하지 않는 플러그인 런타임입니다: exe'],
    ]);
    expect(App.GetPluginScript).not.toHaveBeenCalled();
  });

  it('each start evaluates the script afresh, with a host bound to the locked tab', async () => {
    const script = 'let runs = 0; const TarvexPlugin = { run(host) { runs += 1; return { ok: true, count: runs, tab: host.tabId }; } };';
    const { runner, hosts } = setup({ scripts: { x: script }, plugins: [js('x')] });
    expect(await runner.runPlugin({}, 'x')).toEqual({ ok: true, count: 1, tab: 'a' });
    expect(await runner.runPlugin({}, 'x')).toEqual({ ok: true, count: 1, tab: 'a' });
    expect(hosts).toHaveLength(2);
  });

  it('a result left on another tab is a lock failure unless it succeeded', async () => {
    const moving = (answer) => `const TarvexPlugin = { run() { globalThis.__moveTab(); return ${answer}; } };`;
    const { runner, toasts, store } = setup({
      scripts: { ok: moving('{ ok: true }'), no: moving('{ ok: false }') },
      plugins: [js('ok'), js('no')],
    });
    globalThis.__moveTab = () => {
      store.activeSessionId = 'b';
    };
    expect(await runner.runPlugin({}, 'ok')).toEqual({ ok: true, allowActiveSessionChange: true });
    store.activeSessionId = 'a';
    expect(await runner.runPlugin({}, 'no')).toBeUndefined();
    expect(toasts).toEqual([['error', '플러그인 실행 실패: 작업 대상 문서 탭이 변경되었습니다.']]);
    delete globalThis.__moveTab;
  });
});

describe('runFeature', () => {
  const feature = { id: 'page-split', name: '페이지 나누기', runtime: 'js' };

  it("a failing feature shows its error and still runs the caller's fallback", async () => {
    const { runner, toasts } = setup({
      scripts: { 'page-split': 'const TarvexFeature = { run(host) { return host.splitSelected("vertical", 2); } };' },
      features: [feature],
    });
    const fallback = vi.fn(() => ({ ok: true, from: 'fallback' }));
    expect(await runner.runFeature({}, 'page-split', { direct: true }, fallback)).toEqual({ ok: true, from: 'fallback' });
    expect(toasts).toEqual([['error', '기본 편집 기능 실행 실패: host.splitSelected is not a function']]);
  });

  it('a feature missing from the list is looked up once more, then the fallback answers', async () => {
    const { runner, App, toasts } = setup({ features: [] });
    const fallback = vi.fn(() => 'dialog');
    expect(await runner.runFeature({}, 'page-join', {}, fallback)).toBe('dialog');
    expect(App.ListFeatures).toHaveBeenCalledTimes(1);
    expect(App.GetFeatureScript).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);
  });

  it('a feature runs with its options and answers its result', async () => {
    const { runner } = setup({
      scripts: { 'page-split': 'const TarvexFeature = { run(host, options) { return { ok: true, host: host.id, options }; } };' },
      features: [feature],
    });
    expect(await runner.runFeature({}, 'page-split', { direction: 'horizontal' })).toEqual({
      ok: true,
      host: 'page-split',
      options: { direction: 'horizontal' },
    });
  });
});
