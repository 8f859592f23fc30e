import { describe, expect, test } from 'vitest';

import { MAX_CANVAS_PIXELS, pageRenderPlan } from './page-viewport.js';
import { MAX_CANVAS_SIDE } from '../pages/render-keys.js';

// Where the plan's transform puts a point of the viewport (scale 1, y down).
const apply = ([a, b, c, d, e, f], [x, y]) => [a * x + c * y + e, b * x + d * y + f];
const near = (actual, expected) => {
  expect(actual[0]).toBeCloseTo(expected[0], 6);
  expect(actual[1]).toBeCloseTo(expected[1], 6);
};

const WHOLE = { l: 0, b: 0, r: 1, t: 1 };

describe('pageRenderPlan', () => {
  test('a whole page is fitted into the box at the density', () => {
    const plan = pageRenderPlan({ page: { width: 600, height: 800 }, crop: WHOLE, box: { width: 106, height: 106 }, density: 2 });
    expect(plan).toMatchObject({ path: 'direct', pixelWidth: 159, pixelHeight: 212, styleWidth: 80, styleHeight: 106 });
    near(apply(plan.transform, [0, 0]), [0, 0]);
    near(apply(plan.transform, [600, 800]), [159, 212]);
  });

  test('a cropped page renders only its window, moved to the canvas origin', () => {
    // The bottom-right quarter of a 600 × 800 page: x 300..600, y (from the top) 400..800.
    const crop = { l: 0.5, b: 0, r: 1, t: 0.5 };
    const plan = pageRenderPlan({ page: { width: 600, height: 800 }, crop, box: { width: 100, height: 100 }, density: 2 });
    expect(plan).toMatchObject({ path: 'cropped', pixelWidth: 150, pixelHeight: 200, styleWidth: 75, styleHeight: 100 });
    near(apply(plan.transform, [300, 400]), [0, 0]);
    near(apply(plan.transform, [600, 800]), [150, 200]);
    // The canvas holds the window's pixels at the window's scale, not the whole page's.
    expect(plan.pixelWidth * plan.pixelHeight).toBe(150 * 200);
  });

  test('a small window of a huge page at high density is capped in side and in pixel count', () => {
    const cases = [
      // A square window: the pixel count binds before the side does.
      { page: { width: 14400, height: 14400 }, crop: { l: 0.25, b: 0.25, r: 0.75, t: 0.75 } },
      // A thin strip: the side binds.
      { page: { width: 14400, height: 1440 }, crop: { l: 0, b: 0.9, r: 1, t: 1 } },
    ];
    for (const { page, crop } of cases) {
      const plan = pageRenderPlan({ page, crop, box: { width: 4000, height: 4000 }, density: 16 });
      expect(plan.pixelWidth).toBeLessThanOrEqual(MAX_CANVAS_SIDE);
      expect(plan.pixelHeight).toBeLessThanOrEqual(MAX_CANVAS_SIDE);
      expect(plan.pixelWidth * plan.pixelHeight).toBeLessThanOrEqual(MAX_CANVAS_PIXELS);
      // Still exactly the window, edge to edge.
      const left = crop.l * page.width;
      const top = (1 - crop.t) * page.height;
      near(apply(plan.transform, [left, top]), [0, 0]);
      near(apply(plan.transform, [crop.r * page.width, (1 - crop.b) * page.height]), [plan.pixelWidth, plan.pixelHeight]);
    }
    const square = pageRenderPlan({ ...cases[0], box: { width: 4000, height: 4000 }, density: 16 });
    expect(square.pixelWidth).toBe(4096);
  });

  test('a scale of 2 × 1 draws the visible area twice as wide as high', () => {
    const plan = pageRenderPlan({
      page: { width: 500, height: 500 },
      crop: WHOLE,
      box: { width: 200, height: 200 },
      density: 1,
      scale: { x: 2, y: 1 },
    });
    expect(plan).toMatchObject({ path: 'scaled', pixelWidth: 200, pixelHeight: 100, styleWidth: 200, styleHeight: 100 });
    const [kx, , , ky] = plan.transform;
    expect(kx / ky).toBeCloseTo(2, 6);
  });

  test('a scaled crop combines both', () => {
    const crop = { l: 0, b: 0.5, r: 0.5, t: 1 }; // top-left quarter
    const plan = pageRenderPlan({ page: { width: 400, height: 400 }, crop, box: { width: 100, height: 100 }, density: 1, scale: { x: 1, y: 2 } });
    expect(plan).toMatchObject({ path: 'scaled', pixelWidth: 50, pixelHeight: 100 });
    near(apply(plan.transform, [0, 0]), [0, 0]);
    near(apply(plan.transform, [200, 200]), [50, 100]);
  });
});
