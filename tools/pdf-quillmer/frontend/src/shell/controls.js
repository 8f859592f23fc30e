// The command registry and the controls that start commands: menu items and toolbar buttons
// (controls-table.js), bound once, and `refreshButtons`, which applies the enabled rules.
//
//   const controls = createControls({ pageCore, isBusy });
//   controls.provide({ save: (context) => … });            // runs guarded as "PDF 저장"
//   controls.provide(pageCore.commands, { guarded: true }); // already guarded
//   controls.run('rotate', 90);
//
// A provided function whose command has a guard in COMMAND_GUARDS is the command's body: it is
// wrapped once in `documentOperation` and called with the guard's context first ({holder,
// session}), then the control's arguments. Every control of a command shares that one wrapped
// instance, so a menu item, a button and a shortcut never start the same command twice.

import './controls.css';

import { ALL_CONTROLS, COMMAND_GUARDS, MENUS, ruleAllows } from './controls-table.js';
import { optional } from '../pages/page-hooks.js';

// The extension host answers why a plug-in's control cannot run it now ('' when it can).
export const CONTROLS_HOOKS = Object.freeze({
  pluginUnavailableReason: optional('no extension host: a plug-in control follows its rule alone'),
});

// `onlyOpenPane()`: the settings area's answer which pane is the only open one (the pane
// toggles' rule); without a settings area both panes count as open.
export function createControls({ pageCore, isBusy, hooks, onlyOpenPane = () => null, doc = globalThis.document }) {
  const provided = new Map();
  const byId = (id) => doc.getElementById(id);

  function provide(commands, { guarded = false } = {}) {
    for (const [name, fn] of Object.entries(commands ?? {})) {
      if (typeof fn !== 'function') continue;
      const guard = COMMAND_GUARDS[name];
      provided.set(name, guard && !guarded ? pageCore.documentOperation(fn, guard[0], guard[1]) : fn);
    }
    refreshButtons();
  }

  const has = (name) => provided.has(name);

  function run(name, ...args) {
    const fn = provided.get(name);
    return fn ? fn(...args) : undefined;
  }

  // The tab that receives operations and its selection: the right pane's own selection when both
  // panes show one tab and the right pane is active.
  function targetState() {
    const { store } = pageCore;
    const id = store.targetSessionId();
    const session = store.sessionById(id);
    let selectedCount = 0;
    if (session) {
      const fromRight = store.splitEnabled && store.activePane === 'right' && id === store.peerSessionId;
      const selected = fromRight && store.peerIsShared() ? store.peerSelectedIds : session.selectedIds;
      if (selected.size > 0) selectedCount = session.items.reduce((n, e) => n + (selected.has(e.id) ? 1 : 0), 0);
    }
    return {
      busy: isBusy(),
      hasTab: Boolean(session),
      pageCount: session?.items.length ?? 0,
      selectedCount,
      onlyOpenPane: onlyOpenPane() ?? null,
    };
  }

  function refreshButtons() {
    if (pageCore.store.renderSuspend > 0) return;
    const state = targetState();
    for (const control of ALL_CONTROLS) {
      const element = byId(control.id);
      // A submenu host's state is its list owner's: enabled exactly while the list has entries.
      if (!element || control.submenuHost) continue;
      let enabled = has(control.command) && ruleAllows(control.enabled, state);
      if (control.pluginId) enabled = applyPluginReason(element, control.pluginId) && enabled;
      if (element.classList.contains('menu-item')) {
        element.classList.toggle('disabled', !enabled);
        element.setAttribute('aria-disabled', String(!enabled));
      } else {
        element.disabled = !enabled;
      }
    }
  }

  // A plug-in control that cannot run its plug-in says why in its tooltip; its own tooltip comes
  // back once it can.
  function applyPluginReason(element, pluginId) {
    if (!hooks.has('pluginUnavailableReason')) return true;
    const reason = hooks.call('pluginUnavailableReason', pluginId) ?? '';
    if (element.dataset.baseTitle === undefined) element.dataset.baseTitle = element.getAttribute('title') ?? '';
    const title = reason || element.dataset.baseTitle;
    if (title) element.title = title;
    else element.removeAttribute('title');
    return reason === '';
  }

  const isDisabled = (element) => element.disabled || element.classList.contains('disabled');

  function bindControl(control) {
    const element = byId(control.id);
    // A submenu host opens by hover and focus; its list is its owner's.
    if (!element || control.submenuHost || element.dataset.commandBound === '1') return;
    element.dataset.commandBound = '1';
    // The menu bar closes the menu of a chosen item (menu-bar.js).
    element.addEventListener('click', () => {
      if (isDisabled(element)) return;
      run(control.command, ...(control.args ?? []));
    });
    if (control.contextArgs) {
      element.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        if (!isDisabled(element)) run(control.command, ...control.contextArgs);
      });
    }
  }

  function bindToolbar(rows) {
    for (const row of rows) for (const control of row) bindControl(control);
  }

  function bindMenus() {
    for (const menu of MENUS) for (const control of menu.items) bindControl(control);
  }

  return { provide, has, run, refreshButtons, bindToolbar, bindMenus, targetState };
}
