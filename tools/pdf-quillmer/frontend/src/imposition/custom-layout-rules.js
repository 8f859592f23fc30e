// The custom n-up layout as data: slot grids of one repeat unit (which page of the unit goes
// into each slot, its extra turn, the cells it covers), their edits (merge, unmerge, duplex
// mirroring, automatic numbering), their validation and the sheets a run sends.
// A slot is {pageNo, rotation, col, row, colSpan, rowSpan}; every function answers new slots.

import { blankFillerEntry, turnedEntry } from './imposition-common.js';
import { effectiveSize } from '../pages/page-entry.js';

export const MAX_CUSTOM_CELLS = 50;
export const MAX_SLOT_PAGE = 999;
const TURNS = new Set([0, 90, 180, 270]);

const whole = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.trunc(n) : Number.NaN;
};

export const slotOrder = (a, b) => a.row - b.row || a.col - b.col;
export const sortSlots = (slots) => [...slots].sort(slotOrder);

export function defaultSlotGrid(cols, rows) {
  const slots = [];
  for (let row = 0; row < rows; row += 1) {
    for (let col = 0; col < cols; col += 1) {
      slots.push({ pageNo: row * cols + col + 1, rotation: 0, col, row, colSpan: 1, rowSpan: 1 });
    }
  }
  return slots;
}

// Slots as presets and the editor give them: spans whole and at least 1; a slot without a whole
// position takes its index's place, row by row; numbers whole and at least 1 (the index + 1 when
// missing); turns other than the four quarter turns read as 0.
export function normalizeSlots(slots, cols) {
  const c = Math.max(1, whole(cols) || 1);
  return (Array.isArray(slots) ? slots : []).map((slot, index) => {
    const span = (v) => (Number.isFinite(whole(v)) ? Math.max(1, whole(v)) : 1);
    const placed = Number.isInteger(Number(slot?.col)) && Number.isInteger(Number(slot?.row)) && slot?.col !== null && slot?.row !== null;
    const page = whole(slot?.pageNo);
    const rotation = Number(slot?.rotation);
    return {
      pageNo: Number.isFinite(page) ? Math.max(1, page) : index + 1,
      rotation: TURNS.has(rotation) ? rotation : 0,
      col: placed ? Math.max(0, Number(slot.col)) : index % c,
      row: placed ? Math.max(0, Number(slot.row)) : Math.floor(index / c),
      colSpan: span(slot?.colSpan),
      rowSpan: span(slot?.rowSpan),
    };
  });
}

// ---- merging ----

const covers = (slot, col, row) => col >= slot.col && col < slot.col + slot.colSpan && row >= slot.row && row < slot.row + slot.rowSpan;
export const slotAt = (slots, col, row) => slots.findIndex((s) => covers(s, col, row));

// The cells a merge to the right (or down) would take, or null when it is not allowed: the
// slot must not touch that edge, and each cell must be empty or a 1 × 1 slot exactly there.
function mergeCells(slots, index, direction, cols, rows) {
  const slot = slots[index];
  if (!slot) return null;
  const right = direction === 'right';
  if (right ? slot.col + slot.colSpan >= cols : slot.row + slot.rowSpan >= rows) return null;
  const cells = [];
  const extent = right ? slot.rowSpan : slot.colSpan;
  for (let k = 0; k < extent; k += 1) {
    const col = right ? slot.col + slot.colSpan : slot.col + k;
    const row = right ? slot.row + k : slot.row + slot.rowSpan;
    const at = slotAt(slots, col, row);
    if (at >= 0) {
      const other = slots[at];
      if (other.colSpan !== 1 || other.rowSpan !== 1 || other.col !== col || other.row !== row) return null;
    }
    cells.push(at);
  }
  return cells;
}

export const canMergeSlot = (slots, index, direction, cols, rows) => mergeCells(slots, index, direction, cols, rows) !== null;

export function mergeSlot(slots, index, direction, cols, rows) {
  const taken = mergeCells(slots, index, direction, cols, rows);
  if (!taken) return slots.map((s) => ({ ...s }));
  const grown = { ...slots[index] };
  if (direction === 'right') grown.colSpan += 1;
  else grown.rowSpan += 1;
  const gone = new Set(taken.filter((i) => i >= 0));
  return slots.flatMap((s, i) => (i === index ? [grown] : gone.has(i) ? [] : [{ ...s }]));
}

