// Toasts: short messages in the corner that go away by themselves. Each toast is also kept in
// the message log. A toast lives TOAST_DURATION_MS of time that the pointer does not spend over
// it, so a message being read does not vanish under the pointer.
//
// The corner is the window's bottom right, where a docked settings panel has its buttons: while
// a panel is open the toasts stand left of it, or above its buttons when the window leaves no
// room beside it (`placeToasts`, also run by the workspace layout whenever a panel opens,
// closes or changes its width).

import { $ } from '../lib/dom.js';
import { logMessage } from './dialogs/message-log.js';
import { DOCKED_CLASS } from './workspace/inspector-panels.js';

export const TOAST_DURATION_MS = 3000;
export const TOAST_EDGE_PX = 16;
// Narrower than this, a toast beside the panel would be unreadable.
export const TOAST_MIN_WIDTH_PX = 240;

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

// Where the toast column goes, in px from the window's right and bottom edges, for the open
// panel's box and its action row's box (window coordinates) in a window `view` {width, height};
// null for the default corner (no panel open).
export function toastPlacement(panel, actions, view, edge = TOAST_EDGE_PX) {
  if (!panel) return null;
  const roomLeft = panel.left - 2 * edge;
  if (roomLeft >= TOAST_MIN_WIDTH_PX) return { right: view.width - panel.left + edge, bottom: null, maxWidth: roomLeft };
  if (!actions) return null;
  return { right: edge, bottom: view.height - actions.top + edge, maxWidth: null };
}

function openPanel(doc) {
  for (const panel of doc.querySelectorAll(`.${DOCKED_CLASS}`)) {
    if (panel.hidden) continue;
    const box = panel.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) return panel;
  }
  return null;
}

// Moves the toast column clear of an open settings panel, or back to its corner.
export function placeToasts(doc = globalThis.document) {
  const container = doc.getElementById('toastContainer');
  const view = doc.defaultView;
  if (!container || !view) return;
  const panel = openPanel(doc);
  const actions = panel?.querySelector('.modal-actions') ?? null;
  const place = toastPlacement(panel?.getBoundingClientRect() ?? null, actions?.getBoundingClientRect() ?? null, {
    width: view.innerWidth,
    height: view.innerHeight,
  });
  container.style.right = place ? `${place.right}px` : '';
  container.style.bottom = place?.bottom != null ? `${place.bottom}px` : '';
  container.style.maxWidth = place?.maxWidth != null ? `${place.maxWidth}px` : '';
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
  placeToasts();
  $('toastContainer')?.append(toast);
  return toast;
}

// Several failures as one error toast: distinct, trimmed, non-empty, one per line.
export function showErrorList(messages) {
  const distinct = [...new Set((messages ?? []).map((m) => String(m ?? '').trim()).filter(Boolean))];
  if (distinct.length === 0) return null;
  return showToast(distinct.join('\n'), 'error');
}
