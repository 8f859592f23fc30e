// The pure rules of the page-list edits: which entries an edit reaches and what the list looks
// like afterwards. Nothing here touches the DOM, the undo stack or a toast; the commands in
// page-edits.js call these between pushing the undo step and redrawing.
//
// Positions are 0-based list indexes; "page numbers" are 1-based, as the user counts.

import { parsePageIndexes, parsePageRanges } from '../../lib/page-ranges.js';
import { copyPageItem, cropFractions, effectiveSize, hasCropWindow, normalizeRotation, rotateCropFractions, setCropFractions } from '../../pages/page-entry.js';

export const DUPLICATE_MAX_COUNT = 9999;
// One apply of the duplicate dialog adds at most this many entries: the count field alone would
// let 9,999 copies of a 5,000-page document ask for 50 million entries, which no list, undo
// step or save can hold.
export const DUPLICATE_MAX_TOTAL = 10_000;

export const EDIT_RULE_TEXT = Object.freeze({
  duplicateRangeEmpty: '사본을 추가할 페이지 범위를 입력하세요.',
  duplicateNoSelection: '선택된 페이지가 없습니다.',
  duplicateNothing: '사본을 추가할 페이지가 없습니다.',
  duplicateCount: '추가 사본 수는 1~9999 사이의 정수로 입력하세요.',
  duplicateTooMany: (pages, count, total) =>
    `사본은 한 번에 최대 ${DUPLICATE_MAX_TOTAL}장까지 추가할 수 있습니다. (${pages}페이지 × ${count}부 = ${total}장) 페이지 수나 부수를 줄이세요.`,
  swapNoSelection: '교환할 페이지를 선택하세요.',
  swapNoPartner: '짝이 되는 페이지가 없어 교환하지 않았습니다.',
  swapTooFewSelected: '선택한 페이지가 2장 이상이어야 홀짝 교환할 수 있습니다.',
  grayNothing: {
    all: '변환할 페이지가 없습니다.',
    pages: '지정한 페이지가 없습니다.',
    selected: '회색 변환할 페이지를 선택하세요.',
  },
});

// Turns an entry by a quarter turn (±90) in place; a crop window turns with the page so that
// the same part of it stays visible.
export function rotateEntry(entry, angle) {
  if (hasCropWindow(entry)) setCropFractions(entry, rotateCropFractions(cropFractions(entry), angle));
  entry.rotation = normalizeRotation((Number(entry.rotation) || 0) + angle);
}

// Back to 0°; answers false when the entry had no rotation.
export function resetEntryRotation(entry) {
  const rotation = normalizeRotation(entry.rotation);
  if (rotation === 0) return false;
  if (hasCropWindow(entry)) setCropFractions(entry, rotateCropFractions(cropFractions(entry), -rotation));
  entry.rotation = 0;
  return true;
}

const selectedPositions = (items, selectedIds) => items.map((e, i) => (selectedIds.has(e.id) ? i : -1)).filter((i) => i >= 0);

// The list without the selected entries and the id that becomes the only selection: the entry
// now at the lowest removed position, clamped to the list (null for an emptied list).
export function removeSelected(items, selectedIds) {
  const positions = selectedPositions(items, selectedIds);
  const kept = items.filter((e) => !selectedIds.has(e.id));
  if (positions.length === 0 || kept.length === 0) return { items: kept, selectId: null, removed: positions.length };
  const at = Math.min(positions[0], kept.length - 1);
  return { items: kept, selectId: kept[at].id, removed: positions.length };
}

// ---- Duplicates ----

// The positions a duplicate run copies, ascending: {positions, error}.
export function duplicateTargets({ scope = 'selected', rangeText = '', parity = 'all' }, items, selectedIds) {
  let positions;
  if (scope === 'range') {
    if (String(rangeText ?? '').trim() === '') return { positions: [], error: EDIT_RULE_TEXT.duplicateRangeEmpty };
    const { pageNumbers, error } = parsePageRanges(rangeText, items.length);
    if (error) return { positions: [], error };
    positions = pageNumbers.map((n) => n - 1).sort((a, b) => a - b);
  } else if (scope === 'all') {
    positions = items.map((_, i) => i);
  } else {
    positions = selectedPositions(items, selectedIds);
    if (positions.length === 0) return { positions: [], error: EDIT_RULE_TEXT.duplicateNoSelection };
  }
  if (parity === 'odd') positions = positions.filter((i) => i % 2 === 0);
  else if (parity === 'even') positions = positions.filter((i) => i % 2 === 1);
  if (positions.length === 0) return { positions: [], error: EDIT_RULE_TEXT.duplicateNothing };
  return { positions, error: '' };
}

