import { describe, expect, it, vi } from 'vitest';

import { createNumberBoxEditor } from './number-box-editor.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const A4 = { widthMM: 210, heightMM: 297 };
const row = (n) => Array.from({ length: n }, (_, i) => box(0.02 + 0.12 * i, 0.1, 0.1 + 0.12 * i, 0.2));

function editorWith(boxes) {
  const toast = vi.fn();
  const editor = createNumberBoxEditor({ toast });
  editor.reset(boxes);
  return { editor, toast };
}

// A press, moves to each point, and a release at the last one.
function gesture(editor, from, to, target = null, mods = {}) {
  editor.press(from, target, mods);
  editor.drag(to, mods);
  editor.release(to);
}

describe('drawing boxes', () => {
  it.each([
    ['a drag of 0.012 each way makes a box', { x: 0.5, y: 0.5 }, { x: 0.512, y: 0.512 }, 1],
    ['a drag shorter than 0.012 across makes none', { x: 0.5, y: 0.5 }, { x: 0.511, y: 0.6 }, 0],
    ['a drag shorter than 0.012 down makes none', { x: 0.5, y: 0.5 }, { x: 0.6, y: 0.505 }, 0],
    ['a reversed drag is put in order', { x: 0.6, y: 0.6 }, { x: 0.4, y: 0.3 }, 1],
  ])('%s', (_, from, to, count) => {
    const { editor } = editorWith([]);
    gesture(editor, from, to);
    expect(editor.boxes()).toHaveLength(count);
    if (count) {
      const b = editor.boxes()[0];
      expect(b.left < b.right && b.top < b.bottom).toBe(true);
      expect(editor.selected()).toEqual([0]);
    }
  });

  it('with eight boxes a drag on the bare page sweeps a marquee instead', () => {
    const { editor } = editorWith(row(8));
    gesture(editor, { x: 0, y: 0.15 }, { x: 0.3, y: 0.5 });
    expect(editor.boxes()).toHaveLength(8);
    expect(editor.selected()).toEqual([0, 1, 2]);
    expect(editor.primary()).toBe(2);
  });

  it('an additive marquee adds to the earlier selection', () => {
    const { editor } = editorWith(row(5));
    editor.pickFromList(4);
    gesture(editor, { x: 0, y: 0.15 }, { x: 0.15, y: 0.5 }, null, { shift: true });
    expect(editor.selected()).toEqual([4, 0, 1]);
  });
});

describe('moving and copying boxes', () => {
  it.each([
    ['seven boxes: the copy moves, the original stays', 7, 8, undefined],
    ['eight boxes: the original moves after the limit toast', 8, 8, '영역은 8개까지 지정할 수 있습니다.'],
  ])('Ctrl-dragging a selected box with %s', (_, before, after, toastText) => {
    const { editor, toast } = editorWith(row(before));
    const original = { ...editor.boxes()[0] };
    gesture(editor, { x: 0.05, y: 0.15 }, { x: 0.05, y: 0.55 }, { kind: 'box', index: 0 }, { ctrl: true });
    expect(editor.boxes()).toHaveLength(after);
    if (toastText) {
      expect(toast).toHaveBeenCalledWith(toastText, 'info');
      expect(editor.boxes()[0].top).toBeCloseTo(0.5);
    } else {
      expect(editor.boxes()[0]).toEqual(original);
      expect(editor.boxes()[7].top).toBeCloseTo(0.5);
      expect(editor.selected()).toEqual([7]);
    }
  });

  it('Ctrl-click without moving toggles the box in the selection', () => {
    const { editor } = editorWith(row(3));
    gesture(editor, { x: 0.15, y: 0.15 }, { x: 0.15, y: 0.15 }, { kind: 'box', index: 1 }, { ctrl: true });
    expect(editor.selected()).toEqual([0, 1]);
    expect(editor.boxes()).toHaveLength(3);
  });

  it('Shift-dragging diagonally moves along the dominant axis, keeping the drag length', () => {
    const { editor } = editorWith([box(0.4, 0.4, 0.5, 0.5)]);
    editor.press({ x: 0.45, y: 0.45 }, { kind: 'box', index: 0 });
    editor.drag({ x: 0.55, y: 0.48 }, { shift: true });
    editor.release();
    const b = editor.boxes()[0];
    expect(b.top).toBeCloseTo(0.4);
    expect(b.left).toBeCloseTo(0.4 + Math.hypot(0.1, 0.03));
  });

  it('a plain click on one of several selected boxes collapses the selection to it', () => {
    const { editor } = editorWith(row(3));
    editor.selectAll();
    gesture(editor, { x: 0.15, y: 0.15 }, { x: 0.15, y: 0.15 }, { kind: 'box', index: 1 });
    expect(editor.selected()).toEqual([1]);
  });

  // The panel's pointer gesture says whether the press became a drag; a short travel it calls
  // a click must not copy the box.
  it.each([
    [false, 2, [0, 1]],
    [true, 3, [2]],
  ])('a Ctrl press on a box that the gesture calls moved=%s leaves %i boxes and selects %j', (moved, count, selection) => {
    const { editor } = editorWith([box(0.1, 0.1, 0.2, 0.2), box(0.5, 0.5, 0.6, 0.6)]);
    editor.press({ x: 0.55, y: 0.55 }, { kind: 'box', index: 1 }, { ctrl: true });
    editor.drag({ x: 0.56, y: 0.55 }, { ctrl: true, moved });
    editor.release({ x: 0.56, y: 0.55 });
    expect(editor.boxes()).toHaveLength(count);
    expect(editor.boxes()[1]).toEqual(box(0.5, 0.5, 0.6, 0.6));
    expect(editor.selected()).toEqual(selection);
  });

  it('a handle resizes its box from its state at the press', () => {
    const { editor } = editorWith([box(0.2, 0.2, 0.4, 0.4)]);
    editor.press({ x: 0.4, y: 0.4 }, { kind: 'handle', index: 0, handle: 'se' });
    editor.drag({ x: 0.45, y: 0.5 });
    editor.drag({ x: 0.5, y: 0.5 });
    editor.release();
    expect(editor.boxes()[0]).toEqual(box(0.2, 0.2, expect.closeTo(0.5, 9), expect.closeTo(0.5, 9)));
  });
});

