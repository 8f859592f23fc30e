import { describe, expect, it } from 'vitest';

import { createTapeGestures } from './mask-tape-gestures.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const A = box(0.1, 0.1, 0.2, 0.2);
const B = box(0.5, 0.1, 0.6, 0.2);
const pt = (x, y) => ({ x, y });
const round = (boxes) => boxes.map((b) => Object.fromEntries(Object.entries(b).map(([k, v]) => [k, Math.round(v * 1e6) / 1e6])));

// One press, moves and release; answers the state after the release.
function gesture(state, { at, to = [], hit = null, shift = false, ctrl = false, max }) {
  const g = createTapeGestures(max ? { max } : {});
  let s = g.down(state, pt(...at), { hit, shift, ctrl });
  for (const p of to) s = g.move(s, pt(...p), { shift });
  return g.up(s);
}

describe('the tape pointer table', () => {
  it.each([
    [
      'a drag on empty page draws a box and selects it',
      { boxes: [A], selection: [0] },
      { at: [0.3, 0.5], to: [[0.4, 0.6]] },
      { boxes: [A, box(0.3, 0.5, 0.4, 0.6)], selection: [1] },
    ],
    [
      'a drag shorter than 0.012 adds nothing and clears the selection',
      { boxes: [A], selection: [0] },
      { at: [0.3, 0.5], to: [[0.311, 0.6]] },
      { boxes: [A], selection: [] },
    ],
    [
      'a press on an unselected box selects it alone and moves it',
      { boxes: [A, B], selection: [1] },
      { at: [0.15, 0.15], to: [[0.25, 0.35]], hit: { index: 0 } },
      { boxes: [box(0.2, 0.3, 0.3, 0.4), B], selection: [0] },
    ],
    [
      'a click on one of two selected boxes collapses the selection to it',
      { boxes: [A, B], selection: [0, 1] },
      { at: [0.15, 0.15], hit: { index: 0 } },
      { boxes: [A, B], selection: [0] },
    ],
    [
      'Shift toggles the pressed box',
      { boxes: [A, B], selection: [0, 1] },
      { at: [0.15, 0.15], hit: { index: 0 }, shift: true },
      { boxes: [A, B], selection: [1] },
    ],
    [
      'a Ctrl click toggles without copying',
      { boxes: [A, B], selection: [0] },
      { at: [0.55, 0.15], hit: { index: 1 }, ctrl: true },
      { boxes: [A, B], selection: [0, 1] },
    ],
    [
      'a Ctrl drag of two selected boxes leaves them and drags two copies',
      { boxes: [A, B], selection: [0, 1] },
      { at: [0.15, 0.15], to: [[0.15, 0.45]], hit: { index: 0 }, ctrl: true },
      { boxes: [A, B, box(0.1, 0.4, 0.2, 0.5), box(0.5, 0.4, 0.6, 0.5)], selection: [2, 3] },
    ],
    [
      'a Ctrl drag with room for one copy copies one',
      { boxes: [A, B], selection: [0, 1] },
      { at: [0.15, 0.15], to: [[0.15, 0.45]], hit: { index: 0 }, ctrl: true, max: 3 },
      { boxes: [A, B, box(0.1, 0.4, 0.2, 0.5)], selection: [2] },
    ],
    [
      'the south-east handle resizes the box',
      { boxes: [A], selection: [0] },
      { at: [0.2, 0.2], to: [[0.3, 0.25]], hit: { index: 0, handle: 'se' } },
      { boxes: [box(0.1, 0.1, 0.3, 0.25)], selection: [0] },
    ],
    [
      'with the limit reached a drag on empty page selects by marquee',
      { boxes: [A, B], selection: [] },
      { at: [0.05, 0.05], to: [[0.55, 0.15]], max: 2 },
      { boxes: [A, B], selection: [0, 1] },
    ],
    [
      'a Shift marquee adds to the selection',
      { boxes: [A, B], selection: [1] },
      { at: [0.05, 0.05], to: [[0.15, 0.15]], shift: true },
      { boxes: [A, B], selection: [1, 0] },
    ],
  ])('%s', (_, state, input, expected) => {
    const after = gesture(state, input);
    expect({ boxes: round(after.boxes), selection: after.selection }).toEqual({ boxes: round(expected.boxes), selection: expected.selection });
  });
});

describe('the pointer gesture says when a press is a move', () => {
  it.each([
    [false, [A, B], [0]],
    [true, [box(0.101, 0.1, 0.201, 0.2), box(0.501, 0.1, 0.601, 0.2)], [0, 1]],
  ])('a short travel the gesture calls moved=%s', (moved, boxes, selection) => {
    const g = createTapeGestures();
    let s = g.down({ boxes: [A, B], selection: [0, 1] }, pt(0.15, 0.15), { hit: { index: 0 } });
    s = g.move(s, pt(0.151, 0.15), { moved });
    s = g.up(s);
    expect({ boxes: round(s.boxes), selection: s.selection }).toEqual({ boxes: round(boxes), selection });
  });
});
