// The object tool's rules as plain functions: which object a click or a marquee picks, what the
// selection grows to, which of the selected objects an edit sends, how the selection is found
// again after an edit, how a handle resizes a box, the arrow-key steps and the turned boxes.
//
// Boxes are {left, top, right, bottom} in fractions of the page as shown (x to the right, y
// downwards). An orient is {cx, cy, hw, hh, degrees}: a box of half sides hw, hh (fractions)
// about (cx, cy), turned clockwise by `degrees`. Turning happens in millimetre space (`size` is
// {widthMM, heightMM}), since a page is rarely square and fractions would shear the box.

import { CLICK_THRESHOLD_PX } from '../preview-tools/gesture.js';
import { MIN_BOX_SIDE, ROTATE_STEP_DEG, resizeBoundsByHandle, snapRotation, wrapDegrees } from '../preview-tools/handles.js';
import { NUDGE_MM, nudgeStep } from '../preview-tools/nudges.js';

// The handles, turns and arrow-key steps are the preview tools' own.
export { NUDGE_MM, nudgeStep, resizeBoundsByHandle, snapRotation, wrapDegrees };

export const OBJECT_TOOL = Object.freeze({
  dragPx: CLICK_THRESHOLD_PX,
  shiftRotateStepDeg: ROTATE_STEP_DEG,
  minRotateDeg: 0.1,
  nudgeDelayMs: 200,
  minSide: MIN_BOX_SIDE,
  largeArea: 0.7,
  largeSide: 0.92,
  // Half of a large image inside a marquee takes it; half of a box's overlap finds it again.
  half: 0.5,
});

const TYPE_RANK = Object.freeze({ annotation: 0, text: 1, path: 2, image: 2, form: 3 });
const EPS = 1e-6;

export const boxWidth = (b) => b.right - b.left;
export const boxHeight = (b) => b.bottom - b.top;
export const boxArea = (b) => Math.max(0, boxWidth(b)) * Math.max(0, boxHeight(b));
export const boxCentre = (b) => ({ x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 });
export const containsPoint = (b, x, y) => x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
const insideBox = (inner, outer) => inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;

export function intersection(a, b) {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  const right = Math.min(a.right, b.right);
  const bottom = Math.min(a.bottom, b.bottom);
  return right > left && bottom > top ? { left, top, right, bottom } : null;
}

export function unionBounds(list) {
  const boxes = list.filter(Boolean);
  if (boxes.length === 0) return null;
  return {
    left: Math.min(...boxes.map((b) => b.left)),
    top: Math.min(...boxes.map((b) => b.top)),
    right: Math.max(...boxes.map((b) => b.right)),
    bottom: Math.max(...boxes.map((b) => b.bottom)),
  };
}

export const isLargeBox = (b) => boxArea(b) >= OBJECT_TOOL.largeArea || (boxWidth(b) >= OBJECT_TOOL.largeSide && boxHeight(b) >= OBJECT_TOOL.largeSide);

// A page-sized rectangle or group behind everything: never what a click means.
export const isBackgroundObject = (o) => (o.type === 'path' || o.type === 'form') && isLargeBox(o.bounds);

export const objectIdentity = (o) => (o.path?.length ? o.path.join('/') : String(o.index));

export function objectRef(o) {
  const ref = { index: o.index, type: o.type };
  if (o.path?.length) ref.path = [...o.path];
  return ref;
}

const parentKey = (o) => (o.path?.length ? o.path.slice(0, -1).join('/') : '');
const pathOf = (o) => (o.path?.length ? o.path : [o.index]);

// Element by element, a missing element counting as -1: positive when a's path is the larger.
export function comparePaths(a, b) {
  const n = Math.max(a.length, b.length);
  for (let i = 0; i < n; i += 1) {
    const x = i < a.length ? a[i] : -1;
    const y = i < b.length ? b[i] : -1;
    if (x !== y) return x - y;
  }
  return 0;
}

const typeRank = (o) => TYPE_RANK[o.type] ?? 4;
const byIdentity = (a, b) => comparePaths(pathOf(a), pathOf(b));

const finiteNumber = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v));

