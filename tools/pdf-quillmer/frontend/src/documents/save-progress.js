// The progress overlay during a save, fed by the back end's "save:progress" events
// ({phase, current, total, message, percent}).
//
// A save of pages that need preparing (crops baked in, gray conversion, repairs) shows two
// stages: the preparation bar above the page-saving bar. Events that arrive while the overlay
// is hidden belong to a save that has already ended on this side and are dropped.

import { clampPercent, isProgressOverlayOpen, setProgress, setStageBar, showPreprocessStage } from '../pages/progress.js';
import { setStatus } from '../pages/status.js';

const PHASE_SUBTITLES = Object.freeze({
  merge: '페이지를 하나로 결합하고 있습니다…',
  verify: '저장 결과를 확인하고 있습니다…',
  done: '저장을 완료했습니다.',
});
const OTHER_PHASE_SUBTITLE = '페이지를 구성하고 있습니다…';
const SAVE_SUBTITLE = '전체 페이지 수 기준으로 저장하고 있습니다…';
const FIRST_SAVE_SUBTITLE = '전체 페이지 수 기준으로 저장합니다…';

const said = (value) => (typeof value === 'string' && value !== '' ? value : '');
const percentOf = (payload) => (Number.isFinite(payload?.percent) ? payload.percent : 0);

// Read from the bar's value, not from its percent text.
function mainBarIsAtZero(doc) {
  return (doc.getElementById('saveProgressTrack')?.getAttribute('aria-valuenow') ?? '0') === '0';
}

export function applySaveProgress(payload, doc = globalThis.document) {
  if (!isProgressOverlayOpen()) return;
  const phase = payload?.phase;
  const message = said(payload?.message);
  const percent = percentOf(payload);

  if (phase === 'preprocess') {
    showPreprocessStage(true);
    setStageBar('savePreprocessBar', 'savePreprocessTrack', 'savePreprocessPercent', 'savePreprocessMessage', percent, message || '전처리 중…');
    const total = Number(payload?.total);
    if (mainBarIsAtZero(doc) && Number.isFinite(total) && total > 0) {
      setProgress({ percent: 0, message: `페이지 저장 중… (0/${total})`, subtitle: FIRST_SAVE_SUBTITLE });
    }
    if (message) setStatus(message);
    return;
  }
  if (phase === 'save') {
    showPreprocessStage(true);
    setProgress({ percent, message: message || '페이지 저장 중…', subtitle: SAVE_SUBTITLE });
    return;
  }
  let subtitle = PHASE_SUBTITLES[phase] ?? OTHER_PHASE_SUBTITLE;
  if (phase === 'work') subtitle = message || '처리하고 있습니다…';
  setProgress({ percent: clampPercent(percent), message, subtitle });
}
