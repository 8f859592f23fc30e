import { describe, expect, it } from 'vitest';

import { placeSubmenu } from './menu-bar.js';

describe('placeSubmenu', () => {
  const view = { width: 1280, height: 720 };
  const size = { width: 200, height: 100 };
  // [name, host box, submenu size, expected {left, top, maxHeight}]
  const CASES = [
    ['beside the host, its first item level with the host', { left: 60, right: 280, top: 300 }, size, { left: 280, top: 295, maxHeight: 704 }],
    ['moved up to end 8 px above the bottom', { left: 60, right: 280, top: 680 }, size, { left: 280, top: 612, maxHeight: 704 }],
    ['left of the host near the right edge', { left: 1000, right: 1200, top: 300 }, size, { left: 800, top: 295, maxHeight: 704 }],
    ['kept right when the left has even less room', { left: 100, right: 1150, top: 300 }, size, { left: 1150, top: 295, maxHeight: 704 }],
    [
      'taller than the window: from the top margin, cut to the window',
      { left: 60, right: 280, top: 400 },
      { width: 200, height: 900 },
      { left: 280, top: 8, maxHeight: 704 },
    ],
  ];
  it.each(CASES)('%s', (_, host, given, expected) => {
    expect(placeSubmenu(host, given, view)).toEqual(expected);
  });
});
