// Boxes drawn on the previewed page, shared by the panels that let the user draw rectangles
// (numbering, masking tape, page numbers, rectangles with text). A box is {left, top, right,
// bottom} in fractions 0..1 of the page as shown, y from the top; a selection is a list of box indexes, the last picked being the primary one.
// Pure functions: every result is a new value.

const DEFAULT_PAGE_MM = Object.freeze({ widthMM: 210, heightMM: 297 });
const MIN_CELL_MM = 2;
const EDGE_TOLERANCE_MM = 0.01;

const finite = (box) => ['left', 'top', 'right', 'bottom'].every((k) => Number.isFinite(box?.[k]));
const copyBox = (box) => ({ left: box.left, top: box.top, right: box.right, bottom: box.bottom });

// The box two points of a drag span, whichever way the drag went.
export const boxBetween = (a, b) => ({ left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) });

// A box's place over the page it is drawn on, as CSS percentages of that page.
export const boxStyle = (box) => ({
  left: `${box.left * 100}%`,
  top: `${box.top * 100}%`,
  width: `${(box.right - box.left) * 100}%`,
  height: `${(box.bottom - box.top) * 100}%`,
});

export function snapDragDelta(dx, dy, snap) {
  if (!snap) return { dx, dy };
  const length = Math.hypot(dx, dy);
  if (length < 1e-9) return { dx: 0, dy: 0 };
  return Math.abs(dx) >= Math.abs(dy) ? { dx: Math.sign(dx) * length, dy: 0 } : { dx: 0, dy: Math.sign(dy) * length };
}

export function boxesBounds(boxes, selection) {
  const bounds = { left: 1, top: 1, right: 0, bottom: 0 };
  for (const i of selection) {
    const b = boxes[i];
    if (!b) continue;
    bounds.left = Math.min(bounds.left, b.left);
    bounds.top = Math.min(bounds.top, b.top);
    bounds.right = Math.max(bounds.right, b.right);
    bounds.bottom = Math.max(bounds.bottom, b.bottom);
  }
  return bounds;
}

export function moveBoxes(boxes, selection, dx, dy, snap = false) {
  const d = snapDragDelta(dx, dy, snap);
  const bounds = boxesBounds(boxes, selection);
  const mx = Math.min(Math.max(d.dx, -bounds.left), 1 - bounds.right);
  const my = Math.min(Math.max(d.dy, -bounds.top), 1 - bounds.bottom);
  const picked = new Set(selection);
  return boxes.map((b, i) => (picked.has(i) ? { left: b.left + mx, top: b.top + my, right: b.right + mx, bottom: b.bottom + my } : copyBox(b)));
}

export function normalizeBox(box, min = 0.01) {
  if (!finite(box)) return undefined;
  const [l, r] = box.left <= box.right ? [box.left, box.right] : [box.right, box.left];
  const [t, b] = box.top <= box.bottom ? [box.top, box.bottom] : [box.bottom, box.top];
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  return { left: clamp(l, 0, 1 - min), top: clamp(t, 0, 1 - min), right: clamp(r, min, 1), bottom: clamp(b, min, 1) };
}

export function normalizeBoxOrKeep(box, fallback) {
  return normalizeBox(box) ?? (fallback ? copyBox(fallback) : undefined);
}

// `box` with the edges its handle names ('nw', 'n', …, 'w') moved by the drag (dx, dy), snapped
// to one axis with `snap`, other fields kept; not normalised: each drawing keeps its own limits.
export function dragEdges(box, handle, dx, dy, snap = false) {
  const d = snapDragDelta(dx, dy, snap);
  const next = { ...box };
  if (handle.includes('w')) next.left += d.dx;
  if (handle.includes('e')) next.right += d.dx;
  if (handle.includes('n')) next.top += d.dy;
  if (handle.includes('s')) next.bottom += d.dy;
  return next;
}

export function resizeBox(box, handle, dx, dy, snap = false) {
  return normalizeBoxOrKeep(dragEdges(copyBox(box), handle, dx, dy, snap), box);
}

export function isDrawnBoxBigEnough(box, min = 0.004) {
  return finite(box) && box.right - box.left > min && box.bottom - box.top > min;
}

