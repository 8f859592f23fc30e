// The masking-tape panel's pointer gestures on the preview as plain state changes: a press picks
// what the drag does (resize by a handle, move or Ctrl-copy boxes, draw a new box, or a marquee),
// moves update the boxes, and the release settles the selection. Whether a press on a box has
// become a move is the panel's pointer gesture's to say (the preview tools' click threshold),
// given to `move` as `moved`; without it any travel from the press counts.
//
// State is {boxes, selection}: boxes as page fractions {left, top, right, bottom} (y from the
// top), selection the indexes in the order they were picked. Points are page fractions clamped
// to the page. Each call answers the new state; `draft()` is the box being drawn and
// `marquee()` the marquee rectangle, for drawing.

import { boxBetween, boxesInMarquee, duplicateBoxes, moveBoxes, pickBoxIndex, resizeBox } from '../lib/boxes.js';
import { MASK_TAPE_MAX_BOXES, MIN_DRAWN_FRACTION } from './mask-tape-rules.js';

const copyBoxes = (boxes) => boxes.map((b) => ({ ...b }));

export function createTapeGestures({ max = MASK_TAPE_MAX_BOXES } = {}) {
  let drag = null;

  // `hit`: {index, handle} of the box (and handle) under the press, or null on empty page.
  function down(state, point, { hit = null, shift = false, ctrl = false } = {}) {
    const { boxes } = state;
    let { selection } = state;
    const before = copyBoxes(boxes);
    if (hit && hit.handle) {
      if (!selection.includes(hit.index)) selection = [hit.index];
      drag = { mode: 'resize', handle: hit.handle, index: hit.index, start: point, before };
      return { boxes, selection };
    }
    if (hit) {
      const wasSelected = selection.includes(hit.index);
      const copy = ctrl && !shift;
      if (shift) selection = pickBoxIndex(selection, hit.index, { toggle: true });
      else if (!copy && !wasSelected) selection = [hit.index];
      drag = {
        mode: 'move',
        start: point,
        before,
        moved: false,
        pressed: hit.index,
        wasSelected,
        pendingCopy: copy,
        pendingToggle: copy,
        collapse: !shift && !copy && wasSelected && selection.length > 1,
      };
      return { boxes, selection };
    }
    if (ctrl || shift) {
      drag = { mode: 'marquee', start: point, end: point, additive: true, base: selection };
      return { boxes, selection };
    }
    drag = boxes.length >= max ? { mode: 'marquee', start: point, end: point, additive: false, base: [] } : { mode: 'create', start: point, end: point };
    return { boxes, selection: [] };
  }

  function move(state, point, { shift = false, moved } = {}) {
    if (!drag) return state;
    const dx = point.x - drag.start.x;
    const dy = point.y - drag.start.y;
    if (drag.mode === 'move') {
      if (moved ?? (dx !== 0 || dy !== 0)) drag.moved = true;
      if (!drag.moved) return state;
      let { selection } = state;
      if (drag.pendingCopy) {
        drag.pendingCopy = false;
        drag.pendingToggle = false;
        const dragged = drag.wasSelected ? selection : [drag.pressed];
        const copied = duplicateBoxes(drag.before, dragged, max);
        if (copied) {
          drag.before = copied.boxes;
          selection = copied.selected;
        } else {
          selection = dragged;
        }
      }
      return { boxes: moveBoxes(drag.before, selection, dx, dy, shift), selection };
    }
    if (drag.mode === 'resize') {
      const boxes = copyBoxes(drag.before);
      boxes[drag.index] = resizeBox(drag.before[drag.index], drag.handle, dx, dy, shift);
      return { boxes, selection: state.selection };
    }
    drag.end = point;
    return state;
  }

  function up(state) {
    const done = drag;
    drag = null;
    if (!done) return state;
    const { boxes } = state;
    if (done.mode === 'create') {
      const box = boxBetween(done.start, done.end);
      const big = box.right - box.left >= MIN_DRAWN_FRACTION && box.bottom - box.top >= MIN_DRAWN_FRACTION;
      if (!big || boxes.length >= max) return state;
      return { boxes: [...boxes, box], selection: [boxes.length] };
    }
    if (done.mode === 'move' && !done.moved) {
      if (done.pendingToggle) return { boxes, selection: pickBoxIndex(state.selection, done.pressed, { toggle: true }) };
      if (done.collapse) return { boxes, selection: [done.pressed] };
      return state;
    }
    if (done.mode === 'marquee') {
      const hits = boxesInMarquee(boxes, boxBetween(done.start, done.end));
      const selection = done.additive ? [...done.base, ...hits.filter((i) => !done.base.includes(i))] : hits;
      return { boxes, selection };
    }
    return state;
  }

  return {
    down,
    move,
    up,
    cancel: () => {
      drag = null;
    },
    active: () => drag !== null,
    draft: () => (drag?.mode === 'create' ? boxBetween(drag.start, drag.end) : null),
    marquee: () => (drag?.mode === 'marquee' ? boxBetween(drag.start, drag.end) : null),
  };
}
