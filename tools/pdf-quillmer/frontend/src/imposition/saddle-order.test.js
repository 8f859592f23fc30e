import { describe, expect, it } from 'vitest';
import { saddleFacePair, saddleFacePositions, sectionLayout, sectionPageOrder } from './saddle-order.js';

const sides = (n) =>
  Array.from({ length: n / 2 }, (_, e) => {
    const { left, right } = saddleFacePositions(n, e);
    return [left, right];
  });

describe('saddle sides', () => {
  it.each([
    [
      4,
      [
        [4, 1],
        [2, 3],
      ],
    ],
    [
      8,
      [
        [8, 1],
        [2, 7],
        [6, 3],
        [4, 5],
      ],
    ],
    [
      12,
      [
        [12, 1],
        [2, 11],
        [10, 3],
        [4, 9],
        [8, 5],
        [6, 7],
      ],
    ],
  ])('%d pages', (n, expected) => {
    expect(sides(n)).toEqual(expected);
  });

  it('pairs the entries at those positions', () => {
    const entries = ['p1', 'p2', 'p3', 'p4'].map((id) => ({ id, widthMM: 100, heightMM: 200 }));
    const pair = saddleFacePair(entries, 1);
    expect([pair.left.id, pair.right.id]).toEqual(['p2', 'p3']);
  });
});

describe('sectionLayout', () => {
  it.each([
    ['10 pages by 4', 10, 4, { size: 4, sections: 2, usedPages: 8, remainder: 2, faces: 4, valid: true }],
    ['16 pages by 16', 16, 16, { size: 16, sections: 1, usedPages: 16, remainder: 0, faces: 8, valid: true }],
    ['5 pages by 8', 5, 8, { size: 8, sections: 0, usedPages: 0, remainder: 5, faces: 0, valid: true }],
    ['a section of 6', 10, 6, { size: 0, sections: 0, usedPages: 0, remainder: 10, faces: 0, valid: false }],
    ['a section of 2004', 10, 2004, { size: 0, sections: 0, usedPages: 0, remainder: 10, faces: 0, valid: false }],
    ['an empty section field', 10, Number.NaN, { size: 0, sections: 0, usedPages: 0, remainder: 10, faces: 0, valid: false }],
  ])('%s', (_, total, size, expected) => {
    expect(sectionLayout(total, size)).toEqual(expected);
  });
});

describe('sectionPageOrder', () => {
  it('runs each section in its own page numbers', () => {
    expect(sectionPageOrder(4, 0)).toEqual([4, 1, 2, 3]);
    expect(sectionPageOrder(4, 1)).toEqual([8, 5, 6, 7]);
    expect(sectionPageOrder(6, 0)).toEqual([]);
  });
});
