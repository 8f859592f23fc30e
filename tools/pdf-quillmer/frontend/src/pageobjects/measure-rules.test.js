import { describe, expect, it } from 'vitest';

import {
  formatMeasureAngle,
  formatMeasureMM,
  measureAngleDegrees,
  measureDistanceMM,
  measureText,
  nearestSnapPoint,
  snapMeasurePoint,
} from './measure-rules.js';

const A4 = { widthMM: 210, heightMM: 297 };
const SQUARE = { widthMM: 100, heightMM: 100 };
const p = (nx, ny, lineEnd) => (lineEnd ? { nx, ny, lineEnd } : { nx, ny });

describe('measure formats', () => {
  it.each([
    [123.456, '123.5 mm'],
    [100, '100.0 mm'],
    [12.3456, '12.35 mm'],
    [1.23456, '1.235 mm'],
    [0, '0.000 mm'],
    [Number.NaN, '0 mm'],
    [Number.POSITIVE_INFINITY, '0 mm'],
  ])('%s mm reads %s', (mm, text) => {
    expect(formatMeasureMM(mm)).toBe(text);
  });

  it.each([
    [0, '+0.00°'],
    [45, '+45.00°'],
    [-3.456, '-3.46°'],
    [90, '+90.00°'],
  ])('%s° reads %s', (degrees, text) => {
    expect(formatMeasureAngle(degrees)).toBe(text);
  });
});

describe('measured angles and distances', () => {
  it.each([
    ['rising to the right', p(0.2, 0.8), p(0.8, 0.2), 45],
    ['falling to the right', p(0.2, 0.2), p(0.8, 0.8), -45],
    ['a vertical drawn downwards', p(0.5, 0.1), p(0.5, 0.9), 90],
    ['a vertical drawn upwards', p(0.5, 0.9), p(0.5, 0.1), 90],
    ['rising, drawn right to left', p(0.8, 0.2), p(0.2, 0.8), 45],
    ['a horizontal drawn right to left', p(0.9, 0.5), p(0.1, 0.5), 0],
    ['no length', p(0.3, 0.3), p(0.3, 0.3), 0],
  ])('%s', (_, a, b, degrees) => {
    expect(measureAngleDegrees(a, b, SQUARE)).toBeCloseTo(degrees, 9);
  });

  it('a vertical reads +90.00° both ways', () => {
    const down = measureText(p(0.5, 0.1), p(0.5, 0.9), A4);
    const up = measureText(p(0.5, 0.9), p(0.5, 0.1), A4);
    expect(down).toBe('거리 237.6 mm · 각도 +90.00°');
    expect(up).toBe(down);
  });

  it('uses the effective width and height for the distance and the angle', () => {
    // Half the width and half the height of A4: sides 105 and 148.5 mm.
    expect(measureDistanceMM(p(0, 0), p(0.5, 0.5), A4)).toBeCloseTo(Math.hypot(105, 148.5), 9);
    expect(measureAngleDegrees(p(0, 1), p(0.5, 0.5), A4)).toBeCloseTo((Math.atan2(148.5, 105) * 180) / Math.PI, 9);
  });

  it('adds the notes for two snapped ends and Shift', () => {
    expect(measureText(p(0, 0), p(0.1, 0), SQUARE, { snapNote: true, orthoNote: true })).toBe('거리 10.00 mm · 각도 +0.00° · 선 끝 · 직교');
  });
});

describe('snapping to path points', () => {
  // A 100 × 100 px canvas: 0.01 of the page is one pixel.
  const canvas = { width: 100, height: 100 };
  const points = [{ x: 0.5, y: 0.5 }];

  it.each([
    ['exactly 3 px away', 0.53, 0.5, true],
    ['3 px diagonally (1.8, 2.4)', 0.518, 0.524, true],
    ['3.1 px away', 0.531, 0.5, false],
    ['4 px away', 0.54, 0.5, false],
  ])('%s', (_, nx, ny, snaps) => {
    const near = nearestSnapPoint(nx, ny, points, canvas);
    expect(near).toEqual(snaps ? { nx: 0.5, ny: 0.5, lineEnd: true } : null);
  });

  it('takes the nearest point, the first among equals, and never on a canvas under 8 px', () => {
    // On a 128 px canvas, 1/64 of the page is exactly 2 px.
    const wide = { width: 128, height: 128 };
    const three = [
      { x: 0.5 + 1 / 64, y: 0.5 },
      { x: 0.5 - 1 / 64, y: 0.5 },
      { x: 0.5 + 1 / 128, y: 0.5 },
    ];
    expect(nearestSnapPoint(0.5, 0.5, three.slice(0, 2), wide)).toMatchObject({ nx: 0.5 + 1 / 64 });
    expect(nearestSnapPoint(0.5, 0.5, three, wide)).toMatchObject({ nx: 0.5 + 1 / 128 });
    expect(nearestSnapPoint(0.5, 0.5, points, { width: 7, height: 100 })).toBeNull();
  });
});

describe('snapMeasurePoint', () => {
  const canvas = { width: 200, height: 100 };
  const noPoint = () => null;
  // A vertical guide at x 0.6 that takes points within 0.05 of it.
  const guideAt06 = (q) => (Math.abs(q.nx - 0.6) < 0.05 ? { nx: 0.6, ny: q.ny } : q);
  const start = p(0.5, 0.5);

  it('prefers a path point, else a guide, and clamps into the page', () => {
    const atPoint = () => p(0.7, 0.7, true);
    expect(snapMeasurePoint(p(0.69, 0.7), { canvas, snapPoint: atPoint })).toEqual(p(0.7, 0.7, true));
    expect(snapMeasurePoint(p(0.62, 0.3), { canvas, snapPoint: noPoint, snapGuides: guideAt06 })).toEqual(p(0.6, 0.3));
    expect(snapMeasurePoint(p(1.2, -0.1), { canvas, snapPoint: noPoint })).toEqual(p(1, 0));
  });

  it.each([
    // 30 px right and 10 px down on screen: the horizontal, of the horizontal distance.
    ['a drag mostly across', p(0.65, 0.6), p(0.65, 0.5)],
    ['a drag mostly down', p(0.52, 0.9), p(0.5, 0.9)],
    // 20 px across and 20 px down: a tie goes to the horizontal.
    ['a tie', p(0.6, 0.7), p(0.6, 0.5)],
  ])('with Shift, %s stays on the line through the start', (_, raw, expected) => {
    expect(snapMeasurePoint(raw, { start, orthogonal: true, canvas, snapPoint: noPoint })).toEqual(expected);
  });

  it('with Shift, projects a near path point and keeps it marked, and takes only the free coordinate of a guide', () => {
    const pathPoint = () => p(0.8, 0.55, true);
    expect(snapMeasurePoint(p(0.8, 0.55), { start, orthogonal: true, canvas, snapPoint: pathPoint })).toEqual(p(0.8, 0.5, true));
    expect(snapMeasurePoint(p(0.62, 0.55), { start, orthogonal: true, canvas, snapPoint: noPoint, snapGuides: guideAt06 })).toEqual(p(0.6, 0.5));
  });
});
