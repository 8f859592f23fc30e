// What the open settings panel offers the rest of the page: the result line at its top, its
// refresh when the page list changes, and the settling of prompts that dialogs opened for
// extensions (a dialog docked as a panel stays open after its answer, a modal one closes).

import { isOpen } from '../lib/dom.js';
import { cardOf, currentPluginDialog, isDockedPanel } from './extension-dialogs.js';
import { SETTINGS_PANELS } from './host-members.js';

const AI_CHAT_ID = 'aiChatOverlay';
const NOTE_CLASS = 'inspector-result-note';

// Writes `text` as the result line of the current extension dialog or the open panel (never
// the AI chat); nothing when neither is open or the text is blank.
export function showResultNote(env, text) {
  const message = String(text ?? '').trim();
  if (!message) return null;
  const dialog = currentPluginDialog(env);
  if (!dialog || dialog.id === AI_CHAT_ID) return null;
  const card = cardOf(dialog);
  let note = card.querySelector(`:scope > .${NOTE_CLASS}`);
  if (!note) {
    note = env.doc.createElement('p');
    note.className = NOTE_CLASS;
    const bar = card.querySelector(':scope > #pluginSwitcherBar');
    if (bar) bar.after(note);
    else card.prepend(note);
  }
  note.hidden = false;
  note.textContent = message;
  return note;
}

// The page list or the selection changed: the bleed and print-preparation panels follow it.
export function refreshOpenPanel(env) {
  for (const panel of Object.values(SETTINGS_PANELS)) {
    if (!panel.refresh || !isOpen(panel.root)) continue;
    const root = env.doc.getElementById(panel.root);
    if (typeof root?.[panel.refresh] === 'function') root[panel.refresh]();
  }
}

// Runs `close` unless the dialog is docked as a panel (panels stay open after an apply).
export function closeUnlessInspector(dialogId, close) {
  if (!isDockedPanel(document.getElementById(dialogId))) close?.();
}

// Answers a pending prompt of `dialogId` with `value`; true when one was pending (else the
// dialog's apply button runs the job itself).
export function settlePrompt(dialogId, readPending, clearPending, value, close) {
  const resolve = readPending();
  if (typeof resolve !== 'function') return false;
  clearPending();
  closeUnlessInspector(dialogId, close);
  resolve(value);
  return true;
}

export function settlePromptKeepOpen(readPending, clearPending, value) {
  const resolve = readPending();
  if (typeof resolve !== 'function') return false;
  clearPending();
  resolve(value);
  return true;
}
