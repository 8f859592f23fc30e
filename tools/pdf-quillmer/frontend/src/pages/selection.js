// Selection rules of a page list. A selection target is any record with `items` (the entry
// list), `selectedIds` (a Set of entry ids) and `anchorId`: a tab, or the right pane's own view
// of a tab that both panes show. The anchor is the current page: where Shift ranges start, what
// the preview shows and where arrow keys move from.
//
// Every rule changes the target in place and ends with `reconcileSelection`, so a list with
// pages never ends up with nothing selected.

const ARROW_ROW_TOLERANCE_PX = 4;

const indexOfId = (items, id) => (id == null ? -1 : items.findIndex((e) => e.id === id));

export function selectOnly(target, id) {
  target.selectedIds = new Set([id]);
  target.anchorId = id;
}

export function reconcileSelection(target) {
  const ids = new Set(target.items.map((e) => e.id));
  const kept = new Set([...target.selectedIds].filter((id) => ids.has(id)));
  const anchorPresent = ids.has(target.anchorId);
  if (target.items.length > 0 && kept.size === 0) {
    const id = anchorPresent ? target.anchorId : target.items[0].id;
    target.selectedIds = new Set([id]);
    target.anchorId = id;
    return;
  }
  target.selectedIds = kept;
  if (!anchorPresent) target.anchorId = target.items.length > 0 ? target.items[0].id : null;
}

// Ids of the entries from position a to position b, both included, in list order.
function rangeIds(items, a, b) {
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return items.slice(lo, hi + 1).map((e) => e.id);
}

// A click on the card of `id`: plain selects only it, Ctrl (or Meta) toggles it and makes it the
// anchor, Shift selects from the anchor (Ctrl+Shift adds that range). An anchor that left the
// list counts as the clicked page.
export function applyClick(target, id, { ctrl = false, shift = false } = {}) {
  const clicked = indexOfId(target.items, id);
  if (clicked < 0) return;
  if (shift && target.anchorId != null) {
    const from = indexOfId(target.items, target.anchorId);
    const ids = rangeIds(target.items, from < 0 ? clicked : from, clicked);
    const next = ctrl ? new Set(target.selectedIds) : new Set();
    for (const rid of ids) next.add(rid);
    target.selectedIds = next;
    if (from < 0) target.anchorId = id;
  } else if (ctrl) {
    const next = new Set(target.selectedIds);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    target.selectedIds = next;
    target.anchorId = id;
  } else {
    selectOnly(target, id);
  }
  reconcileSelection(target);
}

// The selection while a rubber band is drawn. `initialIds` is the selection at the press,
// `hitIds` the entries whose card meets the box. Additive bands (Ctrl, Meta or Shift) keep the
// earlier selection; Shift also fills the range between the anchor and the hits. The caller
// reconciles when the band ends.
export function applyRubberBand(target, initialIds, hitIds, { additive = false, range = false } = {}) {
  const hitSet = new Set(hitIds);
  const hitIndexes = target.items.map((e, i) => (hitSet.has(e.id) ? i : -1)).filter((i) => i >= 0);
  const next = additive || hitIndexes.length === 0 ? new Set(initialIds) : new Set();
  const anchorIndex = indexOfId(target.items, target.anchorId);
  if (range && target.anchorId != null && hitIndexes.length > 0) {
    const positions = anchorIndex < 0 ? hitIndexes : [...hitIndexes, anchorIndex];
    for (const id of rangeIds(target.items, Math.min(...positions), Math.max(...positions))) {
      next.add(id);
    }
  } else {
    for (const i of hitIndexes) next.add(target.items[i].id);
  }
  if (!range && hitIndexes.length > 0) {
    target.anchorId = target.items[hitIndexes[hitIndexes.length - 1]].id;
  }
  target.selectedIds = next;
}

// The entry an arrow key moves to, or null when it does not move. Left and Right step through
// the list; Up and Down pick, among the cards of the nearest row above or below (centres more
// than 4 px away, within 4 px of the smallest such distance), the horizontally nearest one.
// `centerOf(id)` answers the card centre {x, y} in px, or null for a card that is not shown.
export function arrowTarget(target, key, centerOf) {
  const { items } = target;
  if (items.length === 0) return null;
  let current = indexOfId(items, target.anchorId);
  if (current < 0) current = items.findIndex((e) => target.selectedIds.has(e.id));
  if (current < 0) current = 0;
  if (key === 'ArrowLeft') return items[Math.max(0, current - 1)].id;
  if (key === 'ArrowRight') return items[Math.min(items.length - 1, current + 1)].id;
  if (key !== 'ArrowUp' && key !== 'ArrowDown') return null;
  const here = centerOf(items[current].id);
  if (!here) return null;
  const sign = key === 'ArrowUp' ? -1 : 1;
  const candidates = [];
  for (const entry of items) {
    const c = centerOf(entry.id);
    if (!c) continue;
    const distance = (c.y - here.y) * sign;
    if (distance > ARROW_ROW_TOLERANCE_PX) candidates.push({ id: entry.id, c, distance });
  }
  if (candidates.length === 0) return null;
  const nearest = Math.min(...candidates.map((k) => k.distance));
  const row = candidates.filter((k) => k.distance - nearest <= ARROW_ROW_TOLERANCE_PX);
  row.sort((a, b) => Math.abs(a.c.x - here.x) - Math.abs(b.c.x - here.x));
  return row[0].id;
}

export function selectAll(target) {
  target.selectedIds = new Set(target.items.map((e) => e.id));
  if (!target.selectedIds.has(target.anchorId)) target.anchorId = target.items[0]?.id ?? null;
  reconcileSelection(target);
}

// Odd or even positions as the user counts them (1, 3, 5 … or 2, 4, 6 …). When there is none
// (even on a one-page list) the rule for every selection applies: the list keeps one page
// selected, its first.
export function selectParity(target, parity) {
  const first = parity === 'even' ? 1 : 0;
  const ids = target.items.filter((_, i) => i % 2 === first).map((e) => e.id);
  target.selectedIds = new Set(ids);
  target.anchorId = ids[0] ?? null;
  reconcileSelection(target);
}

// The anchor when it is selected, else the first selected entry in list order, else null.
export function selectedItem(target) {
  const { items, selectedIds, anchorId } = target;
  if (anchorId != null && selectedIds.has(anchorId)) {
    const anchor = items.find((e) => e.id === anchorId);
    if (anchor) return anchor;
  }
  return items.find((e) => selectedIds.has(e.id)) ?? null;
}

export function selectedIndexes(target) {
  const out = [];
  target.items.forEach((e, i) => {
    if (target.selectedIds.has(e.id)) out.push(i);
  });
  return out;
}

export function selectedEntries(target) {
  return target.items.filter((e) => target.selectedIds.has(e.id));
}
