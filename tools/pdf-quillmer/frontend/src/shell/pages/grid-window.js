// The geometry of the thumbnail grid as a window over the list: which positions have cards in
// the page, and how much room stands for the ones that do not.
//
// The grid wraps cards of one size into rows (the style sheet's flex rows with a gap), so a
// position's place follows from the column count and the row stride alone. Only the rows near
// the view get cards; the rows above and below are stood for by extra padding of the grid, so
// that the scroll range, the scrollbar and every position's place stay those of the whole list.
//
// `metrics` (px, the grid's own box): {viewWidth, viewHeight, scrollTop, padTop, padRight,
// padBottom, padLeft, gapX, gapY, cardWidth, cardHeight}. viewWidth and viewHeight are the
// client size (inside the borders, without the scrollbar); the paddings are the style sheet's,
// without the room this module adds.

export const gridStride = (m) => m.cardHeight + m.gapY;

// How many cards fit in a row: at least one.
export function gridColumns(m) {
  const inner = m.viewWidth - m.padLeft - m.padRight;
  return Math.max(1, Math.floor((inner + m.gapX) / (m.cardWidth + m.gapX)));
}

export const gridRows = (count, columns) => Math.ceil(Math.max(0, count) / Math.max(1, columns));

// The positions [start, end) whose rows meet the view widened by `marginPx` above and below,
// whole rows only. A grid that has no height yet (not laid out, or its pane hidden) shows the
// first `fallbackCards` positions.
export function windowRange(m, count, columns, { marginPx = 0, fallbackCards = 0 } = {}) {
  if (count <= 0) return { start: 0, end: 0 };
  if (!(m.viewHeight > 0) || !(gridStride(m) > 0)) return { start: 0, end: Math.min(count, fallbackCards) };
  const rows = gridRows(count, columns);
  const stride = gridStride(m);
  const top = m.scrollTop - marginPx - m.padTop;
  const bottom = m.scrollTop + m.viewHeight + marginPx - m.padTop;
  // A row r spans [r·stride, r·stride + cardHeight) below the top padding.
  const firstRow = Math.min(rows - 1, Math.max(0, Math.floor((top + m.gapY) / stride)));
  const endRow = Math.min(rows, Math.max(firstRow + 1, Math.ceil(bottom / stride)));
  return { start: firstRow * columns, end: Math.min(count, endRow * columns) };
}

// The room above and below the cards of [start, end) that stands for the rows without cards.
export function windowRoom(m, count, columns, start, end) {
  const rows = gridRows(count, columns);
  const stride = gridStride(m);
  if (end <= start) return { top: 0, bottom: Math.max(0, rows * stride - m.gapY) };
  const firstRow = Math.floor(start / columns);
  const endRow = Math.ceil(end / columns);
  return { top: firstRow * stride, bottom: (rows - endRow) * stride };
}

// The box of position `index` in the grid's content (scroll position 0, origin at the grid's
// padding edge).
export function cardBox(m, columns, index) {
  const row = Math.floor(index / columns);
  const column = index % columns;
  const left = m.padLeft + column * (m.cardWidth + m.gapX);
  const top = m.padTop + row * gridStride(m);
  return { left, top, right: left + m.cardWidth, bottom: top + m.cardHeight };
}

// The scroll position that shows position `index` with `marginPx` between it and the nearer
// edge, or the current one when it is shown so already.
export function scrollToShow(m, columns, index, marginPx) {
  const box = cardBox(m, columns, index);
  if (box.top < m.scrollTop + marginPx) return Math.max(0, box.top - marginPx);
  if (box.bottom > m.scrollTop + m.viewHeight - marginPx) return box.bottom - (m.viewHeight - marginPx);
  return m.scrollTop;
}

// The positions whose boxes meet the rectangle (content coordinates), in list order.
export function positionsInRect(m, count, columns, rect) {
  const stride = gridStride(m);
  if (count <= 0 || !(stride > 0)) return [];
  const rows = gridRows(count, columns);
  const firstRow = Math.max(0, Math.floor((rect.top - m.padTop - m.cardHeight) / stride));
  const lastRow = Math.min(rows - 1, Math.floor((rect.bottom - m.padTop) / stride));
  const out = [];
  for (let row = firstRow; row <= lastRow; row += 1) {
    for (let column = 0; column < columns; column += 1) {
      const index = row * columns + column;
      if (index >= count) break;
      const box = cardBox(m, columns, index);
      if (box.left <= rect.right && box.right >= rect.left && box.top <= rect.bottom && box.bottom >= rect.top) {
        out.push(index);
      }
    }
  }
  return out;
}
