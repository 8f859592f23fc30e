import { describe, expect, test } from 'vitest';

import { hasEdits, previewDensity, previewKeyOf, thumbnailKeyOf } from './render-keys.js';

const page = (extra = {}) => ({
  id: 'p1',
  filePath: '/docs/a.pdf',
  pageNo: 3,
  rotation: 0,
  isBlank: false,
  widthMM: 210,
  heightMM: 297,
  grayscale: false,
  ...extra,
});

const blank = (extra = {}) => ({ ...page({ isBlank: true, filePath: '', pageNo: 0 }), ...extra });

// Every edit the list can make to an entry; each must give the edited key a new value.
const EDITS = [
  ['rotation', { rotation: 90 }],
  ['crop left', { cropLeft: 0.1, cropBottom: 0, cropRight: 1, cropTop: 1 }],
  ['crop top', { cropLeft: 0, cropBottom: 0, cropRight: 1, cropTop: 0.75 }],
  ['scale x', { scaleX: 2 }],
  ['scale y', { scaleY: 0.5 }],
  ['gray', { grayscale: true }],
  ['object-edit revision', { objectEditRev: 4 }],
  ['live object edit', { objectEditLive: true }],
  ['forced composited preview', { forceCompositedPreview: true }],
  ['another page', { pageNo: 4 }],
  ['another file', { filePath: '/docs/b.pdf' }],
];

describe('thumbnailKeyOf', () => {
  test('the spelled-out form of a page and of a blank page', () => {
    expect(thumbnailKeyOf(page({ rotation: 270, cropRight: 0.5, cropTop: 1, scaleX: 2 }), true)).toBe(
      'edited:/docs/a.pdf:3:270:0:0:0.5:1:sx2:sy1:g0:er0:el0:fc0',
    );
    expect(thumbnailKeyOf(blank({ rotation: 90, grayscale: true }), true)).toBe('edited:blank:210:297:90:sx1:sy1:g1:er0:el0:fc0');
  });

  test.each(EDITS)('an edited key changes with %s', (_name, change) => {
    const before = page();
    expect(thumbnailKeyOf({ ...before, ...change }, true)).not.toBe(thumbnailKeyOf(before, true));
  });

  test.each(EDITS.slice(0, 9))('an original key ignores %s', (_name, change) => {
    const before = page();
    expect(thumbnailKeyOf({ ...before, ...change }, false)).toBe(thumbnailKeyOf(before, false));
  });

  test('a blank page key follows its size and edits', () => {
    const base = thumbnailKeyOf(blank(), true);
    expect(thumbnailKeyOf(blank({ widthMM: 297, heightMM: 210 }), true)).not.toBe(base);
    expect(thumbnailKeyOf(blank({ scaleY: 2 }), true)).not.toBe(base);
    expect(base.startsWith('edited:blank:')).toBe(true);
    expect(thumbnailKeyOf(blank(), false).startsWith('original:blank:')).toBe(true);
  });
});

test.each([
  [{}, false],
  [{ rotation: 360 }, false],
  [{ rotation: -90 }, true],
  [{ grayscale: true }, true],
  [{ cropLeft: 0, cropBottom: 0, cropRight: 1, cropTop: 1 }, false],
  [{ cropLeft: 0, cropBottom: 0, cropRight: 0.999999, cropTop: 1 }, true],
  [{ scaleX: 1, scaleY: 1 }, false],
  [{ scaleX: 1.01 }, true],
  [{ objectEditRev: 3 }, false],
])('hasEdits(%o) is %s', (change, expected) => {
  expect(hasEdits(page(change))).toBe(expected);
});

describe('previewKeyOf', () => {
  const session = (extra = {}) => ({ dirty: false, savedOutput: null, ...extra });

  test('a clean tab with its saved file loaded keys by saved path and position', () => {
    const saved = session({ savedOutput: { path: '/out/x.pdf', doc: {} } });
    expect(previewKeyOf(page(), saved, 4, 300.4, 500.6, 2)).toBe('saved:/out/x.pdf:4:w300:h501:d2.00');
  });

  test('a dirty tab, or a saved file not loaded, keys by the edited entry', () => {
    const entryKey = thumbnailKeyOf(page({ rotation: 90 }), true);
    for (const s of [session({ dirty: true, savedOutput: { path: '/out/x.pdf', doc: {} } }), session({ savedOutput: { path: '/out/x.pdf', doc: null } })]) {
      expect(previewKeyOf(page({ rotation: 90 }), s, 0, 100, 100, 1.5)).toBe(`${entryKey}:w100:h100:d1.50`);
    }
  });

  test('box and density are part of the key', () => {
    const keys = new Set([
      previewKeyOf(page(), session(), 0, 100, 100, 2),
      previewKeyOf(page(), session(), 0, 101, 100, 2),
      previewKeyOf(page(), session(), 0, 100, 101, 2),
      previewKeyOf(page(), session(), 0, 100, 100, 3),
    ]);
    expect(keys.size).toBe(4);
  });
});

test.each([
  // zoom, max, device pixel ratio, density
  [1, 16, 1, 1.5],
  [1, 16, 2, 2],
  [1, 16, 3, 2],
  [0.5, 16, 1, 1.5],
  [1.2, 16, 2, 3],
  [2.5, 16, 2, 6],
  [5, 16, 2, 12],
  [20, 16, 2, 16],
  [3, 5, 2, 5],
  [1, 1, 2, 1],
])('previewDensity(zoom %s, max %s) at ratio %s is %s', (zoom, max, ratio, expected) => {
  expect(previewDensity(zoom, max, ratio)).toBe(expected);
});