// A merged slot back into 1 × 1 slots over its area, numbered on from its number; the first
// keeps its turn.
export function unmergeSlot(slots, index) {
  const slot = slots[index];
  if (!slot || (slot.colSpan === 1 && slot.rowSpan === 1)) return slots.map((s) => ({ ...s }));
  const pieces = [];
  for (let r = 0; r < slot.rowSpan; r += 1) {
    for (let c = 0; c < slot.colSpan; c += 1) {
      const k = pieces.length;
      pieces.push({ pageNo: slot.pageNo + k, rotation: k === 0 ? slot.rotation : 0, col: slot.col + c, row: slot.row + r, colSpan: 1, rowSpan: 1 });
    }
  }
  return sortSlots(slots.flatMap((s, i) => (i === index ? pieces : [{ ...s }])));
}

// ---- duplex ----

// The other side of `source`: mirrored left to right. With automatic numbers an odd front number
// n becomes n + 1 with its turn; otherwise the other grid's slot at the mirrored place keeps its
// number and turn (the source number with no turn when nothing is there).
export function mirrorSlotGrid(source, other, cols, autoNumbers) {
  return sortSlots(
    source.map((s) => {
      const col = cols - s.col - s.colSpan;
      const base = { col, row: s.row, colSpan: s.colSpan, rowSpan: s.rowSpan };
      const n = Number(s.pageNo);
      if (autoNumbers && Number.isInteger(n) && n % 2 === 1) return { ...base, pageNo: n + 1, rotation: s.rotation };
      const there = (other ?? []).find((o) => covers(o, col, s.row));
      return there ? { ...base, pageNo: there.pageNo, rotation: there.rotation } : { ...base, pageNo: s.pageNo, rotation: 0 };
    }),
  );
}

// Whether a derived back grid differs from the shown one: positions, numbers and turns with
// automatic numbers, positions alone without.
export function slotGridsDiffer(a, b, withNumbers) {
  if (a.length !== b.length) return true;
  const x = sortSlots(a);
  const y = sortSlots(b);
  return x.some((s, i) => {
    const t = y[i];
    const place = s.col !== t.col || s.row !== t.row || s.colSpan !== t.colSpan || s.rowSpan !== t.rowSpan;
    return place || (withNumbers && (s.pageNo !== t.pageNo || s.rotation !== t.rotation));
  });
}

export const AUTO_FILL_TEXT = Object.freeze({
  badGrid: `가로·세로 칸 수를 1~${MAX_CUSTOM_CELLS}으로 먼저 설정하세요.`,
  duplex: '홀수면은 왼쪽부터, 짝수면은 오른쪽부터 페이지 번호를 이어서 채웠습니다.',
  single: '페이지 번호를 왼쪽부터 순서대로 채웠습니다.',
});

const gridSizeOk = (cols, rows) => [cols, rows].every((v) => Number.isInteger(v) && v >= 1 && v <= MAX_CUSTOM_CELLS);

// Numbers the front grid in reading order; duplex, the back grid (the front's mirror) goes on
// from the next number right to left. Answers {front, back} or {error}.
export function autoFillSlotNumbers(front, cols, rows, duplex) {
  if (!gridSizeOk(cols, rows)) return { error: AUTO_FILL_TEXT.badGrid };
  const base = front.length > 0 ? front : defaultSlotGrid(cols, rows);
  const numbered = sortSlots(base).map((s, i) => ({ ...s, pageNo: i + 1 }));
  if (!duplex) return { front: numbered, back: [] };
  const mirrored = mirrorSlotGrid(numbered, [], cols, false);
  const rightToLeft = [...mirrored].sort((a, b) => a.row - b.row || b.col + b.colSpan - (a.col + a.colSpan));
  const next = new Map(rightToLeft.map((s, i) => [s, numbered.length + i + 1]));
  return { front: numbered, back: mirrored.map((s) => ({ ...s, pageNo: next.get(s) })) };
}

// ---- validation ----

