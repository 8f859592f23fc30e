// The preview's zoom as plain rules: its range, the steps of the keys and the wheel, and the
// scroll that keeps the point under the pointer where it was.
//
// The zoom multiplies the page's fitted size. Keeping a point is done on the page's box as the
// layout reports it before and after the resize, so it holds whatever centres the page in the
// frame (margins, placeholders, a second page beside it).

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 8;
export const ZOOM_KEY_FACTOR = 1.2;
export const WHEEL_ZOOM_RATE = 0.0015;
// A new density is rendered only once the zoom has rested this long.
export const ZOOM_RENDER_DELAY_MS = 180;

export function clampZoom(zoom) {
  const z = Number(zoom);
  if (!Number.isFinite(z)) return 1;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
}

// The factor of one wheel event with Ctrl: e^(−0.0015 × delta), so wheeling up enlarges.
export const wheelZoomFactor = (deltaY) => Math.exp(-WHEEL_ZOOM_RATE * (Number(deltaY) || 0));

// The zoom a request leads to, or null when it changes nothing (already at the limit).
export function nextZoom(current, requested) {
  const z = clampZoom(requested);
  return Math.abs(z - clampZoom(current)) < 1e-9 ? null : z;
}

// The scroll position that puts the same point of the page under the pointer again.
// `before` / `after`: the page's box in client coordinates before and after the resize (after
// is measured at the old scroll position); `pointer`: client coordinates; `scroll`: the frame's
// scroll position before. Answers {left, top} (the browser clamps it to the scroll range).
export function keepPointScroll({ before, after, pointer, scroll }) {
  const fx = before.width > 0 ? (pointer.x - before.left) / before.width : 0;
  const fy = before.height > 0 ? (pointer.y - before.top) / before.height : 0;
  const nowX = after.left + fx * after.width;
  const nowY = after.top + fy * after.height;
  return { left: scroll.left + (nowX - pointer.x), top: scroll.top + (nowY - pointer.y) };
}

// The zoom step of the pointer: answers {zoom, scroll} or null when the zoom does not change.
// `measureAfter(zoom)` lays the page out at the new zoom and answers its box (client
// coordinates, old scroll).
export function zoomAroundPoint({ zoom, requested, before, pointer, scroll, measureAfter }) {
  const next = nextZoom(zoom, requested);
  if (next == null) return null;
  const after = measureAfter(next);
  if (!pointer) return { zoom: next, scroll: null };
  return { zoom: next, scroll: keepPointScroll({ before, after, pointer, scroll }) };
}

// "미리보기 {percent}%"
export const zoomStatusText = (zoom) => `미리보기 ${Math.round(zoom * 100)}%`;
