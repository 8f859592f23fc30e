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

// What a status text reports; the line carries it as `data-kind`. Callers say it, since the
// text alone cannot tell a finished step from a failure or work that goes on.
export const STATUS_KIND = Object.freeze({
  info: 'info',
  busy: 'busy',
  done: 'done',
  error: 'error',
  cancelled: 'cancelled',
});

export function setStatus(text, { kind = STATUS_KIND.info } = {}) {
  const line = $('statusText');
  if (!line) return;
  line.textContent = String(text ?? '');
  line.dataset.kind = kind;
}

// The status line, emptied when what it shows is work in progress (and, with `text`, that very
// line).
export function clearBusyStatus(text) {
  const line = $('statusText');
  if (line?.dataset.kind !== STATUS_KIND.busy) return;
  if (text !== undefined && line.textContent !== text) return;
  setStatus('', { kind: STATUS_KIND.done });
}

// `kind` of the message: busy while `value` is set, else done unless the caller says otherwise.
// A finished message also becomes the open settings panel's result line; progress, failures and
// cancels do not.
export function setBusy(value, message, { kind } = {}) {
  const stillBusy = busy && Boolean(value);
  busy = Boolean(value);
  const shownKind = kind ?? (busy ? STATUS_KIND.busy : STATUS_KIND.done);
  collaborators.renderTabStrip?.();
  if (message !== undefined) setStatus(message, { kind: shownKind });
  // A run that ends without a word of its own leaves no progress line behind: "… (1/1)" stayed
  // on the status line long after the run's result was in.
  if (!busy && message === undefined) clearBusyStatus();
  const addFiles = $('btnAddFiles');
  if (addFiles) addFiles.disabled = busy;
  if (busy) {
    for (const id of ['btnSave', 'btnPrint']) {
      const button = $(id);
      if (button) button.disabled = true;
    }
  } else {
    collaborators.refreshButtons?.();
    const finished = shownKind === STATUS_KIND.done && typeof message === 'string' && message !== '';
    if (finished) collaborators.showResultNote?.(message);
  }
  // The switcher follows the busy state (and its dialogs, which it watches itself): a new busy
  // text of work that goes on leaves it as it is.
  if (!stillBusy) collaborators.refreshPluginSwitcher?.();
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
