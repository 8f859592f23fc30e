// The masking-tape panel's rules without the DOM: the boxes it keeps, how they read in mm, its
// hint and the pages it targets. Boxes are page fractions (page-boxes.js).
//
// Millimetres are those of the reference page as it shows: its effective size (crop, scale
// and a quarter turn applied). The size stored in the list (the source page before its turn
// and crop) gave wrong millimetres on turned or cropped pages.

import { isDrawnBoxBigEnough, normalizeBox } from '../imposition/page-boxes.js';
import { effectiveSize } from '../shell/pages/page-entry.js';
import { shiftTargets } from './shift-rules.js';

export const MASK_TAPE_MAX_BOXES = 16;
export const MIN_DRAWN_FRACTION = 0.012;
const DEFAULT_SIZE = Object.freeze({ widthMM: 210, heightMM: 297 });

// Boxes in order and inside the page, tiny ones dropped, at most 16.
export function maskTapeRegions(boxes) {
  // The size is judged before the clamp, which would widen a sliver to the clamp's minimum.
  const ordered = (b) => b && { left: Math.min(b.left, b.right), top: Math.min(b.top, b.bottom), right: Math.max(b.left, b.right), bottom: Math.max(b.top, b.bottom) };
  return (boxes ?? [])
    .filter((b) => isDrawnBoxBigEnough(ordered(b)))
    .map((b) => normalizeBox(b))
    .filter(Boolean)
    .slice(0, MASK_TAPE_MAX_BOXES);
}

// The size the mm values are measured on.
export function maskTapePageSize(entry) {
  const size = entry ? effectiveSize(entry) : null;
  return size && size.widthMM > 0 && size.heightMM > 0 ? size : { ...DEFAULT_SIZE };
}

const mm = (v) => Math.round(v * 10) / 10;

export function boxInMM(box, size) {
  return {
    x: mm(box.left * size.widthMM),
    y: mm(box.top * size.heightMM),
    width: mm((box.right - box.left) * size.widthMM),
    height: mm((box.bottom - box.top) * size.heightMM),
  };
}

// One list row: "1. 10.0, 20.0　40.0×16.0".
export function boxRowText(box, index, size) {
  const v = boxInMM(box, size);
  return `${index + 1}. ${v.x.toFixed(1)}, ${v.y.toFixed(1)}\u3000${v.width.toFixed(1)}×${v.height.toFixed(1)}`;
}

// A box with one field set in mm, the others kept.
export function boxWithField(box, field, valueMM, size) {
  const v = Number(valueMM);
  if (!Number.isFinite(v)) return box;
  const next = { ...box };
  if (field === 'x') {
    const w = box.right - box.left;
    next.left = v / size.widthMM;
    next.right = next.left + w;
  } else if (field === 'y') {
    const h = box.bottom - box.top;
    next.top = v / size.heightMM;
    next.bottom = next.top + h;
  } else if (field === 'width') {
    next.right = box.left + v / size.widthMM;
  } else if (field === 'height') {
    next.bottom = box.top + v / size.heightMM;
  }
  return normalizeBox(next) ?? box;
}

// The tab's entries in scope and parity, in list order: the shift tool's rule.
export const maskTapeTargets = (entries, selectedIds, { scope, parity }) => shiftTargets(entries, selectedIds, { scope, parity });

const SCOPE = { selected: '선택 페이지', all: '모든 페이지' };
const PARITY = { odd: '홀수', even: '짝수', all: '홀수/짝수 모두' };

export function maskTapeHint({ scope, parity }, targetCount, boxCount) {
  const s = SCOPE[scope] ?? SCOPE.selected;
  const p = PARITY[parity] ?? PARITY.all;
  if (targetCount === 0) return { text: `${s} 범위에 ${p} 페이지가 없습니다.`, error: true };
  const boxes = boxCount > 0 ? `영역 ${boxCount}개` : '영역을 드래그해 추가';
  return { text: `${s} · ${p} · 대상 ${targetCount}페이지 · ${boxes}.`, error: false };
}
