import { describe, expect, test } from 'vitest';

import { createScrollMotion } from './scroll-motion.js';

const VIEW_PX = 600;

// Scroll positions at given times (ms), then whether the view counts as flying at `askAt`.
function flyingAfter(steps, askAt) {
  let t = 0;
  const motion = createScrollMotion({ spanMs: 200, now: () => t });
  for (const [at, top] of steps) {
    t = at;
    motion.record(top);
  }
  t = askAt;
  return motion.flying(VIEW_PX);
}

describe('scroll motion', () => {
  test.each([
    [
      'a fling: a view height and more in steps within the span',
      [
        [0, 0],
        [16, 400],
        [32, 800],
      ],
      40,
      true,
    ],
    [
      'the same steps asked once the span has passed',
      [
        [0, 0],
        [16, 400],
        [32, 800],
      ],
      240,
      false,
    ],
    [
      'one jump far down (a card scrolled into view) lands at once',
      [
        [0, 0],
        [16, 90_000],
      ],
      20,
      false,
    ],
    [
      'a steady wheel slower than a view height per span',
      [
        [0, 0],
        [50, 100],
        [100, 200],
        [150, 300],
      ],
      160,
      false,
    ],
    [
      'just over a view height in the span',
      [
        [0, 0],
        [100, 300],
        [190, 601],
      ],
      195,
      true,
    ],
    [
      'exactly a view height in the span',
      [
        [0, 0],
        [100, 300],
        [190, 600],
      ],
      195,
      false,
    ],
    [
      'moving back and forth counts both ways',
      [
        [0, 0],
        [20, 350],
        [40, 0],
      ],
      50,
      true,
    ],
    [
      'positions reported again without a move',
      [
        [0, 500],
        [10, 500],
        [20, 500],
      ],
      25,
      false,
    ],
  ])('%s', (_, steps, askAt, flying) => {
    expect(flyingAfter(steps, askAt)).toBe(flying);
  });

  test('a view shown anew starts at rest: its first position is no move', () => {
    let t = 0;
    const motion = createScrollMotion({ spanMs: 200, now: () => t });
    for (const top of [0, 500, 1000]) {
      t += 10;
      motion.record(top);
    }
    expect(motion.flying(VIEW_PX)).toBe(true);
    motion.reset();
    t += 10;
    motion.record(0);
    t += 10;
    motion.record(700);
    expect(motion.flying(VIEW_PX)).toBe(false);
  });
});
