// Page transform input as extensions and the rotation panel give it, checked the way the back
// end's TransformPage checks it, and the rotation panel's angle rules.

export const TRANSFORM_TEXT = Object.freeze({
  notNumber: '회전·배율·이동값은 숫자로 입력하세요.',
  angle: '회전 각도는 -36000~36000도 범위로 입력하세요.',
  scale: '가로·세로 배율은 0보다 크고 100 이하여야 합니다.',
  offset: '이동 거리는 ±5000mm 이내여야 합니다.',
  nothing: '회전·배율·이동값 중 하나 이상을 변경하세요.',
  tinyAngle: '회전 각도는 0.1도 이상이어야 합니다.',
});

const MAX_ANGLE = 36000;
const MAX_SCALE = 100;
const MAX_OFFSET_MM = 5000;
const EPSILON = 1e-9;

const pick = (input, ...keys) => {
  for (const key of keys) if (input?.[key] !== undefined && input[key] !== null && input[key] !== '') return input[key];
  return undefined;
};

// → {angleDegrees, scaleX, scaleY, offsetXMM, offsetYMM, canvasMode}, or throws.
export function normalizeTransformInput(input = {}) {
  const angle = Number(pick(input, 'angleDegrees', 'angle') ?? 0);
  const percentX = pick(input, 'scalePercentX', 'scalePercent');
  const percentY = pick(input, 'scalePercentY', 'scalePercent');
  const scaleX = percentX !== undefined ? Number(percentX) / 100 : Number(pick(input, 'scaleX') ?? 1);
  const scaleY = percentY !== undefined ? Number(percentY) / 100 : Number(pick(input, 'scaleY') ?? 1);
  const offsetXMM = Number(pick(input, 'offsetXMM') ?? 0);
  const offsetYMM = Number(pick(input, 'offsetYMM') ?? 0);
  if (![angle, scaleX, scaleY, offsetXMM, offsetYMM].every(Number.isFinite)) throw new Error(TRANSFORM_TEXT.notNumber);
  if (Math.abs(angle) > MAX_ANGLE) throw new Error(TRANSFORM_TEXT.angle);
  if (scaleX <= 0 || scaleX > MAX_SCALE || scaleY <= 0 || scaleY > MAX_SCALE) throw new Error(TRANSFORM_TEXT.scale);
  if (Math.abs(offsetXMM) > MAX_OFFSET_MM || Math.abs(offsetYMM) > MAX_OFFSET_MM) throw new Error(TRANSFORM_TEXT.offset);
  const canvasMode = input.canvasMode === 'fit' || input.canvasMode === 'expand' ? input.canvasMode : 'keep';
  return { angleDegrees: angle, scaleX, scaleY, offsetXMM, offsetYMM, canvasMode };
}

export function changesNothing(t) {
  const turn = ((t.angleDegrees % 360) + 360) % 360;
  const noTurn = turn < EPSILON || Math.abs(turn - 360) < EPSILON;
  return noTurn && Math.abs(t.scaleX - 1) < EPSILON && Math.abs(t.scaleY - 1) < EPSILON && Math.abs(t.offsetXMM) < EPSILON && Math.abs(t.offsetYMM) < EPSILON;
}

// The panel's angle: the text as typed, checked; folded into (-180, 180] it must turn at
// least 0.1 degree.
export function readRotationAngle(text) {
  const trimmed = String(text ?? '').trim();
  const angle = trimmed === '' ? Number.NaN : Number(trimmed);
  if (!Number.isFinite(angle) || Math.abs(angle) > MAX_ANGLE) throw new Error(TRANSFORM_TEXT.angle);
  let folded = angle % 360;
  if (folded > 180) folded -= 360;
  if (folded <= -180) folded += 360;
  if (Math.abs(folded) < 0.1 - 1e-6) throw new Error(TRANSFORM_TEXT.tinyAngle);
  return angle;
}

// The correction that makes a measured line level (or upright when it is steeper than 45°),
// two decimals; null when it is below 0.05°.
export function straightenAngle(measured) {
  const a = Number(measured);
  if (!Number.isFinite(a)) return null;
  const raw = Math.abs(a) > 45 ? a - 90 * Math.sign(a) : a;
  const rounded = Math.round(raw * 100) / 100;
  return Math.abs(rounded) < 0.05 ? null : rounded;
}
