// The number boxes of the numbering panel as an editor without the DOM: the list, its
// selection and primary box, the pointer gesture under way, the box undo stack, and every edit
// the panel's gestures, keys, buttons and fields make. Points are page fractions of the
// previewed page, already clamped to it by the caller. Whether a press on a box has become a
// move is the caller's pointer gesture's to say (the preview tools' click threshold), given to
// `drag` as `moved`; without it any travel from the press counts.
//
//   const editor = createNumberBoxEditor({ toast });
//   editor.press({ x, y }, { kind: 'box', index: 2 }, { ctrl: true }); editor.drag(p); editor.release(p);
//
// One editor per panel; it lives while the panel is open and is reset at each opening.

import {
  alignBoxes,
  arrayBoxes,
  boxBetween,
  boxesInMarquee,
  duplicateBoxes,
  isDrawnBoxBigEnough,
  moveBoxes,
  normalizeBox,
  pickBoxIndex,
  resizeBox,
} from '../lib/boxes.js';
import { boxWithField } from '../pages/page-box-mm.js';
import { MAX_NUMBERING_BOXES as MAX, MIN_NEW_BOX_FRACTION, NUMBERING_TEXT as TEXT, pushBoxSnapshot } from './numbering-rules.js';

const NEW_BOX_MM = Object.freeze({ width: 40, height: 12 });
const SIZE_MODES = new Set(['same-width', 'same-height']);

const copyAll = (boxes) => boxes.map((b) => ({ ...b }));

