// The colour mode of page entries as the back end reads it from the PDF's structure, and the
// badge that shows it in the large preview's heading.
//
// Answers are kept per file page ("{path}#{page}", page 0 when the entry has none) as the
// promise of the back end's normalised answer, so concurrent askers share one call; a failed
// call is forgotten, so the next ask tries again. Entries are forgotten when a page is marked
// for gray conversion and when an object edit changed what the page shows.

import { $ } from '../lib/dom.js';

export const COLOR_MODE_STATES = Object.freeze({
  blank: Object.freeze({ mode: 'Blank', label: '빈 페이지', detail: '색상 없음' }),
  grayMarked: Object.freeze({ mode: 'Gray', label: 'Gray', detail: '회색 변환 적용' }),
  checking: Object.freeze({ mode: 'Unknown', label: '색상…', detail: '확인 중' }),
  failed: Object.freeze({ mode: 'Unknown', label: '색상 ?', detail: '확인 실패' }),
});

export const colorModeKey = (entry) => `${entry?.filePath ?? ''}#${entry?.pageNo || 0}`;

export function normalizeColorMode(answer) {
  return {
    mode: answer?.mode || 'Unknown',
    label: answer?.label || '색상 ?',
    detail: answer?.detail || '',
  };
}

// The answer that needs no question (blank and gray-marked entries), or null.
export function fixedColorMode(entry) {
  if (entry?.isBlank) return COLOR_MODE_STATES.blank;
  if (entry?.grayscale) return COLOR_MODE_STATES.grayMarked;
  return null;
}

export function createColorModes({ App = {} } = {}) {
  const colorModeCache = new Map();

  // The normalised answer for the entry; rejects with the back end's error (nothing is kept).
  function fetchColorMode(entry) {
    const key = colorModeKey(entry);
    if (!colorModeCache.has(key)) {
      const asked = Promise.resolve()
        .then(() => App.GetPDFColorMode(entry.filePath, entry.pageNo || 0))
        .then(normalizeColorMode);
      colorModeCache.set(key, asked);
      asked.catch(() => {
        if (colorModeCache.get(key) === asked) colorModeCache.delete(key);
      });
    }
    return colorModeCache.get(key);
  }

  return {
    fetchColorMode,
    forgetColorMode: (key) => colorModeCache.delete(key),
    available: () => typeof App.GetPDFColorMode === 'function',
  };
}

// Shows `answer` ({mode, label, detail}) on the badge, or hides and clears it for none.
export function showColorModeBadge(answer, badge = $('previewColorMode')) {
  if (!badge) return;
  if (!answer) {
    badge.hidden = true;
    badge.textContent = '';
    delete badge.dataset.mode;
    badge.removeAttribute('title');
    return;
  }
  badge.hidden = false;
  badge.dataset.mode = answer.mode || 'Unknown';
  badge.textContent = answer.label || '색상 ?';
  badge.title = answer.detail || badge.textContent;
}
