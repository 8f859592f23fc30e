import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { numberingLabels, numberingValue, padNumber } from './numbering-values.js';

const CASES_FILE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../../testing/cases/number_labels.json');
// The refusals are the back end's; numbers past 2^53 do not survive a page number.
const LABEL_CASES = JSON.parse(readFileSync(CASES_FILE, 'utf8')).numberingLabels.filter(
  (c) => c.error === '' && [c.opts.startNumber ?? 0, c.opts.increment ?? 0].every(Number.isSafeInteger),
);

describe('labels shared with the back end', () => {
  it('covers the sequence, sent numbers and padding cases', () => {
    expect(LABEL_CASES.length).toBeGreaterThanOrEqual(8);
  });
  it.each(LABEL_CASES)('$name', ({ boxes, opts, labels }) => {
    expect(numberingLabels(opts, boxes)).toEqual(labels);
  });
});

describe('number sequence', () => {
  it('counts boxes within a page, pages after each other, or the same number per page', () => {
    expect([0, 1, 2].map((copy) => numberingValue(1, 1, 0, copy, 3))).toEqual([1, 2, 3]);
    expect([0, 1, 2].map((copy) => numberingValue(1, 1, 1, copy, 3))).toEqual([4, 5, 6]);
    expect([0, 1, 2].map((copy) => numberingValue(1, 1, 1, copy, 3, true))).toEqual([2, 2, 2]);
    expect(numberingValue(10, 0, 2, 0, 1)).toBe(12);
  });
  it.each([
    [7, 3, '007'],
    [12345, 3, '12345'],
    [-4, 2, '00'],
    ['x', 'y', '0'],
    [5, 20, '000000000005'],
  ])('pads %s to %s digits as %s', (value, digits, text) => {
    expect(padNumber(value, digits)).toBe(text);
  });
});
