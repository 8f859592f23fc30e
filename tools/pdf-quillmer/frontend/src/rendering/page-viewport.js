// Where a page's pixels go: the canvas size, the size it is shown at, and the transform that puts
// the visible window of the page into the canvas.
//
// Only the window is rendered. The display library draws the page through a transform that
// scales the page's viewport and moves the window's top-left corner to the canvas origin, so a
// crop of a corner costs the pixels of that corner, not of the whole page at the window's scale.
// A scale other than 1 × 1 is the same transform with a different factor per axis, which
// distorts the page exactly as the save will. The pixel count is capped as well as each side:
// a narrow window of a huge page at high zoom would otherwise ask for a canvas the browser
// cannot allocate.

import { MAX_CANVAS_SIDE } from '../pages/render-keys.js';

// 2^24 pixels, 64 MiB of canvas memory.
export const MAX_CANVAS_PIXELS = 16_777_216;

const CROP_EDGE_EPSILON = 1e-6;
const MIN_VISIBLE = 0.01;

const isWholePage = ({ l, b, r, t }) => l <= CROP_EDGE_EPSILON && b <= CROP_EDGE_EPSILON && r >= 1 - CROP_EDGE_EPSILON && t >= 1 - CROP_EDGE_EPSILON;

// Reduces w × h (keeping its aspect) until each side is at most MAX_CANVAS_SIDE and the area at
// most MAX_CANVAS_PIXELS; answers the factor applied (1 when nothing had to be reduced).
function capFactor(w, h) {
  return Math.min(1, MAX_CANVAS_SIDE / Math.max(w, h), Math.sqrt(MAX_CANVAS_PIXELS / (w * h)));
}

// `page`: the viewport size at scale 1 with the rotation applied ({width, height}, PDF points);
// `crop`: fractions {l, b, r, t} of that rotated page, from its bottom-left corner;
// `box`: the CSS pixels available; `density`: device pixels per CSS pixel; `scale`: {x, y}.
//
// Answers {path, pixelWidth, pixelHeight, styleWidth, styleHeight, transform}. `transform` maps
// viewport coordinates (scale 1, y down) to canvas pixels.
export function pageRenderPlan({ page, crop, box, density, scale = { x: 1, y: 1 } }) {
  const whole = isWholePage(crop);
  const visibleWidth = Math.max(MIN_VISIBLE, (crop.r - crop.l) * page.width);
  const visibleHeight = Math.max(MIN_VISIBLE, (crop.t - crop.b) * page.height);
  const shownWidth = visibleWidth * scale.x;
  const shownHeight = visibleHeight * scale.y;
  const fit = Math.min(box.width / shownWidth, box.height / shownHeight);
  const styleWidth = shownWidth * fit;
  const styleHeight = shownHeight * fit;

  const wantedWidth = styleWidth * density;
  const wantedHeight = styleHeight * density;
  const cap = capFactor(wantedWidth, wantedHeight);
  const pixelWidth = Math.max(1, Math.floor(wantedWidth * cap));
  const pixelHeight = Math.max(1, Math.floor(wantedHeight * cap));

  // Per-axis factors from the rounded canvas size, so that the window fills the canvas exactly.
  const kx = pixelWidth / visibleWidth;
  const ky = pixelHeight / visibleHeight;
  const left = whole ? 0 : crop.l * page.width;
  const top = whole ? 0 : (1 - crop.t) * page.height;
  const scaled = Math.abs(scale.x - 1) > 1e-9 || Math.abs(scale.y - 1) > 1e-9;

  return {
    path: scaled ? 'scaled' : whole ? 'direct' : 'cropped',
    pixelWidth,
    pixelHeight,
    styleWidth: Math.round(styleWidth),
    styleHeight: Math.round(styleHeight),
    transform: [kx, 0, 0, ky, -left * kx, -top * ky],
  };
}

// The size of w × h fitted into the box (CSS pixels, rounded, at least 1).
export function fitIntoBox(width, height, boxWidth, boxHeight) {
  if (!(width > 0) || !(height > 0)) return { width: Math.round(boxWidth), height: Math.round(boxHeight) };
  const fit = Math.min(boxWidth / width, boxHeight / height);
  return { width: Math.max(1, Math.round(width * fit)), height: Math.max(1, Math.round(height * fit)) };
}
