// What the cut-and-stack dialog shows for its settings: the summary, the problem that disables
// apply (the last failing check wins), the hint with the needed or automatic sheet, the size of
// the board preview and the options of every NUpPages call. Pure functions; lengths in mm.

import { automaticSizeText, groupedNumber, lastFailingMessage, minimumSizeText } from './imposition-common.js';
import { TILE_MAX_CELLS } from './tile-rules.js';
import { CELL_TURNS, cutStackSheetCount } from './cut-stack-order.js';
import { sentNumber, sheetBackEndOptions } from './sheet-options.js';

const SIDE_MIN_MM = 10;
const SIDE_MAX_MM = 2000;
const MARGIN_MAX_MM = 2000;
const BLEED_MAX_MM = 20;
const OFFSET_MAX_MM = 2000;
const DEFAULT_CELL = Object.freeze({ widthMM: 210, heightMM: 297 });

export const CUT_STACK_TEXT = Object.freeze({
  noSelected: '나누고 쌓기할 선택 페이지를 고르세요.',
  noPages: '적용할 페이지가 없습니다.',
  grid: '가로·세로 배열 칸 수를 확인해주세요. (각각 1 이상 정수)',
  cells: () => `배열 칸 수를 확인해주세요. (전체 ${groupedNumber(TILE_MAX_CELLS)}칸 이하)`,
  gaps: '가로·세로 간격은 0 이상으로 입력하세요.',
  margins: '위·아래·왼쪽·오른쪽 여백은 0~2000mm로 입력하세요.',
  marks: '재단선 간격·길이와 도련값을 확인하세요.',
  offset: '내용 이동값은 가로·세로 각각 -2000~2000mm 범위로 입력하세요.',
  paperRange: '사용자 지정 대지는 가로·세로 10~2000mm로 입력하세요.',
  paperNoGaps: '사용자 지정 대지에 배열 간격이 들어가지 않습니다.',
  paperSmall: '대지 크기를 확인해주세요.',
  runGrid: () => `가로·세로 배열은 각각 1 이상 정수이며 전체 ${groupedNumber(TILE_MAX_CELLS)}칸 이하여야 합니다.`,
});

const finite = Number.isFinite;
const inRange = (n, lo, hi) => finite(n) && n >= lo && n <= hi;
const whole = (n) => Number.isInteger(n) && n >= 1;

export const gridUsable = (s) => whole(s.cols) && whole(s.rows) && s.cols * s.rows <= TILE_MAX_CELLS;

// The mark margin the sheet grows by: gap + length with crop marks, plus the bleed when the
// pages are stretched into their cells (the back end then draws the bleed outside them).
export function cutStackMarkMargin(s) {
  if (!s.cropMarks) return 0;
  const base = (Number(s.markGap) || 0) + (Number(s.markLen) || 0);
  return s.fitToPage && !s.keepAspect ? base + (Number(s.bleed) || 0) : base;
}

// The largest target size turned by every rotation in use (a quarter turn swaps the sides).
export function cutStackCellSize(sizes, turnsInUse) {
  if (sizes.length === 0) return { ...DEFAULT_CELL };
  const quarter = turnsInUse.some((t) => t === 90 || t === 270);
  const straight = turnsInUse.length === 0 || turnsInUse.some((t) => t === 0 || t === 180);
  let w = 0;
  let h = 0;
  for (const z of sizes) {
    if (straight) {
      w = Math.max(w, z.widthMM);
      h = Math.max(h, z.heightMM);
    }
    if (quarter) {
      w = Math.max(w, z.heightMM);
      h = Math.max(h, z.widthMM);
    }
  }
  return { widthMM: w, heightMM: h };
}

export function turnsInUse(turns, duplex) {
  const used = new Set([0, ...(turns.front ?? [])]);
  if (duplex) for (const t of turns.back ?? []) used.add(t);
  return [...used].filter((t) => CELL_TURNS.includes(t));
}

// The sheet the grid needs for cells of `cell`: content, margins and twice the mark margin.
export function cutStackSheetSize(s, cell) {
  const g = cutStackMarkMargin(s);
  const contentW = cell.widthMM * s.cols + (Number(s.gapX) || 0) * (s.cols - 1);
  const contentH = cell.heightMM * s.rows + (Number(s.gapY) || 0) * (s.rows - 1);
  return {
    contentW,
    contentH,
    width: contentW + (Number(s.marginLeft) || 0) + (Number(s.marginRight) || 0) + 2 * g,
    height: contentH + (Number(s.marginTop) || 0) + (Number(s.marginBottom) || 0) + 2 * g,
  };
}