// The count field: a whole number 1…9999, else null.
export function duplicateCount(text) {
  const trimmed = String(text ?? '').trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return n >= 1 && n <= DUPLICATE_MAX_COUNT ? n : null;
}

// The refusal for a run that would add too many entries, or '' — counted, not tried.
export function duplicateTotalError(pageCount, count) {
  const total = pageCount * count;
  return total > DUPLICATE_MAX_TOTAL ? EDIT_RULE_TEXT.duplicateTooMany(pageCount, count, total) : '';
}

// Copies of the entries at `positions` (ascending), once per round for `count` rounds, appended
// ("end") or inserted right after the highest position ("after"). Answers the new list and the
// copies in list order. The caller checks the total first.
export function placeDuplicates(items, positions, count, place) {
  const copies = [];
  for (let round = 0; round < count; round += 1) {
    for (const i of positions) copies.push(copyPageItem(items[i]));
  }
  const at = place === 'end' ? items.length : Math.max(...positions) + 1;
  return { items: [...items.slice(0, at), ...copies, ...items.slice(at)], copies };
}

// ---- Odd and even pairs ----

// Pairs of positions to trade by scope: "all" (1↔2, 3↔4 …), "selected-pair" (the first selected
// entry and its partner) or "selected" (the selected entries paired in list order).
// Answers {pairs, leftover, error, first?, partner?}.
export function swapPairsPlan(items, selectedIds, scope) {
  if (scope === 'all') {
    const pairs = [];
    for (let i = 0; i + 1 < items.length; i += 2) pairs.push([i, i + 1]);
    return { pairs, leftover: items.length % 2 === 1, error: '' };
  }
  const positions = selectedPositions(items, selectedIds);
  if (scope === 'selected-pair') {
    if (positions.length === 0) return { pairs: [], leftover: false, error: EDIT_RULE_TEXT.swapNoSelection };
    const first = positions[0];
    const partner = first % 2 === 0 ? first + 1 : first - 1;
    if (partner >= items.length) return { pairs: [], leftover: false, error: EDIT_RULE_TEXT.swapNoPartner };
    const pair = [Math.min(first, partner), Math.max(first, partner)];
    return { pairs: [pair], leftover: false, error: '', first, partner };
  }
  if (positions.length < 2) return { pairs: [], leftover: false, error: EDIT_RULE_TEXT.swapTooFewSelected };
  const pairs = [];
  for (let k = 0; k + 1 < positions.length; k += 2) pairs.push([positions[k], positions[k + 1]]);
  return { pairs, leftover: positions.length % 2 === 1, error: '' };
}

export function applySwaps(items, pairs) {
  const next = [...items];
  for (const [a, b] of pairs) [next[a], next[b]] = [next[b], next[a]];
  return next;
}

// ---- Orientation and gray ----

// Entries wider than high (landscape-to-portrait) or higher than wide (portrait-to-landscape),
// as the list shows them; square pages never count.
export function orientFitTargets(items, mode) {
  return items.filter((entry) => {
    const { widthMM, heightMM } = effectiveSize(entry);
    return mode === 'portrait-to-landscape' ? heightMM > widthMM : widthMM > heightMM;
  });
}

// Entries to mark gray by scope ("all", "pages" with the typed text, "selected"):
// {targets, error}; `error` is a parse error or the scope's "nothing chosen" text.
export function grayTargets(items, selectedIds, scope, text = '') {
  let chosen;
  if (scope === 'pages') {
    const { indexes, error } = parsePageIndexes(text, items.length);
    if (error) return { targets: [], error, parseError: true };
    chosen = indexes.map((i) => items[i]);
  } else if (scope === 'selected') {
    chosen = items.filter((e) => selectedIds.has(e.id));
  } else {
    chosen = [...items];
  }
  if (chosen.length === 0) {
    return { targets: [], error: EDIT_RULE_TEXT.grayNothing[scope] ?? EDIT_RULE_TEXT.grayNothing.all };
  }
  return { targets: chosen.filter((e) => !e.isBlank && !e.grayscale), error: '' };
}
