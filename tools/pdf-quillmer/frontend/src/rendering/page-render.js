// Drawing one page picture into a canvas: a page of the display library through its render
// plan, a blank page, and the error picture of a page that could not be drawn.

import { normalizeRotation } from '../pages/page-entry.js';
import { pageRenderPlan } from './page-viewport.js';

export const RENDER_TEXT = Object.freeze({
  noCanvas: '썸네일 캔버스를 만들 수 없습니다.',
  previewError: '미리보기 오류',
});

// The display library's annotation switch (its AnnotationMode values).
const ANNOTATIONS_OFF = 0;
const ANNOTATIONS_ON = 1;

export const A4_MM = Object.freeze({ width: 210, height: 297 });

function context2d(canvas) {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(RENDER_TEXT.noCanvas);
  return ctx;
}

function paintWhite(canvas, width, height) {
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  const ctx = context2d(canvas);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  return ctx;
}

// Records on a drawn canvas the size it is meant to be shown at ({width, height}, CSS pixels).
export function setBaseSize(canvas, width, height) {
  canvas.dataset.baseWidth = String(Math.round(width));
  canvas.dataset.baseHeight = String(Math.round(height));
}

// The size a drawn canvas is meant to be shown at; a side it does not record is its pixel size.
export function baseSizeOf(canvas) {
  return {
    width: Number(canvas.dataset.baseWidth) || canvas.width,
    height: Number(canvas.dataset.baseHeight) || canvas.height,
  };
}

// A white page of the given size (mm) fitted into the box at the density.
export function drawBlankPage(canvas, widthMM, heightMM, boxWidth, boxHeight, density = 1) {
  const w = widthMM > 0 ? widthMM : A4_MM.width;
  const h = heightMM > 0 ? heightMM : A4_MM.height;
  const fit = Math.min(boxWidth / w, boxHeight / h);
  paintWhite(canvas, w * fit * density, h * fit * density);
  setBaseSize(canvas, w * fit, h * fit);
}

// A white page with the note in red: what a page that cannot be drawn shows.
export function drawErrorPage(canvas, widthMM, heightMM, boxWidth, boxHeight, density = 1) {
  drawBlankPage(canvas, widthMM, heightMM, boxWidth, boxHeight, density);
  const ctx = context2d(canvas);
  ctx.fillStyle = '#d64f59';
  ctx.font = '12px sans-serif';
  ctx.fillText(RENDER_TEXT.previewError, 8, 20);
}

// Renders a display-library page into the canvas. `extraRotation` is added to the page's own;
// `crop` is the window {l, b, r, t} of the turned page; `scale` {x, y}; `keepGoing()` (optional)
// ends the render at its next pause when it answers false.
// Answers {path, pixels} for the render-time record.
export async function renderPdfPage(
  page,
  {
    canvas,
    extraRotation = 0,
    box,
    density,
    crop = { l: 0, b: 0, r: 1, t: 1 },
    scale = { x: 1, y: 1 },
    withAnnotations = false,
    group = null,
    groups,
    keepGoing = null,
  },
) {
  const rotation = normalizeRotation((page.rotate ?? 0) + extraRotation);
  const viewport = page.getViewport({ scale: 1, rotation });
  const plan = pageRenderPlan({ page: viewport, crop, box, density, scale });
  const ctx = paintWhite(canvas, plan.pixelWidth, plan.pixelHeight);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  const parameters = {
    canvas,
    viewport,
    transform: plan.transform,
    background: '#ffffff',
    annotationMode: withAnnotations ? ANNOTATIONS_ON : ANNOTATIONS_OFF,
  };
  await groups.renderInGroup(page, parameters, group, { keepGoing });
  setBaseSize(canvas, plan.styleWidth, plan.styleHeight);
  return { path: plan.path, pixels: plan.pixelWidth * plan.pixelHeight };
}

// Lets a drawn picture's pixels go at once (a bitmap is closed, a canvas emptied): pictures left
// for the collector stall the frame it runs in.
export function releasePicture(picture) {
  if (typeof picture?.close === 'function') picture.close();
  else if (picture) {
    picture.width = 0;
    picture.height = 0;
  }
}

// Copies a drawn picture (a canvas or bitmap) into the canvas, white under it.
export function paintPicture(canvas, picture, baseWidth, baseHeight) {
  const ctx = paintWhite(canvas, picture.width, picture.height);
  ctx.drawImage(picture, 0, 0);
  setBaseSize(canvas, baseWidth, baseHeight);
}
