// The object properties panel's numbers: boxes to millimetres from the page's top-left and back
// with the panel's limits, the angle check (shared with the draw-rectangles panel) and the
// kept aspect of a typed size. Millimetres are those of the page as shown (`effectiveSize`).

export const PROPERTIES_TEXT = Object.freeze({
  notNumbers: '위치·너비·높이에 숫자를 입력하세요.',
  outOfRange: '위치는 ±5000mm, 너비·높이는 0.1~5000mm로 입력하세요.',
  angleRange: '회전 각도는 -36000~36000도 범위로 입력하세요.',
  angleTooSmall: '회전 각도는 0.1도 이상이어야 합니다.',
});

const MAX_POSITION_MM = 5000;
const MIN_SIDE_MM = 0.1;
const MAX_SIDE_MM = 5000;
const MAX_ANGLE = 36000;
const MIN_ANGLE = 0.1;

export function boundsToMM(bounds, size) {
  return {
    x: bounds.left * size.widthMM,
    y: bounds.top * size.heightMM,
    width: (bounds.right - bounds.left) * size.widthMM,
    height: (bounds.bottom - bounds.top) * size.heightMM,
  };
}

const numberOf = (v) => (typeof v === 'string' ? (v.trim() === '' ? NaN : Number(v)) : typeof v === 'number' ? v : NaN);

// {rect} in page fractions, or {error} with the panel's message.
export function mmToBounds(values, size) {
  const x = numberOf(values.x);
  const y = numberOf(values.y);
  const width = numberOf(values.width);
  const height = numberOf(values.height);
  if (![x, y, width, height].every(Number.isFinite)) return { error: PROPERTIES_TEXT.notNumbers };
  const sideOk = (v) => v >= MIN_SIDE_MM && v <= MAX_SIDE_MM;
  if (Math.abs(x) > MAX_POSITION_MM || Math.abs(y) > MAX_POSITION_MM || !sideOk(width) || !sideOk(height)) {
    return { error: PROPERTIES_TEXT.outOfRange };
  }
  if (!(size.widthMM > 0) || !(size.heightMM > 0)) return { error: PROPERTIES_TEXT.notNumbers };
  return {
    rect: {
      left: x / size.widthMM,
      top: y / size.heightMM,
      right: (x + width) / size.widthMM,
      bottom: (y + height) / size.heightMM,
    },
  };
}

// {empty} | {error} | {degrees}: the typed angle brought into (-180, 180].
export function parseRotateAngle(text) {
  const raw = String(text ?? '').trim();
  if (raw === '') return { empty: true };
  const value = Number(raw);
  if (!Number.isFinite(value) || Math.abs(value) > MAX_ANGLE) return { error: PROPERTIES_TEXT.angleRange };
  let r = value % 360;
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  if (Math.abs(r) < MIN_ANGLE - 1e-6) return { error: PROPERTIES_TEXT.angleTooSmall };
  return { degrees: r };
}

// The other side of a box of `width` × `height` when one side is typed as `typed`, to three
// decimals; null when the typed side or the box gives no ratio.
export function keptAspectSide(typed, typedSide, otherSide) {
  const t = numberOf(typed);
  if (!(t > 0) || !(typedSide > 0) || !(otherSide > 0)) return null;
  return Math.round(((t * otherSide) / typedSide) * 1000) / 1000;
}

// A millimetre value for a field: three decimals at most, no trailing zeros.
export const fieldMM = (v) => String(Math.round(v * 1000) / 1000);
