import { describe, expect, test } from 'vitest';

import { rulerPixelRatio, rulerStep, rulerTicks, tickKind } from './ruler-steps.js';

describe('labelled step', () => {
  // The first step at least 52 px wide; the small step a fifth from 50 mm up, else a tenth.
  test.each([
    { pxPerMM: 60, majorMM: 1, minorMM: 0.1 },
    { pxPerMM: 52, majorMM: 1, minorMM: 0.1 },
    { pxPerMM: 51.9, majorMM: 2, minorMM: 0.2 },
    { pxPerMM: 3.78, majorMM: 20, minorMM: 2 },
    { pxPerMM: 2.1, majorMM: 25, minorMM: 2.5 },
    { pxPerMM: 1.04, majorMM: 50, minorMM: 10 },
    { pxPerMM: 0.5, majorMM: 200, minorMM: 40 },
    { pxPerMM: 0.21, majorMM: 250, minorMM: 50 },
    { pxPerMM: 0.05, majorMM: 500, minorMM: 100 },
  ])('$pxPerMM px/mm labels every $majorMM mm', ({ pxPerMM, majorMM, minorMM }) => {
    expect(rulerStep(pxPerMM)).toEqual({ majorMM, minorMM });
  });
});

describe('tick classes', () => {
  test.each([
    { step: { majorMM: 10, minorMM: 1 }, index: 0, kind: 'major' },
    { step: { majorMM: 10, minorMM: 1 }, index: 5, kind: 'half' },
    { step: { majorMM: 10, minorMM: 1 }, index: 3, kind: 'minor' },
    { step: { majorMM: 10, minorMM: 1 }, index: -5, kind: 'half' },
    { step: { majorMM: 10, minorMM: 1 }, index: -20, kind: 'major' },
    // 25 mm: the half tick at 12.5 mm is a small tick and is marked.
    { step: { majorMM: 25, minorMM: 2.5 }, index: 5, kind: 'half' },
    // 50 mm in fifths: its half (25 mm) is no tick, so nothing is a half tick.
    { step: { majorMM: 50, minorMM: 10 }, index: 2, kind: 'minor' },
    { step: { majorMM: 50, minorMM: 10 }, index: 5, kind: 'major' },
  ])('index $index of $step.majorMM mm is $kind', ({ step, index, kind }) => {
    expect(tickKind(index, step)).toBe(kind);
  });
});

describe('ticks along a ruler', () => {
  // A 60 mm page at 2 px/mm (labelled every 50 mm, small ticks every 10 mm) whose zero point
  // stands 40 px into a 200 px ruler: ticks from −20 mm to 80 mm.
  const ticks = rulerTicks({ originPx: 40, lengthPx: 200, pxPerMM: 2, pageMM: 60 });

  test('cover the ruler at the small step from the page zero point', () => {
    expect(ticks.map((t) => t.mm)).toEqual([-20, -10, 0, 10, 20, 30, 40, 50, 60, 70, 80]);
    expect(ticks.map((t) => t.px)).toEqual([0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200]);
  });

  test('are faint and unlabelled outside the page, labelled at the step inside', () => {
    const outside = ticks.filter((t) => !t.inside).map((t) => t.mm);
    expect(outside).toEqual([-20, -10, 70, 80]);
    expect(ticks.filter((t) => t.label).map((t) => t.label)).toEqual(['0', '50']);
    expect(ticks.find((t) => t.mm === 0).length).toBe(0.72);
    expect(ticks.find((t) => t.mm === 10).length).toBe(0.28);
  });

  test('half ticks are 48 % long and labels are whole millimetres', () => {
    // 3.78 px/mm: labelled every 20 mm, half at 10 mm.
    const fine = rulerTicks({ originPx: 0, lengthPx: 400, pxPerMM: 3.78, pageMM: 100 });
    expect(fine.find((t) => t.mm === 10).length).toBe(0.48);
    expect(fine.filter((t) => t.label).map((t) => t.label)).toEqual(['0', '20', '40', '60', '80', '100']);
  });

  test('a ruler without scale has no ticks', () => {
    expect(rulerTicks({ originPx: 0, lengthPx: 100, pxPerMM: 0, pageMM: 10 })).toEqual([]);
  });
});

test.each([
  [3, 2],
  [1.5, 1.5],
  [undefined, 1],
  [0, 1],
])('device pixel ratio %s draws at %s', (ratio, expected) => {
  expect(rulerPixelRatio(ratio)).toBe(expected);
});
