// The plug-in and feature host, assembled once: the page's lists of plug-ins and features, the
// mounting of their views, the starting of their scripts with a host object, the plug-in menu,
// the switcher and the services the open panel offers. Everything the host reaches of the page
// comes in here; what it offers goes out through the page hooks, the command registry and the
// workspace start's parts.
//
//   const extensions = createExtensionHost({ App, pageCore, commands, hooks, layout, ui, openGrayFinder, doc });
//   hooks.provideAll(extensions.hooks);       // runPlugin, runFeature, the switcher, the notes…
//   commands.provide(extensions.commands);     // runPlugin, guarded as "플러그인 실행"
//   createWorkspaceBoot({ parts: { ...extensions.parts, … } });
//
// `layout`: the workspace layout (panels {isInspectorOpen, openInspectorId}, refreshInspectorRail).
// `ui`: {showToast, errorText, isBusy}. `openGrayFinder()`: the plug-in menu's first item; without
// it the item is disabled.

import { protectModalBackdrops } from '../lib/modal-backdrops.js';
import { createSettingsResets, pluginSettingsKey } from './bundle-settings.js';
import { loadFeatureViews, loadPluginViews } from './bundle-views.js';
import { currentPluginDialog, isModalDialog } from './extension-dialogs.js';
import { addSettingsToHost, makeFeatureHost, makeHost } from './host.js';
import { NOT_YET_TEXT, PLUGIN_NEEDS, pairForRoot } from './host-members.js';
import { bindNumberWheel } from './number-wheel.js';
import { makeSettingsPanelHost } from './panel-host.js';
import { refreshOpenPanel, showResultNote } from './panel-services.js';
import { createPluginMenu } from './plugin-menu.js';
import { createExtensionRunner, FEATURE_GUARD_LABEL, RUN_TEXT } from './runner.js';
import { createSwitcher } from './switcher.js';

import './extensions.css';

