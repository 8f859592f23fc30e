// The status line and the busy state. `busy` is the one page-wide flag that says a command is
// running: while it is set the commands that need pages are disabled and tab switches wait.
// What else follows a busy change (the tab strip, the buttons, the extension switcher, the
// result line of an open settings panel) belongs to other parts of the page; they register here
// at boot, and an unregistered part is simply skipped.

import { $ } from '../lib/dom.js';

export let busy = false;

export const isBusy = () => busy;

const collaborators = {
  renderTabStrip: null,
  refreshButtons: null,
  refreshPluginSwitcher: null,
  showResultNote: null,
};

export function configureStatus(parts = {}) {
  for (const name of Object.keys(collaborators)) {
    if (name in parts) collaborators[name] = parts[name] ?? null;
  }
}

export function setStatus(text) {
  const line = $('statusText');
  if (line) line.textContent = String(text ?? '');
}

// A finished message ("… 완료") also becomes the open settings panel's result line; progress
// texts ("… 중…") and failures do not.
function isFinishedMessage(message) {
  return typeof message === 'string' && message !== '' && !message.includes('실패') && !message.includes('중…');
}

export function setBusy(value, message) {
  busy = Boolean(value);
  collaborators.renderTabStrip?.();
  if (message !== undefined) setStatus(message);
  const addFiles = $('btnAddFiles');
  if (addFiles) addFiles.disabled = busy;
  if (busy) {
    for (const id of ['btnSave', 'btnPrint']) {
      const button = $(id);
      if (button) button.disabled = true;
    }
  } else {
    collaborators.refreshButtons?.();
    if (isFinishedMessage(message)) collaborators.showResultNote?.(message);
  }
  collaborators.refreshPluginSwitcher?.();
}

const UNKNOWN_ERROR = '알 수 없는 오류';

// The text of a failure as every failure message of the page shows it (after "… 실패: ").
export function errorText(error) {
  if (error === undefined || error === null) return UNKNOWN_ERROR;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && typeof error.message === 'string' && error.message.trim() !== '') {
    return error.message;
  }
  try {
    return String(error);
  } catch {
    return UNKNOWN_ERROR;
  }
}
