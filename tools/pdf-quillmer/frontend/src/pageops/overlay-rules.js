// The overlay list's arithmetic, without the DOM: how many base pages each overlay file covers,
// where the next file starts, which overlay pages go on a base page, the checks before a run
// and the options of each OverlayPage call. Page numbers count from 1.

import { sortPathsByFileName } from '../documents/input-paths.js';

export const OVERLAY_DEFAULTS = Object.freeze({
  pageMode: 'all',
  marginTopMM: 0,
  marginBottomMM: 0,
  marginLeftMM: 0,
  marginRightMM: 0,
  gapMM: 5,
  preserveRatio: true,
  drawBorder: false,
  anchor: 'center',
  scalePercent: 100,
  offsetXMM: 0,
  offsetYMM: 0,
  zOrder: 'over',
});

const whole = (value, min) => Math.max(min, Math.floor(Number(value) || 0));

export function slotCount(row) {
  const pages = whole(row.pageCount, 0);
  return row.twoUp && row.pageMode !== 'first' ? Math.ceil(pages / 2) : pages;
}

export const lastBasePage = (row) => Math.max(1, Number(row.startPage) || 0) + Math.max(1, slotCount(row)) - 1;

export const nextStartPage = (row, gap) => Math.max(1, lastBasePage(row)) + whole(gap, 0) + 1;

// Every row after `from` starts right after the one before it.
export function reflowFrom(rows, from, gap) {
  const out = rows.map((row) => ({ ...row }));
  for (let i = Math.max(1, from + 1); i < out.length; i += 1) out[i].startPage = nextStartPage(out[i - 1], gap);
  return out;
}

// {first, second} overlay pages of `row` on base page `basePage`, or null.
export function overlayPagesFor(row, basePage) {
  const slots = slotCount(row);
  const s = basePage - row.startPage;
  if (slots === 0 || s < 0 || s >= slots) return null;
  if (row.pageMode === 'first') return { first: 1, second: 0 };
  const first = row.twoUp ? 2 * s + 1 : s + 1;
  const second = row.twoUp && first + 1 <= row.pageCount ? first + 1 : 0;
  return { first, second };
}

// The first refusal of the rows for a tab of `pageCount` pages, or ''.
export function overlayValidationError(rows, pageCount) {
  if (rows.length === 0) return '오버레이할 PDF를 추가하세요.';
  for (const row of rows) {
    if (!(Number(row.pageCount) > 0)) return `페이지 수를 확인할 수 없습니다: ${row.name}`;
    if (!(Number(row.startPage) >= 1)) return `시작 페이지가 올바르지 않습니다: ${row.name}`;
    const last = lastBasePage(row);
    if (last > pageCount) return `${row.name}의 마지막 페이지(${last})가 현재 탭 ${pageCount}페이지를 넘습니다.`;
    const scale = Number(row.scalePercent ?? 100);
    if (!(scale >= 10 && scale <= 1000)) return `${row.name}의 배율은 10~1000%로 입력하세요.`;
  }
  return '';
}

// The OverlayPage options of one base page.
export function overlayRequest(row, pages) {
  const s = { ...OVERLAY_DEFAULTS, ...row };
  return {
    zOrder: s.zOrder || 'over',
    scaleMode: 'layout',
    scalePercent: Number(s.scalePercent) || 100,
    anchor: s.anchor || 'center',
    offsetXMM: Number(s.offsetXMM) || 0,
    offsetYMM: Number(s.offsetYMM) || 0,
    overlayPageNo: pages.first,
    overlayPageNo2: pages.second || 0,
    twoUp: Boolean(row.twoUp) && pages.second > 0,
    marginTopMM: Number(s.marginTopMM) || 0,
    marginBottomMM: Number(s.marginBottomMM) || 0,
    marginLeftMM: Number(s.marginLeftMM) || 0,
    marginRightMM: Number(s.marginRightMM) || 0,
    gapMM: Number(s.gapMM) || 0,
    preserveRatio: Boolean(s.preserveRatio),
    drawBorder: Boolean(s.drawBorder),
  };
}

// Every call of a run in order: {row, rowIndex, baseIndex, request}. A later row over a page
// an earlier row covered is laid over that row's result.
export function overlayPlan(rows) {
  const calls = [];
  rows.forEach((row, rowIndex) => {
    for (let v = 0; v < slotCount(row); v += 1) {
      const basePage = Number(row.startPage) + v;
      const pages = overlayPagesFor(row, basePage);
      if (pages) calls.push({ row, rowIndex, baseIndex: basePage - 1, request: overlayRequest(row, pages) });
    }
  });
  return calls;
}

// The list's order changed by a drag or a sort: the first row keeps the first start page the
// list had, and every later row follows it.
function keepFirstStart(before, after, gap) {
  if (after.length === 0) return after;
  const first = Math.max(1, Math.floor(Number(before[0]?.startPage) || 1));
  return reflowFrom([{ ...after[0], startPage: first }, ...after.slice(1)], 0, gap);
}

export const OVERLAY_SORT_LABEL = Object.freeze({ none: '정렬 ↕', asc: '정렬 ↑', desc: '정렬 ↓' });

// Sorting toggles: ascending first, then descending, then ascending again.
export const nextSortDirection = (direction) => (direction === 'asc' ? 'desc' : 'asc');

// The rows in the natural order of their file names.
export function sortOverlayRows(rows, direction, gap) {
  const order = sortPathsByFileName(
    rows.map((r) => r.path),
    direction === 'desc',
  );
  const byPath = new Map(rows.map((r) => [r.path, r]));
  return keepFirstStart(
    rows,
    order.map((p) => byPath.get(p)),
    gap,
  );
}

// Row `from` dropped before or after row `to`.
export function moveOverlayRow(rows, from, to, place, gap) {
  if (!rows[from] || !rows[to] || from === to) return rows;
  const moved = rows.filter((_, i) => i !== from);
  let at = moved.indexOf(rows[to]);
  if (place === 'after') at += 1;
  moved.splice(at, 0, rows[from]);
  return keepFirstStart(rows, moved, gap);
}
