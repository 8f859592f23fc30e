// The annotation tool's geometry and colours: pure functions over display fractions of the
// previewed page (x from its left edge, y from its top edge downwards, 0..1 across).

export const ANNOTATION_KINDS = Object.freeze(['note', 'highlight', 'arrow', 'callout']);

export const DEFAULT_COLORS = Object.freeze({
  note: Object.freeze({ r: 37, g: 99, b: 235 }),
  highlight: Object.freeze({ r: 255, g: 230, b: 80 }),
  arrow: Object.freeze({ r: 220, g: 38, b: 38 }),
  callout: Object.freeze({ r: 37, g: 99, b: 235 }),
});

export const SWATCHES = Object.freeze([
  { name: '파랑', r: 37, g: 99, b: 235 },
  { name: '빨강', r: 220, g: 38, b: 38 },
  { name: '노랑', r: 234, g: 179, b: 8 },
  { name: '초록', r: 22, g: 163, b: 74 },
  { name: '주황', r: 234, g: 88, b: 12 },
  { name: '보라', r: 124, g: 58, b: 237 },
  { name: '분홍', r: 219, g: 39, b: 119 },
  { name: '검정', r: 30, g: 41, b: 59 },
]);

export const CALLOUT_BOX = Object.freeze({ width: 0.2, height: 0.1 });
export const MIN_CALLOUT_BOX = Object.freeze({ width: 0.06, height: 0.045 });
export const POINT_GAP = 0.006; // two clicks are two points beyond this in x or y
export const RESIZE_THRESHOLD = 0.002; // an edge of a callout box
export const ARROW_BOX_PADDING = 0.012;
export const EMPTY_ARROW_BOX = 0.02;
export const MIN_MOVED_SIDE = 0.004;

const unit = (v) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);
const finite = (v) => (Number.isFinite(v) ? v : 0);

export const normalizeTool = (kind) => (ANNOTATION_KINDS.includes(kind) ? kind : 'note');

// A colour of three zeros, or none, is unset: the kind's default stands in (the note's for any
// other kind).
export function colorOrDefault(kind, color) {
  const r = Number(color?.r) || 0;
  const g = Number(color?.g) || 0;
  const b = Number(color?.b) || 0;
  if (r === 0 && g === 0 && b === 0) return { ...(DEFAULT_COLORS[kind] ?? DEFAULT_COLORS.note) };
  return { r, g, b };
}

export const sameColor = (a, b) => a?.r === b?.r && a?.g === b?.g && a?.b === b?.b;
export const colorCss = (c, alpha = 1) => (alpha === 1 ? `rgb(${c.r}, ${c.g}, ${c.b})` : `rgba(${c.r}, ${c.g}, ${c.b}, ${alpha})`);

export const pointsDiffer = (a, b) => !a || !b || Math.abs(a.x - b.x) > POINT_GAP || Math.abs(a.y - b.y) > POINT_GAP;

// The box around an arrow's points, grown on every side; a small box at the top-left corner
// for fewer than two points.
export function arrowBoundsOf(points) {
  if (!Array.isArray(points) || points.length < 2) return { left: 0, top: 0, right: EMPTY_ARROW_BOX, bottom: EMPTY_ARROW_BOX };
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return {
    left: unit(Math.min(...xs) - ARROW_BOX_PADDING),
    top: unit(Math.min(...ys) - ARROW_BOX_PADDING),
    right: unit(Math.max(...xs) + ARROW_BOX_PADDING),
    bottom: unit(Math.max(...ys) + ARROW_BOX_PADDING),
  };
}

// A callout's text box placed at the point, moved inwards near the page's edges.
export function calloutBoxAt(point) {
  const left = unit(point.x - CALLOUT_BOX.width / 2);
  const top = unit(point.y - CALLOUT_BOX.height / 2);
  return { left, top, right: Math.min(1, left + CALLOUT_BOX.width), bottom: Math.min(1, top + CALLOUT_BOX.height) };
}

// Where the leader meets the box (y downwards): the top centre when the last leader point lies
// above the box, the bottom centre when below, else the middle of the nearer side.
export function calloutAttachPoint(bounds, last) {
  const cx = (bounds.left + bounds.right) / 2;
  const cy = (bounds.top + bounds.bottom) / 2;
  if (last.y < bounds.top) return { x: cx, y: bounds.top };
  if (last.y > bounds.bottom) return { x: cx, y: bounds.bottom };
  return last.x < cx ? { x: bounds.left, y: cy } : { x: bounds.right, y: cy };
}

// An annotation shifted by (dx, dy): a note's bounds become the moved point; other bounds keep
// their size (at least MIN_MOVED_SIDE) and stay on the page; every point moves, clamped.
export function movedAnnotationBounds(annotation, dx, dy) {
  const b = annotation.bounds ?? { left: 0, top: 0, right: 0, bottom: 0 };
  const points = (annotation.points ?? []).map((p) => ({ x: unit(p.x + dx), y: unit(p.y + dy) }));
  if (annotation.kind === 'note') {
    const x = unit(b.left + dx);
    const y = unit(b.top + dy);
    return { bounds: { left: x, top: y, right: x, bottom: y }, points };
  }
  if (annotation.kind === 'arrow' && points.length >= 2) return { bounds: arrowBoundsOf(points), points };
  const w = Math.min(1, Math.max(MIN_MOVED_SIDE, finite(b.right - b.left)));
  const h = Math.min(1, Math.max(MIN_MOVED_SIDE, finite(b.bottom - b.top)));
  const left = Math.min(1 - w, Math.max(0, finite(b.left + dx)));
  const top = Math.min(1 - h, Math.max(0, finite(b.top + dy)));
  return { bounds: { left, top, right: left + w, bottom: top + h }, points };
}

// The callout box with the edges the corner names ("nw", "ne", "sw", "se") at the point; a box
// smaller than MIN_CALLOUT_BOX has its dragged edge pushed out to that size.
export function resizeCalloutBox(bounds, corner, point) {
  const p = { x: unit(point.x), y: unit(point.y) };
  const west = corner.includes('w');
  const north = corner.includes('n');
  let { left, top, right, bottom } = bounds;
  if (west) left = p.x;
  else right = p.x;
  if (north) top = p.y;
  else bottom = p.y;
  [left, right] = [Math.min(left, right), Math.max(left, right)];
  [top, bottom] = [Math.min(top, bottom), Math.max(top, bottom)];
  if (right - left < MIN_CALLOUT_BOX.width) {
    if (west) {
      left = Math.max(0, right - MIN_CALLOUT_BOX.width);
      right = left + MIN_CALLOUT_BOX.width;
    } else {
      right = Math.min(1, left + MIN_CALLOUT_BOX.width);
      left = right - MIN_CALLOUT_BOX.width;
    }
  }
  if (bottom - top < MIN_CALLOUT_BOX.height) {
    if (north) {
      top = Math.max(0, bottom - MIN_CALLOUT_BOX.height);
      bottom = top + MIN_CALLOUT_BOX.height;
    } else {
      bottom = Math.min(1, top + MIN_CALLOUT_BOX.height);
      top = bottom - MIN_CALLOUT_BOX.height;
    }
  }
  return { left, top, right, bottom };
}

// Whether a resize moved some edge by more than RESIZE_THRESHOLD.
export const boxChanged = (a, b) => ['left', 'top', 'right', 'bottom'].some((k) => Math.abs((a?.[k] ?? 0) - (b?.[k] ?? 0)) > RESIZE_THRESHOLD);
