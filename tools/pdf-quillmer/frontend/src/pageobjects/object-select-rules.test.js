import { describe, expect, test } from 'vitest';

import {
  expandObjectSelection,
  groupOrient,
  nudgeStatus,
  nudgeStep,
  objectIdentity,
  objectsForEdit,
  objectsInMarquee,
  orientFromBounds,
  pickObjectAt,
  pointInOrient,
  reselectAfterEdit,
  resizeBoundsByHandle,
  rotateOrient,
  rotatedBounds,
  wrapDegrees,
} from './object-select-rules.js';

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const obj = (type, path, bounds, extra = {}) => ({ index: path[0], type, path, bounds, rotationDegrees: 0, ...extra });
const ids = (list) => list.map(objectIdentity);
const A4 = { widthMM: 210, heightMM: 297 };

// A page: a full-page background rectangle, a framed label (box 1 with text 2 on it), a loose
// text 3 and a group (form 4) holding a path and a text of its own.
const background = obj('path', [0], box(0, 0, 1, 1));
const frame = obj('path', [1], box(0.1, 0.1, 0.5, 0.3));
const label = obj('text', [2], box(0.2, 0.15, 0.4, 0.2));
const loose = obj('text', [3], box(0.6, 0.6, 0.7, 0.65));
const groupPath = obj('path', [4, 0], box(0.6, 0.1, 0.9, 0.3));
const groupText = obj('text', [4, 1], box(0.65, 0.15, 0.8, 0.2));
const page = [background, frame, label, loose, groupPath, groupText];

describe('click selection', () => {
  test.each([
    ['a text on a framed label wins over its frame and the background', 0.3, 0.17, '2'],
    ['the frame around the text where no text is', 0.12, 0.28, '1'],
    ['the background only where nothing else is', 0.3, 0.8, '0'],
    ['a child of a group before an earlier object of the page', 0.7, 0.17, '4/1'],
    ['a point on an edge is inside', 0.5, 0.3, '1'],
  ])('%s', (_, x, y, want) => {
    expect(objectIdentity(pickObjectAt(page, x, y))).toBe(want);
  });

  test('a text brings its frame, a frame its texts; the background brings nothing', () => {
    expect(ids(expandObjectSelection(label, page))).toEqual(['1', '2']);
    expect(ids(expandObjectSelection(frame, page))).toEqual(['1', '2']);
    // The group's text belongs to the group: it is not written on the page's frame.
    expect(ids(expandObjectSelection(groupPath, page))).toEqual(['4/0', '4/1']);
    expect(ids(expandObjectSelection(background, page))).toEqual(['0']);
  });

  test('nothing under the point picks nothing', () => {
    expect(pickObjectAt([frame], 0.9, 0.9)).toBeNull();
  });
});

describe('marquee selection', () => {
  const photo = obj('image', [0], box(0, 0, 1, 1));
  const path = obj('path', [1], box(0.2, 0.2, 0.6, 0.6));
  test.each([
    ['60 % of a full-page image selects it', [photo], box(0, 0, 0.6, 1), ['0']],
    ['40 % of it does not', [photo], box(0, 0, 0.4, 1), []],
    ['a path cut through is not taken', [path], box(0.1, 0.1, 0.5, 0.9), []],
    ['a path wholly inside is', [path], box(0.1, 0.1, 0.7, 0.7), ['1']],
    ['a text inside brings its frame even when the frame is cut', page, box(0.15, 0.12, 0.45, 0.25), ['1', '2']],
  ])('%s', (_, objects, rect, want) => {
    expect(ids(objectsInMarquee(objects, rect))).toEqual(want);
  });
});

describe('objectsForEdit', () => {
  const note = obj('annotation', [90], box(0.2, 0.12, 0.3, 0.14));
  // A text of another group that merely lies on the frame.
  const inside = obj('text', [7, 0], box(0.3, 0.2, 0.35, 0.25));
  const elsewhere = obj('text', [8], box(0.6, 0.6, 0.7, 0.7));
  test.each([
    ['one object is sent as it is', [inside], ['7/0']],
    [
      'a frame takes its group, annotations and what lies outside it; not what is drawn inside it',
      [frame, note, inside, elsewhere, loose],
      ['1', '90', '3', '8'].sort(),
    ],
    ['without a frame everything goes', [label, loose], ['2', '3']],
  ])('%s', (_, selection, want) => {
    expect(ids(objectsForEdit(selection)).sort()).toEqual(want);
  });

  test('of several frames the last in the page is the container', () => {
    // The group's path is the container: the page's frame is outside it and stays.
    expect(ids(objectsForEdit([frame, groupPath, groupText]))).toEqual(['1', '4/0', '4/1']);
  });
});

