// The draw-rectangles panel's rules without the DOM: its boxes, the pages it draws on, the
// options it sends, its hints, the angle field, and how the panel finds the page objects a box
// drew (to replace them on the next apply, or to edit one rectangle in place).
//
// Boxes and object bounds are display fractions of the page as shown (y from the top), which
// may reach past the page into the bleed: −2..3. Millimetres are those of the reference entry
// as it shows (its effective size: turned, cropped and scaled), not its stored source size.

import { effectiveSize } from '../pages/page-entry.js';

export const DRAW_RECT_MAX_BOXES = 16;
export const RECT_MIN = 0.002;
export const RECT_LOW = -2;
export const RECT_HIGH = 3;
// A drag smaller than this on both sides is a click.
export const RECT_CLICK = 0.008;
// An object and a box are the same rectangle above this share of the smaller one's area.
export const RECT_MATCH_OVERLAP = 0.55;
const ANGLE_LIMIT = 36000;
const MIN_ANGLE = 0.1;
const DEFAULT_SIZE = Object.freeze({ widthMM: 210, heightMM: 297 });

export const DRAW_RECT_TEXT = Object.freeze({
  noPages: '그릴 페이지가 없습니다.',
  selectPages: '그릴 페이지를 선택하세요.',
  noBoxes: '사각형을 지정하세요.',
  drawFirst: '미리보기에서 사각형을 하나 이상 그리세요.',
  drawFirstToast: '먼저 사각형을 그리세요.',
  limit: `사각형은 ${DRAW_RECT_MAX_BOXES}개까지 지정할 수 있습니다.`,
  badResult: '사각형을 그리지 못했습니다.',
  angleRange: '회전 각도는 -36000~36000도 범위로 입력하세요.',
  angleSmall: '회전 각도는 0.1도 이상이어야 합니다.',
  pickRect: '수정할 사각형을 선택하세요.',
});

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const finiteEdges = (b) => ['left', 'top', 'right', 'bottom'].every((k) => Number.isFinite(b?.[k]));

// Edges ordered and clamped into −2..3; a box thinner than the minimum is no box. Text, font
// size and the recorded objects travel with it.
export function normalizeRectBox(box, min = RECT_MIN) {
  if (!finiteEdges(box)) return undefined;
  const left = clamp(Math.min(box.left, box.right), RECT_LOW, RECT_HIGH);
  const right = clamp(Math.max(box.left, box.right), RECT_LOW, RECT_HIGH);
  const top = clamp(Math.min(box.top, box.bottom), RECT_LOW, RECT_HIGH);
  const bottom = clamp(Math.max(box.top, box.bottom), RECT_LOW, RECT_HIGH);
  if (right - left < min || bottom - top < min) return undefined;
  const out = { left, top, right, bottom, text: typeof box.text === 'string' ? box.text : '' };
  if (Number(box.fontSizePt) >= 4) out.fontSizePt = Number(box.fontSizePt);
  if (box.appliedSources && typeof box.appliedSources === 'object') out.appliedSources = box.appliedSources;
  return out;
}

export const normalizeRectBoxes = (boxes) =>
  (boxes ?? [])
    .slice(0, DRAW_RECT_MAX_BOXES)
    .map((b) => normalizeRectBox(b))
    .filter(Boolean);

// The pages drawn on: by scope, then by the parity of their 1-based place in the tab.
// `currentId`: the entry the preview shows selected.
export function drawRectTargets(items, selectedIds, currentId, { scope, parity } = {}) {
  const list = items ?? [];
  let picked;
  if (scope === 'all') picked = list.map((item, i) => ({ item, position: i + 1 }));
  else if (scope === 'selected') {
    picked = list.map((item, i) => ({ item, position: i + 1 })).filter(({ item }) => selectedIds?.has(item.id));
  } else {
    const i = Math.max(
      0,
      list.findIndex((e) => e.id === currentId),
    );
    picked = list.length > 0 ? [{ item: list[i], position: i + 1 }] : [];
  }
  if (parity === 'odd') return picked.filter((t) => t.position % 2 === 1);
  if (parity === 'even') return picked.filter((t) => t.position % 2 === 0);
  return picked;
}

// The size the mm values are measured on.
export function drawRectPageSize(entry) {
  const size = entry ? effectiveSize(entry) : null;
  return size && size.widthMM > 0 && size.heightMM > 0 ? size : { ...DEFAULT_SIZE };
}

// The angle field: {blank} when empty, {angle} folded into −180..180, or {error}.
export function parseRectAngle(text) {
  const raw = String(text ?? '').trim();
  if (raw === '') return { blank: true };
  const value = Number(raw);
  if (!Number.isFinite(value) || Math.abs(value) > ANGLE_LIMIT) return { error: DRAW_RECT_TEXT.angleRange };
  let angle = ((((value + 180) % 360) + 360) % 360) - 180;
  if (angle === -180 && value > 0) angle = 180;
  if (Math.abs(angle) < MIN_ANGLE) return { error: DRAW_RECT_TEXT.angleSmall };
  return { angle };
}

