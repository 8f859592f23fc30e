// The host object: the only way an extension script reaches a document. A host is bound to one
// tab (by default the tab holding the document context lock, else the active tab) and every call
// first checks that the lock still belongs to that tab, so a script whose tab was left or closed
// meanwhile fails instead of working on whatever tab is active then.
//
//   tab-bound   the lock is checked before the call
//   guarded     tab-bound, awaited, and then: a result that says it moved to another tab
//               (`allowActiveSessionChange`) is passed on; a success while another existing tab
//               is active is passed on marked so; anything else has the lock checked again.
//
// The members that run the page's dialogs and operations exist only while the page parts behind
// them are there (host-members.js). Settings members remember each extension's last settings
// (bundle-settings.js); the prompts of a plug-in or feature are wrapped so that a cancelled
// dialog still remembers what the user typed.
//
// `env`: store (the tab store), lock {checkContextLock(id), lockSessionId()}, hooks (the page's),
// commands {has, run} (the command registry), showToast, resets (bundle-settings.js), doc.

import { effectiveSize } from '../pages/page-entry.js';
import { loadBundleSettings, saveBundleSettings } from './bundle-settings.js';
import { PAGE_OPERATIONS, PAGE_TARGETS, PROMPT_PAIRS, SCRIPT_OPTION_KEYS } from './host-members.js';

export const isSuccess = (result) => Boolean(result?.ok || result?.applied);

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const hasContent = (value) => isPlainObject(value) && Object.keys(value).length > 0;

// The record a script reads of a tab's pages; `selection` overrides the tab's own selection
// (the right pane's, when both panes show the tab).
export function pageSelectionSnapshot(session, selection = null) {
  if (!session) return { pageCount: 0, selectedCount: 0, selectedPages: [], activePage: 0, pages: [] };
  const selectedIds = selection?.selectedIds ?? session.selectedIds ?? new Set();
  const anchorId = selection ? selection.anchorId : session.anchorId;
  const pages = session.items.map((entry, index) => {
    const size = effectiveSize(entry);
    return {
      pageNumber: index + 1,
      selected: selectedIds.has(entry.id),
      widthMM: size.widthMM,
      heightMM: size.heightMM,
      isBlank: Boolean(entry.isBlank),
      rotation: Number(entry.rotation) || 0,
      sourceName: entry.sourceName ?? '',
    };
  });
  const selectedPages = pages.filter((page) => page.selected).map((page) => page.pageNumber);
  const anchorIndex = session.items.findIndex((entry) => entry.id === anchorId);
  return {
    pageCount: pages.length,
    selectedCount: selectedPages.length,
    selectedPages,
    activePage: anchorIndex >= 0 ? anchorIndex + 1 : pages.length > 0 ? 1 : 0,
    pages,
  };
}

// The tab binding of one host: the bound tab, its checks and the wrappers of its members.
export function bindToTab(env, tabId) {
  const { store } = env;
  const boundId = tabId ?? env.lock.lockSessionId() ?? store.activeSessionId;
  const check = () => env.lock.checkContextLock(boundId);

  function afterGuarded(result) {
    if (result?.allowActiveSessionChange) return result;
    const active = store.activeSessionId;
    if (isSuccess(result) && active !== boundId && store.sessionById(active)) {
      return { ...result, allowActiveSessionChange: true };
    }
    check();
    return result;
  }

  const tabBound =
    (fn) =>
    (...args) => {
      check();
      return fn(...args);
    };
  const guarded =
    (fn) =>
    async (...args) => {
      check();
      return afterGuarded(await fn(...args));
    };
  return { boundId, check, tabBound, guarded, afterGuarded };
}

