import { describe, expect, test } from 'vitest';

import { guideLabel, guidePositionMM, guideRelease, nextGuideId, snapPointToGuides } from './preview-guide-rules.js';

describe('release', () => {
  test.each([
    { name: 'dragged back onto its ruler', in: { mm: 50, sideMM: 297, overOwnRuler: true }, out: { keep: false } },
    { name: 'over the corner', in: { mm: -5, sideMM: 297, overCorner: true }, out: { keep: false } },
    { name: '3 mm before the page', in: { mm: -3, sideMM: 297 }, out: { keep: false } },
    { name: '3 mm past the page', in: { mm: 300, sideMM: 297 }, out: { keep: false } },
    { name: '2 mm before the page is clamped', in: { mm: -2, sideMM: 297 }, out: { keep: true, mm: 0 } },
    { name: '1.5 mm past the page is clamped', in: { mm: 298.5, sideMM: 297 }, out: { keep: true, mm: 297 } },
    { name: 'inside stays where it is', in: { mm: 123.25, sideMM: 297 }, out: { keep: true, mm: 123.25 } },
    { name: 'no position', in: { mm: Number.NaN, sideMM: 297 }, out: { keep: false } },
  ])('$name', ({ in: input, out }) => {
    expect(guideRelease(input)).toEqual(out);
  });
});

test.each([
  ['h', 12.5, 'Y 12.50 mm'],
  ['v', 99.994, 'X 99.99 mm'],
  ['h', 100, 'Y 100.0 mm'],
  ['v', 210, 'X 210.0 mm'],
  ['h', -1.234, 'Y -1.23 mm'],
])('axis %s at %s mm reads "%s"', (axis, mm, text) => {
  expect(guideLabel(axis, mm)).toBe(text);
});

test('the position is measured from the page top or left in millimetres of the page', () => {
  const rect = { left: 100, top: 50, width: 420, height: 594 };
  const size = { widthMM: 210, heightMM: 297 };
  expect(guidePositionMM('h', { x: 0, y: 50 + 297 }, rect, size)).toBeCloseTo(148.5);
  expect(guidePositionMM('v', { x: 90, y: 0 }, rect, size)).toBeCloseTo(-5);
});

test('ids continue the tab sequence', () => {
  const session = { guideIdSequence: 4 };
  expect([nextGuideId(session), nextGuideId(session)]).toEqual([5, 6]);
  expect(nextGuideId({})).toBe(1);
});

describe('snapping', () => {
  // 200 × 100 mm shown at 2 px/mm.
  const rect = { left: 0, top: 0, width: 400, height: 200 };
  const size = { widthMM: 200, heightMM: 100 };
  const guides = [
    { id: 1, axis: 'v', mm: 50 },
    { id: 2, axis: 'v', mm: 56 },
    { id: 3, axis: 'h', mm: 20 },
  ];

  test.each([
    { name: 'nearest vertical guide wins', point: { x: 0.27, y: 0.9 }, out: { x: 0.28, y: 0.9 } },
    { name: 'exactly 10 px away snaps', point: { x: 0.225, y: 0.5 }, out: { x: 0.25, y: 0.5 } },
    { name: '11 px away does not', point: { x: 0.2225, y: 0.5 }, out: { x: 0.2225, y: 0.5 } },
    { name: 'both axes at once', point: { x: 0.26, y: 0.22 }, out: { x: 0.25, y: 0.2 } },
  ])('$name', ({ point, out }) => {
    const snapped = snapPointToGuides(point, guides, rect, size);
    expect(snapped.x).toBeCloseTo(out.x, 9);
    expect(snapped.y).toBeCloseTo(out.y, 9);
  });

  test('a horizontal guide never moves x', () => {
    expect(snapPointToGuides({ x: 0.1, y: 0.9 }, [{ axis: 'h', mm: 10 }], rect, size)).toEqual({ x: 0.1, y: 0.9 });
  });
});
