// The frame the imposition dialogs share: a dialog element that shows as a docked settings
// panel, holds at most one waiting prompt (an extension's request for settings) and closes
// through its own close when another panel opens. Opening again answers an older prompt with
// null; a docked dialog stays open after answering one, a modal one closes.
//
// `hooks`: the page's (openInspector, closeInspector, beforeDialogOpen, registerInspectorCloser).

import { $, nextFrame } from '../lib/dom.js';
import { DOCKED_CLASS } from '../pages/docking.js';

export const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;
export const isChecked = (id) => Boolean($(id)?.checked);
export const setChecked = (id, on) => {
  const element = $(id);
  if (element) element.checked = Boolean(on);
};
export const setValue = (id, value) => {
  const element = $(id);
  if (element) element.value = String(value);
};
export const fieldText = (id) => $(id)?.value ?? '';

// Enables or greys a group of fields: the inputs inside it follow `on`.
export function enableGroup(id, on) {
  const group = $(id);
  if (!group) return;
  group.classList.toggle('is-disabled', !on);
  for (const input of group.querySelectorAll('input, select, button')) input.disabled = !on;
}

// `onClose(cancelled)`: the dialog's own reset after it was hidden.
export function createDockedDialog({ id, hooks, onClose = () => {} }) {
  let pending = null;
  let closerRegistered = false;

  const element = () => $(id);
  const isDocked = () => Boolean(element()?.classList.contains(DOCKED_CLASS));
  const isVisible = () => Boolean(element()) && !element().hidden;

  function settle(value) {
    const resolve = pending;
    pending = null;
    resolve?.(value);
    return typeof resolve === 'function';
  }

  function close(cancelled = true, value = null) {
    const root = element();
    if (root && !root.hidden) {
      root.hidden = true;
      if (isDocked()) hooks.call('closeInspector', id);
    }
    settle(cancelled ? null : value);
    onClose(cancelled);
  }

  // Shows the dialog docked, runs `refresh` now and on the next frame, focuses `focusId`; as a
  // prompt answers a promise that an apply or close settles.
  function show({ asPrompt = false, refresh = () => {}, focusId = null } = {}) {
    const root = element();
    hooks.call('openInspector', id);
    root.hidden = false;
    refresh();
    nextFrame(() => {
      if (isVisible()) refresh();
    });
    if (focusId) $(focusId)?.focus();
    if (!asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  // Before the controls are set: the open panel is saved and closed, an older prompt answered.
  function prepare() {
    hooks.call('beforeDialogOpen');
    settle(null);
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', id, () => close(true));
      closerRegistered = true;
    }
  }

  // An apply button with a prompt waiting answers it (the dialog closes unless docked) and
  // answers true; without one the caller runs the job.
  function answerPrompt(value) {
    if (typeof pending !== 'function') return false;
    const docked = isDocked();
    settle(value);
    if (!docked) close(false, value);
    return true;
  }

  // Binds the dialog once per root element (a replaced view is bound again): Esc and the close
  // buttons close it as cancelled, every change and input of its controls runs `refresh`, and
  // `clicks` maps button ids to their handlers.
  function wire({ registerEscapeCloser, closeIds = [], refresh = null, clicks = {}, cancel = () => close(true) }) {
    const root = element();
    if (!root || root.dataset.wired === 'true') return;
    root.dataset.wired = 'true';
    registerEscapeCloser?.(id, cancel);
    if (refresh) {
      root.addEventListener('change', () => refresh());
      root.addEventListener('input', () => refresh());
    }
    for (const closeId of closeIds) $(closeId)?.addEventListener('click', cancel);
    for (const [buttonId, handler] of Object.entries(clicks)) $(buttonId)?.addEventListener('click', handler);
  }

  const closeUnlessDocked = () => {
    if (!isDocked()) close(true);
  };

  return {
    element,
    isDocked,
    isVisible,
    hasPrompt: () => typeof pending === 'function',
    prepare,
    show,
    close,
    settle,
    answerPrompt,
    closeUnlessDocked,
    wire,
  };
}
