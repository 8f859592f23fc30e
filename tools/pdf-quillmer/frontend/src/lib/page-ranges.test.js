import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

import { countTypedPageNumbers, parsePageIndexes, parsePageRanges } from './page-ranges.js';

const CASES_FILE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../../testing/cases/page_ranges.json');
const CASES = JSON.parse(readFileSync(CASES_FILE, 'utf8'));

describe('page lists typed by the user (shared cases)', () => {
  it.each(CASES.parsePageRanges)('parsePageRanges: $name', ({ text, pageCount, pageNumbers, error }) => {
    expect(parsePageRanges(text, pageCount)).toEqual({ pageNumbers, error });
  });

  it.each(CASES.parsePageIndexes)('parsePageIndexes: $name', ({ text, pageCount, indexes, error }) => {
    expect(parsePageIndexes(text, pageCount)).toEqual({ indexes, error });
  });

  it.each(CASES.countTypedPageNumbers)('countTypedPageNumbers: $name', ({ text, pageCount, count }) => {
    expect(countTypedPageNumbers(text, pageCount)).toBe(count);
  });
});

describe('ranges are intervals, never walked', () => {
  it('thousands of overlapping whole-document ranges list each page once', () => {
    const text = Array.from({ length: 5000 }, () => '1-5000').join(',');
    const { pageNumbers, error } = parsePageRanges(text, 5000);
    expect(error).toBe('');
    expect(pageNumbers).toHaveLength(5000);
    expect(pageNumbers[4999]).toBe(5000);
  });

  it('interleaved single pages and ranges merge into the right order', () => {
    expect(parsePageRanges('4, 2, 1-6, 9, 7-9', 9).pageNumbers).toEqual([4, 2, 1, 3, 5, 6, 9, 7, 8]);
    expect(parsePageIndexes('9 4 2 1-6 7-9', 9).indexes).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
  });
});