// A box's font size after a resize, so its text keeps its share of the box.
export function scaledRectFontSize(oldSize, before, after) {
  const w0 = before.right - before.left;
  const h0 = before.bottom - before.top;
  const w1 = after.right - after.left;
  const h1 = after.bottom - after.top;
  const base = Number(oldSize) > 0 ? Number(oldSize) : 12;
  if (!(w0 > 0 && h0 > 0 && w1 > 0 && h1 > 0)) return base;
  return clamp(base * Math.sqrt((w1 / w0) * (h1 / h0)), 4, 200);
}

const SCOPE_LABEL = { current: '현재 페이지', selected: '선택 페이지', all: '모든 페이지' };
const PARITY_LABEL = { odd: '홀수', even: '짝수', all: '홀수/짝수 모두' };

export function drawRectHint({ scope, parity }, targetCount, boxCount, propertyMode = false) {
  if (propertyMode) return { text: '각도를 입력하면 적용은 회전만 합니다. 비우면 사각형 속성을 다시 그립니다. Alt+A=적용.', error: false };
  const s = SCOPE_LABEL[scope] ?? SCOPE_LABEL.current;
  const p = PARITY_LABEL[parity] ?? PARITY_LABEL.all;
  if (targetCount === 0) return { text: `${s} 범위에 ${p} 페이지가 없습니다.`, error: true };
  const boxes = boxCount > 0 ? `사각형 ${boxCount}개` : '사각형을 드래그해 추가';
  return { text: `${s} · ${p} · 대상 ${targetCount}페이지 · ${boxes}. 그린 사각형을 다시 눌러 수정. 숫자는 휠로 변경.`, error: false };
}

export function drawRectAnchorHint(align, vAlign, vertical) {
  if (!vertical) {
    const v = vAlign === 'top' ? '위' : vAlign === 'bottom' ? '아래' : '가운데';
    if (v === '가운데' && align !== 'left' && align !== 'right') return '가운데';
    return `${v} ${align === 'left' ? '왼쪽' : align === 'right' ? '오른쪽' : '가운데'}`;
  }
  const side = vAlign === 'top' ? '오른쪽' : vAlign === 'bottom' ? '왼쪽' : '';
  const along = align === 'left' ? '위' : align === 'right' ? '아래' : '';
  if (!side && !along) return '가운데';
  if (!side) return along;
  if (!along) return side;
  return `${side} ${along}`;
}

const mm1 = (v) => (Math.round(v * 10) / 10).toFixed(1);

export function rectBoxInMM(box, size) {
  return {
    x: Math.round(box.left * size.widthMM * 10) / 10,
    y: Math.round(box.top * size.heightMM * 10) / 10,
    width: Math.round((box.right - box.left) * size.widthMM * 10) / 10,
    height: Math.round((box.bottom - box.top) * size.heightMM * 10) / 10,
  };
}

// One list row: "1. 10.0, 20.0　40.0×16.0 · 글자".
export function rectRowText(box, index, size) {
  const text = box.text ? ` · ${[...box.text].slice(0, 12).join('')}` : '';
  return `${index + 1}. ${mm1(box.left * size.widthMM)}, ${mm1(box.top * size.heightMM)}\u3000${mm1((box.right - box.left) * size.widthMM)}×${mm1((box.bottom - box.top) * size.heightMM)}${text}`;
}

// DrawPageRects' options from the panel's settings, with the defaults of a run.
export function drawRectOptions(settings, boxes) {
  const num = (v, fallback) => (Number.isFinite(Number(v)) && v !== '' && v !== null ? Number(v) : fallback);
  return {
    boxes: boxes.map((b) => {
      const out = { left: b.left, top: b.top, right: b.right, bottom: b.bottom, text: b.text ?? '' };
      if (Number(b.fontSizePt) >= 4) out.fontSizePt = Number(b.fontSizePt);
      return out;
    }),
    cornerMM: num(settings.cornerMM, 0),
    strokeMM: num(settings.strokeMM, 0.4),
    strokeColor: settings.strokeColor ?? '#173b56',
    fillColor: settings.fillColor ?? '#ffe08a',
    drawStroke: settings.drawStroke !== false,
    drawFill: settings.drawFill !== false,
    fontPath: settings.fontPath ?? '',
    fontSizePt: Number(settings.fontSizePt) > 0 ? Number(settings.fontSizePt) : 12,
    charSpacingPt: num(settings.charSpacingPt, 0),
    textColor: settings.textColor ?? '#173b56',
    baselineMM: num(settings.baselineMM, 0),
    align: settings.align || 'center',
    vAlign: settings.vAlign || 'center',
    vertical: settings.vertical === true,
  };
}

// ---- page objects ----

const area = (b) => Math.max(0, b.right - b.left) * Math.max(0, b.bottom - b.top);

// The overlap of two rectangles over the smaller one's area (0 when either is empty).
export function overlapRatio(a, b) {
  const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  const smaller = Math.min(area(a), area(b));
  if (w <= 0 || h <= 0 || smaller <= 0) return 0;
  return (w * h) / smaller;
}

