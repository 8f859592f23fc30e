import { describe, expect, test } from 'vitest';

import { PROPERTIES_TEXT, boundsToMM, keptAspectSide, mmToBounds, parseRotateAngle } from './object-properties-rules.js';

describe('parseRotateAngle', () => {
  test.each([
    ['370', { degrees: 10 }],
    ['-190', { degrees: 170 }],
    ['180', { degrees: 180 }],
    ['0.1', { degrees: 0.1 }],
    ['0.05', { error: PROPERTIES_TEXT.angleTooSmall }],
    ['720', { error: PROPERTIES_TEXT.angleTooSmall }],
    ['', { empty: true }],
    ['  ', { empty: true }],
    ['abc', { error: PROPERTIES_TEXT.angleRange }],
    ['36001', { error: PROPERTIES_TEXT.angleRange }],
  ])('%j gives %o', (text, want) => {
    const got = parseRotateAngle(text);
    if (want.degrees !== undefined) expect(got.degrees).toBeCloseTo(want.degrees, 9);
    else expect(got).toEqual(want);
  });
});

describe('millimetres and boxes', () => {
  const size = { widthMM: 200, heightMM: 100 };

  test('a box goes to millimetres from the top-left and back', () => {
    const b = { left: 0.1, top: 0.2, right: 0.35, bottom: 0.6 };
    const mm = boundsToMM(b, size);
    const want = { x: 20, y: 20, width: 50, height: 40 };
    for (const field of Object.keys(want)) expect(mm[field]).toBeCloseTo(want[field], 9);
    const back = mmToBounds(mm, size).rect;
    for (const side of Object.keys(b)) expect(back[side]).toBeCloseTo(b[side], 12);
  });

  test.each([
    ['a width below 0.1 mm', { x: 0, y: 0, width: '0.05', height: '10' }, PROPERTIES_TEXT.outOfRange],
    ['a position beyond 5000 mm', { x: '-5000.1', y: 0, width: 10, height: 10 }, PROPERTIES_TEXT.outOfRange],
    ['an empty field', { x: '', y: 0, width: 10, height: 10 }, PROPERTIES_TEXT.notNumbers],
    ['a text', { x: 0, y: 'x', width: 10, height: 10 }, PROPERTIES_TEXT.notNumbers],
  ])('%s is refused', (_, values, message) => {
    expect(mmToBounds(values, size)).toEqual({ error: message });
  });

  test('with the aspect kept a width of 100 for a 50 × 20 mm box makes the height 40', () => {
    expect(keptAspectSide('100', 50, 20)).toBe(40);
    expect(keptAspectSide('7', 3, 1)).toBe(2.333);
    expect(keptAspectSide('0', 50, 20)).toBeNull();
  });
});
