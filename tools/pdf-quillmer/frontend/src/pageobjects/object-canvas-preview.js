// What the object tool draws on the preview canvas while an edit is dragged or on its way: the
// canvas as it was, the selected objects' pixel rectangles whited out and drawn again moved,
// scaled or turned. The back end's picture replaces it once the edited page is rendered.
//
// A copy belongs to one canvas element; the stage makes a new canvas for every render, so a copy
// of another element predates the render now shown. Rectangles are page fractions.

import { boxHeight, boxWidth, mapBounds } from './object-select-rules.js';

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const clampBox = (b) => ({ left: clamp01(b.left), top: clamp01(b.top), right: clamp01(b.right), bottom: clamp01(b.bottom) });

export function takeCanvasCopy(canvas, boxes, doc = globalThis.document) {
  if (!canvas || !(canvas.width > 0) || !(canvas.height > 0)) return null;
  const copy = doc.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const ctx = copy.getContext('2d');
  if (!ctx) return null;
  ctx.drawImage(canvas, 0, 0);
  const rects = boxes.map(clampBox).filter((b) => boxWidth(b) > 0 && boxHeight(b) > 0);
  return { canvas, copy, rects };
}

// `change`: {move: {dx, dy}} in fractions, {resize: {old, next}} or {rotate: {cx, cy, degrees}}.
export function drawCanvasPreview(preview, change) {
  const { canvas, copy, rects } = preview;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const W = canvas.width;
  const H = canvas.height;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(copy, 0, 0);
  ctx.fillStyle = '#fff';
  for (const r of rects) ctx.fillRect(r.left * W, r.top * H, boxWidth(r) * W, boxHeight(r) * H);
  for (const r of rects) {
    const sx = r.left * W;
    const sy = r.top * H;
    const sw = Math.max(1, boxWidth(r) * W);
    const sh = Math.max(1, boxHeight(r) * H);
    if (change.move) {
      ctx.drawImage(copy, sx, sy, sw, sh, sx + change.move.dx * W, sy + change.move.dy * H, sw, sh);
    } else if (change.resize) {
      const to = mapBounds(r, change.resize.old, change.resize.next);
      ctx.drawImage(copy, sx, sy, sw, sh, to.left * W, to.top * H, Math.max(1, boxWidth(to) * W), Math.max(1, boxHeight(to) * H));
    } else if (change.rotate) {
      const { cx, cy, degrees } = change.rotate;
      ctx.save();
      ctx.translate(cx * W, cy * H);
      ctx.rotate((degrees * Math.PI) / 180);
      ctx.translate(-cx * W, -cy * H);
      ctx.drawImage(copy, sx, sy, sw, sh, sx, sy, sw, sh);
      ctx.restore();
    }
  }
  ctx.restore();
}

// The canvas as it was copied.
export function restoreCanvas(preview) {
  const ctx = preview?.canvas?.getContext('2d');
  if (!ctx || !preview.canvas.isConnected) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(preview.copy, 0, 0);
  ctx.restore();
}
