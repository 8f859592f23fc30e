// The AI failure dialog: one `AIBleedFailure` (the back end's classified report, or one the page
// made) with its advice, the HTTP status, the cleaned detail log that the user can copy, and what
// the run's requests are estimated to have cost. One dialog at a time: showing another failure
// first closes the open one, whose promise then resolves. The details pass through
// `redactAIDetails` again, since a failure the page made carries an exception's raw text.
//
//   mountAIFailureDialog();                        // once, at boot
//   wireAIFailureDialog();                         // once, with the dialogs' controls
//   await showAIFailureDialog(aiError, { usages });

import './ai-dialogs.css';

import { $, isOpen, mountMarkup, nextFrame } from '../lib/dom.js';
import markup from './ai-failure-dialog.html?raw';
import { redactAIDetails } from './ai-redact.js';
import { failureCostLine } from './ai-usage.js';

export const AI_FAILURE_DIALOG_ID = 'aiErrorOverlay';

export const FAILURE_TEXT = Object.freeze({
  title: 'AI 응답 오류',
  message: 'AI 응답을 처리하지 못했습니다.',
  action: '상세 로그를 확인하세요.',
  noStatus: 'AI 처리 오류',
  copied: '상세 로그를 복사했습니다.',
  selected: '상세 로그를 선택했습니다. Ctrl+C로 복사하세요.',
});

export function mountAIFailureDialog(doc = document) {
  mountMarkup(markup, doc);
}

let open = null; // {resolve, returnFocus}

export const isAIFailureDialogOpen = () => open !== null && isOpen(AI_FAILURE_DIALOG_ID);

// What the dialog shows for a failure and the run's usages.
export function failureView(failure, usages = []) {
  const status = Number(failure?.httpStatus);
  return {
    title: failure?.title || FAILURE_TEXT.title,
    message: failure?.message || FAILURE_TEXT.message,
    action: failure?.action || FAILURE_TEXT.action,
    code: Number.isFinite(status) && status > 0 ? `HTTP ${status}` : FAILURE_TEXT.noStatus,
    details: redactAIDetails(failure?.details),
    cost: failureCostLine(usages),
  };
}

// `options`: {usages} (a list of AIBleedUsage; a bare list is taken as the usages too).
export function showAIFailureDialog(failure, options = {}) {
  if (open) closeAIFailureDialog();
  const usages = Array.isArray(options) ? options : (options?.usages ?? []);
  const view = failureView(failure, usages);
  const returnFocus = document.activeElement;
  $('aiErrorTitle').textContent = view.title;
  $('aiErrorMessage').textContent = view.message;
  $('aiErrorAction').textContent = view.action;
  $('aiErrorCode').textContent = view.code;
  const cost = $('aiErrorCost');
  cost.textContent = view.cost ?? '';
  cost.hidden = view.cost === null;
  const details = $('aiErrorDetails');
  details.value = view.details;
  details.scrollTop = 0;
  $('aiErrorCopyStatus').textContent = '';
  const closed = new Promise((resolve) => {
    open = { resolve, returnFocus };
  });
  $(AI_FAILURE_DIALOG_ID).hidden = false;
  nextFrame(() => $('btnAIErrorAccept')?.focus());
  return closed;
}

export function closeAIFailureDialog() {
  if (!open) return;
  const { resolve, returnFocus } = open;
  open = null;
  $(AI_FAILURE_DIALOG_ID).hidden = true;
  $('aiErrorDetails').value = '';
  $('aiErrorCopyStatus').textContent = '';
  resolve();
  if (returnFocus instanceof HTMLElement && returnFocus.isConnected) returnFocus.focus();
}

export async function copyAIFailureDetails(clipboard = globalThis.navigator?.clipboard) {
  const details = $('aiErrorDetails');
  const status = $('aiErrorCopyStatus');
  try {
    if (typeof clipboard?.writeText !== 'function') throw new Error('no clipboard');
    await clipboard.writeText(details.value);
    status.textContent = FAILURE_TEXT.copied;
  } catch {
    details.focus();
    details.select();
    status.textContent = FAILURE_TEXT.selected;
  }
}

export function wireAIFailureDialog() {
  $('btnAIErrorAccept')?.addEventListener('click', () => closeAIFailureDialog());
  $('btnAIErrorCopy')?.addEventListener('click', () => copyAIFailureDetails());
}
