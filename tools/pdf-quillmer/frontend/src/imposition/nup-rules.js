// The n-up dialog's rules as data: its defaults, the request it sends, the sheets a standard run
// makes of the pages in scope (duplex backs mirrored), and the refresh verdict (the summary, the
// hint and the one message that disables apply). Pure functions; the dialog reads its controls
// into a settings record and hands it here.

import { slotPageSizes, unitSize, validateCustomLayout } from './custom-layout-rules.js';
import { PARITY_WORDS, SCOPE_WORDS, automaticSizeText, blankFillerEntry, groupedNumber, minimumSizeText } from './imposition-common.js';
import { contentSize, gapKeepsCellsOnSheet, gridMetrics } from './nup-metrics.js';
import { effectiveSize } from '../pages/page-entry.js';

export const MAX_NUP_CELLS = 10000;
export const MAX_NUP_AXIS = 999;
export const MAX_LENGTH_MM = 2000;
export const MIN_PAPER_MM = 10;
export const MAX_BLEED_MM = 20;

export const NUP_DEFAULTS = Object.freeze({
  paperMode: 'custom',
  paperWidth: 210,
  paperHeight: 297,
  duplex: false,
  cols: 1,
  rows: 2,
  marginTop: 20,
  marginBottom: 20,
  marginLeft: 20,
  marginRight: 20,
  gapX: 0,
  gapY: 5,
  fitToPage: true,
  keepAspect: false,
  drawBorder: true,
  cropMarks: false,
  markGap: 3,
  markLen: 3,
  bleed: 0,
  contentOffsetEnabled: false,
  contentOffsetX: 0,
  contentOffsetY: 0,
});

export const NUP_TEXT = Object.freeze({
  noPagesSelected: 'N-up할 선택 페이지를 고르세요.',
  noPages: '적용할 페이지가 없습니다.',
  grid: '가로·세로 배열 칸 수를 확인해주세요. (각각 1 이상 정수)',
  cells: () => `배열 칸 수를 확인해주세요. (전체 ${groupedNumber(MAX_NUP_CELLS)}칸 이하)`,
  gap: '가로·세로 간격은 -2000~2000mm로 입력하세요.',
  margin: '위·아래·왼쪽·오른쪽 여백은 0~2000mm로 입력하세요.',
  marks: '재단선 간격·길이와 도련값을 확인하세요.',
  offset: '내용 이동값은 가로·세로 각각 -2000~2000mm 범위로 입력하세요.',
  paper: '사용자 지정 대지는 가로·세로 10~2000mm로 입력하세요.',
  paperGaps: '사용자 지정 대지에 배열 간격이 들어가지 않습니다.',
  paperSmall: '대지 크기를 확인해주세요.',
  gapOff: '간격이 너무 좁아 칸이 대지를 벗어납니다.',
  customHint:
    ' 칸 가장자리를 끌어 한 칸씩 합치거나, 우클릭으로 돌리기·합치기·해제를 할 수 있습니다. 양면일 때 반대면은 좌우가 반전된 같은 레이아웃으로 맞춰집니다.',
  runGrid: () => `가로·세로 배열은 각각 1 이상 정수이며 전체 ${groupedNumber(MAX_NUP_CELLS)}칸 이하여야 합니다.`,
});

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const within = (v, lo, hi) => isNumber(v) && v >= lo && v <= hi;
const wholeAtLeastOne = (v) => Number.isInteger(v) && v >= 1;

export const gridIsValid = (s) => wholeAtLeastOne(s.cols) && wholeAtLeastOne(s.rows) && s.cols * s.rows <= MAX_NUP_CELLS;