export const CUSTOM_TEXT = Object.freeze({
  gridSize: `사용자정의 배열의 가로·세로는 각각 1~${MAX_CUSTOM_CELLS}칸으로 설정하세요.`,
  noSlot: '사용자정의 배치 칸을 다시 설정하세요.',
  position: '칸 위치가 올바르지 않습니다.',
  span: '칸 합치기 크기가 올바르지 않습니다.',
  outside: '합친 칸이 배열 범위를 벗어났습니다.',
  overlap: '합친 칸이 서로 겹칩니다. 합치기를 다시 조정하세요.',
  pageRange: `원고 쪽번호는 1~${MAX_SLOT_PAGE} 범위로 입력하세요.`,
  turn: '각 칸의 회전 각도는 0°, 90°, 180°, 270° 중에서 선택하세요.',
  missing: (k, largest) => `원고 쪽번호 ${k}이(가) 누락되었습니다. 1~${largest} 번호를 연속해서 입력하세요.`,
});

export function validateSlotGrid(slots, cols, rows) {
  if (!Array.isArray(slots) || slots.length === 0) return CUSTOM_TEXT.noSlot;
  const taken = new Set();
  for (const s of slots) {
    if (!Number.isInteger(s.col) || !Number.isInteger(s.row) || s.col < 0 || s.row < 0) return CUSTOM_TEXT.position;
    if (!Number.isInteger(s.colSpan) || !Number.isInteger(s.rowSpan) || s.colSpan < 1 || s.rowSpan < 1) return CUSTOM_TEXT.span;
    if (s.col + s.colSpan > cols || s.row + s.rowSpan > rows) return CUSTOM_TEXT.outside;
    for (let r = s.row; r < s.row + s.rowSpan; r += 1) {
      for (let c = s.col; c < s.col + s.colSpan; c += 1) {
        const key = r * cols + c;
        if (taken.has(key)) return CUSTOM_TEXT.overlap;
        taken.add(key);
      }
    }
  }
  return '';
}

export const usedGrids = (settings) => (settings.duplex ? [settings.customSlots ?? [], settings.customSlotsEven ?? []] : [settings.customSlots ?? []]);

export function unitSize(settings) {
  let u = 0;
  for (const grid of usedGrids(settings)) for (const s of grid) u = Math.max(u, Number(s.pageNo) || 0);
  return u;
}

// '' when the custom layout is off or valid; else the first failing message.
export function validateCustomLayout(settings) {
  if (!settings?.customLayout) return '';
  const { cols, rows } = settings;
  if (!gridSizeOk(cols, rows)) return CUSTOM_TEXT.gridSize;
  for (const grid of usedGrids(settings)) {
    const message = validateSlotGrid(grid, cols, rows);
    if (message) return message;
  }
  const all = usedGrids(settings).flat();
  if (all.some((s) => !Number.isInteger(s.pageNo) || s.pageNo < 1 || s.pageNo > MAX_SLOT_PAGE)) return CUSTOM_TEXT.pageRange;
  if (all.some((s) => !TURNS.has(s.rotation))) return CUSTOM_TEXT.turn;
  const numbers = new Set(all.map((s) => s.pageNo));
  const largest = Math.max(...numbers);
  for (let k = 1; k <= largest; k += 1) if (!numbers.has(k)) return CUSTOM_TEXT.missing(k, largest);
  return '';
}

// ---- the run's sheets ----

const placements = (slots) => slots.map(({ col, row, colSpan, rowSpan }) => ({ col, row, colSpan, rowSpan }));

// Every unit of `u` pages of the tab, front grid then (duplex) back grid, one sheet each;
// slots past the tab's end get blank fillers as large as the unit's page (or the first page).
export function customSheets(entries, settings) {
  const u = unitSize(settings);
  const sheets = [];
  if (!(u > 0) || entries.length === 0) return sheets;
  const grids = usedGrids(settings).map(sortSlots);
  for (let f = 0; f < entries.length; f += u) {
    for (const grid of grids) {
      const items = grid.map((slot) => {
        const at = f + slot.pageNo - 1;
        if (at < entries.length) return turnedEntry(entries[at], slot.rotation);
        return blankFillerEntry(entries[slot.pageNo - 1] ?? entries[0], slot.rotation);
      });
      sheets.push({ items, slots: placements(grid) });
    }
  }
  return sheets;
}

// The sizes a grid's metrics take: for each slot the unit's page (or the first; an A4 blank page
// for an empty tab) as shown after the slot's turn.
export function slotPageSizes(entries, slots) {
  return slots.map((slot) => {
    const entry = entries[slot.pageNo - 1] ?? entries[0];
    if (!entry) return { widthMM: 210, heightMM: 297 };
    return effectiveSize(turnedEntry(entry, slot.rotation));
  });
}