const isShape = (o) => o?.type === 'path' || o?.type === 'form';
const centreInside = (o, b) => {
  const cx = (o.bounds.left + o.bounds.right) / 2;
  const cy = (o.bounds.top + o.bounds.bottom) / 2;
  return cx >= b.left && cx <= b.right && cy >= b.top && cy <= b.bottom;
};

// A page-sized object behind everything (a background), never taken for a drawn rectangle.
export function isPageBackground(o) {
  if (!o?.bounds || ['image', 'text', 'annotation'].includes(o.type)) return false;
  const b = o.bounds;
  const w = b.right - b.left;
  const h = b.bottom - b.top;
  return w * h >= 0.7 || (w >= 0.92 && h >= 0.92);
}

export const objectRef = (o) => {
  const ref = { index: o.index, type: o.type };
  if (Array.isArray(o.path) && o.path.length > 0) ref.path = [...o.path];
  if (o.bounds) ref.bounds = { ...o.bounds };
  return ref;
};
export const selectionKey = (objects) =>
  (objects ?? [])
    .map((o) => `${o.type}:${Array.isArray(o.path) && o.path.length ? o.path.join('/') : o.index}`)
    .sort()
    .join('|');

// One path or form (no background) with only text objects inside it.
export function isSingleRectSelection(objects) {
  const shapes = (objects ?? []).filter((o) => isShape(o) && !isPageBackground(o));
  if (shapes.length !== 1) return false;
  const [shape] = shapes;
  return objects.every((o) => o === shape || (o.type === 'text' && centreInside(o, shape.bounds)));
}

const contains = (b, p) => p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
const depth = (o) => (Array.isArray(o.path) ? o.path.length : 1);

// The object under a point: page backgrounds last, then text before shapes, the smallest, the
// most deeply nested and the latest drawn first.
export function objectAtPoint(objects, point) {
  const hits = (objects ?? []).filter((o) => o?.bounds && o.type !== 'annotation' && contains(o.bounds, point));
  hits.sort(
    (a, b) =>
      Number(isPageBackground(a)) - Number(isPageBackground(b)) ||
      Number(a.type !== 'text') - Number(b.type !== 'text') ||
      area(a.bounds) - area(b.bounds) ||
      depth(b) - depth(a) ||
      (b.index ?? 0) - (a.index ?? 0),
  );
  return hits[0] ?? null;
}

// The object with its companions: a shape with the texts whose centres lie in it, a text with
// the smallest shape around it. The shape comes first.
export function objectGroup(objects, picked) {
  if (!picked) return [];
  const list = objects ?? [];
  if (isShape(picked)) return [picked, ...list.filter((o) => o.type === 'text' && centreInside(o, picked.bounds))];
  if (picked.type !== 'text') return [picked];
  const around = list.filter((o) => isShape(o) && !isPageBackground(o) && centreInside(picked, o.bounds)).sort((a, b) => area(a.bounds) - area(b.bounds))[0];
  return around ? objectGroup(list, around) : [picked];
}

// The drawn rectangle of a box on a fresh listing: the shape overlapping it best above the
// threshold, with its texts; empty when none does.
export function linkedGroup(objects, box) {
  let best = null;
  let bestRatio = RECT_MATCH_OVERLAP;
  for (const o of objects ?? []) {
    if (!isShape(o) || isPageBackground(o)) continue;
    const ratio = overlapRatio(o.bounds, box);
    if (ratio > bestRatio) {
      best = o;
      bestRatio = ratio;
    }
  }
  return best ? objectGroup(objects, best) : [];
}

// Recorded references checked against a fresh listing before they are deleted: each must
// still name an object of its type where it was (overlap above the threshold); the object of
// the listing is sent, and a reference nothing matches is dropped, so an edit made in between
// never deletes unrelated content. A reference without recorded bounds cannot be checked and
// is dropped too.
export function matchRecordedRefs(refs, objects) {
  const used = new Set();
  const out = [];
  for (const ref of refs ?? []) {
    if (!ref?.bounds) continue;
    let best = null;
    let bestRatio = RECT_MATCH_OVERLAP;
    for (const o of objects ?? []) {
      if (o.type !== ref.type || used.has(o) || !o.bounds) continue;
      const ratio = overlapRatio(o.bounds, ref.bounds);
      const same = o.index === ref.index ? 1e-9 : 0;
      if (ratio + same > bestRatio) {
        best = o;
        bestRatio = ratio + same;
      }
    }
    if (best) {
      used.add(best);
      out.push(objectRef(best));
    }
  }
  return out;
}

// The distinct references recorded for one entry by any of the boxes.
export function recordedRefsFor(boxes, entryId) {
  const seen = new Set();
  const out = [];
  for (const box of boxes ?? []) {
    for (const ref of box?.appliedSources?.[entryId] ?? []) {
      if (!Number.isInteger(ref?.index) || ref.index < 0) continue;
      const key = `${ref.type}:${Array.isArray(ref.path) && ref.path.length ? ref.path.join('/') : ref.index}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(ref);
    }
  }
  return out;
}
