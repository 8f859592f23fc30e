import { describe, expect, it } from 'vitest';

import { at, fromBase64, randomUUID, replaceAll, structuredCloneCompat, toBase64, toHex, withResolvers } from './boot-shims.js';

describe('compatibility shims', () => {
  it('replaceAll refuses a non-global expression and replaces every text occurrence', () => {
    expect(() => replaceAll.call('a.b.c', /\./, '-')).toThrow('replaceAll regex requires the global flag');
    expect(replaceAll.call('a.b.c', /\./g, '-')).toBe('a-b-c');
    expect(replaceAll.call('a..b..c', '..', '/')).toBe('a/b/c');
  });

  it('at counts negative indexes from the end and floors positive ones', () => {
    const list = ['a', 'b', 'c'];
    expect([at.call(list, -1), at.call(list, -1.5), at.call(list, 1.7), at.call(list, -4), at.call(list, 'x')]).toEqual(['c', 'c', 'b', undefined, 'a']);
  });

  it('structuredClone copies bytes into a new buffer and other values through JSON', () => {
    const bytes = new Uint8Array([1, 2, 3]);
    const copy = structuredCloneCompat(bytes);
    expect(copy).toEqual(bytes);
    expect(copy.buffer).not.toBe(bytes.buffer);
    const view = new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2);
    expect([...new Uint8Array(structuredCloneCompat(view).buffer)]).toEqual([8, 7]);
    const inner = { n: 1 };
    const map = structuredCloneCompat(new Map([['k', inner]]));
    expect(map.get('k')).toBe(inner);
    const record = { a: [1, { b: 'x' }] };
    expect(structuredCloneCompat(record)).toEqual(record);
    expect(structuredCloneCompat(record)).not.toBe(record);
  });

  it('randomUUID writes version 4 with the variant bits', () => {
    for (let i = 0; i < 20; i += 1) {
      expect(randomUUID()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });

  it('hex and Base64 of bytes, Base64 accepting the URL-safe letters', () => {
    const bytes = new Uint8Array([0xfb, 0xff, 0x00, 0x10]);
    expect(toHex.call(bytes)).toBe('fbff0010');
    expect(toBase64.call(bytes)).toBe('+/8AEA==');
    expect([...fromBase64('-_8AEA==')]).toEqual([0xfb, 0xff, 0x00, 0x10]);
  });

  it('withResolvers hands out the promise and its settle functions', async () => {
    const { promise, resolve } = withResolvers();
    resolve(7);
    await expect(promise).resolves.toBe(7);
  });
});
