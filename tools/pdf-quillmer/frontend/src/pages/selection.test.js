import { describe, expect, test } from 'vitest';

import { applyClick, applyRubberBand, arrowTarget, reconcileSelection, selectAll, selectedItem, selectParity } from './selection.js';

const list = (ids) => ids.split('').map((id) => ({ id }));
const target = (ids, selected, anchorId = null) => ({ items: list(ids), selectedIds: new Set(selected.split('').filter(Boolean)), anchorId });
const state = (t) => ({
  selected: t.items
    .filter((e) => t.selectedIds.has(e.id))
    .map((e) => e.id)
    .join(''),
  anchor: t.anchorId,
});

describe('reconcileSelection', () => {
  test.each([
    { name: 'gone ids are dropped, anchor kept', ids: 'abcd', selected: 'bx', anchor: 'c', want: { selected: 'b', anchor: 'c' } },
    { name: 'emptied selection falls back to the anchor', ids: 'abcd', selected: 'x', anchor: 'c', want: { selected: 'c', anchor: 'c' } },
    { name: 'emptied selection without anchor takes the first entry', ids: 'abcd', selected: '', anchor: 'x', want: { selected: 'a', anchor: 'a' } },
    { name: 'a gone anchor becomes the first entry', ids: 'abcd', selected: 'cd', anchor: 'x', want: { selected: 'cd', anchor: 'a' } },
    { name: 'an empty list has nothing and no anchor', ids: '', selected: 'a', anchor: 'a', want: { selected: '', anchor: null } },
  ])('$name', ({ ids, selected, anchor, want }) => {
    const t = target(ids, selected, anchor);
    reconcileSelection(t);
    expect(state(t)).toEqual(want);
  });
});

describe('clicks', () => {
  test.each([
    { name: 'plain click selects only that page', start: ['bc', 'b'], click: ['d', {}], want: { selected: 'd', anchor: 'd' } },
    { name: 'Ctrl adds and moves the anchor', start: ['b', 'b'], click: ['d', { ctrl: true }], want: { selected: 'bd', anchor: 'd' } },
    { name: 'Ctrl removes but the anchor moves there', start: ['bd', 'b'], click: ['d', { ctrl: true }], want: { selected: 'b', anchor: 'd' } },
    { name: 'Ctrl on the only selected page keeps it', start: ['b', 'b'], click: ['b', { ctrl: true }], want: { selected: 'b', anchor: 'b' } },
    {
      name: 'Shift selects the range from the anchor, backwards too',
      start: ['ad', 'd'],
      click: ['b', { shift: true }],
      want: { selected: 'bcd', anchor: 'd' },
    },
    { name: 'Ctrl+Shift adds the range', start: ['a', 'e'], click: ['c', { shift: true, ctrl: true }], want: { selected: 'acde', anchor: 'e' } },
    { name: 'Shift without anchor acts as a plain click', start: ['', null], click: ['c', { shift: true }], want: { selected: 'c', anchor: 'c' } },
    { name: 'Shift with a gone anchor selects only the clicked page', start: ['b', 'x'], click: ['c', { shift: true }], want: { selected: 'c', anchor: 'c' } },
  ])('$name', ({ start, click, want }) => {
    const t = target('abcde', start[0], start[1]);
    applyClick(t, ...click);
    expect(state(t)).toEqual(want);
  });
});

describe('rubber band', () => {
  test.each([
    { name: 'plain band replaces with the hits, anchor the last hit', start: ['a', 'a'], hits: 'cb', opts: {}, want: { selected: 'bc', anchor: 'c' } },
    { name: 'additive band keeps the earlier selection', start: ['a', 'a'], hits: 'd', opts: { additive: true }, want: { selected: 'ad', anchor: 'd' } },
    { name: 'a band that hits nothing keeps the selection', start: ['ab', 'b'], hits: '', opts: {}, want: { selected: 'ab', anchor: 'b' } },
    {
      name: 'range fills from the anchor to the hits, anchor stays',
      start: ['b', 'b'],
      hits: 'e',
      opts: { additive: true, range: true },
      want: { selected: 'bcde', anchor: 'b' },
    },
    {
      name: 'range with a gone anchor spans only the hits',
      start: ['a', 'x'],
      hits: 'ce',
      opts: { additive: true, range: true },
      want: { selected: 'acde', anchor: 'a' },
    },
  ])('$name', ({ start, hits, opts, want }) => {
    const t = target('abcde', start[0], start[1]);
    applyRubberBand(t, [...t.selectedIds], hits.split('').filter(Boolean), opts);
    reconcileSelection(t);
    expect(state(t)).toEqual(want);
  });
});

describe('select all and by parity', () => {
  test('select all keeps a selected anchor', () => {
    const t = target('abc', 'b', 'b');
    selectAll(t);
    expect(state(t)).toEqual({ selected: 'abc', anchor: 'b' });
  });

  test.each([
    { ids: 'abcde', parity: 'odd', want: { selected: 'ace', anchor: 'a' } },
    { ids: 'abcde', parity: 'even', want: { selected: 'bd', anchor: 'b' } },
    // No even position: the list still keeps one page selected.
    { ids: 'a', parity: 'even', want: { selected: 'a', anchor: 'a' } },
    { ids: '', parity: 'odd', want: { selected: '', anchor: null } },
  ])('$parity of "$ids"', ({ ids, parity, want }) => {
    const t = target(ids, '', null);
    selectParity(t, parity);
    expect(state(t)).toEqual(want);
  });
});

test('arrow keys: steps clamp at the ends, Up and Down pick the nearest card of the next row', () => {
  // Two rows of three cards 100 px apart, and a third row offset by a few px.
  const centers = { a: [50, 50], b: [150, 50], c: [250, 50], d: [50, 152], e: [150, 150], f: [260, 251] };
  const centerOf = (id) => ({ x: centers[id][0], y: centers[id][1] });
  const at = (anchor) => target('abcdef', anchor, anchor);
  expect(arrowTarget(at('a'), 'ArrowLeft', centerOf)).toBe('a');
  expect(arrowTarget(at('f'), 'ArrowRight', centerOf)).toBe('f');
  expect(arrowTarget(at('b'), 'ArrowDown', centerOf)).toBe('e');
  expect(arrowTarget(at('c'), 'ArrowDown', centerOf)).toBe('e');
  expect(arrowTarget(at('e'), 'ArrowDown', centerOf)).toBe('f');
  expect(arrowTarget(at('e'), 'ArrowUp', centerOf)).toBe('b');
  expect(arrowTarget(at('a'), 'ArrowUp', centerOf)).toBe(null);
});

test('selectedItem: the anchor when selected, else the first selected in list order', () => {
  expect(selectedItem(target('abc', 'bc', 'c')).id).toBe('c');
  expect(selectedItem(target('abc', 'cb', 'a')).id).toBe('b');
  expect(selectedItem(target('abc', '', 'a'))).toBe(null);
});
