import { describe, expect, test } from 'vitest';

import {
  blankPageItem,
  copyPageItem,
  cropFractions,
  effectiveSize,
  hasCropWindow,
  insertCopiesAfter,
  itemScale,
  newPageId,
  normalizeRotation,
  originalPath,
  resultPageItem,
  resultSaveName,
  rotateCropFractions,
  snapshotPageItem,
} from './page-entry.js';

const A4 = { widthMM: 210, heightMM: 297 };

describe('effectiveSize under rotation, crop and scale', () => {
  const cases = [
    { name: 'plain', entry: { ...A4 }, size: [210, 297] },
    { name: '90° swaps', entry: { ...A4, rotation: 90 }, size: [297, 210] },
    { name: '180° keeps', entry: { ...A4, rotation: 180 }, size: [210, 297] },
    { name: '-90° reads as 270°', entry: { ...A4, rotation: -90 }, size: [297, 210] },
    { name: '45° is no turn', entry: { ...A4, rotation: 45 }, size: [210, 297] },
    {
      name: '90° with crop and scale',
      entry: { ...A4, rotation: 90, cropLeft: 0.1, cropBottom: 0, cropRight: 0.6, cropTop: 1, scaleX: 2, scaleY: 1 },
      size: [297, 210],
    },
    { name: 'only left and right crop fields is the whole page', entry: { ...A4, cropLeft: 0.2, cropRight: 0.7 }, size: [210, 297] },
    { name: 'inverted window is the whole page', entry: { ...A4, cropLeft: 0.7, cropBottom: 0, cropRight: 0.2, cropTop: 1 }, size: [210, 297] },
    { name: 'window past the page is clamped', entry: { ...A4, cropLeft: -0.5, cropBottom: 0.5, cropRight: 1.5, cropTop: 2 }, size: [210, 148.5] },
    { name: 'zero and negative scale read as 1', entry: { ...A4, scaleX: 0, scaleY: -2 }, size: [210, 297] },
    { name: 'non-finite scale reads as 1', entry: { ...A4, scaleX: Number.NaN, scaleY: Infinity }, size: [210, 297] },
  ];
  test.each(cases)('$name', ({ entry, size }) => {
    const got = effectiveSize(entry);
    expect(got.widthMM).toBeCloseTo(size[0], 9);
    expect(got.heightMM).toBeCloseTo(size[1], 9);
  });
});

describe('crop window', () => {
  test.each([
    { name: 'absent', entry: {}, window: { l: 0, b: 0, r: 1, t: 1 }, cropped: false },
    { name: 'missing left and bottom count as 0', entry: { cropRight: 0.5, cropTop: 0.5 }, window: { l: 0, b: 0, r: 0.5, t: 0.5 }, cropped: true },
    { name: 'non-finite left counts as 0', entry: { cropLeft: Number.NaN, cropRight: 0.5, cropTop: 1 }, window: { l: 0, b: 0, r: 0.5, t: 1 }, cropped: true },
    { name: 'infinite right is no window', entry: { cropLeft: 0.1, cropRight: Infinity, cropTop: 1 }, window: { l: 0, b: 0, r: 1, t: 1 }, cropped: false },
    { name: 'clamped into 0..1', entry: { cropLeft: -0.2, cropBottom: -1, cropRight: 1.3, cropTop: 1.01 }, window: { l: 0, b: 0, r: 1, t: 1 }, cropped: false },
    {
      name: 'an edge within 1e-6 is no crop',
      entry: { cropLeft: 5e-7, cropBottom: 0, cropRight: 1, cropTop: 1 },
      window: { l: 5e-7, b: 0, r: 1, t: 1 },
      cropped: false,
    },
  ])('$name', ({ entry, window, cropped }) => {
    expect(cropFractions(entry)).toEqual(window);
    expect(hasCropWindow(entry)).toBe(cropped);
  });

  test('turning a window: -90° equals three quarter turns, a full turn changes nothing', () => {
    const w = { l: 0.1, b: 0.2, r: 0.5, t: 0.9 };
    expect(rotateCropFractions(w, 90)).toEqual({ l: 0.2, b: 0.5, r: 0.9, t: 0.9 });
    const back = rotateCropFractions(w, -90);
    const three = rotateCropFractions(rotateCropFractions(rotateCropFractions(w, 90), 90), 90);
    for (const k of ['l', 'b', 'r', 't']) {
      expect(back[k]).toBeCloseTo(three[k], 12);
      expect(rotateCropFractions(w, 360)[k]).toBeCloseTo(w[k], 12);
    }
  });
});

test('normalizeRotation rounds into 0..359', () => {
  expect([0, 90, -90, 450, 359.6, -720, Number.NaN, '180'].map(normalizeRotation)).toEqual([0, 90, 270, 90, 0, 0, 0, 180]);
});

test('itemScale', () => {
  expect(itemScale({ scaleX: 1.5 })).toEqual({ x: 1.5, y: 1 });
});

