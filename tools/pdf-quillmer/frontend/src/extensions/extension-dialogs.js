// Which dialog of the page is an extension's, and which one is current: what the switcher, the
// result note and the leaving of modal views ask about. Read from the DOM at call time.
//
// `env`: doc, plugins() (the page's plug-in list), openInspectorId() ("" when no panel is open).

import { isShown } from '../lib/dom.js';
import { DOCKED_CLASS } from '../pages/docking.js';
import { FEATURE_VIEW_PREFIX } from './bundle-views.js';

const INTERLEAVE_DIALOG_ID = 'interleaveDocumentsOverlay';

export const isModalDialog = (element) => Boolean(element?.classList.contains('modal-overlay'));
export const isDockedPanel = (element) => Boolean(element) && !element.hidden && element.classList.contains(DOCKED_CLASS);

// The plug-in a dialog belongs to, or null.
export function pluginIdOfDialog(env, element) {
  if (!element) return null;
  if (element.id === 'nupOverlay' && element.dataset.customNupOnly === 'true') return 'custom-nup-js';
  if (element.id === INTERLEAVE_DIALOG_ID) return 'interleave-documents-js';
  const plugins = env.plugins();
  const marked = element.dataset.pluginUi;
  if (marked && plugins.some((plugin) => plugin.id === marked)) return marked;
  return plugins.find((plugin) => plugin.uiRoot && plugin.uiRoot === element.id)?.id ?? null;
}

// The shown extension dialog: a modal one first, else the panel open in the settings area,
// else the first shown extension view; null when none is open.
export function currentPluginDialog(env) {
  const shown = [...env.doc.querySelectorAll('[data-plugin-ui]')].filter(
    (element) => isShown(element) && (pluginIdOfDialog(env, element) !== null || element.dataset.pluginUi.startsWith(FEATURE_VIEW_PREFIX)),
  );
  const modal = shown.find(isModalDialog);
  if (modal) return modal;
  const open = env.openInspectorId();
  if (open) return env.doc.getElementById(open);
  return shown[0] ?? null;
}

// Where a dialog's content sits: its card, or the panel itself when it has no card of its own.
export function cardOf(dialog) {
  const card = dialog.querySelector(':scope > .confirm-card, :scope > .modal-card');
  if (dialog.classList.contains(DOCKED_CLASS) && !card) return dialog;
  return card ?? dialog;
}
