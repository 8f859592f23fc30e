import { beforeEach, describe, expect, it } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { hideProgressOverlay, showProgressOverlay } from '../pages/progress.js';
import { applySaveProgress } from './save-progress.js';

const $ = (id) => document.getElementById(id);
const shown = () => ({
  percent: $('saveProgressPercent').textContent,
  message: $('saveProgressMessage').textContent,
  subtitle: $('saveProgressSubtitle').textContent,
  twoStages: !$('savePreprocessStage').hidden,
});

beforeEach(() => {
  loadWorkspaceMarkup();
  showProgressOverlay('PDF 저장 중', '2페이지를 실제 PDF로 구성하고 있습니다…');
});

describe('save:progress', () => {
  it.each([
    ['merge', 40.4, '결합 중', { percent: '40%', message: '결합 중', subtitle: '페이지를 하나로 결합하고 있습니다…' }],
    ['verify', 97, '확인 중', { percent: '97%', subtitle: '저장 결과를 확인하고 있습니다…' }],
    ['done', 100, '', { percent: '100%', subtitle: '저장을 완료했습니다.' }],
    ['work', 12, '', { percent: '12%', subtitle: '처리하고 있습니다…' }],
    ['spool', Number.NaN, '', { percent: '0%', subtitle: '페이지를 구성하고 있습니다…' }],
    ['save', 55, '', { percent: '55%', message: '페이지 저장 중…', twoStages: true }],
  ])('phase %s', (phase, percent, message, expected) => {
    applySaveProgress({ phase, current: 1, total: 2, percent, message });
    expect(shown()).toMatchObject(expected);
  });

  it('preparation fills its own bar and starts the page count at 0 of the total', () => {
    applySaveProgress({ phase: 'preprocess', current: 1, total: 5, percent: 20, message: '전처리 1/5' });
    expect(shown()).toEqual({
      percent: '0%',
      message: '페이지 저장 중… (0/5)',
      subtitle: '전체 페이지 수 기준으로 저장합니다…',
      twoStages: true,
    });
    expect($('savePreprocessPercent').textContent).toBe('20%');
    expect($('savePreprocessMessage').textContent).toBe('전처리 1/5');
    expect($('statusText').textContent).toBe('전처리 1/5');
    // Once pages are being saved the preparation no longer resets the main bar.
    applySaveProgress({ phase: 'save', percent: 30, message: '페이지 저장 중… (1/5)' });
    applySaveProgress({ phase: 'preprocess', total: 5, percent: 60 });
    expect(shown()).toMatchObject({ percent: '30%', message: '페이지 저장 중… (1/5)' });
    expect($('savePreprocessMessage').textContent).toBe('전처리 중…');
  });

  it('an event after the overlay closed changes nothing', () => {
    hideProgressOverlay();
    const before = shown();
    applySaveProgress({ phase: 'merge', percent: 80, message: '늦은 알림' });
    expect(shown()).toEqual(before);
  });
});