test('newPageId: "page-{ms}-{counter}", unique within one millisecond', () => {
  const a = newPageId(1000);
  const b = newPageId(1000);
  expect(a).toMatch(/^page-1000-\d+$/);
  expect(a).not.toBe(b);
});

describe('copies', () => {
  const live = {
    id: 'page-1',
    filePath: '/docs/a.pdf',
    pageNo: 3,
    rotation: 90,
    widthMM: 100,
    heightMM: 200,
    cropLeft: 0.1,
    cropBottom: 0,
    cropRight: 0.9,
    cropTop: 1,
    grayscale: 1,
    objectEditLive: true,
    objectEditRev: 4,
    objectEditFromPage: 3,
    forceCompositedPreview: 'yes',
  };

  test('a snapshot keeps the id and normalises flags and scale', () => {
    const snap = snapshotPageItem(live);
    expect(snap).toMatchObject({ id: 'page-1', grayscale: true, isBlank: false, saveSuggestName: '', scaleX: 1, scaleY: 1 });
    expect(snap).toMatchObject({ objectEditLive: true, objectEditRev: 4, forceCompositedPreview: true });
    expect(snapshotPageItem({ id: 'x' })).toMatchObject({ objectEditLive: false, objectEditRev: 0, objectEditFromPage: 0 });
  });

  test('a copy has a new id, the same page and edits, and no object-edit state', () => {
    const copy = copyPageItem(live);
    expect(copy.id).not.toBe(live.id);
    expect(copy).toMatchObject({ filePath: '/docs/a.pdf', pageNo: 3, rotation: 90, cropLeft: 0.1, grayscale: true });
    for (const field of ['objectEditLive', 'objectEditRev', 'objectEditFromPage', 'forceCompositedPreview']) {
      expect(copy).not.toHaveProperty(field);
    }
  });

  test('a blank page takes the effective size of its model, else A4', () => {
    expect(blankPageItem(live)).toMatchObject({ isBlank: true, filePath: '', pageNo: 0, rotation: 0, sourceName: '빈 페이지' });
    const like = blankPageItem(live);
    expect(like.widthMM).toBeCloseTo(160, 9);
    expect(like.heightMM).toBeCloseTo(100, 9);
    expect(blankPageItem()).toMatchObject({ widthMM: 210, heightMM: 297 });
  });
});

describe('original paths and result entries', () => {
  const working = '/tmp/tarvex-0/pdf-merge-crop-1.pdf';

  test('originalPath prefers a user file over working files', () => {
    expect(originalPath({ originalFilePath: working, filePath: '/docs/a.pdf' }, '')).toBe('/docs/a.pdf');
    expect(originalPath({ originalFilePath: ' /docs/o.pdf ', filePath: '/docs/a.pdf' }, '')).toBe('/docs/o.pdf');
    expect(originalPath({ originalFilePath: working, filePath: working }, '/docs/f.pdf')).toBe('/docs/f.pdf');
    expect(originalPath({ originalFilePath: '', filePath: working }, '')).toBe(working);
  });

  test('a result of a source with only working files names the result file as its origin', () => {
    const result = '/tmp/tarvex-0/pdf-merge-nup-2.pdf';
    const entry = resultPageItem({ filePath: working, originalFilePath: working }, { filePath: result, widthMM: 420, heightMM: 297 }, 'N-up');
    expect(entry).toMatchObject({ filePath: result, pageNo: 1, rotation: 0, originalFilePath: result, sourceName: 'N-up', grayscale: false });
    expect(entry).not.toHaveProperty('cropLeft');
  });

  test('a result keeps the user file of its source and takes the extra fields', () => {
    const entry = resultPageItem({ filePath: '/docs/a.pdf' }, { filePath: '/tmp/x/pdf-merge-1.pdf', pageNo: 2 }, 'x', { grayscale: true });
    expect(entry).toMatchObject({ originalFilePath: '/docs/a.pdf', pageNo: 2, grayscale: true });
  });

  test('resultSaveName', () => {
    expect(resultSaveName({ filePath: working, originalFilePath: '/docs/보고서.pdf' }, ' N-up ')).toBe('보고서_[N-up].pdf');
    expect(resultSaveName([{ filePath: '', sourceName: '빈 페이지' }], '')).toBe('빈 페이지_[처리].pdf');
    expect(resultSaveName([], '라벨')).toBe('문서_[라벨].pdf');
  });
});

test('insertCopiesAfter inserts after each distinct valid index and answers in list order', () => {
  const list = ['a', 'b', 'c'].map((id) => ({ id }));
  const made = insertCopiesAfter(list, [2, 0, 0, 7, -1], (e) => ({ id: `${e.id}'` }));
  expect(list.map((e) => e.id)).toEqual(['a', "a'", 'b', 'c', "c'"]);
  expect(made.map((e) => e.id)).toEqual(["a'", "c'"]);
});