describe('buttons, keys and undo', () => {
  it('adds 40 × 12 mm boxes stepping down the page, up to eight', () => {
    const { editor, toast } = editorWith(row(6));
    expect(editor.addBox(A4)).toBe(true);
    const b = editor.boxes()[6];
    expect([b.left, b.top, (b.right - b.left) * 210, (b.bottom - b.top) * 297]).toEqual([
      expect.closeTo(0.2, 9),
      expect.closeTo(0.14, 9),
      expect.closeTo(40, 9),
      expect.closeTo(12, 9),
    ]);
    editor.addBox(A4);
    expect(editor.addBox(A4)).toBe(false);
    expect(toast).toHaveBeenLastCalledWith('영역은 8개까지 지정할 수 있습니다.', 'info');
  });

  it('arrays one box within the page, telling how many fit', () => {
    const { editor, toast } = editorWith([box((210 - 30) / 210, 0.1, (210 - 10) / 210, 0.2)]);
    expect(editor.makeArray({ cols: 3, rows: 3, gapHMM: 5, gapVMM: 5, pageWidthMM: 210, pageHeightMM: 297 })).toBe(true);
    expect(editor.boxes()).toHaveLength(6);
    expect(toast).toHaveBeenCalledWith('페이지 밖 칸은 빼고 6개 영역을 만들었습니다.', 'info');
    expect(editor.makeArray({ cols: 2, rows: 1 })).toBe(false);
    expect(toast).toHaveBeenLastCalledWith('배열은 영역이 1개일 때만 사용할 수 있습니다.', 'info');
  });

  it.each([
    ['reorder needs exactly one selected box', row(3), [0, 1], (e) => e.moveInList(1), '순서를 바꿀 영역을 하나만 선택하세요.'],
    ['align needs two boxes', row(1), [0], (e) => e.align('left'), '맞출 영역을 두 개 이상 선택하세요.'],
  ])('%s', (_, boxes, selection, act, text) => {
    const { editor, toast } = editorWith(boxes);
    selection.forEach((i, k) => editor.pickFromList(i, { add: k > 0 }));
    const before = editor.boxes();
    expect(act(editor)).toBe(false);
    expect(toast).toHaveBeenCalledWith(text, 'info');
    expect(editor.boxes()).toBe(before);
    expect(editor.canUndo()).toBe(false);
  });

  it('typed sizes below 1 mm and negative places are ignored', () => {
    const { editor } = editorWith([box(0.1, 0.1, 0.3, 0.2)]);
    editor.setField('width', '0.5', A4);
    editor.setField('x', '-3', A4);
    expect(editor.boxes()[0]).toEqual(box(0.1, 0.1, 0.3, 0.2));
    editor.setField('width', '21', A4);
    expect(editor.boxes()[0].right).toBeCloseTo(0.2);
  });

  it('undo steps back through the edits; arrow repeats add no step', () => {
    const { editor } = editorWith([box(0.1, 0.1, 0.2, 0.2)]);
    editor.nudge(1, 0, A4);
    editor.nudge(1, 0, A4, true);
    editor.nudge(1, 0, A4, true);
    expect(editor.boxes()[0].left * 210).toBeCloseTo(21 + 3);
    editor.deleteSelected();
    expect(editor.boxes()).toHaveLength(0);
    expect(editor.undo()).toBe(true);
    expect(editor.boxes()[0].left * 210).toBeCloseTo(24);
    expect(editor.undo()).toBe(true);
    expect(editor.boxes()[0].left * 210).toBeCloseTo(21);
    expect(editor.undo()).toBe(false);
  });
});
