// Remembered dialog values: every edit dialog comes back with the values it had when it was last
// edited, across restarts. One JSON object under one key maps a dialog key to a record of its
// controls ({checked} for check boxes and radio buttons, {value} for the rest). Stored records
// are trusted only as far as their shape: anything foreign is skipped, never applied.

import { $ } from '../../lib/dom.js';
import { isPlainObject, readJSONSetting, writeJSONSetting } from '../../pages/preferences.js';

export const POPUP_SETTINGS_KEY = 'tarvex-pdf-popup-settings-v1';

export const POPUP_DIALOG_IDS = Object.freeze([
  'pageShiftOverlay',
  'pageMaskTapeOverlay',
  'pageDrawRectOverlay',
  'pageCropOverlay',
  'pageResizeOverlay',
  'grayPagesOverlay',
  'pageSplitOverlay',
  'pageExtractOverlay',
  'pageTileOverlay',
  'pageCropMarksOverlay',
  'nupOverlay',
  'cutStackOverlay',
  'saddleStitchOverlay',
  'partialSaddleOverlay',
  'pageNumOverlay',
  'bookCoverOverlay',
  'numberingOverlay',
  'pageOverlayDialog',
  'pageDuplicateOverlay',
  'samplePageOverlay',
  'orientFitOverlay',
  'imageExportOverlay',
  'pageEraseBordersOverlay',
  'pageBleedOverlay',
  'printPrepOverlay',
]);

// The split dialog serves two modes with different fields; its owner marks the mode it shows in
// the dialog's data-split-mode attribute (else "split").
const splitDialogMode = (dialog) => dialog.dataset.splitMode || 'split';

export function popupDialogKey(dialog) {
  if (dialog.id === 'nupOverlay') {
    return `${dialog.id}:${dialog.getAttribute('data-custom-nup-only') === 'true' ? 'custom' : 'standard'}`;
  }
  if (dialog.id === 'pageSplitOverlay') return `${dialog.id}:${splitDialogMode(dialog)}`;
  return dialog.id;
}

export function eligibleControls(dialog) {
  return [...dialog.querySelectorAll('input, select, textarea')].filter((control) => {
    if (control.disabled) return false;
    if (control.id === 'pluginSwitcher' || control.closest('#pluginSwitcher')) return false;
    const type = (control.getAttribute('type') || '').toLowerCase();
    return type !== 'file' && type !== 'password';
  });
}

// A control without id is known by tag, name (else type, else "value") and its position among
// the eligible controls, so a control added before it in a later version moves its key.
export function controlKey(control, index) {
  if (control.id) return control.id;
  const tag = control.tagName.toLowerCase();
  const name = control.getAttribute('name') || control.getAttribute('type') || 'value';
  return `${tag}:${name}:${index}`;
}

function isToggle(control) {
  return control.tagName === 'INPUT' && ['checkbox', 'radio'].includes(control.type);
}

// Dialogs whose restore is firing its change events.
const restoring = new Set();

function readStore() {
  return readJSONSetting(POPUP_SETTINGS_KEY, isPlainObject, {});
}

export function rememberFormValues(dialog) {
  if (!dialog) return;
  const record = {};
  eligibleControls(dialog).forEach((control, index) => {
    record[controlKey(control, index)] = isToggle(control) ? { checked: control.checked } : { value: control.value };
  });
  const store = readStore();
  store[popupDialogKey(dialog)] = record;
  writeJSONSetting(POPUP_SETTINGS_KEY, store);
}

function applyEntry(control, entry) {
  if (!isPlainObject(entry)) return;
  if (isToggle(control)) {
    if (typeof entry.checked === 'boolean') control.checked = entry.checked;
    return;
  }
  if (typeof entry.value !== 'string') return;
  // A select keeps its choice when the stored one is no longer offered.
  if (control.tagName === 'SELECT' && ![...control.options].some((o) => o.value === entry.value)) return;
  control.value = entry.value;
}

export function restoreFormValues(dialog) {
  if (!dialog) return;
  if (dialog._preservePopupInputsOnce) {
    delete dialog._preservePopupInputsOnce;
    return;
  }
  const stored = readStore()[popupDialogKey(dialog)];
  const record = isPlainObject(stored) ? stored : {};
  const controls = eligibleControls(dialog);
  controls.forEach((control, index) => {
    const key = controlKey(control, index);
    if (Object.hasOwn(record, key)) applyEntry(control, record[key]);
  });
  // Dependent fields and previews listen for change; they update once all values are in. The
  // values just came from the store, so these events are not stored again one by one.
  restoring.add(dialog);
  try {
    for (const control of controls) {
      control.dispatchEvent(new Event('change', { bubbles: true }));
    }
  } finally {
    restoring.delete(dialog);
  }
}

// Wiring time: each dialog present stores its values on every edit and takes them back each
// time it becomes visible. Dialogs that do not exist (yet) are skipped.
export function wirePopupSettings(ids = POPUP_DIALOG_IDS) {
  const observers = [];
  for (const id of ids) {
    const dialog = $(id);
    if (!dialog) continue;
    const remember = () => {
      if (!restoring.has(dialog)) rememberFormValues(dialog);
    };
    dialog.addEventListener('input', remember);
    dialog.addEventListener('change', remember);
    // The state before the batch is kept here instead of read from the records' old values,
    // which not every DOM implementation fills. A hide and show within one task is no opening.
    let wasHidden = dialog.hidden;
    const observer = new MutationObserver(() => {
      if (wasHidden && !dialog.hidden) restoreFormValues(dialog);
      wasHidden = dialog.hidden;
    });
    observer.observe(dialog, { attributes: true, attributeFilter: ['hidden'] });
    observers.push(observer);
  }
  return observers;
}