// `context`: the running guard's {holder}; the apply functions receive {holder, session}.
export function makeHost(env, tabId = null, context = {}) {
  const { store, hooks } = env;
  const binding = bindToTab(env, tabId);
  const { boundId, tabBound, guarded } = binding;
  const session = () => store.sessionById(boundId);
  const runContext = () => ({ holder: context.holder ?? null, session: session() });

  const host = {
    pageCount: tabBound(() => session().items.length),
    selectedCount: tabBound(() => {
      const tab = session();
      return tab.items.reduce((n, entry) => n + (tab.selectedIds.has(entry.id) ? 1 : 0), 0);
    }),
    // After the check the bound tab is the active one.
    getPageSelection: tabBound(() => pageSelectionSnapshot(store.activeSession())),
    showToast: (message, type) => {
      env.showToast(message, type || 'info');
    },
  };

  if (hooks.has(PAGE_TARGETS.hook)) {
    host[PAGE_TARGETS.member] = tabBound((options) => hooks.call(PAGE_TARGETS.hook, runContext(), options));
  }
  for (const { member, hook } of PAGE_OPERATIONS) {
    if (!hooks.has(hook)) continue;
    host[member] = guarded((options) => hooks.call(hook, runContext(), options));
  }
  for (const pair of PROMPT_PAIRS) {
    const dialog = hooks.get(pair.hook);
    if (typeof dialog?.open !== 'function' || typeof dialog?.apply !== 'function') continue;
    const open = (options = {}) => dialog.open({ ...pair.defaults, ...options, asPrompt: true });
    host[pair.prompt] = pair.guardedPrompt === false ? tabBound(() => dialog.open()) : guarded(open);
    host[pair.apply] = guarded((settings) => dialog.apply(settings, runContext()));
  }
  Object.defineProperty(host, '_binding', { value: binding });
  return host;
}

// The settings members, and every prompt of the host wrapped to merge and remember settings.
export function addSettingsToHost(env, host, key) {
  host.loadSettings = () => loadBundleSettings(key);
  host.saveSettings = (settings) => {
    if (!env.resets.isResetting(key)) saveBundleSettings(key, settings);
  };

  for (const pair of PROMPT_PAIRS) {
    const prompt = host[pair.prompt];
    if (pair.stored === false || typeof prompt !== 'function') continue;
    const dialog = env.hooks.get(pair.hook);
    const storedForm = (value) => (typeof dialog.storedForm === 'function' ? dialog.storedForm(value) : value);
    const readForm = () => {
      try {
        return typeof dialog.readForm === 'function' ? (dialog.readForm() ?? null) : null;
      } catch {
        return null;
      }
    };
    const remember = (value) => {
      if (env.resets.isResetting(key) || !hasContent(value)) return;
      saveBundleSettings(key, storedForm(value));
    };

    host[pair.prompt] = async (options = {}) => {
      const given = isPlainObject(options) ? options : {};
      const merged = { ...given, ...loadBundleSettings(key) };
      for (const name of SCRIPT_OPTION_KEYS) {
        if (Object.hasOwn(given, name)) merged[name] = given[name];
      }
      const root = env.doc.getElementById(pair.root);
      if (root) {
        root._persistPluginSettings = () => {
          try {
            remember(readForm());
          } catch {
            // A form that cannot be read is simply not remembered.
          }
        };
      }
      const value = await prompt(merged);
      if (env.resets.isResetting(key)) {
        env.resets.end(key);
        return value;
      }
      remember(value ?? readForm());
      return value;
    };
  }
  return host;
}

// A feature's host: the base host with its settings and the split and join members.
export function makeFeatureHost(env, tabId, featureId, context = {}) {
  const host = addSettingsToHost(env, makeHost(env, tabId, context), `feature:${featureId}`);
  const { tabBound } = host._binding;
  const { commands, hooks } = env;
  if (commands.has('showSplitDialog')) host.openSplitDialog = tabBound((d) => commands.run('showSplitDialog', d));
  if (commands.has('splitSelectedPages')) {
    host.splitSelected = tabBound((d, parts) => commands.run('splitSelectedPages', d, parts));
  }
  if (commands.has('showJoinDialog')) host.openJoinDialog = tabBound((d) => commands.run('showJoinDialog', d));
  if (hooks.has('joinSelectedPages')) {
    host.joinSelected = tabBound((d, count) => hooks.call('joinSelectedPages', d, count));
  }
  return host;
}