export function alignBoxes(boxes, selection, mode, primaryIndex) {
  if (selection.length === 0) return boxes.map(copyBox);
  const primary = boxes[primaryIndex] ?? boxes[selection[0]];
  const bounds = boxesBounds(boxes, selection);
  const picked = new Set(selection);
  return boxes.map((b, i) => {
    if (!picked.has(i)) return copyBox(b);
    const w = b.right - b.left;
    const h = b.bottom - b.top;
    const at = (left, top, width = w, height = h) => normalizeBoxOrKeep({ left, top, right: left + width, bottom: top + height }, b);
    switch (mode) {
      case 'left':
        return at(bounds.left, b.top);
      case 'hcenter':
        return at((bounds.left + bounds.right) / 2 - w / 2, b.top);
      case 'right':
        return at(bounds.right - w, b.top);
      case 'top':
        return at(b.left, bounds.top);
      case 'vcenter':
        return at(b.left, (bounds.top + bounds.bottom) / 2 - h / 2);
      case 'bottom':
        return at(b.left, bounds.bottom - h);
      case 'same-width':
        return at(b.left, b.top, primary.right - primary.left, h);
      case 'same-height':
        return at(b.left, b.top, w, primary.bottom - primary.top);
      case 'x':
        return at(primary.left, b.top);
      case 'y':
        return at(b.left, primary.top);
      default:
        return at(b.left, b.top, primary.right - primary.left, primary.bottom - primary.top);
    }
  });
}

export function mirrorBoxes(boxes) {
  return boxes.map((b) => normalizeBox({ left: 1 - b.right, top: b.top, right: 1 - b.left, bottom: b.bottom })).filter(Boolean);
}

export function arrayBoxes(box, options = {}) {
  const base = normalizeBox(box);
  if (!base) return [];
  const count = (v) => (Number.isFinite(Number(v)) ? Math.min(20, Math.max(1, Math.floor(Number(v)))) : 1);
  const cols = count(options.cols);
  const rows = count(options.rows);
  const pw = options.pageWidthMM > 0 ? options.pageWidthMM : DEFAULT_PAGE_MM.widthMM;
  const ph = options.pageHeightMM > 0 ? options.pageHeightMM : DEFAULT_PAGE_MM.heightMM;
  const max = Number.isFinite(Number(options.maxBoxes)) ? Math.min(8, Math.max(1, Math.floor(Number(options.maxBoxes)))) : 8;
  const gapH = Number.isFinite(Number(options.gapHMM)) ? Number(options.gapHMM) : 0;
  const gapV = Number.isFinite(Number(options.gapVMM)) ? Number(options.gapVMM) : 0;
  const w = (base.right - base.left) * pw;
  const h = (base.bottom - base.top) * ph;
  const x0 = base.left * pw;
  const y0 = base.top * ph;
  const cells = [];
  const outer = options.horizontal === false ? cols : rows;
  const inner = options.horizontal === false ? rows : cols;
  for (let a = 0; a < outer && cells.length < max; a += 1) {
    for (let b = 0; b < inner && cells.length < max; b += 1) {
      const [col, row] = options.horizontal === false ? [a, b] : [b, a];
      const x = x0 + col * (w + gapH);
      const y = y0 + row * (h + gapV);
      if (x < -EDGE_TOLERANCE_MM || y < -EDGE_TOLERANCE_MM || x + MIN_CELL_MM > pw || y + MIN_CELL_MM > ph) continue;
      const cw = Math.min(w, pw - x);
      const ch = Math.min(h, ph - y);
      if (cw < MIN_CELL_MM || ch < MIN_CELL_MM) continue;
      cells.push({ left: x / pw, top: y / ph, right: (x + cw) / pw, bottom: (y + ch) / ph });
    }
  }
  return cells.length > 0 ? cells : [base];
}

export function pickBoxIndex(selection, index, { toggle = false, add = false } = {}) {
  if (toggle) return selection.includes(index) ? selection.filter((i) => i !== index) : [...selection, index];
  if (add) return selection.includes(index) ? [...selection] : [...selection, index];
  return [index];
}

export function duplicateBoxes(boxes, selection, max = 8) {
  const picked = [...new Set(selection)].filter((i) => boxes[i]).sort((a, b) => a - b);
  const room = max - boxes.length;
  if (room <= 0 || picked.length === 0) return undefined;
  const copied = picked.slice(0, room);
  const next = [...boxes.map(copyBox), ...copied.map((i) => copyBox(boxes[i]))];
  const selected = copied.map((_, k) => boxes.length + k);
  return { boxes: next, selected, primary: selected[0], truncated: copied.length < picked.length };
}

export function boxesInMarquee(boxes, rect) {
  const l = Math.min(rect.left, rect.right);
  const r = Math.max(rect.left, rect.right);
  const t = Math.min(rect.top, rect.bottom);
  const b = Math.max(rect.top, rect.bottom);
  const hits = [];
  boxes.forEach((box, i) => {
    const w = Math.min(r, box.right) - Math.max(l, box.left);
    const h = Math.min(b, box.bottom) - Math.max(t, box.top);
    if (w > 0 && h > 0) hits.push(i);
  });
  return hits;
}
