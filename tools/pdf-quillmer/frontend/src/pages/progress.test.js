import { beforeEach, describe, expect, it } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import {
  countProgress,
  hideProgressOverlay,
  isProgressOverlayOpen,
  setProgress,
  setProgressCount,
  setStageBar,
  showPreprocessStage,
  showProgressOverlay,
  startProgress,
} from './progress.js';
import { setStatus } from './status.js';

const $ = (id) => document.getElementById(id);
const mainBar = () => [$('saveProgressBar').style.width, $('saveProgressPercent').textContent, $('saveProgressTrack').getAttribute('aria-valuenow')];

beforeEach(() => loadWorkspaceMarkup());

describe('the main bar', () => {
  // [percent given, bar width, percent text, track value]
  const cases = [
    [150, '100%', '100%', '100'],
    ['abc', '0%', '0%', '0'],
    [-4, '0%', '0%', '0'],
    [33.6, '33.6%', '34%', '34'],
    ['12.5', '12.5%', '13%', '13'],
    [undefined, '0%', '0%', '0'],
  ];
  it.each(cases)('percent %j shows a bar of %s and %s', (percent, width, label, value) => {
    setProgress({ percent });
    expect(mainBar()).toEqual([width, label, value]);
  });

  it('writes a message to the bar and the status line, and keeps the old texts for empty ones', () => {
    showProgressOverlay('인쇄 준비', '');
    setProgress({ percent: 10, message: '3쪽 처리 중…', subtitle: '나누는 중' });
    expect($('saveProgressMessage').textContent).toBe('3쪽 처리 중…');
    expect($('statusText').textContent).toBe('3쪽 처리 중…');
    expect($('saveProgressSubtitle').textContent).toBe('나누는 중');
    setProgress({ percent: 20, message: '', subtitle: '' });
    expect($('saveProgressMessage').textContent).toBe('3쪽 처리 중…');
    expect($('saveProgressSubtitle').textContent).toBe('나누는 중');
  });
});

describe('the overlay', () => {
  it('opens with its defaults, the two-stage parts hidden and reset', () => {
    $('aiBleedWaiting')?.remove();
    document.body.insertAdjacentHTML('beforeend', '<div id="aiBleedWaiting"></div><div id="overlayProgressDetails"></div>');
    showPreprocessStage(true);
    setStageBar('savePreprocessBar', 'savePreprocessTrack', 'savePreprocessPercent', 'savePreprocessMessage', 80, '글꼴 정리 중…');

    showProgressOverlay();
    expect(isProgressOverlayOpen()).toBe(true);
    expect($('saveProgressTitle').textContent).toBe('PDF 저장 중');
    expect($('saveProgressSubtitle').textContent).toBe('페이지를 구성하고 있습니다…');
    expect($('saveProgressMessage').textContent).toBe('준비 중…');
    expect([$('savePreprocessStage').hidden, $('savePageStageLabel').hidden]).toEqual([true, true]);
    expect([$('savePreprocessBar').style.width, $('savePreprocessMessage').textContent]).toEqual(['0%', '전처리 중…']);
    expect([$('aiBleedWaiting').hidden, $('overlayProgressDetails').hidden]).toEqual([true, true]);
    hideProgressOverlay();
    expect(isProgressOverlayOpen()).toBe(false);
  });

  it.each([
    ['its progress line goes', () => {}, ''],
    ['a busy line written since stays', () => setStatus('목록을 갱신하는 중…', { kind: 'busy' }), '목록을 갱신하는 중…'],
    ['a result stays', () => setStatus('3페이지를 처리했습니다.', { kind: 'done' }), '3페이지를 처리했습니다.'],
  ])('hidden, %s', (_name, after, shown) => {
    showProgressOverlay('도련 확장');
    setProgress({ percent: 100, message: '도련 확장 중… (1/1)' });
    after();
    hideProgressOverlay();
    expect($('statusText').textContent).toBe(shown);
  });

  it('startProgress begins at 0 with "준비 중…"', () => {
    startProgress('페이지 나누기', '선택 페이지를 나눕니다');
    expect(mainBar()).toEqual(['0%', '0%', '0']);
    expect($('saveProgressMessage').textContent).toBe('준비 중…');
    expect($('saveProgressSubtitle').textContent).toBe('선택 페이지를 나눕니다');
  });

  it('the two-stage form shows both bars and sets each one apart', () => {
    showProgressOverlay('PDF 저장 중');
    showPreprocessStage(true);
    expect([$('savePreprocessStage').hidden, $('savePageStageLabel').hidden]).toEqual([false, false]);
    setStageBar('savePreprocessBar', 'savePreprocessTrack', 'savePreprocessPercent', 'savePreprocessMessage', 42.4, '');
    expect($('savePreprocessBar').style.width).toBe('42.4%');
    expect($('savePreprocessPercent').textContent).toBe('42%');
    expect($('savePreprocessTrack').getAttribute('aria-valuenow')).toBe('42');
    expect($('savePreprocessMessage').textContent).toBe('전처리 중…');
    expect(mainBar()).toEqual(['0%', '0%', '0']);
  });
});

describe('count progress', () => {
  // [done, total, message, percent, text]
  const cases = [
    [5, 0, undefined, 100, '처리 중… (1/1)'],
    [3, 12, undefined, 25, '처리 중… (3/12)'],
    [-2, 4, undefined, 0, '처리 중… (0/4)'],
    [2, 8, '2개 파일 열기', 25, '2개 파일 열기'],
    ['x', 'y', '', 0, '처리 중… (0/1)'],
  ];
  it.each(cases)('%j of %j (%j) is %d%% with %j', (done, total, message, percent, label) => {
    expect(countProgress(done, total, message)).toEqual({ percent, message: label });
  });

  it('shows the count on the bar, as message and subtitle', () => {
    setProgressCount(5, 0);
    expect(mainBar()).toEqual(['100%', '100%', '100']);
    expect($('saveProgressMessage').textContent).toBe('처리 중… (1/1)');
    expect($('saveProgressSubtitle').textContent).toBe('처리 중… (1/1)');
  });
});
