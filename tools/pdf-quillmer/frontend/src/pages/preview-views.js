// How the preview stands pages side by side and steps through them, as plain rules over list
// positions (0-based indexes here, the user's 1-based positions in the texts).
//
//   single  one page, the current one.
//   spread  pairs (1, 2), (3, 4) …: an odd position stands left, an even one right.
//   facing  page 1 alone on the right of an empty side, then pairs (2, 3), (4, 5) … as a bound
//           book opens.
//
// A pair side without a page is a placeholder of the current page's size. The current page keeps
// its side; stepping moves by a whole pair in the two-page views.

export const VIEW_MODES = Object.freeze(['single', 'spread', 'facing']);

export const VIEW_MODE_TEXT = Object.freeze({
  single: '한쪽 보기',
  spread: '두쪽 보기',
  facing: '맞쪽 보기',
  continuousSuffix: ' · 이어 보기',
  continuousOn: '이어 보기: 페이지를 세로로 이어서 스크롤',
  continuousOff: '한 페이지(펼침)씩 보기',
});

export const normalizeViewMode = (mode) => (VIEW_MODES.includes(mode) ? mode : 'single');

export const isDualPreviewMode = (mode) => mode === 'spread' || mode === 'facing';

// The pair the entry at `index` stands in: {left, right, current} where left and right are
// indexes or null (a placeholder) and `current` names the side the entry stands on ('left',
// 'right', or 'single' in the single view). Null for an index outside the list.
export function spreadOf(index, count, mode) {
  if (!(index >= 0 && index < count)) return null;
  const partner = (i) => (i >= 0 && i < count ? i : null);
  if (mode === 'spread') {
    return index % 2 === 0 ? { left: index, right: partner(index + 1), current: 'left' } : { left: index - 1, right: index, current: 'right' };
  }
  if (mode === 'facing') {
    if (index === 0) return { left: null, right: 0, current: 'right' };
    return index % 2 === 1 ? { left: index, right: partner(index + 1), current: 'left' } : { left: index - 1, right: index, current: 'right' };
  }
  return { left: index, right: null, current: 'single' };
}

// The rows of the continuous layout: one per entry, or the pairs of the view in list order
// ({left, right} with null for a placeholder side; single rows have right undefined).
export function rowsOf(count, mode) {
  const rows = [];
  if (!isDualPreviewMode(mode)) {
    for (let i = 0; i < count; i += 1) rows.push({ left: i });
    return rows;
  }
  let i = 0;
  if (mode === 'facing' && count > 0) {
    rows.push({ left: null, right: 0 });
    i = 1;
  }
  for (; i < count; i += 2) rows.push({ left: i, right: i + 1 < count ? i + 1 : null });
  return rows;
}

// Where a page step lands: direction × 1 (× 2 in a two-page view) positions away, clamped to
// the list. Answers the index, or -1 for an empty list.
export function stepTarget(index, direction, count, mode) {
  if (count <= 0) return -1;
  const from = index >= 0 && index < count ? index : 0;
  const stride = isDualPreviewMode(mode) ? 2 : 1;
  return Math.min(count - 1, Math.max(0, from + Math.sign(direction) * stride));
}

// The position part of the status line: "{position} / {count}", in a two-page view
// "{left}–{right} / {count}" for a pair or the one side present, "1 / {count}" for the facing
// view's first page; "— / {count}" when the current entry is not in the list.
export function positionText(index, count, mode) {
  if (!(index >= 0 && index < count)) return `— / ${count}`;
  if (!isDualPreviewMode(mode)) return `${index + 1} / ${count}`;
  const { left, right } = spreadOf(index, count, mode);
  if (left != null && right != null) return `${left + 1}–${right + 1} / ${count}`;
  return `${(left ?? right) + 1} / ${count}`;
}

// The wheel over a page that fits the frame steps at most once per this interval.
export const WHEEL_STEP_INTERVAL_MS = 90;
// Wheel events pressing on a vertical edge that it takes to leave the page.
export const EDGE_NOTCHES_TO_STEP = 2;

// The wheel without Ctrl in the single and two-page views, as a small state machine:
//
//   const pager = createWheelPager();
//   pager.decide({deltaX, deltaY, overflows, atStart, atEnd, now}) → {action, direction}
//
// `overflows`: the page is larger than the frame; `atStart` / `atEnd`: the frame cannot scroll
// further up / down. Actions: 'scroll' (scroll the dominant axis by the delta), 'step' (go to
// the page `direction` away; with overflow the caller keeps the zoom and lands on the new page's
// top when going down, its bottom when going up) and 'none'.
export function createWheelPager() {
  let edge = { direction: 0, count: 0 };
  let lastStep = -Infinity;

  function decide({ deltaX = 0, deltaY = 0, overflows, atStart, atEnd, now }) {
    const vertical = Math.abs(deltaY) >= Math.abs(deltaX);
    if (!overflows) {
      edge = { direction: 0, count: 0 };
      const delta = vertical ? deltaY : deltaX;
      if (Math.abs(delta) < 1) return { action: 'none', direction: 0 };
      if (now - lastStep < WHEEL_STEP_INTERVAL_MS) return { action: 'none', direction: 0 };
      lastStep = now;
      return { action: 'step', direction: Math.sign(delta) };
    }
    if (!vertical || deltaY === 0) {
      edge = { direction: 0, count: 0 };
      return { action: 'scroll', direction: 0 };
    }
    const direction = Math.sign(deltaY);
    const blocked = direction > 0 ? atEnd : atStart;
    if (!blocked) {
      edge = { direction: 0, count: 0 };
      return { action: 'scroll', direction };
    }
    edge = edge.direction === direction ? { direction, count: edge.count + 1 } : { direction, count: 1 };
    if (edge.count < EDGE_NOTCHES_TO_STEP) return { action: 'none', direction };
    edge = { direction: 0, count: 0 };
    return { action: 'step', direction };
  }

  return { decide, reset: () => (edge = { direction: 0, count: 0 }) };
}
