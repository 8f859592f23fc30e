// The page size dialog's rules without the DOM: the new size and scale factors of a page for
// the typed width and height (percent or mm), the board check, and the texts the dialog shows.

import { formatMM } from '../lib/format.js';

export const RESIZE_TEXT = Object.freeze({
  noBase: '기준 페이지 크기를 확인할 수 없습니다.',
  notPositive: '가로·세로는 0보다 커야 합니다.',
  factor: '배율은 1%~10000% (0.01~100배) 범위여야 합니다.',
  tooSmall: '변경 후 가로·세로는 각각 1 mm 이상이어야 합니다.',
  tooLarge: '변경 후 크기가 PDF 최대 허용치(약 5080 mm)를 초과합니다.',
  boardTooSmall: '대지 가로·세로는 각각 1 mm 이상이어야 합니다.',
  boardTooLarge: '대지 크기가 PDF 최대 허용치(약 5080 mm)를 초과합니다.',
  noCurrent: '현재(선택) 페이지가 없습니다. 페이지를 선택하세요.',
});

const MIN_FACTOR = 0.01;
const MAX_FACTOR = 100;
const MIN_SIDE_MM = 1;
const MAX_SIDE_MM = 5080;
export const SAME_BOARD_MM = 0.05;

export const round2 = (value) => Math.round(Number(value) * 100) / 100;

// (page size {widthMM, heightMM}, mode "pct" | "mm", a, b) → {ok, widthMM, heightMM, fx, fy} or
// {ok: false, error}.
export function resizeComputation(size, mode, a, b) {
  const w = Number(size?.widthMM);
  const h = Number(size?.heightMM);
  if (!(w > 0) || !(h > 0)) return { ok: false, error: RESIZE_TEXT.noBase };
  const x = Number(a);
  const y = Number(b);
  if (!(x > 0) || !(y > 0)) return { ok: false, error: RESIZE_TEXT.notPositive };
  const mm = mode === 'mm';
  const fx = mm ? x / w : x / 100;
  const fy = mm ? y / h : y / 100;
  const widthMM = mm ? x : w * fx;
  const heightMM = mm ? y : h * fy;
  if (fx < MIN_FACTOR || fx > MAX_FACTOR || fy < MIN_FACTOR || fy > MAX_FACTOR) return { ok: false, error: RESIZE_TEXT.factor };
  if (widthMM < MIN_SIDE_MM || heightMM < MIN_SIDE_MM) return { ok: false, error: RESIZE_TEXT.tooSmall };
  if (widthMM > MAX_SIDE_MM || heightMM > MAX_SIDE_MM) return { ok: false, error: RESIZE_TEXT.tooLarge };
  return { ok: true, widthMM, heightMM, fx, fy };
}

// The board of the board box: '' when it fits, else the refusal.
export function boardError(widthMM, heightMM) {
  const w = Number(widthMM);
  const h = Number(heightMM);
  if (!(w >= MIN_SIDE_MM) || !(h >= MIN_SIDE_MM)) return RESIZE_TEXT.boardTooSmall;
  if (w > MAX_SIDE_MM || h > MAX_SIDE_MM) return RESIZE_TEXT.boardTooLarge;
  return '';
}

// The other input of a linked pair when one is typed; null when the typed value is no size.
export function linkedValue(mode, typed, base, { fromWidth }) {
  const v = Number(typed);
  if (!(v > 0)) return null;
  if (mode !== 'mm') return String(typed);
  const ratio = fromWidth ? base.heightMM / base.widthMM : base.widthMM / base.heightMM;
  return String(round2(v * ratio));
}

const sizeText = (w, h) => `${formatMM(w)} × ${formatMM(h)} mm`;

// `pageResizeResultSize`.
export function resultSizeText(computation, { boardOnly, mode }) {
  if (!computation?.ok) return '—';
  const size = sizeText(computation.widthMM, computation.heightMM);
  if (boardOnly) return `${size} (내용 크기 유지)`;
  if (mode !== 'mm') return size;
  const px = Math.round(computation.fx * 1000) / 10;
  const py = Math.round(computation.fy * 1000) / 10;
  if (Math.abs(computation.fx - computation.fy) * 100 <= 0.05) return `${size} (${px}%)`;
  return `${size} (가로 ${px}% · 세로 ${py}%)`;
}

// `pageResizeHint` when there is no error.
export function resizeHint({ scope, count, boardOnly, linked, board }) {
  const lead = scope === 'all' ? '모든 ' : scope === 'pages' ? '지정한 ' : '선택한 ';
  const how = boardOnly || !linked ? '가로·세로 개별' : '비율 유지';
  const extra = boardOnly ? ' · 대지만 변경, 내용은 가운데' : board ? ' · 대지 가운데 배치' : '';
  return `${lead}${count}페이지에 적용합니다. (${how}${extra})`;
}

export const sameBoard = (a, b) => Math.abs(a.widthMM - b.widthMM) < SAME_BOARD_MM && Math.abs(a.heightMM - b.heightMM) < SAME_BOARD_MM;