// `toast(text, type)` tells the user why an edit did nothing or did less.
export function createNumberBoxEditor({ toast = () => {} } = {}) {
  let boxes = [];
  let selected = [];
  let primary = -1;
  let gesture = null;
  let undoStack = [];

  const snapshot = () => {
    undoStack = pushBoxSnapshot(undoStack, { boxes, selected, primary });
  };

  // Boxes that cannot be stamped are dropped; the selection follows the survivors.
  function clean() {
    const kept = [];
    const remap = new Map();
    boxes.forEach((b, i) => {
      const n = normalizeBox(b);
      if (!n || !isDrawnBoxBigEnough(n)) return;
      remap.set(i, kept.length);
      kept.push(n);
    });
    boxes = kept.slice(0, MAX);
    selected = selected.map((i) => remap.get(i)).filter((i) => i !== undefined && i < boxes.length);
    primary = remap.get(primary) ?? selected.at(-1) ?? -1;
  }

  function reset(initial = []) {
    boxes = copyAll(initial);
    selected = boxes.length > 0 ? [0] : [];
    primary = boxes.length > 0 ? 0 : -1;
    gesture = null;
    undoStack = [];
  }

  // ---- pointer gestures ----

  // `target`: {kind: 'handle', index, handle}, {kind: 'box', index} or null (the bare page).
  function press(point, target, { shift = false, ctrl = false } = {}) {
    if (target?.kind === 'handle' && boxes[target.index]) {
      const i = target.index;
      if (!selected.includes(i)) selected = [i];
      primary = i;
      snapshot();
      gesture = { mode: 'resize', index: i, handle: target.handle, start: point, before: { ...boxes[i] } };
      return;
    }
    if (target?.kind === 'box' && boxes[target.index]) {
      const i = target.index;
      const wasSelected = selected.includes(i);
      const pendingCopy = ctrl && !shift;
      if (shift) selected = pickBoxIndex(selected, i, { toggle: true });
      else if (!ctrl && !wasSelected) selected = [i];
      primary = i;
      snapshot();
      gesture = {
        mode: 'move',
        start: point,
        before: copyAll(boxes),
        moving: pendingCopy && !wasSelected ? [i] : selected,
        moved: false,
        pendingCopy,
        pendingToggle: pendingCopy,
        collapse: !shift && !ctrl && wasSelected && selected.length > 1,
      };
      return;
    }
    const additive = ctrl || shift;
    if (!additive) selected = [];
    const mode = additive || boxes.length >= MAX ? 'marquee' : 'draw';
    gesture = { mode, start: point, end: point, additive, earlier: [...selected] };
  }

  function copyAtFirstMove() {
    gesture.pendingCopy = false;
    if (boxes.length >= MAX) {
      toast(TEXT.limit, 'info');
      return;
    }
    const copy = duplicateBoxes(boxes, gesture.moving, MAX);
    if (!copy) return;
    if (copy.truncated) toast(TEXT.partialCopy(copy.selected.length), 'info');
    boxes = copy.boxes;
    selected = copy.selected;
    primary = copy.primary;
    gesture.moving = selected;
    gesture.before = copyAll(boxes);
  }

  function drag(point, { shift = false, moved } = {}) {
    if (!gesture) return;
    const dx = point.x - gesture.start.x;
    const dy = point.y - gesture.start.y;
    if (gesture.mode === 'move') {
      if (!gesture.moved && (moved ?? (dx !== 0 || dy !== 0))) {
        gesture.moved = true;
        if (gesture.pendingCopy) copyAtFirstMove();
      }
      if (gesture.moved) boxes = moveBoxes(gesture.before, gesture.moving, dx, dy, shift);
    } else if (gesture.mode === 'resize') {
      boxes = boxes.map((b, i) => (i === gesture.index ? resizeBox(gesture.before, gesture.handle, dx, dy, shift) : b));
    } else {
      gesture.end = point;
    }
  }

  function release(point) {
    const done = gesture;
    gesture = null;
    if (!done) return;
    if (point) done.end = point;
    if (done.mode === 'draw') {
      const rect = boxBetween(done.start, done.end);
      const box = normalizeBox(rect);
      const bigEnough = rect.right - rect.left >= MIN_NEW_BOX_FRACTION && rect.bottom - rect.top >= MIN_NEW_BOX_FRACTION;
      if (box && bigEnough && boxes.length < MAX) {
        snapshot();
        boxes = [...boxes, box];
        selected = [boxes.length - 1];
        primary = boxes.length - 1;
      }
    } else if (done.mode === 'move' && !done.moved) {
      if (done.pendingToggle) selected = pickBoxIndex(selected, primary, { toggle: true });
      else if (done.collapse) selected = [primary];
    } else if (done.mode === 'marquee') {
      const hits = boxesInMarquee(boxes, boxBetween(done.start, done.end));
      selected = done.additive ? [...done.earlier, ...hits.filter((i) => !done.earlier.includes(i))] : hits;
      if (hits.length > 0) primary = hits.at(-1);
    }
    clean();
  }

  // The rectangle being drawn or swept, for the marquee element; null otherwise.
  const marquee = () => (gesture && (gesture.mode === 'draw' || gesture.mode === 'marquee') ? boxBetween(gesture.start, gesture.end) : null);

  // ---- keys, buttons and fields ----

  function deleteSelected() {
    if (selected.length === 0) return false;
    snapshot();
    const gone = new Set(selected);
    const oldPrimary = primary;
    boxes = boxes.filter((_, i) => !gone.has(i));
    const next = boxes.length === 0 ? -1 : Math.min(Math.max(oldPrimary, 0), boxes.length - 1);
    selected = next >= 0 ? [next] : [];
    primary = next;
    return true;
  }

  // Arrow keys: `repeat` is a key held down, which adds no undo step of its own.
  function nudge(dxMM, dyMM, size, repeat = false) {
    if (selected.length === 0) return false;
    if (!repeat) snapshot();
    boxes = moveBoxes(boxes, selected, dxMM / size.widthMM, dyMM / size.heightMM);
    return true;
  }

  function selectAll() {
    selected = boxes.map((_, i) => i);
    if (boxes.length > 0 && primary < 0) primary = boxes.length - 1;
  }

  function addBox(size) {
    if (boxes.length >= MAX) {
      toast(TEXT.limit, 'info');
      return false;
    }
    const k = boxes.length;
    const left = 0.08 + 0.02 * k;
    const top = 0.08 + 0.01 * k;
    const box = normalizeBox({ left, top, right: left + NEW_BOX_MM.width / size.widthMM, bottom: top + NEW_BOX_MM.height / size.heightMM });
    if (!box) return false;
    snapshot();
    boxes = [...boxes, box];
    selected = [k];
    primary = k;
    return true;
  }

  function moveInList(step) {
    if (selected.length !== 1) {
      toast(TEXT.reorderOne, 'info');
      return false;
    }
    const from = selected[0];
    const to = from + step;
    if (!boxes[to]) return false;
    snapshot();
    const next = [...boxes];
    [next[from], next[to]] = [next[to], next[from]];
    boxes = next;
    selected = [to];
    primary = to;
    return true;
  }

  // `options`: arrayBoxes's cols, rows, gaps, page size and fill direction.
  function makeArray(options) {
    if (boxes.length !== 1) {
      toast(TEXT.arrayOne, 'info');
      return false;
    }
    const cells = arrayBoxes(boxes[0], { ...options, maxBoxes: MAX });
    if (cells.length <= 1) {
      toast(TEXT.arrayNone, 'info');
      return false;
    }
    snapshot();
    boxes = cells;
    selected = cells.map((_, i) => i);
    primary = 0;
    const wanted = Math.max(1, Math.floor(Number(options.cols) || 1)) * Math.max(1, Math.floor(Number(options.rows) || 1));
    if (cells.length < wanted) toast(TEXT.partialArray(cells.length), 'info');
    return true;
  }

  function align(mode) {
    const which = selected.length > 0 ? selected : boxes.map((_, i) => i);
    if (!SIZE_MODES.has(mode) && which.length < 2) {
      toast(TEXT.alignTwo, 'info');
      return false;
    }
    if (which.length === 0) return false;
    snapshot();
    boxes = alignBoxes(boxes, which, mode, primary);
    return true;
  }

  // A typed X, Y, width or height in mm for every selected box.
  function setField(field, valueMM, size) {
    if (selected.length === 0) return false;
    const picked = new Set(selected);
    boxes = boxes.map((b, i) => (picked.has(i) ? boxWithField(b, field, valueMM, size) : b));
    clean();
    return true;
  }

  function pickFromList(index, { toggle = false, add = false } = {}) {
    if (!boxes[index]) return;
    selected = pickBoxIndex(selected, index, { toggle, add });
    primary = index;
  }

  function undo() {
    const step = undoStack.at(-1);
    if (!step) return false;
    undoStack = undoStack.slice(0, -1);
    gesture = null;
    boxes = copyAll(step.boxes);
    selected = [...step.selected];
    primary = step.primary;
    clean();
    return true;
  }

  return {
    reset,
    press,
    drag,
    release,
    cancelGesture: () => {
      gesture = null;
    },
    marquee,
    deleteSelected,
    nudge,
    selectAll,
    addBox,
    moveInList,
    makeArray,
    align,
    setField,
    pickFromList,
    snapshot,
    undo,
    clean,
    clearUndo: () => {
      undoStack = [];
    },
    boxes: () => boxes,
    selected: () => selected,
    primary: () => primary,
    gesture: () => gesture?.mode ?? null,
    canUndo: () => undoStack.length > 0,
  };
}
