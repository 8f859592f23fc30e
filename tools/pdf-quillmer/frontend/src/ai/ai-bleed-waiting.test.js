import { beforeEach, describe, expect, it } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { showProgressOverlay } from '../pages/progress.js';
import { startAIBleedWaiting, waitingElapsedText } from './ai-bleed-waiting.js';

const $ = (id) => document.getElementById(id);

// A clock the test moves, and the one event subscription of the run.
function fixture() {
  const clock = { t: 10_000, ticks: new Set() };
  clock.now = () => clock.t;
  clock.setInterval = (fn) => {
    clock.ticks.add(fn);
    return fn;
  };
  clock.clearInterval = (fn) => clock.ticks.delete(fn);
  clock.advance = (ms) => {
    clock.t += ms;
    for (const fn of clock.ticks) fn();
  };
  const events = { handler: null, ended: false };
  const EventsOn = (name, handler) => {
    expect(name).toBe('bleed-ai:stage');
    events.handler = handler;
    return () => {
      events.ended = true;
    };
  };
  return { clock, events, EventsOn };
}

beforeEach(() => loadWorkspaceMarkup());

describe('the AI waiting block', () => {
  it('sits inside the progress overlay, which hides it when it opens', () => {
    expect($('aiBleedWaiting').closest('#saveProgressOverlay')).not.toBeNull();
    $('aiBleedWaiting').hidden = false;
    showProgressOverlay('AI 도련 확장', '');
    expect($('aiBleedWaiting').hidden).toBe(true);
  });

  it('follows the stages and counts the waiting seconds only while waiting', () => {
    const { clock, events, EventsOn } = fixture();
    const stop = startAIBleedWaiting({ EventsOn, clock });
    const phase = () => $('aiBleedWaitPhase').textContent;
    const elapsed = () => $('aiBleedElapsed').textContent;
    expect($('aiBleedWaiting').hidden).toBe(false);
    expect(phase()).toBe('AI 요청 준비 중…');
    clock.advance(2_000);
    events.handler({ phase: 'waiting', provider: 'openai', model: 'gpt-image-2' });
    expect(phase()).toBe('AI 응답 대기 중…');
    clock.advance(61_250);
    expect(elapsed()).toBe('전체 경과 1분 3초 · 응답 대기 61초');
    events.handler({ phase: 'unknown-stage' });
    events.handler(null);
    expect(phase()).toBe('AI 응답 대기 중…');
    events.handler({ phase: 'received' });
    expect(phase()).toBe('AI 응답 수신 · 이미지 확인 중…');
    expect(elapsed()).toBe('전체 경과 1분 3초');
    events.handler({ phase: 'composing' });
    expect(phase()).toBe('응답 완료 · PDF 만드는 중…');
    stop();
    expect($('aiBleedWaiting').hidden).toBe(true);
    expect(events.ended).toBe(true);
    expect(clock.ticks.size).toBe(0);
  });

  it('a second waiting counts from its own start', () => {
    expect(waitingElapsedText(130_000, 0, 'waiting', 125_500)).toBe('전체 경과 2분 10초 · 응답 대기 4초');
    expect(waitingElapsedText(59_999, 0, 'preparing', 0)).toBe('전체 경과 0분 59초');
  });
});
