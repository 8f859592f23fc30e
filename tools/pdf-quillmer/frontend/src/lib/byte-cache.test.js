import { describe, expect, test } from 'vitest';

import { MIB, cacheBudgets, createByteCache, pictureBytes } from './byte-cache.js';

function cache(budget, pinned = new Set()) {
  const released = [];
  const c = createByteCache({ budget, release: (value, key) => released.push(key), isPinned: (k) => pinned.has(k) });
  return { c, released, pinned };
}

describe('byte-budgeted cache', () => {
  test('the oldest pictures go first once the total passes the budget; a read makes a key new', () => {
    const { c, released } = cache(100);
    c.set('a', 'A', 40);
    c.set('b', 'B', 40);
    expect(c.get('a')).toBe('A');
    c.set('c', 'C', 40);
    expect(released).toEqual(['b']);
    expect(c.keys()).toEqual(['a', 'c']);
    expect(c.totalBytes).toBe(80);
  });

  test('storing a key again releases its old picture and counts only the new bytes', () => {
    const { c, released } = cache(1000);
    c.set('a', 'old', 400);
    c.set('a', 'new', 100);
    expect(released).toEqual(['a']);
    expect(c.get('a')).toBe('new');
    expect(c.totalBytes).toBe(100);
  });

  test('one picture larger than the budget stays; pinned pictures stay over budget', () => {
    const { c, released, pinned } = cache(100);
    c.set('huge', 'H', 500);
    expect(c.keys()).toEqual(['huge']);
    pinned.add('huge');
    c.set('b', 'B', 10);
    c.set('c', 'C', 10);
    expect(released).toEqual(['b']);
    expect(c.keys()).toEqual(['huge', 'c']);
    pinned.clear();
    c.trim();
    expect(c.keys()).toEqual(['c']);
    expect(c.totalBytes).toBe(10);
  });

  test('deleteWhere and clear release and keep the total right', () => {
    const { c, released } = cache(1000);
    for (const k of ['x:1', 'y:1', 'x:2']) c.set(k, k, 10);
    c.deleteWhere((k) => k.startsWith('x:'));
    expect(c.keys()).toEqual(['y:1']);
    expect(c.totalBytes).toBe(10);
    c.clear();
    expect(c.size).toBe(0);
    expect(c.totalBytes).toBe(0);
    expect(released).toEqual(['x:1', 'x:2', 'y:1']);
  });

  test('pixel sizes count four bytes, at least 4', () => {
    expect(pictureBytes(212, 300)).toBe(254400);
    expect(pictureBytes(0, 0)).toBe(4);
  });
});

test.each([
  [undefined, 64, 256],
  [0.5, 32, 64],
  [4, 32, 128],
  [16, 128, 384],
])('cache budgets for %s GB of device memory', (memory, thumbnails, previews) => {
  expect(cacheBudgets(memory)).toEqual({ thumbnails: thumbnails * MIB, previews: previews * MIB });
});
