// The list rules of the file-order dialog, apart from its DOM: pair swaps, moves, removal,
// row selection, moving dragged rows to a drop index, where a pointer's y drops, the auto-scroll
// speed near the list's edges and the text of a row's page cell.

export const ORDER_TEXT = Object.freeze({
  counting: '확인 중…',
  countFailed: '확인 실패',
  pages: (n) => `${n}p`,
  blankAdded: ' + 빈쪽',
  blankTitle: '짝 맞춤: 이 파일 뒤에 마지막 페이지와 같은 크기의 빈 페이지가 추가되어 짝수가 됩니다.',
});

// Positions 1↔2, 3↔4 … exchanged; an odd last one stays.
export function swapPairs(paths) {
  const out = [...paths];
  for (let i = 0; i + 1 < out.length; i += 2) [out[i], out[i + 1]] = [out[i + 1], out[i]];
  return out;
}

// The row at `index` traded with its neighbour `delta` (−1 above, +1 below); null when there is
// none.
export function swapWithNeighbour(paths, index, delta) {
  const other = index + delta;
  if (index < 0 || index >= paths.length || other < 0 || other >= paths.length) return null;
  const out = [...paths];
  [out[index], out[other]] = [out[other], out[index]];
  return out;
}

// The row at `index` removed, with the anchor following the rows it pointed at.
export function removeRow(paths, index, anchor) {
  const out = paths.filter((_, i) => i !== index);
  let next = anchor;
  if (anchor === index) next = null;
  else if (anchor !== null && anchor > index) next = anchor - 1;
  return { paths: out, anchor: next };
}

// A click on row `index` outside its buttons: Shift with an anchor selects the range (added to
// the selection with Ctrl or Meta too); Ctrl or Meta alone toggles the row; else the row alone.
export function clickSelection(paths, selected, anchor, index, { shift = false, ctrl = false } = {}) {
  const path = paths[index];
  if (shift && anchor !== null && anchor >= 0 && anchor < paths.length) {
    const [lo, hi] = anchor <= index ? [anchor, index] : [index, anchor];
    const next = ctrl ? new Set(selected) : new Set();
    for (let i = lo; i <= hi; i += 1) next.add(paths[i]);
    return { selected: next, anchor };
  }
  if (ctrl) {
    const next = new Set(selected);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    return { selected: next, anchor: index };
  }
  return { selected: new Set([path]), anchor: index };
}

// The dragged paths (in list order) moved to drop index `drop`: the others keep their order and
// the dragged block goes where the drop index points once the dragged rows are taken out.
export function moveDraggedPaths(paths, dragged, drop) {
  const moving = new Set(dragged);
  const block = paths.filter((p) => moving.has(p));
  if (block.length === 0) return { paths: [...paths], anchor: null };
  const before = paths.slice(0, Math.max(0, drop)).filter((p) => moving.has(p)).length;
  const others = paths.filter((p) => !moving.has(p));
  const at = Math.min(Math.max(drop - before, 0), others.length);
  return { paths: [...others.slice(0, at), ...block, ...others.slice(at)], anchor: at };
}

// Where a pointer at `y` drops among rows [{top, bottom}] (list order): the index and the mark
// {row, where: "before" | "after"} to show (null without rows).
export function dropTargetAt(rows, y) {
  if (rows.length === 0) return { index: 0, mark: null };
  if (y <= rows[0].top) return { index: 0, mark: { row: 0, where: 'before' } };
  for (let i = 0; i < rows.length; i += 1) {
    const { top, bottom } = rows[i];
    if (y <= (top + bottom) / 2) return { index: i, mark: { row: i, where: 'before' } };
    if (y <= bottom) return { index: i + 1, mark: { row: i, where: 'after' } };
    const next = rows[i + 1];
    if (next && y < next.top) {
      const lowerHalf = y > (bottom + next.top) / 2;
      return { index: i + 1, mark: lowerHalf ? { row: i + 1, where: 'before' } : { row: i, where: 'after' } };
    }
  }
  return { index: rows.length, mark: { row: rows.length - 1, where: 'after' } };
}

const AUTO_SCROLL_ZONE_PX = 64;
const AUTO_SCROLL_MAX_STEP_PX = 14;
const AUTO_SCROLL_MIN_STEP_PX = 2;

// Pixels to scroll per animation frame for a pointer at `y` over a list box {top, bottom}:
// negative in the top zone, positive in the bottom zone, 0 elsewhere.
export function autoScrollStep(y, box) {
  const height = box.bottom - box.top;
  const zone = Math.min(AUTO_SCROLL_ZONE_PX, height / 3);
  if (!(zone > 0)) return 0;
  const step = (depth) => Math.max(AUTO_SCROLL_MIN_STEP_PX, Math.ceil(Math.min(1, Math.max(0, depth)) * AUTO_SCROLL_MAX_STEP_PX));
  if (y >= box.top && y < box.top + zone) return -step((box.top + zone - y) / zone);
  if (y <= box.bottom && y > box.bottom - zone) return step((y - (box.bottom - zone)) / zone);
  return 0;
}

const LINE_PX = 18;

// A wheel turn during a row drag, in pixels: lines count 18 px, pages the list's height.
export function wheelScrollPixels(event, listHeight) {
  if (event.deltaMode === 1) return event.deltaY * LINE_PX;
  if (event.deltaMode === 2) return event.deltaY * listHeight;
  return event.deltaY;
}

// The page cell of a row: `count` undefined while unknown, null when the count failed.
export function pageCell(count, duplex) {
  const cell = (text, className = '', title = '') => ({ text, className, title });
  if (count === undefined) return cell(ORDER_TEXT.counting);
  if (count === null || !Number.isFinite(count)) return cell(ORDER_TEXT.countFailed, 'is-error');
  if (duplex && count % 2 === 1) {
    return cell(`${ORDER_TEXT.pages(count)}${ORDER_TEXT.blankAdded}`, 'is-odd', ORDER_TEXT.blankTitle);
  }
  return cell(ORDER_TEXT.pages(count));
}