// The request of NUpPageSet. Fitting without "keep aspect" stretches pages over their cells.
export function nupBackEndOptions(s) {
  const marks = Boolean(s.cropMarks);
  const offset = Boolean(s.contentOffsetEnabled);
  const custom = s.paperMode === 'custom';
  return {
    cols: s.cols,
    rows: s.rows,
    gapXMM: s.gapX,
    gapYMM: s.gapY,
    marginTopMM: s.marginTop,
    marginBottomMM: s.marginBottom,
    marginLeftMM: s.marginLeft,
    marginRightMM: s.marginRight,
    drawBorder: Boolean(s.drawBorder),
    stretchToFill: Boolean(s.fitToPage) && !s.keepAspect,
    fitToPage: Boolean(s.fitToPage),
    pageWidthMM: custom ? s.paperWidth : 0,
    pageHeightMM: custom ? s.paperHeight : 0,
    cropMarks: marks,
    cropMarkGapMM: marks ? s.markGap : 0,
    cropMarkLenMM: marks ? s.markLen : 0,
    bleedMM: marks ? s.bleed : 0,
    contentOffsetXMM: offset ? s.contentOffsetX : 0,
    contentOffsetYMM: offset ? s.contentOffsetY : 0,
  };
}

// ---- the standard run's sheets ----

export const groupSize = (s) => s.cols * s.rows * (s.duplex ? 2 : 1);

export function pageGroups(entries, s) {
  const size = groupSize(s);
  const groups = [];
  for (let i = 0; i < entries.length; i += size) groups.push(entries.slice(i, i + size));
  return groups;
}

// A duplex group as a front and a back sheet: page k goes to the front's cell k/2 when even, to
// the back's mirrored cell of the same row when odd, so each back lands behind its front.
export function duplexSheetItems(group, cols, rows) {
  const cells = cols * rows;
  const front = Array.from({ length: cells }, () => blankFillerEntry(group[0]));
  const back = Array.from({ length: cells }, () => blankFillerEntry(group[0]));
  group.forEach((entry, k) => {
    const cell = Math.floor(k / 2);
    if (k % 2 === 0) {
      front[cell] = entry;
    } else {
      const r = Math.floor(cell / cols);
      const c = cell % cols;
      back[r * cols + (cols - 1 - c)] = entry;
    }
  });
  return [front, back];
}

// [{group, sheets: [[items]…]}] for every group of the pages in scope.
export function standardSheets(entries, s) {
  return pageGroups(entries, s).map((group) => ({
    group,
    sheets: s.duplex ? duplexSheetItems(group, s.cols, s.rows) : [group],
  }));
}

// ---- refresh ----

// The crop-mark margin around the grid: gap and length, and the bleed when pages are stretched.
export function markMargin(s) {
  if (!s.cropMarks) return 0;
  const stretched = s.fitToPage && !s.keepAspect;
  return (Number(s.markGap) || 0) + (Number(s.markLen) || 0) + (stretched ? Number(s.bleed) || 0 : 0);
}

// The grid measures the checks use: the effective sizes of the pages in scope, or in custom mode
// the unit's pages in both grids' slots.
export function dialogMetrics(s, scopeItems, tabItems) {
  if (s.customLayout) {
    const slots = s.duplex ? [...(s.customSlots ?? []), ...(s.customSlotsEven ?? [])] : (s.customSlots ?? []);
    return gridMetrics(s.cols, s.rows, slotPageSizes(tabItems, slots), slots, s.gapX, s.gapY);
  }
  const sizes = scopeItems.map((e) => effectiveSize(e));
  return gridMetrics(s.cols, s.rows, sizes.length > 0 ? sizes : [{ widthMM: 210, heightMM: 297 }], [], s.gapX, s.gapY);
}

export function sheetCount(n, s) {
  const u = s.customLayout ? unitSize(s) : s.cols * s.rows * (s.duplex ? 2 : 1);
  return u > 0 && n > 0 ? Math.ceil(n / u) : 0;
}

export function nupSummary(n, s) {
  const count = sheetCount(n, s);
  return s.duplex ? `${s.cols}×${s.rows} 양면 · ${n}페이지 → ${count}장 (앞·뒤 ${2 * count}쪽)` : `${s.cols}×${s.rows} 단면 · ${n}페이지 → ${count}쪽`;
}

