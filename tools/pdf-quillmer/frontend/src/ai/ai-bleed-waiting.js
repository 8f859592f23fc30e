// The waiting block of an AI bleed run, inside the progress overlay: which phase the request is
// in ("bleed-ai:stage" events of the back end) and how long the run and the current wait for the
// provider have taken. A provider may take minutes to answer one page; the block shows that the
// run is alive without promising a percentage.
//
//   mountAIBleedWaiting();                          // once, after the progress overlay
//   const stop = startAIBleedWaiting({ EventsOn });
//   …; stop();                                      // ends the timer and the subscription

import { $ } from '../lib/dom.js';
import markup from './ai-bleed-waiting.html?raw';

export const AI_STAGE_EVENT = 'bleed-ai:stage';
export const WAIT_TICK_MS = 250;

export const WAIT_PHASE_TEXT = Object.freeze({
  preparing: 'AI 요청 준비 중…',
  waiting: 'AI 응답 대기 중…',
  received: 'AI 응답 수신 · 이미지 확인 중…',
  composing: '응답 완료 · PDF 만드는 중…',
});

// The block goes into the progress card where its markup leaves a place for it (after the
// subtitle when it leaves none).
export function mountAIBleedWaiting(doc = document) {
  if (doc.getElementById('aiBleedWaiting')) return;
  const card = doc.querySelector('#saveProgressOverlay .progress-card');
  if (!card) return;
  const template = doc.createElement('template');
  template.innerHTML = markup.trim();
  const slot = [...card.childNodes].find((node) => node.nodeType === 8 && node.data.includes('aiBleedWaiting'));
  if (slot) slot.replaceWith(template.content);
  else doc.getElementById('saveProgressSubtitle')?.after(template.content);
}

// The elapsed line: the whole run, and while waiting the current wait for the provider.
export function waitingElapsedText(now, startedAt, phase, waitingSince) {
  const total = Math.max(0, Math.floor((now - startedAt) / 1000));
  const line = `전체 경과 ${Math.floor(total / 60)}분 ${total % 60}초`;
  if (phase !== 'waiting') return line;
  return `${line} · 응답 대기 ${Math.max(0, Math.floor((now - waitingSince) / 1000))}초`;
}

// `clock`: {now, setInterval, clearInterval} (tests pass their own).
export function startAIBleedWaiting({ EventsOn, clock = globalThis } = {}) {
  const now = () => (typeof clock.now === 'function' ? clock.now() : Date.now());
  const startedAt = now();
  let phase = 'preparing';
  let waitingSince = startedAt;

  const block = $('aiBleedWaiting');
  const render = () => {
    const phaseLine = $('aiBleedWaitPhase');
    if (phaseLine) phaseLine.textContent = WAIT_PHASE_TEXT[phase];
    const elapsed = $('aiBleedElapsed');
    if (elapsed) elapsed.textContent = waitingElapsedText(now(), startedAt, phase, waitingSince);
  };
  if (block) block.hidden = false;
  render();

  const unsubscribe = EventsOn?.(AI_STAGE_EVENT, (payload) => {
    const next = payload?.phase;
    if (!Object.hasOwn(WAIT_PHASE_TEXT, next)) return;
    if (next === 'waiting') waitingSince = now();
    phase = next;
    render();
  });
  const timer = clock.setInterval(render, WAIT_TICK_MS);

  let stopped = false;
  return function stopAIBleedWaiting() {
    if (stopped) return;
    stopped = true;
    clock.clearInterval(timer);
    if (typeof unsubscribe === 'function') unsubscribe();
    if (block) block.hidden = true;
  };
}
