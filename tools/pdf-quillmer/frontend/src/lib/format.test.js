import { describe, expect, it } from 'vitest';

import { baseName, formatMM } from './format.js';

describe('formatting', () => {
  it.each([
    [210, '210.0'],
    [0.05, '0.1'],
    [-3.26, '-3.3'],
    [Number.NaN, '0.0'],
    [Infinity, '0.0'],
    ['12', '0.0'],
    [undefined, '0.0'],
  ])('formatMM(%j) is %s', (value, text) => {
    expect(formatMM(value)).toBe(text);
  });

  it.each([
    ['/home/kim/문서/견적서.pdf', '견적서.pdf'],
    ['C:\\Users\\kim\\a.pdf', 'a.pdf'],
    ['/mixed\\path/b.pdf', 'b.pdf'],
    ['/home/kim/', '/home/kim/'],
    ['plain.pdf', 'plain.pdf'],
    ['', ''],
  ])('baseName(%j) is %j', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});
