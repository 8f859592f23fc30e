// The page numbers dialog's rules without the DOM: which pages are numbered, the side each
// number sits on, the label text, the hints, the sample's look, where the live stamp stands on
// the previewed page and how a preset's text is written and read back.
//
// Positions are 1-based: a page's position in the tab decides its side (facing pages), its
// position among the targets decides its number. Lengths of the live stamp are pt, measured
// from the page's top-left with y downwards, the way the back end draws the label.

import { mmToPt } from '../lib/units.js';

export const DEFAULT_FORMAT = '- {#} -';
export const DEFAULT_BAR_COLOR = '#174f76';
export const PRESET_FORMAT = 'tarvex-pdf-page-num';
export const PRESET_NAME_MAX = 80;
const MAX_PAD_DIGITS = 12;

export const ANCHORS = Object.freeze(['top-left', 'top-center', 'top-right', 'center-center', 'bottom-left', 'bottom-center', 'bottom-right']);

export const PAGE_NUM_TEXT = Object.freeze({
  noPages: '쪽번호를 매길 페이지가 없습니다.',
  selectPages: '쪽번호를 매길 페이지를 선택하세요.',
  noFont: '글꼴을 선택하세요.',
  badResult: '쪽번호 페이지를 만들지 못했습니다.',
  failed: (text) => `쪽번호 적용 실패: ${text}`,
  unsupportedPreset: '지원하지 않는 프리셋 파일입니다.',
  noPresetSettings: '프리셋 설정이 없습니다.',
});

const wholeAtLeast = (value, min, fallback) => {
  const n = Number(value);
  if (value === '' || value === null || value === undefined || !Number.isFinite(n)) return fallback;
  return Math.max(min, Math.floor(n));
};
const numberAtLeast = (value, min, fallback) => {
  const n = Number(value);
  if (value === '' || value === null || value === undefined || !Number.isFinite(n)) return fallback;
  return Math.max(min, n);
};

// "left", "center" or "right" for the page at `position` in the tab.
export function pageNumberSide(settings, position) {
  const align = settings?.align === 'left' || settings?.align === 'right' ? settings.align : 'center';
  if (align === 'center') return 'center';
  const odd = Math.abs(Math.floor(Number(position) || 0)) % 2 === 1;
  if (settings.oddPagesOnLeft === true) return odd ? 'left' : 'right';
  if (settings.duplex === true) return odd ? align : align === 'left' ? 'right' : 'left';
  return align;
}

// The 1-based range within `count` targets: whole numbers, at least 1, at most the count,
// swapped when reversed.
export function pageNumberRange(fromIndex, toIndex, count) {
  const max = Math.max(1, count);
  const read = (v) => Math.min(max, wholeAtLeast(v, 1, 1));
  const a = read(fromIndex);
  const b = read(toIndex);
  return a <= b ? { fromIndex: a, toIndex: b } : { fromIndex: b, toIndex: a };
}

