// The page elements of the preview stage: a wrapper per shown page (it carries the entry's id and
// hosts the tools' overlays), the empty side of a pair drawn as a dashed placeholder, and the
// canvas sizes the zoom sets.

const PLACEHOLDER = { fill: '#e8eef3', stroke: '#b7c9d8', dash: [8, 6] };

export function makeWrapper(entry, { placeholder = false } = {}) {
  const wrapper = document.createElement('div');
  wrapper.className = 'preview-page-wrapper';
  if (placeholder) wrapper.classList.add('is-placeholder');
  else {
    wrapper.dataset.itemId = entry.id;
    wrapper.classList.toggle('is-grayscale', Boolean(entry.grayscale));
  }
  return wrapper;
}

// The empty side of a pair: the page's size filled light, with a dashed border of at least 2 px
// (0.8 % of the width).
export function drawPlaceholder(canvas, width, height, density = 1) {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  canvas.width = Math.max(1, Math.round(w * density));
  canvas.height = Math.max(1, Math.round(h * density));
  canvas.dataset.baseWidth = String(w);
  canvas.dataset.baseHeight = String(h);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(density, 0, 0, density, 0, 0);
  ctx.fillStyle = PLACEHOLDER.fill;
  ctx.fillRect(0, 0, w, h);
  const line = Math.max(2, w * 0.008);
  ctx.strokeStyle = PLACEHOLDER.stroke;
  ctx.lineWidth = line;
  ctx.setLineDash(PLACEHOLDER.dash);
  ctx.strokeRect(line / 2, line / 2, w - line, h - line);
}

export function sizeCanvas(canvas, width, height) {
  canvas.style.width = `${Math.max(1, Math.round(width))}px`;
  canvas.style.height = `${Math.max(1, Math.round(height))}px`;
}
