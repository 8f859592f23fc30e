// Starting an extension: fetch its entry script, evaluate it, and await its `run` with a host
// bound to the tab that holds the document context lock. Both bodies run inside the operation
// guard ("플러그인 실행" as the command `runPlugin`, "Built-in feature" here), which holds the
// lock on the target tab for as long as `run` lasts, prompts included.
//
// Every failure of a start becomes one error toast. A feature that is missing or fails falls
// back to what its caller does without it (the built-in dialog), so a broken feature script
// never leaves the user without the command.
//
// `env`: App (GetPluginScript, GetFeatureScript, ListFeatures), store, lock (the page core's
// acquire/check/release and lockSessionId()), hooks, showToast, errorText, plugins(),
// features(), setFeatures(list), makePluginHost(tabId, id, context),
// makeFeatureHost(tabId, id, context).

import { isSuccess } from './host.js';
import { featureRunOf, pluginRunOf } from './script-contract.js';

export const RUN_TEXT = Object.freeze({
  pluginMissing: (id) => `플러그인을 찾을 수 없습니다: ${id}`,
  runtimeUnsupported: (runtime) => `아직 지원하지 않는 플러그인 런타임입니다: ${runtime}`,
  pluginFailed: (text) => `플러그인 실행 실패: ${text}`,
  featureFailed: (text) => `기본 편집 기능 실행 실패: ${text}`,
});

export const FEATURE_GUARD_LABEL = 'Built-in feature';

export function createExtensionRunner(env) {
  const { store, lock } = env;

  const otherTabActive = (tabId) => store.activeSessionId !== tabId && Boolean(store.sessionById(store.activeSessionId));

  // The body of the command `runPlugin`; `context` is the guard's ({holder, session}).
  async function runPlugin(context, rawId) {
    env.hooks.call('beforeDialogOpen');
    const id = String(rawId ?? '').trim();
    const info = env.plugins().find((plugin) => plugin.id === id);
    if (!info) {
      env.showToast(RUN_TEXT.pluginMissing(id), 'error');
      return undefined;
    }
    const runtime = String(info.runtime ?? '').toLowerCase();
    if (runtime !== 'js') {
      env.showToast(RUN_TEXT.runtimeUnsupported(runtime), 'error');
      return undefined;
    }
    try {
      const plugin = pluginRunOf(await env.App.GetPluginScript(id));
      const tabId = lock.lockSessionId() ?? store.activeSessionId;
      lock.checkContextLock(tabId);
      const result = await plugin.run(env.makePluginHost(tabId, id, context));
      if (result?.allowActiveSessionChange) return result;
      // A success that moved the work to another tab is no lock failure: it says so, so that
      // the guard around this run does not check the lock either.
      if (isSuccess(result) && otherTabActive(tabId)) return { ...result, allowActiveSessionChange: true };
      lock.checkContextLock(tabId);
      return result;
    } catch (err) {
      env.showToast(RUN_TEXT.pluginFailed(env.errorText(err)), 'error');
      return undefined;
    }
  }

  const findFeature = (id) => env.features().find((feature) => feature.id === id) ?? null;

  // The body of `runFeature` (guarded as FEATURE_GUARD_LABEL).
  async function runFeature(context, rawId, options = {}, fallback = null) {
    env.hooks.call('beforeDialogOpen');
    const id = String(rawId ?? '').trim();
    const runFallback = () => (typeof fallback === 'function' ? fallback() : undefined);
    let info = findFeature(id);
    if (!info) {
      try {
        env.setFeatures(await env.App.ListFeatures());
      } catch {
        // The list stays as it was; the fallback answers.
      }
      info = findFeature(id);
    }
    if (!info) return runFallback();

    let holder = null;
    try {
      const feature = featureRunOf(await env.App.GetFeatureScript(id));
      let tabId = lock.lockSessionId();
      if (tabId == null) {
        holder = lock.acquireContextLock(info.name || id);
        tabId = holder.sessionId;
      }
      lock.checkContextLock(tabId);
      return await feature.run(env.makeFeatureHost(tabId, id, context), options ?? {});
    } catch (err) {
      env.showToast(RUN_TEXT.featureFailed(env.errorText(err)), 'error');
      return runFallback();
    } finally {
      if (holder) lock.releaseContextLock(holder);
    }
  }

  return { runPlugin, runFeature };
}
