// Page lists typed by the user: "1-3, 5, 8-10". Three readers share one rule of work: a range is
// an interval and is counted and merged as one, never walked one number at a time. A typed
// "1-1000000000" therefore costs the same as "1-2", and only the pages that exist in the
// document are ever listed, so the lists returned are never longer than the page count.
//
// - `parsePageRanges` (duplicate, extract and print dialogs): numbers in the order first written.
// - `parsePageIndexes` (gray pages, page resize): sorted, distinct 0-based indexes.
// - `countTypedPageNumbers` (the gray-pages counter): how many of the pages 1…count the text names.
//
// The cases both sides must agree on are in testing/cases/page_ranges.json.

export const PAGE_RANGE_TEXT = Object.freeze({
  empty: '인쇄할 페이지 범위를 입력하세요.',
  badPart: (part) => `페이지 범위를 확인하세요: ${part}`,
  outOfRange: (count) => `페이지는 1~${count} 범위로 입력하세요.`,
  startAfterEnd: (part) => `시작 페이지가 마지막 페이지보다 큽니다: ${part}`,
});

export const PAGE_INDEX_TEXT = Object.freeze({
  empty: '페이지 번호를 입력하세요. 예: 1,3,5-8',
  badToken: (token) => `페이지 번호 형식이 올바르지 않습니다: ${token}`,
  outOfRange: (count) => `페이지 번호는 1~${count} 범위여야 합니다.`,
  nothing: '적용할 페이지가 없습니다.',
});

const RANGE_PART = /^(\d+)(?:\s*-\s*(\d+))?$/;
const DIGITS = /^\d+$/;
const INDEX_RANGE = /^(\d+)-(\d+)$/;
// Blanks around a dash belong to the range ("1 - 3"), not between two tokens.
const DASH_WITH_BLANKS = /\s*-\s*/g;

// Digits beyond the safe integer range still compare correctly against any page count.
const numberOf = (digits) => Number(digits);

function pageCountOf(value) {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// Sorted, disjoint, non-adjacent closed intervals [lo, hi] of integers.
function createIntervalSet() {
  const spans = [];

  // The first span whose end reaches `value - 1` (so it touches or follows `value`).
  function firstReaching(value) {
    let lo = 0;
    let hi = spans.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (spans[mid][1] < value - 1) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  return {
    spans,
    // Adds [lo, hi]; answers the parts of it that were not in the set yet, ascending.
    add(lo, hi) {
      const fresh = [];
      let at = firstReaching(lo);
      let cursor = lo;
      let mergedLo = lo;
      let mergedHi = hi;
      const start = at;
      while (at < spans.length && spans[at][0] <= hi + 1) {
        const [a, b] = spans[at];
        if (a > cursor) fresh.push([cursor, Math.min(a - 1, hi)]);
        cursor = Math.max(cursor, b + 1);
        mergedLo = Math.min(mergedLo, a);
        mergedHi = Math.max(mergedHi, b);
        at += 1;
      }
      if (cursor <= hi) fresh.push([cursor, hi]);
      spans.splice(start, at - start, [mergedLo, mergedHi]);
      return fresh;
    },
    size: () => spans.reduce((sum, [a, b]) => sum + (b - a + 1), 0),
  };
}

function expand(pieces, offset = 0) {
  const out = [];
  for (const [a, b] of pieces) for (let n = a; n <= b; n += 1) out.push(n + offset);
  return out;
}

// (text, page count) → {pageNumbers, error}; pageNumbers in the order first written, each once.
export function parsePageRanges(text, pageCount) {
  const count = pageCountOf(pageCount);
  const trimmed = String(text ?? '').trim();
  const fail = (error) => ({ pageNumbers: [], error });
  if (trimmed === '') return fail(PAGE_RANGE_TEXT.empty);
  const parts = trimmed
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (parts.length === 0) return fail(PAGE_RANGE_TEXT.empty);

  const seen = createIntervalSet();
  const pieces = [];
  for (const part of parts) {
    const m = RANGE_PART.exec(part);
    if (!m) return fail(PAGE_RANGE_TEXT.badPart(part));
    const start = numberOf(m[1]);
    const end = m[2] === undefined ? start : numberOf(m[2]);
    if (start < 1 || end < 1 || start > count || end > count) return fail(PAGE_RANGE_TEXT.outOfRange(count));
    if (start > end) return fail(PAGE_RANGE_TEXT.startAfterEnd(part));
    pieces.push(...seen.add(start, end));
  }
  return { pageNumbers: expand(pieces), error: '' };
}

function indexTokens(text) {
  return String(text ?? '')
    .trim()
    .replace(DASH_WITH_BLANKS, '-')
    .split(/[\s,]+/)
    .filter((t) => t !== '');
}

// One token as the 1-based interval it names ("7", or "a-b" in either order); null otherwise.
function tokenInterval(token) {
  const range = INDEX_RANGE.exec(token);
  if (range) {
    const a = numberOf(range[1]);
    const b = numberOf(range[2]);
    return a <= b ? [a, b] : [b, a];
  }
  if (DIGITS.test(token)) {
    const n = numberOf(token);
    return [n, n];
  }
  return null;
}

// (text, page count) → {indexes, error}; sorted, distinct 0-based indexes.
export function parsePageIndexes(text, pageCount) {
  const count = pageCountOf(pageCount);
  const fail = (error) => ({ indexes: [], error });
  if (String(text ?? '').trim() === '') return fail(PAGE_INDEX_TEXT.empty);
  const set = createIntervalSet();
  for (const token of indexTokens(text)) {
    const interval = tokenInterval(token);
    if (!interval) return fail(PAGE_INDEX_TEXT.badToken(token));
    const [lo, hi] = interval;
    if (lo < 1 || hi > count) return fail(PAGE_INDEX_TEXT.outOfRange(count));
    set.add(lo, hi);
  }
  if (set.spans.length === 0) return fail(PAGE_INDEX_TEXT.nothing);
  return { indexes: expand(set.spans, -1), error: '' };
}

// How many distinct pages of 1…count the text names: numbers and "a-b" ranges in either order,
// other tokens ignored. Numbers beyond the document count for nothing.
export function countTypedPageNumbers(text, pageCount) {
  const count = pageCountOf(pageCount);
  const set = createIntervalSet();
  for (const token of indexTokens(text)) {
    const interval = tokenInterval(token);
    if (!interval) continue;
    const lo = Math.max(interval[0], 1);
    const hi = Math.min(interval[1], count);
    if (lo <= hi) set.add(lo, hi);
  }
  return set.size();
}
