// The confirm card: one question at a time, answered true (accept), false (cancel, Escape) or
// "secondary" (the optional third button). Opening a new card answers the open one with false,
// so an awaiting command never hangs on a card that was replaced.

import { $, mountMarkup, nextFrame } from '../../lib/dom.js';
import confirmCardMarkup from './confirm-card.html?raw';

// The card, mounted once at boot before anything looks its elements up.
export function mountConfirmCard(doc = document) {
  mountMarkup(confirmCardMarkup, doc);
}

let pending = null; // {resolve, keyboardChoices, enterAccepts}

export function isConfirmCardOpen() {
  return pending !== null;
}

// Whether Y/N (and Enter when the accept button is the default) answer the open card.
export function confirmCardKeys() {
  return pending ? { keyboardChoices: pending.keyboardChoices, enterAccepts: pending.enterAccepts } : null;
}

export function confirmCard({
  title,
  message,
  confirmText = '확인',
  danger = false,
  singleAction = false,
  secondaryText = null,
  keyboardChoices = false,
  focusAccept = false,
} = {}) {
  if (pending) answerConfirmCard(false);

  $('confirmCardTitle').textContent = title ?? '';
  $('confirmCardMessage').textContent = message ?? '';
  const accept = $('btnConfirmCardAccept');
  accept.textContent = confirmText;
  accept.classList.toggle('confirm-danger', Boolean(danger));
  accept.classList.toggle('is-default', Boolean(focusAccept));
  const cancel = $('btnConfirmCardCancel');
  cancel.hidden = Boolean(singleAction);
  const secondary = $('btnConfirmCardSecondary');
  secondary.hidden = !secondaryText;
  secondary.textContent = secondaryText || '아니오(N)';

  const answered = new Promise((resolve) => {
    pending = {
      resolve,
      keyboardChoices: Boolean(keyboardChoices && secondaryText),
      enterAccepts: Boolean(focusAccept),
    };
  });
  $('confirmCardOverlay').hidden = false;

  const target = focusAccept || singleAction ? accept : cancel;
  // The card was hidden a moment ago; focus lands reliably only once it is laid out.
  nextFrame(() => {
    target.focus();
    setTimeout(() => target.focus(), 0);
  });
  return answered;
}

export function answerConfirmCard(answer) {
  if (!pending) return;
  const { resolve } = pending;
  pending = null;
  $('confirmCardOverlay').hidden = true;
  $('btnConfirmCardCancel').hidden = false;
  $('btnConfirmCardSecondary').hidden = true;
  $('btnConfirmCardAccept').classList.remove('is-default');
  resolve(answer);
}

export function wireConfirmCard() {
  $('btnConfirmCardAccept')?.addEventListener('click', () => answerConfirmCard(true));
  $('btnConfirmCardCancel')?.addEventListener('click', () => answerConfirmCard(false));
  $('btnConfirmCardSecondary')?.addEventListener('click', () => answerConfirmCard('secondary'));
}
