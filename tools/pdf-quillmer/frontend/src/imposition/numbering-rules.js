// Serial numbering without the DOM: which pages are numbered, how copies and front/back pairs
// expand into output pages, the numbers and stamp options of each output, the settings as the
// panel reads them, its hints, and the box undo stack. Boxes are page fractions (lib/boxes.js).

import { isDrawnBoxBigEnough, mirrorBoxes, normalizeBox } from '../lib/boxes.js';
import { numberingValue } from './numbering-values.js';
import { mmToPt } from '../lib/units.js';

export const MAX_NUMBERING_BOXES = 8;
export const BOX_UNDO_DEPTH = 40;
export const MIN_NEW_BOX_FRACTION = 0.012;
export const MAX_NUMBERING_COPIES = 99_999;
// 99,999 copies of a front/back pair. Copies times the selection is otherwise unbounded, and
// every output is a job, a file and a page entry.
export const MAX_NUMBERING_OUTPUTS = 199_998;

const DEFAULT_DIGITS = 3;
const DEFAULT_FONT_PT = 10;
const MIN_PREVIEW_FONT_PT = 4;
const MIN_PREVIEW_FONT_PX = 6;
const DEFAULT_COLOR = '#000000';

export const NUMBERING_TEXT = Object.freeze({
  noPages: '번호를 매길 페이지가 없습니다.',
  selectPages: '번호를 매길 페이지를 선택하세요.',
  noBoxes: '번호를 찍을 영역을 하나 이상 지정하세요.',
  noFont: '글꼴을 선택하세요.',
  limit: `영역은 ${MAX_NUMBERING_BOXES}개까지 지정할 수 있습니다.`,
  partialCopy: (n) => `영역은 ${MAX_NUMBERING_BOXES}개까지라 ${n}개만 복사했습니다.`,
  reorderOne: '순서를 바꿀 영역을 하나만 선택하세요.',
  arrayOne: '배열은 영역이 1개일 때만 사용할 수 있습니다.',
  arrayNone: '페이지 안에 넣을 수 있는 배열이 없습니다.',
  partialArray: (n) => `페이지 밖 칸은 빼고 ${n}개 영역을 만들었습니다.`,
  alignTwo: '맞출 영역을 두 개 이상 선택하세요.',
  nothingToUndo: '되돌릴 작업이 없습니다.',
  malformed: '넘버링 페이지를 만들지 못했습니다.',
  failed: (text) => `넘버링 적용 실패: ${text}`,
  tooMany: (n) => `출력 페이지가 너무 많습니다: ${n}페이지 (최대 ${MAX_NUMBERING_OUTPUTS}페이지)`,
  tabChanged: '작업을 시작한 문서 탭이 닫혔거나 바뀌었습니다.',
  progressTitle: '넘버링 적용 중',
  progressSubtitle: (n) => `${n}페이지에 번호를 넣고 있습니다…`,
  busy: (n) => `${n}페이지 넘버링 적용 중…`,
  doneNewTab: (n) => `${n}페이지 넘버링을 새 탭에 만들었습니다.`,
  done: (n) => `${n}페이지에 넘버링을 적용했습니다.`,
  drawing: '가운데 미리보기에서 드래그해 넘버링 영역을 그리세요. (Esc=닫기)',
  title: '넘버링',
  subtitle: '가운데 미리보기에서 드래그해 영역을 그립니다.',
  sourceName: '넘버링',
  titleSuffix: '_[넘버링]',
});

// ---- targets and outputs ----

// "all" is an older name of "firstTwo".
export const numberingScope = (scope) => (scope === 'firstTwo' || scope === 'all' ? 'firstTwo' : 'selected');

// The pages to number, in tab order. With duplex and one page, that page is front and back.
export function numberingTargets(entries, selectedIds, { scope, duplex }) {
  const list = entries ?? [];
  if (list.length === 0) return [];
  if (numberingScope(scope) === 'firstTwo') {
    if (!duplex) return [list[0]];
    return list.length > 1 ? [list[0], list[1]] : [list[0], list[0]];
  }
  return list.filter((e) => selectedIds?.has(e.id));
}

export function wholeCopies(value) {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) ? Math.min(MAX_NUMBERING_COPIES, Math.max(1, n)) : 1;
}

const pagesPerCopy = (targetCount, duplex) => (duplex && targetCount === 1 ? 2 : targetCount);

// How many pages `expandNumberingJobs` makes, without making them.
export const countNumberingOutputs = (targetCount, copies, duplex) => pagesPerCopy(targetCount, duplex) * wholeCopies(copies);

