// The host of the five plug-ins that keep a settings panel open (rotation, scan centring and
// straightening, bleed, print preparation). Their run ends at once; the panel then works on its
// own, on whichever tab operations target when one of its buttons is pressed, not on the tab the
// plug-in was started on. So these members are not bound to a tab: each panel operation is a
// guarded document operation of its own ("플러그인 설정 적용"), refused while the page is busy.
//
// A panel belongs to the host that opened it last (`_settingsOwner` on its root). Once another
// run took it over, or it was closed, the old host's calls fail instead of acting on a panel
// that is no longer theirs.
//
// `env`: the host's env (host.js) with storeActiveSession(), documentOperation and isBusy().

import { isShown } from '../lib/dom.js';
import { pageSelectionSnapshot } from './host.js';
import { PANEL_OPERATIONS, SETTINGS_PANELS } from './host-members.js';

export const PANEL_TEXT = Object.freeze({
  notOwned: '플러그인 설정창이 닫혔거나 변경되었습니다.',
  operationLabel: '플러그인 설정 적용',
});

const NOT_DONE = Object.freeze({ ok: false });

// The selection of the tab operations target now: the right pane's own selection when both
// panes show the active tab and the right pane is the active one.
export function currentTargetSelection(env) {
  const { store } = env;
  const targetId = store.targetSessionId();
  if (targetId === store.activeSessionId) env.storeActiveSession();
  const session = store.sessionById(targetId);
  if (!session) return pageSelectionSnapshot(null);
  const fromRight = store.splitEnabled && store.activePane === 'right' && store.peerIsShared();
  return pageSelectionSnapshot(session, fromRight ? { selectedIds: store.peerSelectedIds, anchorId: store.peerAnchorId } : null);
}

export function makeSettingsPanelHost(env, pluginId, host) {
  const panel = SETTINGS_PANELS[pluginId];
  if (!panel) return host;
  const { hooks } = env;
  const owner = Object.freeze({ pluginId });
  let opened = false;

  const root = () => env.doc.getElementById(panel.root);
  const owned = () => {
    const element = root();
    return Boolean(element) && isShown(element) && element._settingsOwner === owner;
  };
  const requireOwned = () => {
    if (!owned()) throw new Error(PANEL_TEXT.notOwned);
  };

  const panelHost = {
    ...host,
    pageCount: () => currentTargetSelection(env).pageCount,
    selectedCount: () => currentTargetSelection(env).selectedCount,
    getPageSelection: () => {
      if (opened) requireOwned();
      return currentTargetSelection(env);
    },
  };

  for (const { member, hook } of PANEL_OPERATIONS) {
    if (!hooks.has(hook)) continue;
    const operation = env.documentOperation(
      (context, options) => hooks.call(hook, { holder: context.holder, session: context.session }, options),
      PANEL_TEXT.operationLabel,
      { requiresPages: true },
    );
    panelHost[member] = async (options) => {
      requireOwned();
      if (env.isBusy()) return NOT_DONE;
      return operation(options);
    };
  }
  if (hooks.has('openAIConnectionSettings')) {
    panelHost.openAIConnectionSettings = () => {
      requireOwned();
      return hooks.call('openAIConnectionSettings');
    };
  }

  panelHost.openSettingsPanel = () => {
    const element = root();
    if (!element) return false;
    opened = true;
    element._settingsOwner = owner;
    element.removeAttribute('aria-modal');
    // Another panel opening closes this one through the run's own finish, as cancelled.
    hooks.call('registerInspectorCloser', panel.root, () => {
      const current = root();
      if (typeof current?.[panel.finish] === 'function') {
        current[panel.finish]();
      } else if (current) {
        current.hidden = true;
        hooks.call('closeInspector', panel.root);
      }
    });
    hooks.call('openInspector', panel.root);
    return true;
  };
  panelHost.closeSettingsPanel = () => {
    const element = root();
    if (!element || element._settingsOwner !== owner) return;
    element._settingsOwner = null;
    hooks.call('closeInspector', panel.root);
  };
  return panelHost;
}