// The inspection's objects as the tool keeps them; empty or inverted boxes are dropped.
export function normalizeInspectedObjects(list) {
  const out = [];
  for (const raw of list ?? []) {
    const b = raw?.bounds ?? {};
    const bounds = {
      left: finiteNumber(b.left),
      top: finiteNumber(b.top),
      right: finiteNumber(b.right),
      bottom: finiteNumber(b.bottom),
    };
    if (!Object.values(bounds).every(Number.isFinite)) continue;
    if (!(bounds.right > bounds.left) || !(bounds.bottom > bounds.top)) continue;
    const rotation = finiteNumber(raw.rotationDegrees);
    out.push({
      index: Number.isFinite(finiteNumber(raw.index)) ? finiteNumber(raw.index) : 0,
      type: String(raw.type ?? ''),
      rotationDegrees: Number.isFinite(rotation) ? rotation : 0,
      path: Array.isArray(raw.path) ? raw.path.map(Number).filter(Number.isFinite) : [],
      bounds,
    });
  }
  return out;
}

// The object a click at (x, y) picks: the latest in page order (a child before its form), then
// the type that is most likely meant, then the smallest; backgrounds only when nothing else is
// there.
export function pickObjectAt(objects, x, y) {
  const hit = objects.filter((o) => containsPoint(o.bounds, x, y));
  const foreground = hit.filter((o) => !isBackgroundObject(o));
  const pool = foreground.length > 0 ? foreground : hit;
  pool.sort((a, b) => comparePaths(pathOf(b), pathOf(a)) || typeRank(a) - typeRank(b) || boxArea(a.bounds) - boxArea(b.bounds));
  return pool[0] ?? null;
}

// A text brings the box drawn behind it, a box the texts written on it: a label and its frame
// are one thing to the user.
export function expandObjectSelection(winner, objects) {
  const out = [winner];
  const parent = parentKey(winner);
  if (winner.type === 'text') {
    const c = boxCentre(winner.bounds);
    const frames = objects.filter((o) => o.type === 'path' && !isBackgroundObject(o) && parentKey(o) === parent && containsPoint(o.bounds, c.x, c.y));
    frames.sort((a, b) => boxArea(a.bounds) - boxArea(b.bounds));
    if (frames[0]) out.push(frames[0]);
  } else if (winner.type === 'path' && !isBackgroundObject(winner)) {
    for (const o of objects) {
      if (o.type !== 'text' || parentKey(o) !== parent) continue;
      const c = boxCentre(o.bounds);
      if (containsPoint(winner.bounds, c.x, c.y)) out.push(o);
    }
  }
  return dedupe(out).sort(byIdentity);
}