// (settings, effective sizes of the targets, rotation lists) → {summary, sides, message,
// detail, text}.
export function cutStackRefresh(s, sizes, turns) {
  const n = sizes.length;
  const usable = gridUsable(s);
  const sides = usable ? cutStackSheetCount(n, s.cols * s.rows, s.duplex) : 0;
  const summary = s.duplex ? `${s.cols}×${s.rows} 양면 · ${n}페이지 → ${sides}장 (앞·뒤)` : `${s.cols}×${s.rows} 단면 · ${n}페이지 → ${sides}쪽`;
  const margins = [s.marginTop, s.marginBottom, s.marginLeft, s.marginRight].map(Number);
  const markGap = Number(s.markGap);
  const markLen = Number(s.markLen);
  let message = lastFailingMessage([
    n === 0 ? (s.scope === 'selected' ? CUT_STACK_TEXT.noSelected : CUT_STACK_TEXT.noPages) : '',
    !whole(s.cols) || !whole(s.rows) ? CUT_STACK_TEXT.grid : '',
    whole(s.cols) && whole(s.rows) && s.cols * s.rows > TILE_MAX_CELLS ? CUT_STACK_TEXT.cells() : '',
    !(finite(Number(s.gapX)) && Number(s.gapX) >= 0 && finite(Number(s.gapY)) && Number(s.gapY) >= 0) ? CUT_STACK_TEXT.gaps : '',
    margins.some((m) => !inRange(m, 0, MARGIN_MAX_MM)) ? CUT_STACK_TEXT.margins : '',
    s.cropMarks && !(finite(markGap) && markGap >= 0 && finite(markLen) && markLen > 0 && inRange(Number(s.bleed), 0, BLEED_MAX_MM))
      ? CUT_STACK_TEXT.marks
      : '',
    s.contentOffsetEnabled && [s.contentOffsetX, s.contentOffsetY].map(Number).some((v) => !inRange(v, -OFFSET_MAX_MM, OFFSET_MAX_MM))
      ? CUT_STACK_TEXT.offset
      : '',
  ]);
  let detail = '';
  const g = cutStackMarkMargin(s);
  if (s.paperMode === 'custom') {
    const pw = Number(s.paperWidth);
    const ph = Number(s.paperHeight);
    if (!inRange(pw, SIDE_MIN_MM, SIDE_MAX_MM) || !inRange(ph, SIDE_MIN_MM, SIDE_MAX_MM)) {
      message = CUT_STACK_TEXT.paperRange;
    } else if (!message && n > 0) {
      const roomW = pw - 2 * g - (Number(s.marginLeft) || 0) - (Number(s.marginRight) || 0);
      const roomH = ph - 2 * g - (Number(s.marginTop) || 0) - (Number(s.marginBottom) || 0);
      if (s.fitToPage) {
        if (roomW <= (Number(s.gapX) || 0) * (s.cols - 1) || roomH <= (Number(s.gapY) || 0) * (s.rows - 1)) {
          message = CUT_STACK_TEXT.paperNoGaps;
        }
      } else {
        const need = cutStackSheetSize(s, cutStackCellSize(sizes, turnsInUse(turns, s.duplex)));
        if (pw < need.width || ph < need.height) {
          message = CUT_STACK_TEXT.paperSmall;
          detail = minimumSizeText(need.width, need.height);
        }
      }
    }
  } else if (!message && n > 0) {
    const need = cutStackSheetSize(s, cutStackCellSize(sizes, turnsInUse(turns, s.duplex)));
    detail = automaticSizeText(need.width, need.height);
  }
  let text = '';
  if (!message) {
    text =
      `${s.scope === 'selected' ? '선택 페이지' : '모든 페이지'} ${n}페이지를 ${s.cols}×${s.rows} ${s.duplex ? '양면' : '단면'} Cut & Stack으로 배치합니다.` +
      (s.paperMode === 'custom' ? ' 직접 입력 대지를 사용합니다.' : ' 대지를 자동 계산합니다.') +
      (s.cropMarks ? ' 재단선을 표시합니다.' : '') +
      (s.duplex ? ' 뒷면은 좌우가 반전됩니다.' : '') +
      ' 대지 미리보기에서 우클릭하면 칸을 돌릴 수 있습니다.';
  }
  return { summary, sides, message, detail, text };
}

// The options of every NUpPages call of a run: a plain grid without slots; the bleed only
// with crop marks.
export function cutStackBackEndOptions(s) {
  return {
    ...sheetBackEndOptions(s),
    cols: s.cols,
    rows: s.rows,
    gapYMM: sentNumber(s.gapY),
    bleedMM: s.cropMarks ? sentNumber(s.bleed) : 0,
  };
}
