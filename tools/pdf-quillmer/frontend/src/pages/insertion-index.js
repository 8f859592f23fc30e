// Where a drop lands in a list of page cards: one rule for dropped files and page drags, in the
// left grid and the right pane alike.

const ROW_TOLERANCE_PX = 8;

// Insertion index for a pointer over a list's background. `rects` are the cards' boxes in list
// order ({left, top, right, bottom}). A point that is not a number appends; above every card 0,
// below every card the count; otherwise the row holding the pointer (8 px tolerance) or the row
// of the card whose vertical centre is nearest, and in it the first card whose centre lies
// right of the pointer. Dropped files and page drags share this rule.
export function insertionIndexAt(rects, x, y) {
  if (rects.length === 0) return 0;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return rects.length;
  if (y < Math.min(...rects.map((r) => r.top))) return 0;
  if (y > Math.max(...rects.map((r) => r.bottom))) return rects.length;
  let row = rects.map((r, i) => ({ r, i })).filter(({ r }) => r.top - ROW_TOLERANCE_PX <= y && y <= r.bottom + ROW_TOLERANCE_PX);
  if (row.length === 0) {
    const gap = (r) => Math.abs((r.top + r.bottom) / 2 - y);
    const nearest = rects.reduce((best, r) => (gap(r) < gap(best) ? r : best));
    row = rects.map((r, i) => ({ r, i })).filter(({ r }) => Math.abs(r.top - nearest.top) <= ROW_TOLERANCE_PX);
  }
  row.sort((a, b) => a.r.left - b.r.left);
  const hit = row.find(({ r }) => (r.left + r.right) / 2 > x);
  return hit ? hit.i : row[row.length - 1].i + 1;
}
