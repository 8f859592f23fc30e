// The pure rules of cropping: margins as the user types them, the centred margins of the size
// mode, which entries an apply reaches, what a crop does to one entry, the dialog's texts, and the
// geometry of the rectangle drawn on the large preview.
//
// Margins are millimetres of the page as shown (its effective size: rotation, crop window and
// scale applied). An entry keeps its crop as fractions of the page as shown after its rotation,
// from the bottom-left corner, while the rectangle on the preview is fractions from the top-left;
// both meet only here.

import { formatMM } from '../../lib/format.js';
import { cropFractions, effectiveSize, hasCropWindow, itemScale, quarterTurns, setCropFractions } from '../../pages/page-entry.js';

// Nothing thinner than this survives a crop, in either direction.
export const MIN_CROP_RESULT_MM = 1;

// How far (as a fraction of the page) the pointer has to travel before a press counts as a drag.
export const DRAG_THRESHOLDS = Object.freeze({ create: 0.004, resize: 0.002, move: 0.001 });

export const CROP_PARITY_NAME = Object.freeze({ odd: '홀수', even: '짝수', all: '홀수/짝수 모두' });
const SCOPE_NAME = Object.freeze({ all: '모든 페이지', selected: '선택 페이지' });
const MODE_NAME = Object.freeze({ size: '가운데 기준 크기', margins: '사방 여백' });

export const CROP_TEXT = Object.freeze({
  empty: '오려낼 페이지가 없습니다.',
  noSelected: '오려낼 선택 페이지를 고르거나 적용 범위를 모든 페이지로 바꾸세요.',
  noParity: (scope, parity) => `${SCOPE_NAME[scope]} 범위에 ${CROP_PARITY_NAME[parity]} 페이지가 없습니다.`,
  tooSmallHint: '오려낸 후 가로·세로는 각각 1 mm 이상이어야 합니다.',
  plan: (scope, parity, n, mode) => `${SCOPE_NAME[scope]} · ${CROP_PARITY_NAME[parity]}: ${n}페이지에 ${MODE_NAME[mode]} 방식으로 각각 적용합니다.`,
  size: (size) => `${formatMM(size.widthMM)} × ${formatMM(size.heightMM)} mm`,
  nothing: '오려낼 값이 없어 변경하지 않았습니다.',
  someTooSmall: (size) => `일부 페이지는 오려낸 후 크기가 너무 작습니다 (${formatMM(size.widthMM)} × ${formatMM(size.heightMM)} mm).`,
  done: (n) => `${n}페이지를 오려냈습니다. (Ctrl+Z로 되돌리기)`,
  doneStatus: (n) => `${n}페이지 오려내기 적용`,
});

const SIDES = ['top', 'bottom', 'left', 'right'];

export const roundTenth = (v) => Math.round(v * 10) / 10;

// A typed value as a margin: positive numbers rounded to 0.1 mm, anything else 0.
export function marginValue(value) {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim() || Number.NaN);
  return Number.isFinite(n) && n > 0 ? roundTenth(n) : 0;
}

export function normalizeMargins(margins = {}) {
  return Object.fromEntries(SIDES.map((side) => [side, marginValue(margins[side])]));
}

export const isZeroMargins = (m) => SIDES.every((side) => !(m[side] > 0));

// A field's text: one decimal, "0" for zero.
export function fieldText(value) {
  const n = Number(value);
  if (!Number.isFinite(n) || Math.abs(n) < 0.05) return '0';
  return n.toFixed(1);
}

// The size mode keeps w × h in the middle of a W × H page; a missing, non-positive or too large
// wish keeps the page's own side.
export function centredMargins(shown, wishWidth, wishHeight) {
  const keep = (wish, side) => {
    const n = Number(String(wish ?? '').trim() || Number.NaN);
    return Number.isFinite(n) && n > 0 && n <= side ? n : side;
  };
  const w = keep(wishWidth, shown.widthMM);
  const h = keep(wishHeight, shown.heightMM);
  const x = (shown.widthMM - w) / 2;
  const y = (shown.heightMM - h) / 2;
  return normalizeMargins({ top: y, bottom: y, left: x, right: x });
}

export function resultSize(shown, m) {
  return { widthMM: shown.widthMM - m.left - m.right, heightMM: shown.heightMM - m.top - m.bottom };
}

export const isTooSmall = (size) => !(size.widthMM >= MIN_CROP_RESULT_MM && size.heightMM >= MIN_CROP_RESULT_MM);

// The entries an apply reaches: the selected ones (or all) whose 1-based position fits the parity.
export function cropTargets(items, selectedIds, scope, parity) {
  return items.filter((entry, i) => {
    if (scope !== 'all' && !selectedIds.has(entry.id)) return false;
    const position = i + 1;
    if (parity === 'odd') return position % 2 === 1;
    if (parity === 'even') return position % 2 === 0;
    return true;
  });
}

// The margins each target gets: one set for all in margins mode, each page's own centred margins
// in size mode.
export function targetMargins(target, options) {
  if (options.mode === 'size') return centredMargins(effectiveSize(target), options.width, options.height);
  return normalizeMargins(options.margins);
}