// The page's twin of the back end's label rule, for the sample and the live stamp.
export function formatNumberText(format, value) {
  const n = Number(value);
  const t = String(Number.isFinite(n) && n > 0 ? Math.floor(n) : 0);
  const f = typeof format === 'string' ? format : '';
  if (f === '') return t;
  if (!/\{#+\}/.test(f)) return f + t;
  return f.replace(/\{(#+)\}/g, (_, marks) => t.padStart(Math.min(marks.length, MAX_PAD_DIGITS), '0'));
}

// The format a settings record stands for (when opening and when a preset is applied).
export function chooseFormat(settings) {
  if (typeof settings?.format === 'string' && settings.format !== '') return settings.format;
  if (settings && (settings.prefix !== undefined || settings.suffix !== undefined)) {
    const text = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));
    return `${text(settings.prefix)}{#}${text(settings.suffix)}`;
  }
  return DEFAULT_FORMAT;
}

// align and vAlign of an anchor name; an unknown name reads as bottom centre.
export function anchorParts(anchor) {
  const name = ANCHORS.includes(anchor) ? anchor : 'bottom-center';
  const [v, h] = name.split('-');
  return { vAlign: v, align: h };
}

// The anchor of an align and vAlign pair: the centre row exists only in the middle.
export function anchorOf(align, vAlign) {
  const v = vAlign === 'top' || vAlign === 'center' ? vAlign : 'bottom';
  const h = align === 'left' || align === 'right' ? align : 'center';
  const name = `${v}-${h}`;
  return ANCHORS.includes(name) ? name : 'bottom-center';
}

// The pages to number: all of the tab, or the selected ones in tab order, each with its tab
// position.
export function pageNumberTargets(items, selectedIds, scope) {
  const out = [];
  (items ?? []).forEach((item, i) => {
    if (scope === 'all' || selectedIds?.has(item.id)) out.push({ item, position: i + 1 });
  });
  return out;
}

export function noTargetsText(scope) {
  return scope === 'all' ? PAGE_NUM_TEXT.noPages : PAGE_NUM_TEXT.selectPages;
}

// The job options of every page of a run; `pages` are the targets in the range, in order.
export function pageNumberJobOptions(settings, pages) {
  const start = wholeAtLeast(settings.startNumber, 0, 0);
  const positive = (v, fallback) => (Number(v) > 0 ? Number(v) : fallback);
  return pages.map((page, k) => ({
    format: typeof settings.format === 'string' && settings.format !== '' ? settings.format : DEFAULT_FORMAT,
    prefix: '',
    suffix: '',
    number: start + k,
    fontPath: settings.fontPath ?? '',
    fontSizePt: positive(settings.fontSizePt, 10),
    align: pageNumberSide(settings, page.position),
    vAlign: settings.vAlign || 'bottom',
    mirrorSide: false,
    offsetBottomMM: numberAtLeast(settings.offsetBottomMM, 0, 0),
    offsetSideMM: numberAtLeast(settings.offsetSideMM, 0, 0),
    drawBackground: settings.drawBackground === true,
    backgroundWidthMM: positive(settings.backgroundWidthMM, 30),
    backgroundHeightMM: positive(settings.backgroundHeightMM, 9),
    backgroundColor: settings.backgroundColor || DEFAULT_BAR_COLOR,
  }));
}

// [r, g, b] of "#RRGGBB" or "RRGGBB"; anything else reads as the default bar colour.
export function barRGB(color) {
  const m = /^#?([0-9a-f]{6})$/i.exec(typeof color === 'string' ? color.trim() : '');
  const hex = m ? m[1] : DEFAULT_BAR_COLOR.slice(1);
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

export const barColorText = (color) => `${barRGB(color).join(', ')} (R,G,B)`;

// Light text on a dark bar; the threshold is the back end's.
export function barTextColor(color) {
  const [r, g, b] = barRGB(color);
  return 299 * r + 587 * g + 114 * b < 140000 ? '#ffffff' : '#172b3a';
}

export function sampleBarSize(widthMM, heightMM) {
  return {
    widthPx: Math.max(48, Math.min(260, widthMM * 3)),
    heightPx: Math.max(24, Math.min(90, heightMM * 3)),
  };
}

export function rangeHint(settings, count, range) {
  if (count === 0) return '대상 페이지 없음';
  const start = wholeAtLeast(settings.startNumber, 0, 0);
  let text = `대상 ${count}쪽 중 ${range.fromIndex}~${range.toIndex}쪽 → 번호 ${start}~${start + range.toIndex - range.fromIndex}`;
  const sided = settings.align === 'left' || settings.align === 'right';
  if (sided && settings.oddPagesOnLeft === true) text += ' · 홀수 왼쪽 · 짝수 오른쪽';
  else if (settings.duplex === true) text += ' · 양면 좌우 대칭';
  return text;
}

export function anchorHint(align, vAlign) {
  if (vAlign === 'center') return '가운데';
  const side = align === 'left' ? '왼쪽' : align === 'right' ? '오른쪽' : '가운데';
  return `${vAlign === 'top' ? '위' : '아래'} ${side}`;
}

// The live stamp on the previewed entry: its label and its place in per cent of the page,
// before the back end's limits (the font size from the top, the bar kept on the page).
// `page`: {widthMM, heightMM} as shown; `entryNumber`: the label's number.
export function liveStampLayout(settings, page, entryNumber, position) {
  const W = Math.max(1, mmToPt(page.widthMM));
  const H = Math.max(1, mmToPt(page.heightMM));
  const s = Math.max(4, Number(settings.fontSizePt) || 10);
  const side = mmToPt(numberAtLeast(settings.offsetSideMM, 0, 0));
  const off = mmToPt(numberAtLeast(settings.offsetBottomMM, 0, 0));
  const where = pageNumberSide(settings, position);
  const vAlign = settings.vAlign === 'top' || settings.vAlign === 'center' ? settings.vAlign : 'bottom';
  const label = formatNumberText(settings.format || DEFAULT_FORMAT, entryNumber);
  const fontShare = s / H;
  if (settings.drawBackground === true) {
    const bw = mmToPt(Number(settings.backgroundWidthMM) > 0 ? Number(settings.backgroundWidthMM) : 30);
    const bh = mmToPt(Number(settings.backgroundHeightMM) > 0 ? Number(settings.backgroundHeightMM) : 9);
    const x = where === 'left' ? side : where === 'right' ? W - side - bw : (W - bw) / 2;
    const y = vAlign === 'top' ? off : vAlign === 'center' ? (H - bh) / 2 : H - off - 0.35 * s - bh / 2;
    return {
      bar: true,
      label,
      fontShare,
      leftPct: (x / W) * 100,
      topPct: (y / H) * 100,
      widthPct: (bw / W) * 100,
      heightPct: (bh / H) * 100,
      background: settings.backgroundColor || DEFAULT_BAR_COLOR,
      color: barTextColor(settings.backgroundColor || DEFAULT_BAR_COLOR),
    };
  }
  const baseline = vAlign === 'top' ? off + s : vAlign === 'center' ? H / 2 + 0.35 * s : H - off;
  const leftPct = where === 'left' ? (side / W) * 100 : where === 'right' ? 100 - (side / W) * 100 : 50;
  const shiftPct = where === 'left' ? 0 : where === 'right' ? -100 : -50;
  return { bar: false, label, fontShare, leftPct, topPct: (baseline / H) * 100, shiftPct, color: '#172b3a' };
}

// The number the apply gives the target at `targetPosition` (1-based among the targets), or null
// when the apply leaves that page without a number (outside the range, or not a target at all):
// a stamp there would preview a number the saved page never gets.
export function liveStampNumber(settings, targetPosition, range) {
  const start = wholeAtLeast(settings.startNumber, 0, 0);
  if (targetPosition >= 1 && targetPosition >= range.fromIndex && targetPosition <= range.toIndex) {
    return start + targetPosition - range.fromIndex;
  }
  return null;
}

// ---- presets ----

const PRESET_KEYS = [
  'scope',
  'startNumber',
  'fontPath',
  'fontSizePt',
  'align',
  'vAlign',
  'oddPagesOnLeft',
  'duplex',
  'offsetBottomMM',
  'offsetSideMM',
  'format',
  'drawBackground',
  'backgroundWidthMM',
  'backgroundHeightMM',
  'backgroundColor',
];

export function presetText(name, settings) {
  const kept = {};
  for (const key of PRESET_KEYS) kept[key] = key === 'format' ? chooseFormat(settings) : settings[key];
  return JSON.stringify({ format: PRESET_FORMAT, version: 1, name, settings: kept }, null, 2);
}

export const presetFileLabel = (path) =>
  String(path)
    .split(/[\\/]/)
    .pop()
    .replace(/\.set$/i, '');

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The fields a preset text sets, as a patch over the dialog's current values: {patch, name},
// or {error} with the refusal's text. `fontPaths` are the font list's enabled entries.
export function readPresetText(text, fontPaths = []) {
  let data;
  try {
    data = JSON.parse(text);
  } catch (err) {
    return { error: err?.message ?? String(err), parse: true };
  }
  if (!isObject(data) || data.format !== PRESET_FORMAT || !Object.hasOwn(data, 'settings')) {
    return { error: PAGE_NUM_TEXT.unsupportedPreset };
  }
  const s = data.settings;
  if (!isObject(s)) return { error: PAGE_NUM_TEXT.noPresetSettings };
  const patch = {};
  const has = (key) => Object.hasOwn(s, key);
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number.NaN);
  if (s.scope === 'selected' || s.scope === 'all') patch.scope = s.scope;
  if (has('startNumber')) patch.startNumber = Number.isFinite(num(s.startNumber)) ? Math.max(0, Math.floor(num(s.startNumber))) : 0;
  if (typeof s.fontPath === 'string' && fontPaths.includes(s.fontPath)) patch.fontPath = s.fontPath;
  if (has('fontSizePt')) patch.fontSizePt = num(s.fontSizePt) === 0 || Number.isNaN(num(s.fontSizePt)) ? 10 : Math.max(4, num(s.fontSizePt));
  patch.align = s.align === 'left' || s.align === 'right' ? s.align : 'center';
  patch.vAlign = s.vAlign === 'top' || s.vAlign === 'center' ? s.vAlign : 'bottom';
  patch.oddPagesOnLeft = s.oddPagesOnLeft === true;
  patch.duplex = s.duplex === true;
  patch.drawBackground = s.drawBackground === true;
  if (has('offsetBottomMM')) patch.offsetBottomMM = Number.isFinite(num(s.offsetBottomMM)) ? Math.max(0, num(s.offsetBottomMM)) : 0;
  if (has('offsetSideMM')) patch.offsetSideMM = Number.isFinite(num(s.offsetSideMM)) ? Math.max(0, num(s.offsetSideMM)) : 0;
  patch.format = chooseFormat(s);
  if (has('backgroundWidthMM')) patch.backgroundWidthMM = num(s.backgroundWidthMM) > 0 ? Math.max(1, num(s.backgroundWidthMM)) : 30;
  if (has('backgroundHeightMM')) patch.backgroundHeightMM = num(s.backgroundHeightMM) > 0 ? Math.max(1, num(s.backgroundHeightMM)) : 9;
  if (typeof s.backgroundColor === 'string' && s.backgroundColor !== '') patch.backgroundColor = s.backgroundColor;
  const name = typeof data.name === 'string' ? data.name.replace(/\.set$/i, '') : '';
  return { patch, name };
}

// The preset menu's place under its button, kept inside the window.
export function presetMenuPlace(button, menu, windowSize) {
  return {
    left: Math.max(8, Math.min(button.right - menu.width, windowSize.width - menu.width - 8)),
    top: Math.min(windowSize.height - menu.height - 8, button.bottom + 5),
  };
}