export function createExtensionHost({ App, pageCore, commands, hooks, layout, ui, openGrayFinder = null, doc = globalThis.document }) {
  const { store } = pageCore;
  let plugins = [];
  let features = [];
  const lists = {
    plugins: () => plugins,
    features: () => features,
    setPlugins: (list) => {
      plugins = Array.isArray(list) ? list : [];
    },
    setFeatures: (list) => {
      features = Array.isArray(list) ? list : [];
    },
  };

  const lock = {
    lockSessionId: () => pageCore.contextLockSessionId(),
    checkContextLock: pageCore.checkContextLock,
    acquireContextLock: pageCore.acquireContextLock,
    releaseContextLock: pageCore.releaseContextLock,
    isContextLocked: pageCore.isContextLocked,
    queueAfterUnlock: pageCore.queueAfterUnlock,
    runQueuedAfterUnlock: pageCore.runQueuedAfterUnlock,
  };
  const resets = createSettingsResets();
  const hostEnv = {
    store,
    lock,
    hooks,
    commands,
    doc,
    resets,
    showToast: ui.showToast,
    storeActiveSession: pageCore.storeActiveSession,
    documentOperation: pageCore.documentOperation,
    isBusy: ui.isBusy,
  };
  const makePluginHost = (tabId, id, context) =>
    makeSettingsPanelHost(hostEnv, id, addSettingsToHost(hostEnv, makeHost(hostEnv, tabId, context), pluginSettingsKey(id)));
  const makeFeaturePageHost = (tabId, id, context) => makeFeatureHost(hostEnv, tabId, id, context);

  const runner = createExtensionRunner({
    App,
    store,
    lock,
    hooks,
    showToast: ui.showToast,
    errorText: ui.errorText,
    ...lists,
    makePluginHost,
    makeFeatureHost: makeFeaturePageHost,
  });
  const runFeatureGuarded = pageCore.documentOperation(runner.runFeature, FEATURE_GUARD_LABEL, { requiresPages: true });
  const runPlugin = (id) => commands.run('runPlugin', id);
  const runFeature = (id, options = {}, fallback = null) => runFeatureGuarded(id, options, fallback);

  // Why a plug-in cannot run now ('' when it can): not listed, or an official one whose host
  // members are not there. The host object is only built here, never called.
  function unavailableReason(id) {
    const info = plugins.find((plugin) => plugin.id === id);
    if (!info) return RUN_TEXT.pluginMissing(id);
    const needs = info.builtin ? PLUGIN_NEEDS[id] : null;
    if (!needs) return '';
    const host = makePluginHost(null, id, {});
    return needs.every((member) => typeof host[member] === 'function') ? '' : NOT_YET_TEXT;
  }

  const dialogEnv = {
    doc,
    plugins: lists.plugins,
    openInspectorId: () => layout.panels.openInspectorId(),
  };

  // A replaced dialog is wired again by its owner; every modal dialog keeps its backdrop guard.
  function rebindDialog(rootId) {
    const dialog = pairForRoot(rootId) ? hooks.get(pairForRoot(rootId).hook) : null;
    const root = rootId ? doc.getElementById(rootId) : null;
    if (root && typeof dialog?.wire === 'function') dialog.wire(root);
    protectModalBackdrops(doc);
  }

  const viewEnv = { App, doc, hooks, resets, runPlugin, runFeature, rebindDialog };

  const switcher = createSwitcher({
    ...dialogEnv,
    hooks,
    lock,
    isBusy: ui.isBusy,
    isInspectorOpen: (id) => layout.panels.isInspectorOpen(id),
    refreshInspectorRail: () => layout.refreshInspectorRail(),
    runPlugin,
  });

  const menu = createPluginMenu({
    doc,
    App,
    setPlugins: lists.setPlugins,
    runPlugin,
    unavailableReason,
    openGrayFinder,
    errorText: ui.errorText,
    refreshButtons: () => commands.refreshButtons(),
  });

  // An extension's view open as a modal dialog remembers its form and closes as cancelled.
  function closeModalPluginView() {
    const dialog = currentPluginDialog(dialogEnv);
    if (!dialog || !isModalDialog(dialog) || dialog.hidden) return;
    try {
      dialog._persistPluginSettings?.();
    } catch {
      // Its form is not remembered; it still closes.
    }
    const cancel = [...dialog.querySelectorAll('[id]')].find((element) => element.id.endsWith('Cancel'));
    if (cancel) cancel.click();
    else dialog.hidden = true;
  }

  function isPluginViewModal() {
    const dialog = currentPluginDialog(dialogEnv);
    return Boolean(dialog) && !dialog.hidden && isModalDialog(dialog);
  }

  switcher.installSwitcherObservers();

  return {
    lists,
    runFeature,
    makePluginHost,
    makeFeatureHost: makeFeaturePageHost,
    unavailableReason,
    switcher,
    menu,
    commands: { runPlugin: runner.runPlugin },
    hooks: {
      runPlugin,
      runFeature,
      isPluginViewModal,
      closeModalPluginView,
      refreshPluginSwitcher: () => switcher.refreshSwitcher(),
      redrawInspectorOverlays: (panelId) => {
        const pair = pairForRoot(panelId);
        if (pair) hooks.get(pair.hook)?.redrawOverlays?.();
      },
      pluginUnavailableReason: unavailableReason,
      refreshOpenPanels: () => refreshOpenPanel(dialogEnv),
    },
    showResultNote: (text) => showResultNote(dialogEnv, text),
    parts: {
      installNumberFieldWheelGuard: (target) => bindNumberWheel(target ?? doc),
      mountFeatures: async (list) => {
        lists.setFeatures(list);
        await loadFeatureViews(viewEnv, features);
      },
      mountPlugins: async (list) => {
        lists.setPlugins(list);
        await loadPluginViews(viewEnv, plugins);
        commands.refreshButtons();
      },
      buildPluginMenu: () => menu.buildPluginMenu(),
    },
  };
}