// What the dialog shows for its fields: {targets, model, margins, current, result, hint,
// hintIsError, canApply}. `options`: {scope, parity, mode, margins, width, height}.
export function cropPlan(items, selectedIds, anchorId, options) {
  const targets = cropTargets(items, selectedIds, options.scope, options.parity);
  const model = targets[0] ?? items.find((e) => e.id === anchorId) ?? items[0] ?? null;
  const current = model ? effectiveSize(model) : { widthMM: 0, heightMM: 0 };
  const margins = model ? targetMargins(model, options) : normalizeMargins();
  const result = resultSize(current, margins);
  let hint;
  let hintIsError = true;
  if (targets.length === 0) {
    const noneSelected = options.scope !== 'all' && selectedIds.size === 0;
    hint = noneSelected ? CROP_TEXT.noSelected : CROP_TEXT.noParity(options.scope === 'all' ? 'all' : 'selected', options.parity);
  } else if (isTooSmall(result)) {
    hint = CROP_TEXT.tooSmallHint;
  } else {
    hint = CROP_TEXT.plan(options.scope === 'all' ? 'all' : 'selected', options.parity, targets.length, options.mode);
    hintIsError = false;
  }
  return { targets, model, margins, current, result, hint, hintIsError, canApply: !hintIsError };
}

// Crops one entry by margins in place, so that its shown size loses exactly the margins.
// Answers whether the entry changed.
export function cropEntryByMargins(entry, margins) {
  const m = normalizeMargins(margins);
  if (isZeroMargins(m)) return false;
  const storedW = Number(entry.widthMM) || 0;
  const storedH = Number(entry.heightMM) || 0;
  if (!(storedW > 0) || !(storedH > 0)) return false;
  const turned = quarterTurns(entry.rotation) % 2 === 1;
  const [W, H] = turned ? [storedH, storedW] : [storedW, storedH];
  const s = itemScale(entry);
  if (entry.isBlank && !hasCropWindow(entry)) {
    // A blank page has nothing to cut away: it simply becomes the smaller page.
    const shown = effectiveSize(entry);
    const newW = (shown.widthMM - m.left - m.right) / s.x;
    const newH = (shown.heightMM - m.top - m.bottom) / s.y;
    [entry.widthMM, entry.heightMM] = turned ? [newH, newW] : [newW, newH];
    return true;
  }
  const c = cropFractions(entry);
  setCropFractions(entry, {
    l: c.l + m.left / (W * s.x),
    b: c.b + m.bottom / (H * s.y),
    r: c.r - m.right / (W * s.x),
    t: c.t - m.top / (H * s.y),
  });
  return true;
}

// The first target whose crop would leave less than the minimum, as {entry, size}, or null.
export function firstTooSmall(targets, options) {
  for (const entry of targets) {
    const size = resultSize(effectiveSize(entry), targetMargins(entry, options));
    if (isTooSmall(size)) return { entry, size };
  }
  return null;
}

// ---- The rectangle on the large preview: {left, top, right, bottom}, fractions from top-left ----

const clamp01 = (v) => Math.min(1, Math.max(0, v));

export function rectFromPoints(a, b) {
  return {
    left: clamp01(Math.min(a.x, b.x)),
    top: clamp01(Math.min(a.y, b.y)),
    right: clamp01(Math.max(a.x, b.x)),
    bottom: clamp01(Math.max(a.y, b.y)),
  };
}

// The corner being dragged goes to the point; the opposite corner stays.
export function resizeRect(rect, corner, point) {
  const fixed = {
    x: corner.includes('w') ? rect.right : rect.left,
    y: corner.includes('n') ? rect.bottom : rect.top,
  };
  return rectFromPoints(fixed, point);
}

// The rectangle shifted by (dx, dy), kept whole inside the page.
export function moveRect(rect, dx, dy) {
  const w = rect.right - rect.left;
  const h = rect.bottom - rect.top;
  const left = Math.min(1 - w, Math.max(0, rect.left + dx));
  const top = Math.min(1 - h, Math.max(0, rect.top + dy));
  return { left, top, right: left + w, bottom: top + h };
}

export const pointInRect = (p, r) => p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;

export function dragMoved(mode, start, point) {
  const limit = DRAG_THRESHOLDS[mode] ?? DRAG_THRESHOLDS.create;
  return Math.abs(point.x - start.x) > limit || Math.abs(point.y - start.y) > limit;
}

// The rectangle's distances to the page edges in mm of the shown size, rounded to 0.1.
export function rectToMargins(rect, shown) {
  const W = shown.widthMM;
  const H = shown.heightMM;
  return {
    top: roundTenth(clamp01(rect.top) * H),
    bottom: roundTenth((1 - clamp01(rect.bottom)) * H),
    left: roundTenth(clamp01(rect.left) * W),
    right: roundTenth((1 - clamp01(rect.right)) * W),
  };
}

// "선택 {w} × {h} mm · 상 … · Enter/더블클릭=오려내기", the status while dragging.
export function selectionStatus(rect, shown) {
  const m = rectToMargins(rect, shown);
  const kept = resultSize(shown, m);
  const f = formatMM;
  return (
    `선택 ${f(kept.widthMM)} × ${f(kept.heightMM)} mm · 상 ${f(m.top)} / 하 ${f(m.bottom)} / ` + `좌 ${f(m.left)} / 우 ${f(m.right)} · Enter/더블클릭=오려내기`
  );
}
