// Toasts: short messages in the corner that go away by themselves. Each toast is also kept in
// the message log. A toast lives TOAST_DURATION_MS of time that the pointer does not spend over
// it, so a message being read does not vanish under the pointer.

import { $ } from '../lib/dom.js';
import { logMessage } from './dialogs/message-log.js';

export const TOAST_DURATION_MS = 3000;

const TOAST_TYPES = new Set(['success', 'info', 'error']);

// A success message also becomes the result line of the open settings panel; that panel's host
// registers here once it exists.
let showResultNote = null;

export function configureToasts({ showResultNote: note = null } = {}) {
  showResultNote = note;
}

function startLifetime(toast) {
  let remaining = TOAST_DURATION_MS;
  let startedAt = 0;
  let timer = null;

  const run = () => {
    startedAt = Date.now();
    timer = setTimeout(() => toast.remove(), remaining);
  };
  const pause = () => {
    if (timer === null) return;
    clearTimeout(timer);
    timer = null;
    remaining = Math.max(0, remaining - (Date.now() - startedAt));
    toast.classList.add('is-paused');
  };
  const resume = () => {
    if (timer !== null || !toast.isConnected) return;
    toast.classList.remove('is-paused');
    run();
  };

  toast.addEventListener('mouseenter', pause);
  toast.addEventListener('mouseleave', resume);
  run();
  return () => {
    clearTimeout(timer);
    timer = null;
  };
}

// Shows and logs one message; `type` is "success", "info", "error" or nothing. Returns the toast
// element, or null when the message is blank (then nothing is shown or logged).
export function showToast(message, type) {
  const text = String(message ?? '').trim();
  if (text === '') return null;
  if (type === 'success') showResultNote?.(text);
  logMessage(type, text);

  const toast = document.createElement('div');
  toast.className = TOAST_TYPES.has(type) ? `toast ${type}` : 'toast';
  toast.setAttribute('role', type === 'error' ? 'alert' : 'status');
  const body = document.createElement('span');
  body.className = 'toast-message';
  body.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'toast-close';
  close.textContent = '×';
  close.setAttribute('aria-label', '알림 닫기');
  close.title = '알림 닫기';
  toast.append(body, close);

  const stop = startLifetime(toast);
  close.addEventListener('click', () => {
    stop();
    toast.remove();
  });
  $('toastContainer')?.append(toast);
  return toast;
}

// Several failures as one error toast: distinct, trimmed, non-empty, one per line.
export function showErrorList(messages) {
  const distinct = [...new Set((messages ?? []).map((m) => String(m ?? '').trim()).filter(Boolean))];
  if (distinct.length === 0) return null;
  return showToast(distinct.join('\n'), 'error');
}
