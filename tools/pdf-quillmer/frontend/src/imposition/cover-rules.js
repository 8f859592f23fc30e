// Book covers in the page: the paper table, a book's thickness (the spine width) from paper,
// printing and page count, the cover rows made from runs of 1, 2 or 3 chosen pages, and the
// prediction of the widest and tallest cover that decides whether a fixed board is large
// enough. Pure functions; lengths in mm.

import { effectiveSize } from '../pages/page-entry.js';

export const COVER_PAPERS = Object.freeze([
  { key: 'm80', label: '미색모조 80g', micrometres: 94 },
  { key: 'm70', label: '미색모조 70g', micrometres: 84 },
  { key: 'm100', label: '미색모조 100g', micrometres: 115 },
  { key: 'j60', label: '중질지 60g', micrometres: 90 },
  { key: 'j70', label: '중질지 70g', micrometres: 103 },
  { key: 'b80', label: '백상지 80g', micrometres: 90 },
  { key: 'b70', label: '백상지 70g', micrometres: 80 },
  { key: 'b100', label: '백상지 100g', micrometres: 110 },
]);
// Keys of papers that older settings name.
const LEGACY_PAPER_KEYS = Object.freeze({ j80: 'j70', j100: 'j70', w70: 'b70', w80: 'b80', w100: 'b100' });

export const PAGE_COUNT_MAX = 20000;
export const THICKNESS_MAX_MM = 200;
const DEFAULT_FACE = Object.freeze({ widthMM: 210, heightMM: 297 });
// The back end's 0.1 pt limit on how much bleed may be cut, in mm.
const BLEED_KEEP_MM = 0.035;
const SLACK_MM = 1e-6;

export function coverPaper(key) {
  const wanted = LEGACY_PAPER_KEYS[key] ?? key;
  return COVER_PAPERS.find((paper) => paper.key === wanted) ?? COVER_PAPERS[0];
}

// One decimal with ties to the even tenth (17.25 → 17.2, 1.05 → 1.0); the sign stays.
export function roundTenthEven(value) {
  const v = Number(value);
  if (!Number.isFinite(v)) return v;
  const x = Math.abs(v) * 10;
  const a = Math.floor(x + 1e-12);
  const fraction = x - a;
  let tenths;
  if (fraction < 0.5 - 1e-9) tenths = a;
  else if (fraction > 0.5 + 1e-9) tenths = a + 1;
  else tenths = a % 2 === 0 ? a : a + 1;
  return (Math.sign(v) || 1) * (tenths / 10);
}

// (µm per sheet, page count, duplex) → mm: a sheet printed on both sides carries two pages.
export function coverThickness(micrometres, pageCount, duplex) {
  const pages = Math.max(0, Number(pageCount) || 0);
  return roundTenthEven((Number(micrometres) * pages) / (duplex ? 2 : 1) / 1000);
}

export const clampNumber = (value, lo, hi, fallback = lo) => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
};

export const partsOf = (value) => {
  const p = Number(value);
  return p === 1 || p === 2 ? p : 3;
};

// A row's own settings as they are stored: ticked, print, paper, page count and thickness in
// their ranges.
export function normaliseCoverRow(row) {
  return {
    checked: row.checked !== false,
    duplex: row.duplex !== false,
    paperKey: coverPaper(row.paperKey).key,
    pageCount: clampNumber(row.pageCount, 0, PAGE_COUNT_MAX, 0),
    thicknessMm: clampNumber(row.thicknessMm, 0, THICKNESS_MAX_MM, 0),
    thicknessManual: Boolean(row.thicknessManual),
  };
}

function withThickness(row) {
  if (row.thicknessManual) return row;
  return { ...row, thicknessMm: coverThickness(coverPaper(row.paperKey).micrometres, row.pageCount, row.duplex) };
}