// {message, value, text}: the last failing check's message (apply disabled) or the hint text,
// and the size the hint shows beside it.
export function nupRefreshVerdict(s, scopeItems, tabItems) {
  const n = s.customLayout ? tabItems.length : scopeItems.length;
  const grid = gridIsValid(s);
  let message = n === 0 ? (s.scope === 'selected' ? NUP_TEXT.noPagesSelected : NUP_TEXT.noPages) : '';
  if (s.customLayout) message = validateCustomLayout(s);
  const fail = (text) => {
    message = text;
  };
  if (!wholeAtLeastOne(s.cols) || !wholeAtLeastOne(s.rows)) fail(NUP_TEXT.grid);
  if (wholeAtLeastOne(s.cols) && wholeAtLeastOne(s.rows) && s.cols * s.rows > MAX_NUP_CELLS) fail(NUP_TEXT.cells());
  if (!within(s.gapX, -MAX_LENGTH_MM, MAX_LENGTH_MM) || !within(s.gapY, -MAX_LENGTH_MM, MAX_LENGTH_MM)) fail(NUP_TEXT.gap);
  if (![s.marginTop, s.marginBottom, s.marginLeft, s.marginRight].every((m) => within(m, 0, MAX_LENGTH_MM))) fail(NUP_TEXT.margin);
  if (s.cropMarks && !(isNumber(s.markGap) && s.markGap >= 0 && isNumber(s.markLen) && s.markLen > 0 && within(s.bleed, 0, MAX_BLEED_MM))) {
    fail(NUP_TEXT.marks);
  }
  if (s.contentOffsetEnabled && !(within(s.contentOffsetX, -MAX_LENGTH_MM, MAX_LENGTH_MM) && within(s.contentOffsetY, -MAX_LENGTH_MM, MAX_LENGTH_MM))) {
    fail(NUP_TEXT.offset);
  }
  const custom = s.paperMode === 'custom';
  if (custom && !(within(s.paperWidth, MIN_PAPER_MM, MAX_LENGTH_MM) && within(s.paperHeight, MIN_PAPER_MM, MAX_LENGTH_MM))) fail(NUP_TEXT.paper);

  let value = '';
  const L = markMargin(s);
  const measurable = !message && grid;
  const metrics = measurable ? dialogMetrics(s, scopeItems, tabItems) : null;
  const content = metrics ? contentSize(metrics) : null;
  if (measurable && custom) {
    const availW = s.paperWidth - 2 * L - s.marginLeft - s.marginRight;
    const availH = s.paperHeight - 2 * L - s.marginTop - s.marginBottom;
    if (s.fitToPage) {
      if (availW <= s.gapX * (s.cols - 1) || availH <= s.gapY * (s.rows - 1)) fail(NUP_TEXT.paperGaps);
    } else if (n > 0) {
      const needW = content.width + s.marginLeft + s.marginRight + 2 * L;
      const needH = content.height + s.marginTop + s.marginBottom + 2 * L;
      if (s.paperWidth < needW || s.paperHeight < needH) {
        fail(NUP_TEXT.paperSmall);
        value = minimumSizeText(needW, needH);
      }
    }
  }
  if (!message && metrics && n > 0) {
    let checked = metrics;
    if (custom && s.fitToPage) {
      const availW = s.paperWidth - 2 * L - s.marginLeft - s.marginRight;
      const availH = s.paperHeight - 2 * L - s.marginTop - s.marginBottom;
      const cellW = (availW - (s.cols - 1) * s.gapX) / s.cols;
      const cellH = (availH - (s.rows - 1) * s.gapY) / s.rows;
      checked = { colW: Array(s.cols).fill(cellW), rowH: Array(s.rows).fill(cellH), gapX: s.gapX, gapY: s.gapY };
    }
    if (!gapKeepsCellsOnSheet(checked)) fail(NUP_TEXT.gapOff);
  }
  if (message) return { message, value, text: '' };
  if (!custom && content) {
    value = automaticSizeText(content.width + s.marginLeft + s.marginRight + 2 * L, content.height + s.marginTop + s.marginBottom + 2 * L);
  }
  const text =
    `${SCOPE_WORDS[s.customLayout ? 'all' : s.scope] ?? SCOPE_WORDS.all} · ${PARITY_WORDS[s.parity] ?? PARITY_WORDS.all} ` +
    `${n}페이지를 ${s.cols}×${s.rows} ${s.duplex ? '양면' : '단면'}으로 배치합니다.` +
    (custom ? ' 직접 입력 대지를 사용합니다.' : ' 대지를 자동 계산합니다.') +
    (s.cropMarks ? ' 재단선을 표시합니다.' : '') +
    (s.customLayout ? NUP_TEXT.customHint : '');
  return { message: '', value, text };
}
