// The masking-tape panel's rules without the DOM: the boxes it keeps, how they read in mm, its
// hint and the pages it targets. Boxes are page fractions (lib/boxes.js).
//
// Millimetres are those of the reference page as it shows (pages/page-box-mm.js).

import { isDrawnBoxBigEnough, normalizeBox } from '../lib/boxes.js';
import { boxInMM, boxPageSize, boxRowText, boxWithField } from '../pages/page-box-mm.js';
import { shiftTargets } from './shift-rules.js';

export const MASK_TAPE_MAX_BOXES = 16;
export const MIN_DRAWN_FRACTION = 0.012;

// Boxes in order and inside the page, tiny ones dropped, at most 16.
export function maskTapeRegions(boxes) {
  // The size is judged before the clamp, which would widen a sliver to the clamp's minimum.
  const ordered = (b) =>
    b && { left: Math.min(b.left, b.right), top: Math.min(b.top, b.bottom), right: Math.max(b.left, b.right), bottom: Math.max(b.top, b.bottom) };
  return (boxes ?? [])
    .filter((b) => isDrawnBoxBigEnough(ordered(b)))
    .map((b) => normalizeBox(b))
    .filter(Boolean)
    .slice(0, MASK_TAPE_MAX_BOXES);
}

// The page the mm values are measured on, and the box fields in mm, shared with the
// other box panels.
export const maskTapePageSize = boxPageSize;
export { boxInMM, boxRowText, boxWithField };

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