// The rows for `sources` (the chosen entries in tab order) in runs of `parts`. A row keeps what
// the user set on the row at the same index (`current`), else on the stored rows of the
// settings (`stored`), else takes the defaults; a typed thickness survives the rebuild.
// `defaults`: {duplex, paperKey, pageCount}.
export function rebuildCoverRows({ sources, parts, current = [], stored = [], defaults }) {
  const p = partsOf(parts);
  const rows = [];
  for (let i = 0, index = 0; i < sources.length; i += p, index += 1) {
    const kept = current[index] ?? stored[index] ?? null;
    const base = kept
      ? normaliseCoverRow(kept)
      : {
          checked: true,
          duplex: defaults.duplex !== false,
          paperKey: coverPaper(defaults.paperKey).key,
          pageCount: clampNumber(defaults.pageCount, 0, PAGE_COUNT_MAX, 0),
          thicknessMm: 0,
          thicknessManual: false,
        };
    rows.push(
      withThickness({
        ...base,
        front: sources[i] ?? null,
        spine: p >= 2 ? (sources[i + 1] ?? null) : null,
        back: p === 3 ? (sources[i + 2] ?? null) : null,
      }),
    );
  }
  return rows;
}

// A row after the user changed its print, paper or page count: the thickness is automatic again.
export const changeCoverRow = (row, change) => withThickness({ ...row, ...change, thicknessManual: false });

function faceSize(entry, fallback) {
  if (!entry) return fallback;
  const size = effectiveSize(entry);
  return size.widthMM > 0 && size.heightMM > 0 ? { widthMM: size.widthMM, heightMM: size.heightMM } : fallback;
}

// The spread of one cover (back, spine, front side by side, the bleed cut on the spine side
// only) as the back end will lay it out. `finish`: {bleedMM, cropMarks, cropMarkGapMM,
// cropMarkLenMM, partsPerCover}.
export function predictCoverSize(row, finish) {
  const p = Math.min(3, Math.max(1, Math.round(Number(finish.partsPerCover)) || 3));
  const f = faceSize(row.front, DEFAULT_FACE);
  const spineEntry = p >= 2 && row.spine ? row.spine : null;
  const thickness = Number(row.thicknessMm) || 0;
  const hasSpine = Boolean(spineEntry) || thickness > 0;
  const b = p === 3 && row.back ? faceSize(row.back, f) : f;
  const bleed = Number(finish.bleedMM) || 0;
  const cut = (width) => {
    const m = Math.min(bleed, width - BLEED_KEEP_MM);
    return m > 0 ? m : 0;
  };
  const M = hasSpine && bleed > 0 ? cut(f.widthMM) : 0;
  const L = hasSpine && bleed > 0 ? cut(b.widthMM) : 0;
  const t = hasSpine ? thickness : 0;
  const N = finish.cropMarks ? Math.max(0, Number(finish.cropMarkGapMM) || 0) + Math.max(0, Number(finish.cropMarkLenMM) || 0) : 0;
  let O = N;
  if (spineEntry) {
    const s = faceSize(spineEntry, f);
    const over = (s.heightMM - f.heightMM) / 2;
    if (over > SLACK_MM) O = Math.max(O, over);
  }
  const backOver = (b.heightMM - f.heightMM) / 2;
  if (backOver > SLACK_MM) O = Math.max(O, backOver);
  return { widthMM: N + (b.widthMM - L) + t + (f.widthMM - M) + N, heightMM: f.heightMM + 2 * O };
}

export const coverBoardText = (w, h) => `대지 크기가 부족합니다. 최소 대지 크기는 가로 ${w.toFixed(1)} × 세로 ${h.toFixed(1)} mm입니다.`;

// '' when the board is off or holds every cover with a front; else the minimum board.
// `finish` adds boardEnabled, boardWidthMM, boardHeightMM, rightMarginMM.
export function coverBoardProblem(rows, finish) {
  if (!finish.boardEnabled) return '';
  let needW = 0;
  let needH = 0;
  for (const row of rows) {
    if (!row.front) continue;
    const size = predictCoverSize(row, finish);
    needW = Math.max(needW, size.widthMM + (Number(finish.rightMarginMM) || 0));
    needH = Math.max(needH, size.heightMM);
  }
  if (needW === 0 && needH === 0) return '';
  const fits = Number(finish.boardWidthMM) + SLACK_MM >= needW && Number(finish.boardHeightMM) + SLACK_MM >= needH;
  return fits ? '' : coverBoardText(needW, needH);
}
