// The measure tool's rules as plain functions: millimetres and angles between two page points,
// their display, and how a point snaps to path points, to the ruler guides and to the
// horizontal or vertical through the first point.
//
// Points are fractions {nx, ny} of the entry's visible page (x to the right, y downwards),
// `lineEnd` set when the point sits on a path point. Sizes are the entry's effective size in mm;
// canvas sizes are the canvas's on-screen size in CSS pixels.

// Snap radius to path points; the search starts just above it so a point at exactly 3 px snaps.
export const MEASURE_SNAP_PX = 3;
const SNAP_START_PX = 3.01;
// A canvas this small on either side never snaps.
const MIN_SNAP_CANVAS_PX = 8;
// Below this a measured line has no direction.
const NO_LENGTH_MM = 1e-9;

export const MEASURE_TEXT = Object.freeze({
  idle: '드래그해서 두 점을 재세요',
  help: '거리 측정: 드래그해서 두 점을 재세요. 선 끝(3px)에 붙습니다 · Shift=직교',
  hint: '거리 측정 · 드래그로 두 점 · 선 끝 스냅 · Shift=직교',
  on: '거리 측정: 드래그해서 두 점을 재세요. 확정하면 그 각도를 맞출 수 있습니다.',
  pressResult: '끌어서 끝점을 놓으세요',
  pressStatus: '거리 측정: 드래그해서 끝점을 놓으세요. 선 끝(3px)에 붙습니다 · Shift=직교',
  off: '거리 측정을 종료했습니다.',
  snapNote: ' · 선 끝',
  orthoNote: ' · 직교',
  canStraighten: ' · 0°로 맞출 수 있습니다',
});

// One decimal from 100 mm up, two from 10 mm, three below; "0 mm" for what is not a number.
export function formatMeasureMM(mm) {
  if (!Number.isFinite(mm)) return '0 mm';
  const size = Math.abs(mm);
  const digits = size >= 100 ? 1 : size >= 10 ? 2 : 3;
  return `${mm.toFixed(digits)} mm`;
}

export function formatMeasureAngle(degrees) {
  const value = Number.isFinite(degrees) ? degrees : 0;
  return `${value >= 0 ? '+' : ''}${value.toFixed(2)}°`;
}

export function measureDistanceMM(a, b, { widthMM, heightMM }) {
  return Math.hypot((b.nx - a.nx) * widthMM, (b.ny - a.ny) * heightMM);
}

// Degrees, upwards positive, folded into (-90, 90] so a line reads the same whichever end it
// was drawn from.
export function measureAngleDegrees(a, b, size) {
  if (measureDistanceMM(a, b, size) < NO_LENGTH_MM) return 0;
  let angle = (Math.atan2((a.ny - b.ny) * size.heightMM, (b.nx - a.nx) * size.widthMM) * 180) / Math.PI;
  if (angle > 90) angle -= 180;
  else if (angle <= -90) angle += 180;
  return angle;
}

export function measureText(a, b, size, { snapNote = false, orthoNote = false } = {}) {
  const distance = formatMeasureMM(measureDistanceMM(a, b, size));
  const angle = formatMeasureAngle(measureAngleDegrees(a, b, size));
  return `거리 ${distance} · 각도 ${angle}${snapNote ? MEASURE_TEXT.snapNote : ''}${orthoNote ? MEASURE_TEXT.orthoNote : ''}`;
}

// The label drawn at the line's middle.
export function measureLabelText(a, b, size, orthogonal) {
  const distance = formatMeasureMM(measureDistanceMM(a, b, size));
  const angle = formatMeasureAngle(measureAngleDegrees(a, b, size));
  return `${distance} · ${angle}${orthogonal ? ' ⌞' : ''}`;
}

// The path point {x, y} nearest to (nx, ny) within 3 px on a canvas of `width` × `height`
// pixels, the first found among equals, as a point with `lineEnd`; null when none is near.
export function nearestSnapPoint(nx, ny, points, { width, height }) {
  if (!(width >= MIN_SNAP_CANVAS_PX) || !(height >= MIN_SNAP_CANVAS_PX)) return null;
  let best = null;
  let bestDistance = SNAP_START_PX;
  for (const p of points ?? []) {
    const distance = Math.hypot((p.x - nx) * width, (p.y - ny) * height);
    if (distance < bestDistance) {
      best = p;
      bestDistance = distance;
    }
  }
  return best ? { nx: best.x, ny: best.y, lineEnd: true } : null;
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));

// Whether the movement from `start` to `point` runs more across than up or down, on screen;
// ties go to the horizontal.
function runsHorizontal(start, point, { width, height }) {
  const w = width > 0 ? width : 1;
  const h = height > 0 ? height : 1;
  return Math.abs((point.nx - start.nx) * w) >= Math.abs((point.ny - start.ny) * h);
}

// The second point of a measurement. `snapPoint(point)` → a path point or null;
// `snapGuides(point)` → the point moved onto nearby ruler guides; `canvas`: {width, height}.
export function snapMeasurePoint(point, { start = null, orthogonal = false, canvas, snapPoint, snapGuides = (p) => p }) {
  const near = snapPoint(point);
  if (!orthogonal || !start) {
    if (near) return near;
    const guided = snapGuides(point);
    return { nx: clamp01(guided.nx), ny: clamp01(guided.ny) };
  }
  if (near) {
    return runsHorizontal(start, near, canvas) ? { nx: near.nx, ny: start.ny, lineEnd: true } : { nx: start.nx, ny: near.ny, lineEnd: true };
  }
  const horizontal = runsHorizontal(start, point, canvas);
  const projected = horizontal ? { nx: point.nx, ny: start.ny } : { nx: start.nx, ny: point.ny };
  const guided = snapGuides(projected);
  return horizontal ? { nx: clamp01(guided.nx), ny: start.ny } : { nx: start.nx, ny: clamp01(guided.ny) };
}
