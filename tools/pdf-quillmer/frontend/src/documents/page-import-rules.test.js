import { describe, expect, it } from 'vitest';

import { clampInsertIndex, entriesFromSizes, importBatches, normalizePageSizes, originPageNumbers, pageOrigins } from './page-import-rules.js';

describe('importBatches', () => {
  it('a document of 1000 pages: 8 first, then 21 chunks of up to 48', () => {
    const batches = importBatches(1000);
    expect(batches[0]).toEqual({ start: 1, end: 8 });
    expect(batches.slice(1, 3)).toEqual([
      { start: 9, end: 56 },
      { start: 57, end: 104 },
    ]);
    expect(batches).toHaveLength(22);
    expect(batches.at(-1)).toEqual({ start: 969, end: 1000 });
    // Every page exactly once, in order.
    expect(batches.flatMap(({ start, end }) => Array.from({ length: end - start + 1 }, (_, i) => start + i))).toEqual(
      Array.from({ length: 1000 }, (_, i) => i + 1),
    );
  });

  it.each([
    [
      'a large file shows one page first',
      100,
      true,
      [
        { start: 1, end: 1 },
        { start: 2, end: 49 },
        { start: 50, end: 97 },
        { start: 98, end: 100 },
      ],
    ],
    ['fewer pages than the first batch', 5, false, [{ start: 1, end: 5 }]],
    [
      'exactly one chunk after the first batch',
      56,
      false,
      [
        { start: 1, end: 8 },
        { start: 9, end: 56 },
      ],
    ],
    ['no pages', 0, false, []],
  ])('%s', (_, count, large, batches) => {
    expect(importBatches(count, { large })).toEqual(batches);
  });
});

describe('page origins of a combined file', () => {
  it('files of 3, 4 and 5 pages with duplex alignment: 4, 4 and 6 pages', () => {
    const origins = pageOrigins(['/a.pdf', '/b.pdf', '/c.pdf'], [3, 4, 5], true);
    expect(origins).toHaveLength(14);
    expect(['/a.pdf', '/b.pdf', '/c.pdf'].map((p) => origins.filter((o) => o === p).length)).toEqual([4, 4, 6]);
    expect(pageOrigins(['/a.pdf', '/b.pdf'], [3, 4], false)).toEqual(['/a.pdf', '/a.pdf', '/a.pdf', '/b.pdf', '/b.pdf', '/b.pdf', '/b.pdf']);
  });

  it("numbers each page within its user's file, the duplex blank after its file's last page", () => {
    const origins = pageOrigins(['/a.pdf', '/b.pdf', '/c.pdf'], [3, 2, 1], true);
    expect(originPageNumbers(origins)).toEqual([1, 2, 3, 4, 1, 2, 1, 2]);
    expect(originPageNumbers([])).toEqual([]);
  });

  it("gives a combined file's entries their page in the user's file; a single file's none", () => {
    const origins = pageOrigins(['/a.pdf', '/b.pdf'], [2, 2], false);
    const sizes = [1, 2, 3, 4].map((pageNo) => ({ pageNo, widthMM: 210, heightMM: 297 }));
    const combined = { filePath: '/w.pdf', origins, originPages: originPageNumbers(origins), fallbackOrigin: '/a.pdf', sourceName: 'x' };
    const { entries } = entriesFromSizes(sizes, combined, { mode: 'off', degrees: 0 });
    expect(entries.map((e) => [e.pageNo, e.originalFilePath, e.originPageNo])).toEqual([
      [1, '/a.pdf', 1],
      [2, '/a.pdf', 2],
      [3, '/b.pdf', 1],
      [4, '/b.pdf', 2],
    ]);
    const single = { filePath: '/a.pdf', origins: [], originPages: [], fallbackOrigin: '/a.pdf', sourceName: 'a.pdf' };
    expect(entriesFromSizes(sizes, single, { mode: 'off', degrees: 0 }).entries.some((e) => 'originPageNo' in e)).toBe(false);
  });
});

describe('page entries from sizes', () => {
  const origin = { filePath: '/w.pdf', origins: ['/a.pdf', '/b.pdf'], fallbackOrigin: '/a.pdf', sourceName: '정렬 결합 작업 PDF' };
  const records = [
    { pageNo: 2, widthMM: 210, heightMM: 297 },
    { pageNo: 1, widthMM: 297, heightMM: 210 },
    { pageNo: 3, width: 595.2756, height: 595.2756 },
  ];

  it.each([
    ['off', 90, [0, 0, 0], 0],
    ['landscape-to-portrait', 270, [270, 0, 0], 1],
    ['portrait-to-landscape', 90, [0, 90, 0], 1],
  ])('rotation %s %d', (mode, degrees, rotations, turned) => {
    const made = entriesFromSizes(records, origin, { mode, degrees });
    expect(made.entries.map((e) => e.rotation)).toEqual(rotations);
    expect(made.turned).toBe(turned);
  });

  it('takes sizes in mm or pt, the origin by page number and the imported file', () => {
    const { entries } = entriesFromSizes(records, origin, { mode: 'off', degrees: 90 });
    expect(entries.map((e) => [e.pageNo, e.originalFilePath, e.filePath])).toEqual([
      [1, '/a.pdf', '/w.pdf'],
      [2, '/b.pdf', '/w.pdf'],
      [3, '/a.pdf', '/w.pdf'],
    ]);
    expect(entries[2].widthMM).toBeCloseTo(210, 3);
    expect(new Set(entries.map((e) => e.id)).size).toBe(3);
  });

  it('drops sizes that are not positive numbers and pages outside the range', () => {
    const answer = [
      { pageNo: 1, widthMM: 210, heightMM: 297 },
      { pageNo: 2, widthMM: 0, heightMM: 297 },
      { pageNo: '3', widthMM: '100', heightMM: '50' },
      { pageNo: 9, widthMM: 210, heightMM: 297 },
      null,
    ];
    expect(normalizePageSizes(answer, 1, 8)).toEqual([
      { pageNo: 1, widthMM: 210, heightMM: 297 },
      { pageNo: 3, widthMM: 100, heightMM: 50 },
    ]);
    expect(normalizePageSizes({ error: 'x' }, 1, 8)).toEqual([]);
  });

  it('clamps the insertion index, appending when none is given', () => {
    expect([clampInsertIndex(undefined, 4), clampInsertIndex(-3, 4), clampInsertIndex(2.7, 4), clampInsertIndex(9, 4)]).toEqual([4, 0, 2, 4]);
  });
});
