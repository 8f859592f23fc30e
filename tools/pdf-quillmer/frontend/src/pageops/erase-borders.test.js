import { describe, expect, it } from 'vitest';
import { ERASE_TEXT, checkEraseBorderWidth } from './erase-borders.js';

const A4 = { widthMM: 210, heightMM: 297 };

describe('border erase width', () => {
  it.each([
    ['off', { eraseBorders: false, borderMM: 'x' }, [A4], 0],
    ['3 mm on A4', { eraseBorders: true, borderMM: '3' }, [A4], 3],
    ['3 mm on a 5 mm wide page', { eraseBorders: true, borderMM: '3' }, [{ widthMM: 5, heightMM: 100 }], ERASE_TEXT.half],
    ['0.05 mm', { eraseBorders: true, borderMM: '0.05' }, [A4], ERASE_TEXT.range],
    ['empty', { eraseBorders: true, borderMM: '' }, [A4], ERASE_TEXT.range],
    // A quarter turn swaps the sides, and the short side is what counts.
    ['2.6 mm on a turned 100 × 5 mm page', { eraseBorders: true, borderMM: '2.6' }, [{ widthMM: 100, heightMM: 5, rotation: 90 }], ERASE_TEXT.half],
  ])('%s', (_name, options, entries, want) => {
    if (typeof want === 'number') expect(checkEraseBorderWidth(options, entries)).toBe(want);
    else expect(() => checkEraseBorderWidth(options, entries)).toThrow(want);
  });
});