function dedupe(list) {
  const seen = new Set();
  return list.filter((o) => {
    const id = objectIdentity(o);
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

// Shift-click: what is selected already leaves, the rest joins.
export function toggleIntoSelection(selection, added) {
  const addedIds = new Set(added.map(objectIdentity));
  const kept = selection.filter((o) => !addedIds.has(objectIdentity(o)));
  const selectedIds = new Set(selection.map(objectIdentity));
  return [...kept, ...added.filter((o) => !selectedIds.has(objectIdentity(o)))].sort(byIdentity);
}

export const addToSelection = (selection, added) => dedupe([...selection, ...added]).sort(byIdentity);

// Objects wholly inside the marquee, and large images at least half inside (a full-page photo
// is never wholly inside a marquee drawn on the page).
export function objectsInMarquee(objects, rect) {
  const taken = objects.filter((o) => {
    if (insideBox(o.bounds, rect)) return true;
    if (o.type !== 'image' || !isLargeBox(o.bounds)) return false;
    const cut = intersection(o.bounds, rect);
    return Boolean(cut) && boxArea(cut) >= OBJECT_TOOL.half * boxArea(o.bounds);
  });
  return dedupe(taken.flatMap((o) => expandObjectSelection(o, objects))).sort(byIdentity);
}

// What an edit of the selection sends. With a frame among several objects, its texts and
// everything of its group go along; an object drawn inside the frame but belonging elsewhere is
// not moved twice.
export function objectsForEdit(selection) {
  if (selection.length <= 1) return [...selection];
  const frames = selection.filter((o) => (o.type === 'path' || o.type === 'form') && !isBackgroundObject(o));
  if (frames.length === 0) return [...selection];
  const container = frames.reduce((best, o) => (comparePaths(pathOf(o), pathOf(best)) > 0 ? o : best));
  const parent = parentKey(container);
  return selection.filter((o) => {
    if (o === container || o.type === 'annotation' || parentKey(o) === parent) return true;
    const c = boxCentre(o.bounds);
    return !containsPoint(container.bounds, c.x, c.y) && !insideBox(o.bounds, container.bounds);
  });
}

const overlapShare = (a, b) => {
  const cut = intersection(a, b);
  const smaller = Math.min(boxArea(a), boxArea(b));
  return cut && smaller > 0 ? boxArea(cut) / smaller : 0;
};

// The selection found again in a fresh inspection after an edit, from where the edit should have
// put each object (`predicted`). Objects that cannot be told apart by overlap are found by where
// their centres fall; when nothing is found the old selection stays only if it all still exists.
export function reselectAfterEdit(predicted, fresh) {
  const candidates = fresh.filter((o) => !isBackgroundObject(o));
  const taken = new Set();
  const found = [];
  const lost = [];
  for (const old of predicted) {
    let best = null;
    let bestShare = OBJECT_TOOL.half;
    for (const o of candidates) {
      if (taken.has(o) || o.type !== old.type) continue;
      const share = overlapShare(old.bounds, o.bounds);
      if (share > bestShare) {
        best = o;
        bestShare = share;
      }
    }
    if (best) {
      taken.add(best);
      found.push(old.orient ? { ...best, orient: old.orient } : best);
    } else {
      lost.push(old);
    }
  }
  const pool = unionBounds(lost.map((o) => o.bounds));
  if (pool) {
    for (const o of candidates) {
      if (taken.has(o)) continue;
      const c = boxCentre(o.bounds);
      if (containsPoint(pool, c.x, c.y)) {
        taken.add(o);
        found.push(o);
      }
    }
  }
  if (found.length > 0) return found.sort(byIdentity);
  const still = predicted.every((old) => fresh.some((o) => o.type === old.type && objectIdentity(o) === objectIdentity(old)));
  return still ? [...predicted] : [];
}

// ---- moving and resizing ----

export const moveOffsetMM = (dx, dy, size) => ({ x: dx * size.widthMM, y: -dy * size.heightMM });
export const shiftBounds = (b, dx, dy) => ({ left: b.left + dx, top: b.top + dy, right: b.right + dx, bottom: b.bottom + dy });

// `b` mapped from the box `from` onto the box `to`.
export function mapBounds(b, from, to) {
  const sx = boxWidth(from) > 0 ? boxWidth(to) / boxWidth(from) : 1;
  const sy = boxHeight(from) > 0 ? boxHeight(to) / boxHeight(from) : 1;
  return {
    left: to.left + (b.left - from.left) * sx,
    top: to.top + (b.top - from.top) * sy,
    right: to.left + (b.right - from.left) * sx,
    bottom: to.top + (b.bottom - from.top) * sy,
  };
}

export const sameBounds = (a, b) =>
  Math.abs(a.left - b.left) <= EPS && Math.abs(a.top - b.top) <= EPS && Math.abs(a.right - b.right) <= EPS && Math.abs(a.bottom - b.bottom) <= EPS;

const oneDecimal = (v) => (Math.abs(v) < 0.05 ? '0' : v.toFixed(1));
export const nudgeStatus = (x, y) => `선택 개체 이동 가로 ${oneDecimal(x)} mm · 세로 ${oneDecimal(y)} mm`;

// ---- turning ----

function turnPointMM(px, py, cx, cy, degrees) {
  const r = (degrees * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  const dx = px - cx;
  const dy = py - cy;
  return { x: cx + dx * cos - dy * sin, y: cy + dx * sin + dy * cos };
}

// (x, y) in fractions turned clockwise about (cx, cy) as the page is shown.
export function turnPoint(x, y, cx, cy, degrees, size) {
  const w = size.widthMM || 1;
  const h = size.heightMM || 1;
  const p = turnPointMM(x * w, y * h, cx * w, cy * h, degrees);
  return { x: p.x / w, y: p.y / h };
}

const cornersOf = (b) => [
  [b.left, b.top],
  [b.right, b.top],
  [b.right, b.bottom],
  [b.left, b.bottom],
];

export function rotatedBounds(bounds, cx, cy, degrees, size) {
  const pts = cornersOf(bounds).map(([x, y]) => turnPoint(x, y, cx, cy, degrees, size));
  return {
    left: Math.min(...pts.map((p) => p.x)),
    top: Math.min(...pts.map((p) => p.y)),
    right: Math.max(...pts.map((p) => p.x)),
    bottom: Math.max(...pts.map((p) => p.y)),
  };
}

export function orientFromBounds(b) {
  const c = boxCentre(b);
  return { cx: c.x, cy: c.y, hw: boxWidth(b) / 2, hh: boxHeight(b) / 2, degrees: 0 };
}

export function rotateOrient(orient, cx, cy, degrees, size) {
  const c = turnPoint(orient.cx, orient.cy, cx, cy, degrees, size);
  return { ...orient, cx: c.x, cy: c.y, degrees: wrapDegrees(orient.degrees + degrees) };
}

export function pointInOrient(x, y, orient, size) {
  const w = size.widthMM || 1;
  const h = size.heightMM || 1;
  const p = turnPointMM(x * w, y * h, orient.cx * w, orient.cy * h, -orient.degrees);
  return Math.abs(p.x - orient.cx * w) / w <= orient.hw + EPS && Math.abs(p.y - orient.cy * h) / h <= orient.hh + EPS;
}

// The corners of an orient in fractions, clockwise from its own top-left.
export function orientCorners(orient, size) {
  const w = size.widthMM || 1;
  const h = size.heightMM || 1;
  const box = { left: orient.cx - orient.hw, top: orient.cy - orient.hh, right: orient.cx + orient.hw, bottom: orient.cy + orient.hh };
  return cornersOf(box).map(([x, y]) => {
    const p = turnPointMM(x * w, y * h, orient.cx * w, orient.cy * h, orient.degrees);
    return { x: p.x / w, y: p.y / h };
  });
}

// The common box of orients that share one angle (within 0.1°), in the frame turned by it.
export function groupOrient(orients, size) {
  if (orients.length === 0 || orients.some((o) => !o)) return null;
  const degrees = wrapDegrees(orients[0].degrees);
  if (orients.some((o) => Math.abs(wrapDegrees(o.degrees - degrees)) > 0.1)) return null;
  const w = size.widthMM || 1;
  const h = size.heightMM || 1;
  const local = orients.flatMap((o) => orientCorners(o, size)).map((p) => turnPointMM(p.x * w, p.y * h, 0, 0, -degrees));
  const minX = Math.min(...local.map((p) => p.x));
  const maxX = Math.max(...local.map((p) => p.x));
  const minY = Math.min(...local.map((p) => p.y));
  const maxY = Math.max(...local.map((p) => p.y));
  const c = turnPointMM((minX + maxX) / 2, (minY + maxY) / 2, 0, 0, degrees);
  return { cx: c.x / w, cy: c.y / h, hw: (maxX - minX) / 2 / w, hh: (maxY - minY) / 2 / h, degrees };
}

// Every rotation equal within 0.1° after wrapping: that rotation; null when they differ.
export function commonRotation(selection) {
  if (selection.length === 0) return null;
  const first = wrapDegrees(selection[0].rotationDegrees ?? 0);
  return selection.every((o) => Math.abs(wrapDegrees((o.rotationDegrees ?? 0) - first)) <= 0.1) ? first : null;
}

// Where an edit should have put each object of `before`: moved by {x, y} mm (y upwards), mapped
// from {old} onto {next}, or turned by {degrees} about (cx, cy) with its orient and rotation.
export function predictAfterEdit(kind, before, detail, size) {
  return before.map((o) => {
    if (kind === 'move') {
      const dx = size.widthMM ? detail.x / size.widthMM : 0;
      const dy = size.heightMM ? -detail.y / size.heightMM : 0;
      const moved = { ...o, bounds: shiftBounds(o.bounds, dx, dy) };
      if (o.orient) moved.orient = { ...o.orient, cx: o.orient.cx + dx, cy: o.orient.cy + dy };
      return moved;
    }
    if (kind === 'resize') {
      const next = { ...o, bounds: mapBounds(o.bounds, detail.old, detail.next) };
      if (o.orient) next.orient = { ...orientFromBounds(next.bounds), degrees: o.orient.degrees };
      return next;
    }
    if (kind === 'rotate') {
      const orient = rotateOrient(o.orient ?? orientFromBounds(o.bounds), detail.cx, detail.cy, detail.degrees, size);
      return {
        ...o,
        bounds: rotatedBounds(o.bounds, detail.cx, detail.cy, detail.degrees, size),
        orient,
        rotationDegrees: wrapDegrees((o.rotationDegrees ?? 0) + detail.degrees),
      };
    }
    return o;
  });
}
