import { describe, expect, it } from 'vitest';
import { cardEdgeAt, resizedCard } from './nup-card-resize.js';

describe('the editor card resized from its edges', () => {
  const box = { left: 100, top: 100, right: 700, bottom: 600 };
  it.each([
    [105, 300, 'w'],
    [695, 595, 'se'],
    [400, 92, 'n'],
    [400, 300, ''],
    [50, 300, ''],
  ])('(%d, %d) is on "%s"', (x, y, edge) => {
    expect(cardEdgeAt(box, x, y)).toBe(edge);
  });

  it('keeps the opposite edge, the minimum size and the window inset', () => {
    const start = { left: 100, top: 100, width: 600, height: 500 };
    expect(resizedCard(start, 'w', 50.4, 0, 1200, 900)).toEqual({ left: 150, top: 100, width: 550, height: 500 });
    expect(resizedCard(start, 'nw', 300, 300, 1200, 900)).toEqual({ left: 180, top: 160, width: 520, height: 440 });
    expect(resizedCard(start, 'se', 2000, 2000, 1200, 900)).toEqual({ left: 12, top: 12, width: 1176, height: 876 });
  });
});