// The output pages: for each copy, each page with its set index (a front and its back share
// one) and whether it is a back side.
export function expandNumberingJobs(targets, copies, duplex) {
  const pages = duplex && targets.length === 1 ? [targets[0], targets[0]] : targets;
  const p = pages.length;
  const perSet = duplex ? Math.ceil(p / 2) : p;
  const out = [];
  for (let k = 0; k < wholeCopies(copies); k += 1) {
    pages.forEach((entry, l) => {
      out.push({ entry, setIndex: k * perSet + (duplex ? Math.floor(l / 2) : l), back: Boolean(duplex) && l % 2 === 1 });
    });
  }
  return out;
}

// Targets that repeat an entry (front and back of a one-page tab) are replaced as one block: an
// in-place replace finds the entry once and would drop the back side.
export function numberingCommitMode(targets, outputCount) {
  const distinct = new Set(targets.map((t) => t.id)).size === targets.length;
  return distinct && outputCount === targets.length ? 'replace' : 'splice';
}

// ---- numbers and options ----

export function numberingSteps(settings) {
  const start = Math.trunc(Number(settings.startNumber));
  const step = Math.trunc(Number(settings.increment));
  return { start: Number.isFinite(start) && start > 0 ? start : 0, step: Number.isFinite(step) && step !== 0 ? step : 1 };
}

export const numbersOfSet = ({ start, step }, setIndex, boxCount, sameNumber) =>
  Array.from({ length: boxCount }, (_, i) => numberingValue(start, step, setIndex, i, boxCount, sameNumber));

const orDefault = (value, fallback) => (value === undefined || value === null || value === '' ? fallback : value);

// The stamp options of one output page: the numbers of its set, the boxes (mirrored on a back
// side with mirror on), and the defaults for what the settings leave empty.
export function numberingJobOptions(settings, job) {
  const steps = numberingSteps(settings);
  const given = Array.isArray(settings.boxes) ? settings.boxes : [];
  const boxes = job.back && settings.duplex && settings.mirror ? mirrorBoxes(given) : given;
  const sameNumber = settings.sameNumber === true;
  return {
    numbers: numbersOfSet(steps, job.setIndex, given.length, sameNumber),
    startNumber: steps.start,
    increment: steps.step,
    pageIndex: job.setIndex,
    sameNumber,
    digitCount: orDefault(settings.digitCount, DEFAULT_DIGITS),
    fontPath: settings.fontPath ?? '',
    fontSizePt: orDefault(settings.fontSizePt, DEFAULT_FONT_PT),
    color: orDefault(settings.color, DEFAULT_COLOR),
    baselineMM: orDefault(settings.baselineMM, 0),
    align: orDefault(settings.align, 'center'),
    vAlign: orDefault(settings.vAlign, 'center'),
    boxes,
  };
}

// The first number (box 0 of set 0) and the last (the last box of the last set; box 0 when
// every box shows the same number).
export function numberingRange(settings, jobs) {
  const steps = numberingSteps(settings);
  const boxCount = Array.isArray(settings.boxes) ? settings.boxes.length : 0;
  const sameNumber = settings.sameNumber === true;
  const lastSet = jobs.reduce((m, j) => Math.max(m, j.setIndex), 0);
  const lastBox = sameNumber ? 0 : Math.max(0, boxCount - 1);
  return {
    fromNumber: numberingValue(steps.start, steps.step, 0, 0, boxCount, sameNumber),
    toNumber: numberingValue(steps.start, steps.step, lastSet, lastBox, boxCount, sameNumber),
  };
}

// ---- the panel's fields ----

const whole = (text) => {
  const n = Math.trunc(Number(String(text ?? '').trim() === '' ? Number.NaN : text));
  return Number.isFinite(n) ? n : null;
};
const decimal = (text) => {
  const n = Number(String(text ?? '').trim() === '' ? Number.NaN : text);
  return Number.isFinite(n) ? n : null;
};

// `fields`: the controls' raw values {startNumber, increment, copies, digitCount, fontSizePt,
// color, baselineMM} as typed.
export function readNumberingFields(fields) {
  const digits = whole(fields.digitCount);
  const size = decimal(fields.fontSizePt);
  return {
    startNumber: Math.max(0, whole(fields.startNumber) ?? 0),
    increment: whole(fields.increment) || 1,
    copies: wholeCopies(whole(fields.copies) ?? 1),
    digitCount: digits ? Math.min(12, Math.max(1, digits)) : DEFAULT_DIGITS,
    fontSizePt: size || DEFAULT_FONT_PT,
    color: /^#[0-9a-fA-F]{6}$/.test(String(fields.color ?? '')) ? fields.color : DEFAULT_COLOR,
    baselineMM: decimal(fields.baselineMM) ?? 0,
  };
}

// Boxes as the panel keeps them: each normalised, too-small ones dropped, at most 8.
export function cleanNumberingBoxes(boxes) {
  return (Array.isArray(boxes) ? boxes : [])
    .map((b) => normalizeBox(b))
    .filter((b) => b && isDrawnBoxBigEnough(b))
    .slice(0, MAX_NUMBERING_BOXES);
}

