// The modal progress overlay of long work. One main bar, and for saving a second stage: the
// pre-processing bar above the page-saving bar. Percentages are clamped to 0..100; the bar takes
// the exact value, the texts and the track's accessible value the whole percent.

import { $, isOpen, mountMarkup } from '../lib/dom.js';
import { STATUS_KIND, clearBusyStatus, setStatus } from './status.js';
import progressOverlayMarkup from './progress.html?raw';

// The overlay, mounted once at boot before anything looks its elements up.
export function mountProgressOverlay(doc = document) {
  mountMarkup(progressOverlayMarkup, doc);
}

export function clampPercent(percent) {
  const n = typeof percent === 'number' ? percent : Number(percent);
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, n));
}

// done of total as the count form shows it: total at least 1, done within 0..total.
export function countProgress(done, total, message) {
  const whole = Math.max(1, Number(total) || 0);
  const count = Math.min(whole, Math.max(0, Number(done) || 0));
  const text = typeof message === 'string' && message !== '' ? message : `처리 중… (${count}/${whole})`;
  return { percent: (count / whole) * 100, message: text };
}

function setText(id, text) {
  const element = $(id);
  if (element) element.textContent = text;
}

// One bar: width, percent text and track value; the message only when given.
export function setStageBar(barId, trackId, percentId, messageId, percent, message) {
  const value = clampPercent(percent);
  const whole = Math.round(value);
  const bar = $(barId);
  if (bar) bar.style.width = `${value}%`;
  $(trackId)?.setAttribute('aria-valuenow', String(whole));
  setText(percentId, `${whole}%`);
  if (typeof message === 'string' && message !== '') setText(messageId, message);
}

export function setProgress({ percent, message, subtitle } = {}) {
  setStageBar('saveProgressBar', 'saveProgressTrack', 'saveProgressPercent', 'saveProgressMessage', percent, message);
  if (typeof message === 'string' && message !== '') setStatus(message, { kind: STATUS_KIND.busy });
  if (typeof subtitle === 'string' && subtitle !== '') setText('saveProgressSubtitle', subtitle);
}

export function showPreprocessStage(on) {
  for (const id of ['savePreprocessStage', 'savePageStageLabel']) {
    const element = $(id);
    if (element) element.hidden = !on;
  }
}

export const isProgressOverlayOpen = () => isOpen('saveProgressOverlay');

export function showProgressOverlay(title, subtitle) {
  for (const id of ['aiBleedWaiting', 'overlayProgressDetails']) {
    const element = $(id);
    if (element) element.hidden = true;
  }
  showPreprocessStage(false);
  setStageBar('savePreprocessBar', 'savePreprocessTrack', 'savePreprocessPercent', 'savePreprocessMessage', 0, '전처리 중…');
  const shownSubtitle = subtitle || '페이지를 구성하고 있습니다…';
  setText('saveProgressTitle', title || 'PDF 저장 중');
  setText('saveProgressSubtitle', shownSubtitle);
  setProgress({ percent: 0, message: subtitle || '준비 중…' });
  const overlay = $('saveProgressOverlay');
  if (overlay) overlay.hidden = false;
}

export function hideProgressOverlay() {
  const overlay = $('saveProgressOverlay');
  if (overlay) overlay.hidden = true;
  // The overlay's progress line goes with it, whether or not the run says a word of its own
  // after it; a line the run wrote since stays.
  clearBusyStatus($('saveProgressMessage')?.textContent ?? '');
}

export function startProgress(title, subtitle) {
  showProgressOverlay(title, subtitle);
  setProgress({ percent: 0, message: '준비 중…', subtitle });
}

export function setProgressCount(done, total, message) {
  const { percent, message: text } = countProgress(done, total, message);
  setProgress({ percent, message: text, subtitle: text });
}
