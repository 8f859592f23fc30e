// Step and repeat of one page: cols × rows copies of a page on a sheet, with gaps, an automatic
// or given sheet, optional shrinking into one page's size and crop marks around every cell.
// `tileLayout` answers the sheet one page needs, or the first reason it cannot be made; the
// dialog shows it for the reference page and checks every page in scope by its own size.
// Pure functions; lengths in mm, sheets measured as the back end's `pageWidthMM` (marks
// included).

import { groupedNumber } from './imposition-common.js';
import { ptToMm } from '../lib/units.js';

export const TILE_MAX_CELLS = 10000;
export const PDF_MAX_SIDE_MM = ptToMm(14400);
const GAP_LIMIT_MM = 2000;
const SHEET_MIN_MM = 10;
const SHEET_MAX_MM = 2000;
const MARK_LEN_MAX_MM = 50;
const BLEED_MAX_MM = 20;
const OVERLAP_SLACK_MM = 0.01;

export const TILE_TEXT = Object.freeze({
  cols: '가로 배열 칸 수를 확인해주세요. (1 이상 정수)',
  rows: '세로 배열 칸 수를 확인해주세요. (1 이상 정수)',
  cells: () => `배열 칸 수를 확인해주세요. (전체 ${groupedNumber(TILE_MAX_CELLS)}칸 이하)`,
  gapX: '가로 간격은 -2000~2000mm로 입력하세요.',
  gapY: '세로 간격은 -2000~2000mm로 입력하세요.',
  markGap: '페이지와 재단선 간격은 0 이상이어야 합니다.',
  markLenZero: '재단선 길이는 0보다 커야 합니다.',
  markLenMax: '재단선 길이는 50mm 이하여야 합니다.',
  bleed: '도련값은 0~20mm로 입력하세요.',
  tooNarrow: '간격이 너무 좁아 칸이 대지를 벗어납니다.',
  paperRange: '사용자 지정 대지는 가로·세로 10~2000mm로 입력하세요.',
  paperUnderMarks: '사용자 지정 대지 크기가 재단선 여백보다 작습니다.',
  paperNoGaps: '사용자 지정 대지에 배열 간격이 들어가지 않습니다.',
  paperSmall: '대지 크기를 확인해주세요.',
  tooLarge: (w, h) => `결과 크기(${w.toFixed(1)} × ${h.toFixed(1)} mm)가 PDF 최대(${PDF_MAX_SIDE_MM.toFixed(1)} mm)를 초과합니다.`,
});

const isWhole = (n) => Number.isInteger(n) && n >= 1;
const inRange = (n, lo, hi) => Number.isFinite(n) && n >= lo && n <= hi;

// An entry field's text as a number: an empty or non-numeric field is NaN (never 0), so that
// the checks above refuse it instead of taking zero for it.
export function fieldNumber(text) {
  if (typeof text === 'number') return text;
  const trimmed = String(text ?? '').trim();
  return trimmed === '' ? Number.NaN : Number(trimmed);
}

// A grid count typed into a field: whole numbers stay as they are (a float's last bit is
// forgiven); a fraction such as 2.5 stays a fraction, so that the layout refuses it rather
// than quietly placing three columns.
export function gridNumber(text) {
  const n = fieldNumber(text);
  if (!Number.isFinite(n)) return n;
  const rounded = Math.round(n);
  return Math.abs(n - rounded) < 1e-9 ? rounded : n;
}

const fail = (error, extra = {}) => ({ ok: false, error, ...extra });

// The page's own size turned as the grid asks: landscape for more columns than rows,
// portrait for more rows than columns, else as it is.
function turnedPageSize(cols, rows, w, h) {
  const long = Math.max(w, h);
  const short = Math.min(w, h);
  if (cols > rows) return { w: long, h: short };
  if (rows > cols) return { w: short, h: long };
  return { w, h };
}