// The values a plug-in or caller gives the panel when it opens, with their defaults.
export function numberingOpenValues(options = {}) {
  const pick = (key, fallback) => orDefault(options[key], fallback);
  const exactly = (key) => options[key] === true;
  return {
    scope: numberingScope(options.scope),
    startNumber: pick('startNumber', 1),
    increment: pick('increment', 1),
    copies: pick('copies', 1),
    digitCount: pick('digitCount', DEFAULT_DIGITS),
    fontSizePt: pick('fontSizePt', DEFAULT_FONT_PT),
    color: pick('color', DEFAULT_COLOR),
    baselineMM: pick('baselineMM', 0),
    sameNumber: exactly('sameNumber'),
    duplex: exactly('duplex'),
    mirror: exactly('mirror'),
    resultDestination: options.resultDestination === 'current' ? 'current' : 'newTab',
    align: ['left', 'center', 'right'].includes(options.align) ? options.align : 'center',
    vAlign: ['top', 'center', 'bottom'].includes(options.vAlign) ? options.vAlign : 'center',
    boxes: cleanNumberingBoxes(Array.isArray(options.boxes) ? options.boxes.slice(0, MAX_NUMBERING_BOXES) : []),
    fontPath: typeof options.fontPath === 'string' ? options.fontPath : '',
  };
}

// ---- hints ----

const SCOPE_HINTS = Object.freeze({
  'duplex:firstTwo': '양면은 원고 1, 2페이지를 앞·뒤로 씁니다.',
  'single:firstTwo': '원고 1페이지만 원본으로 복제합니다.',
  'duplex:selected': '선택 페이지를 순서대로 앞·뒤 한 쌍씩 같은 번호로 매깁니다.',
  'single:selected': '선택한 모든 페이지에 원본 순서대로 번호를 매깁니다. 수량 1은 각 페이지에 한 번 적용합니다.',
});

export const numberingScopeHint = (duplex, scope) => SCOPE_HINTS[`${duplex ? 'duplex' : 'single'}:${numberingScope(scope)}`];

// Anchor radios are "top-left" … "bottom-right": the row (vAlign), then the column (align).
export function anchorAlignment(anchor) {
  const [row, column] = String(anchor ?? '').split('-');
  return {
    vAlign: ['top', 'center', 'bottom'].includes(row) ? row : 'center',
    align: ['left', 'center', 'right'].includes(column) ? column : 'center',
  };
}
export function anchorOf(align, vAlign) {
  const a = anchorAlignment(`${vAlign}-${align}`);
  return `${a.vAlign}-${a.align}`;
}

const ROW_TEXT = { top: '위', center: '가운데', bottom: '아래' };
const SIDE_TEXT = { left: ' 왼쪽', right: ' 오른쪽' };
export function anchorHint(anchor) {
  const { align, vAlign } = anchorAlignment(anchor);
  if (SIDE_TEXT[align]) return ROW_TEXT[vAlign] + SIDE_TEXT[align];
  return vAlign === 'center' ? ROW_TEXT.center : `${ROW_TEXT[vAlign]} 가운데`;
}

// ---- label previews ----

// The label's size and downward shift in px over a preview `previewHeightPx` tall of a page
// `pageHeightMM` tall, as the stamp will print it.
export function labelPreviewMetrics({ fontSizePt, baselineMM }, pageHeightMM, previewHeightPx) {
  const size = Math.max(MIN_PREVIEW_FONT_PT, Number(fontSizePt) || DEFAULT_FONT_PT);
  const pagePt = mmToPt(pageHeightMM);
  return {
    fontPx: Math.max(MIN_PREVIEW_FONT_PX, (size / pagePt) * previewHeightPx),
    shiftPx: ((Number(baselineMM) || 0) * previewHeightPx) / pageHeightMM,
  };
}

// ---- box undo ----

const sameBox = (a, b) => a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;
const sameSnapshot = (a, b) =>
  a.primary === b.primary &&
  a.selected.length === b.selected.length &&
  a.selected.every((v, i) => v === b.selected[i]) &&
  a.boxes.length === b.boxes.length &&
  a.boxes.every((box, i) => sameBox(box, b.boxes[i]));

// The stack with the snapshot on top (copied), unless it equals the top; the oldest dropped
// past the depth.
export function pushBoxSnapshot(stack, { boxes, selected, primary }) {
  const snapshot = { boxes: boxes.map((b) => ({ ...b })), selected: [...selected], primary };
  const top = stack.at(-1);
  if (top && sameSnapshot(top, snapshot)) return stack;
  return [...stack, snapshot].slice(-BOX_UNDO_DEPTH);
}
