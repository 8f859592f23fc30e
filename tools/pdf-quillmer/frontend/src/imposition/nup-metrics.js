// The grid measures of an n-up sheet as the back end computes them, for the dialogs' checks and
// previews before anything is sent: column widths and row heights from the pages' sizes (uniform
// for automatic filling, grown over merged slots otherwise), the content size and whether
// negative gaps keep every cell on the sheet. Lengths in millimetres; pure functions.

const GAP_TOLERANCE_MM = 0.01;

// Grows the spanned sizes evenly until they, with the gaps between them, cover `need`.
export function growSpanAxis(sizes, first, span, gap, need) {
  if (span < 1 || first < 0 || first + span > sizes.length) return;
  let covered = (span - 1) * gap;
  for (let i = first; i < first + span; i += 1) covered += sizes[i];
  if (need <= covered) return;
  const extra = (need - covered) / span;
  for (let i = first; i < first + span; i += 1) sizes[i] += extra;
}

// `sizes`: [{widthMM, heightMM}] per page; `slots`: one per page, or empty for row-by-row filling.
export function gridMetrics(cols, rows, sizes, slots, gapX, gapY) {
  if (!slots || slots.length === 0) {
    const w = Math.max(0, ...sizes.map((s) => s.widthMM));
    const h = Math.max(0, ...sizes.map((s) => s.heightMM));
    return { colW: Array(cols).fill(w), rowH: Array(rows).fill(h), gapX, gapY };
  }
  const colW = Array(cols).fill(0);
  const rowH = Array(rows).fill(0);
  const span = (v) => Math.max(1, v || 1);
  slots.forEach((slot, i) => {
    const size = sizes[i];
    if (!size) return;
    if (span(slot.colSpan) === 1 && slot.col >= 0 && slot.col < cols) colW[slot.col] = Math.max(colW[slot.col], size.widthMM);
    if (span(slot.rowSpan) === 1 && slot.row >= 0 && slot.row < rows) rowH[slot.row] = Math.max(rowH[slot.row], size.heightMM);
  });
  slots.forEach((slot, i) => {
    const size = sizes[i];
    if (!size) return;
    if (span(slot.colSpan) > 1) growSpanAxis(colW, slot.col, span(slot.colSpan), gapX, size.widthMM);
    if (span(slot.rowSpan) > 1) growSpanAxis(rowH, slot.row, span(slot.rowSpan), gapY, size.heightMM);
  });
  return { colW, rowH, gapX, gapY };
}

const sum = (list) => list.reduce((a, b) => a + b, 0);

export function contentSize({ colW, rowH, gapX, gapY }) {
  return {
    width: sum(colW) + Math.max(0, colW.length - 1) * gapX,
    height: sum(rowH) + Math.max(0, rowH.length - 1) * gapY,
  };
}

// False when the content has no size or a negative gap would start a column (row) before the
// first one; cells that only overlap pass.
export function gapKeepsCellsOnSheet(metrics) {
  const { width, height } = contentSize(metrics);
  if (!(width > 0) || !(height > 0)) return false;
  const axisOk = (sizes, gap) => {
    let start = 0;
    for (let c = 1; c < sizes.length; c += 1) {
      start += sizes[c - 1] + gap;
      if (start < -GAP_TOLERANCE_MM) return false;
    }
    return true;
  };
  return axisOk(metrics.colW, metrics.gapX) && axisOk(metrics.rowH, metrics.gapY);
}

// Where each slot's cell lies on the content grid: {x, y, w, h} in mm from the grid's corner.
export function slotCell(metrics, slot) {
  const { colW, rowH, gapX, gapY } = metrics;
  const cs = Math.max(1, slot.colSpan || 1);
  const rs = Math.max(1, slot.rowSpan || 1);
  let x = 0;
  for (let c = 0; c < slot.col; c += 1) x += colW[c] + gapX;
  let y = 0;
  for (let r = 0; r < slot.row; r += 1) y += rowH[r] + gapY;
  const w = sum(colW.slice(slot.col, slot.col + cs)) + (cs - 1) * gapX;
  const h = sum(rowH.slice(slot.row, slot.row + rs)) + (rs - 1) * gapY;
  return { x, y, w: Math.max(0.01, w), h: Math.max(0.01, h) };
}