describe('re-selection after an edit', () => {
  test('each object is found by the largest overlap of its type with its predicted box', () => {
    const predicted = [obj('path', [1], box(0.2, 0.1, 0.6, 0.3)), obj('text', [2], box(0.3, 0.15, 0.5, 0.2))];
    // After the edit the page lists its objects anew: a text that only touches the predicted
    // text is not it, and the background is never taken.
    const fresh = [
      background,
      obj('text', [1], box(0.45, 0.1, 0.9, 0.3)),
      obj('path', [2], box(0.21, 0.1, 0.61, 0.3)),
      obj('text', [3], box(0.3, 0.15, 0.5, 0.2)),
    ];
    expect(ids(reselectAfterEdit(predicted, fresh))).toEqual(['2', '3']);
  });

  test('objects found nowhere by overlap are found by where their centres fall', () => {
    const predicted = [obj('path', [1], box(0.2, 0.2, 0.4, 0.4))];
    // The edit turned the box into something else, smaller, inside the predicted place.
    const fresh = [obj('image', [5], box(0.25, 0.25, 0.3, 0.3)), obj('text', [6], box(0.8, 0.8, 0.9, 0.9))];
    expect(ids(reselectAfterEdit(predicted, fresh))).toEqual(['5']);
  });

  test('with nothing found the old selection stays only while it all still exists', () => {
    const predicted = [obj('text', [3], box(0.1, 0.1, 0.2, 0.2))];
    const same = [obj('text', [3], box(0.7, 0.7, 0.8, 0.8))];
    expect(ids(reselectAfterEdit(predicted, same))).toEqual(['3']);
    expect(reselectAfterEdit(predicted, [obj('path', [3], box(0.7, 0.7, 0.8, 0.8))])).toEqual([]);
  });
});

describe('arrow keys', () => {
  test.each([
    [{ key: 'ArrowRight' }, { x: 1, y: 0 }],
    [
      { key: 'ArrowLeft', shiftKey: true },
      { x: -1, y: 0 },
    ],
    [
      { key: 'ArrowUp', altKey: true },
      { x: 0, y: 0.1 },
    ],
    [
      { key: 'ArrowDown', ctrlKey: true },
      { x: 0, y: -5 },
    ],
    [{ key: 'a' }, null],
  ])('%o steps %o mm', (event, want) => {
    expect(nudgeStep(event)).toEqual(want);
  });

  test('the status shows one decimal and 0 for what rounds away', () => {
    expect(nudgeStatus(3, 0.04)).toBe('선택 개체 이동 가로 3.0 mm · 세로 0 mm');
  });
});

describe('resize handles', () => {
  const origin = box(0.2, 0.2, 0.4, 0.3);
  test.each([
    ['a corner moves its two edges', 'se', 0.5, 0.5, {}, box(0.2, 0.2, 0.5, 0.5)],
    ['a side moves one edge', 'w', 0.1, 0.9, {}, box(0.1, 0.2, 0.4, 0.3)],
    ['a box never turns inside out', 'e', 0.0, 0.25, {}, box(0.2, 0.2, 0.204, 0.3)],
    ['Shift on a side scales the other axis about the centre', 'e', 0.6, 0.25, { keepAspect: true }, box(0.2, 0.15, 0.6, 0.35)],
    ['Shift on a corner takes the larger change and holds the opposite corner', 'nw', 0.1, 0.19, { keepAspect: true }, box(0.1, 0.15, 0.4, 0.3)],
  ])('%s', (_, handle, x, y, options, want) => {
    const got = resizeBoundsByHandle(origin, handle, x, y, options);
    for (const side of ['left', 'top', 'right', 'bottom']) expect(got[side]).toBeCloseTo(want[side], 9);
  });
});

describe('turning', () => {
  test('wrapDegrees keeps angles in [-180, 180)', () => {
    expect([190, -190, 180, 360, -15].map(wrapDegrees)).toEqual([-170, 170, -180, 0, -15]);
  });

  test('a quarter turn on a non-square page turns in millimetres, not in fractions', () => {
    // A 21 × 29.7 mm box at the page's top-left, turned about its own top-left corner.
    const b = rotatedBounds(box(0, 0, 0.1, 0.1), 0, 0, 90, A4);
    expect(b.left).toBeCloseTo(-0.1 * (297 / 210), 9);
    expect(b.bottom).toBeCloseTo(0.1 * (210 / 297), 9);
  });

  test('orients turned alike make one group box; mixed angles make none', () => {
    const size = { widthMM: 100, heightMM: 100 };
    const a = rotateOrient(orientFromBounds(box(0.1, 0.1, 0.2, 0.2)), 0.5, 0.5, 30, size);
    const b = rotateOrient(orientFromBounds(box(0.3, 0.1, 0.4, 0.2)), 0.5, 0.5, 30, size);
    const group = groupOrient([a, b], size);
    expect(group.degrees).toBeCloseTo(30, 9);
    expect(group.hw).toBeCloseTo(0.15, 9);
    expect(group.hh).toBeCloseTo(0.05, 9);
    expect(pointInOrient(a.cx, a.cy, group, size)).toBe(true);
    expect(pointInOrient(0.1, 0.1, group, size)).toBe(false);
    expect(groupOrient([a, orientFromBounds(box(0, 0, 0.1, 0.1))], size)).toBeNull();
  });
});
