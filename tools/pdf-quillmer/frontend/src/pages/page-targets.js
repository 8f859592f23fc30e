// The one resolver of "which pages" for the page tools: explicit page numbers, a typed range,
// all pages or the selected ones, then odd or even page numbers. Page numbers count from 1 over
// the tab's whole page list; the answer keeps the list's order.

import { parsePageRanges } from '../lib/page-ranges.js';

const outOfRange = (count) => `페이지 번호는 1~${count} 범위여야 합니다.`;

// (session {items, selectedIds}, {pageNumbers, scope, range, parity}) → [{item, index, pageNumber}].
// Throws for a page number that is no whole number in range and for a range the parser refuses.
export function pageTargets(session, options = {}) {
  const items = session?.items ?? [];
  const count = items.length;
  let wanted = null;
  if (Array.isArray(options.pageNumbers)) {
    wanted = new Set();
    for (const value of options.pageNumbers) {
      const n = Number(value);
      if (!Number.isInteger(n) || n < 1 || n > count) throw new Error(outOfRange(count));
      wanted.add(n);
    }
  } else if (options.scope === 'range') {
    const parsed = parsePageRanges(options.range, count);
    if (parsed.error) throw new Error(parsed.error);
    wanted = new Set(parsed.pageNumbers);
  }
  const selected = session?.selectedIds ?? new Set();
  const targets = [];
  items.forEach((item, index) => {
    const pageNumber = index + 1;
    if (wanted) {
      if (!wanted.has(pageNumber)) return;
    } else if (options.scope !== 'all' && !selected.has(item.id)) {
      return;
    }
    if (options.parity === 'odd' && pageNumber % 2 === 0) return;
    if (options.parity === 'even' && pageNumber % 2 === 1) return;
    targets.push({ item, index, pageNumber });
  });
  return targets;
}

export const pageTargetNumbers = (session, options) => pageTargets(session, options).map((t) => t.pageNumber);