// (settings, page width, page height) → {ok, sheetW, sheetH, contentW, contentH, margin} or
// {ok: false, error, needW?, needH?}; the first failing rule wins.
export function tileLayout(settings, widthMM, heightMM) {
  const s = settings ?? {};
  const cols = Number(s.cols);
  const rows = Number(s.rows);
  if (!isWhole(cols)) return fail(TILE_TEXT.cols);
  if (!isWhole(rows)) return fail(TILE_TEXT.rows);
  if (cols * rows > TILE_MAX_CELLS) return fail(TILE_TEXT.cells());
  const gapX = Number(s.gapX);
  const gapY = Number(s.gapY);
  if (!inRange(gapX, -GAP_LIMIT_MM, GAP_LIMIT_MM)) return fail(TILE_TEXT.gapX);
  if (!inRange(gapY, -GAP_LIMIT_MM, GAP_LIMIT_MM)) return fail(TILE_TEXT.gapY);
  const crop = Boolean(s.cropMarks);
  if (crop) {
    const markGap = Number(s.markGap);
    const markLen = Number(s.markLen);
    if (!(Number.isFinite(markGap) && markGap >= 0)) return fail(TILE_TEXT.markGap);
    if (!(markLen > 0)) return fail(TILE_TEXT.markLenZero);
    if (markLen > MARK_LEN_MAX_MM) return fail(TILE_TEXT.markLenMax);
    if (!inRange(Number(s.bleed), 0, BLEED_MAX_MM)) return fail(TILE_TEXT.bleed);
  }

  const w = Number(widthMM) || 0;
  const h = Number(heightMM) || 0;
  const fit = Boolean(s.fitToPage);
  let contentW = cols * w + (cols - 1) * gapX;
  let contentH = rows * h + (rows - 1) * gapY;
  if (!fit) {
    const overlaps = (cols > 1 && w + gapX < -OVERLAP_SLACK_MM) || (rows > 1 && h + gapY < -OVERLAP_SLACK_MM);
    if (contentW <= 0 || contentH <= 0 || overlaps) return fail(TILE_TEXT.tooNarrow);
  }

  const margin = crop ? Number(s.markGap) + Number(s.markLen) : 0;
  let sheetW = contentW + 2 * margin;
  let sheetH = contentH + 2 * margin;
  let areaW;
  let areaH;
  if (fit) {
    const own = turnedPageSize(cols, rows, w, h);
    areaW = own.w;
    areaH = own.h;
    sheetW = own.w + 2 * margin;
    sheetH = own.h + 2 * margin;
  }

  if (s.paperMode === 'custom') {
    const pw = Number(s.paperWidth);
    const ph = Number(s.paperHeight);
    if (!inRange(pw, SHEET_MIN_MM, SHEET_MAX_MM) || !inRange(ph, SHEET_MIN_MM, SHEET_MAX_MM)) {
      return fail(TILE_TEXT.paperRange);
    }
    areaW = pw - 2 * margin;
    areaH = ph - 2 * margin;
    if (areaW <= 0 || areaH <= 0) return fail(TILE_TEXT.paperUnderMarks);
    if (fit) {
      if (areaW <= (cols - 1) * gapX || areaH <= (rows - 1) * gapY) return fail(TILE_TEXT.paperNoGaps);
    } else if (contentW > areaW || contentH > areaH) {
      return fail(TILE_TEXT.paperSmall, { needW: contentW + 2 * margin, needH: contentH + 2 * margin });
    }
    sheetW = pw;
    sheetH = ph;
  }

  if (fit) {
    const cellW = (areaW - (cols - 1) * gapX) / cols;
    const cellH = (areaH - (rows - 1) * gapY) / rows;
    const overlaps = (cols > 1 && cellW + gapX < -OVERLAP_SLACK_MM) || (rows > 1 && cellH + gapY < -OVERLAP_SLACK_MM);
    if (cellW <= 0 || cellH <= 0 || overlaps) return fail(TILE_TEXT.tooNarrow);
    contentW = areaW;
    contentH = areaH;
  }

  if (sheetW > PDF_MAX_SIDE_MM || sheetH > PDF_MAX_SIDE_MM) return fail(TILE_TEXT.tooLarge(sheetW, sheetH));
  return { ok: true, sheetW, sheetH, contentW, contentH, margin };
}

// The sheet the back end must be told for a page, and so the key that groups pages into one
// call: the given sheet, the page's own layout size when shrinking on an automatic sheet (pages
// of different sizes go to different calls), else the automatic sheet (0 × 0, one call).
export function tileSheetRequest(settings, layout) {
  if (settings.paperMode === 'custom') return { widthMM: Number(settings.paperWidth), heightMM: Number(settings.paperHeight) };
  if (settings.fitToPage) return { widthMM: layout.sheetW, heightMM: layout.sheetH };
  return { widthMM: 0, heightMM: 0 };
}

// Pages (with their layouts) in groups of one sheet request, in order of first appearance.
export function tileGroups(settings, pages) {
  const groups = new Map();
  for (const page of pages) {
    const sheet = tileSheetRequest(settings, page.layout);
    const key = `${sheet.widthMM}x${sheet.heightMM}`;
    if (!groups.has(key)) groups.set(key, { sheet, pages: [] });
    groups.get(key).pages.push(page);
  }
  return [...groups.values()];
}

// The options of one group's NUpPageSet call.
export function tileBackEndOptions(settings, sheet) {
  const crop = Boolean(settings.cropMarks);
  return {
    cols: Number(settings.cols),
    rows: Number(settings.rows),
    gapXMM: Number(settings.gapX),
    gapYMM: Number(settings.gapY),
    fitToPage: Boolean(settings.fitToPage),
    pageWidthMM: sheet.widthMM,
    pageHeightMM: sheet.heightMM,
    cropMarks: crop,
    cropMarkGapMM: crop ? Number(settings.markGap) : 0,
    cropMarkLenMM: crop ? Number(settings.markLen) : 0,
    bleedMM: crop ? Number(settings.bleed) : 0,
  };
}

// The crop-marks dialog's check of its three fields; '' when they are usable.
export const CROP_MARKS_TEXT = Object.freeze({
  fields: '재단선 거리·길이와 도련값을 확인해주세요.',
  noPagesAll: '적용할 페이지가 없습니다.',
  noPagesSelected: '선택 페이지를 확인해주세요.',
});

export function cropMarksProblem({ gap, length, bleed }) {
  const ok = Number.isFinite(gap) && gap >= 0 && Number.isFinite(length) && length > 0 && length <= MARK_LEN_MAX_MM && inRange(bleed, 0, BLEED_MAX_MM);
  return ok ? '' : CROP_MARKS_TEXT.fields;
}

// One 1 × 1 automatic sheet per page, enlarged by the mark margin on every side.
export function cropMarksBackEndOptions({ gap, length, bleed }) {
  return {
    cols: 1,
    rows: 1,
    gapXMM: 0,
    gapYMM: 0,
    fitToPage: false,
    pageWidthMM: 0,
    pageHeightMM: 0,
    cropMarks: true,
    cropMarkGapMM: gap,
    cropMarkLenMM: length,
    bleedMM: bleed,
  };
}
