import { describe, expect, it } from 'vitest';
import { mmToPixels, mmToPt, ptToMm } from './units.js';

describe('page units', () => {
  it.each([
    // [mm, pt]: whole inches convert exactly both ways
    [25.4, 72],
    [5080, 14400],
    [0, 0],
    [-25.4, -72],
  ])('%s mm is %s pt', (mm, pt) => {
    expect(mmToPt(mm)).toBe(pt);
    expect(ptToMm(pt)).toBe(mm);
  });

  it('converts A4 and back within a rounding error', () => {
    expect(mmToPt(210)).toBeCloseTo(595.276, 3);
    expect(ptToMm(841.89)).toBeCloseTo(297, 3);
    for (const mm of [0.1, 3, 99.9, 1234.5]) expect(ptToMm(mmToPt(mm))).toBeCloseTo(mm, 10);
  });

  it('counts pixels at a resolution', () => {
    expect(mmToPixels(25.4, 300)).toBe(300);
    expect(mmToPixels(210, 150)).toBeCloseTo(1240.157, 3);
  });
});
