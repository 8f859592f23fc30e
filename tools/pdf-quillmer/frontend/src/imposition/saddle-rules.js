// What the booklet dialogs (saddle stitch and partial saddle stitch) show for their settings:
// the summary, the problem that disables apply (the last failing check wins), the hint with the
// trims of the first page and the sheet size, and the options of every SaddleStitchPages call.
// Pure functions over the settings and the targets' effective sizes (mm).
//
// Fold arithmetic: B the bleed, G the fold gap; f = max(0, B − G/2) is cut on the fold side
// (B without a gap), e = B − f the bleed kept there, o = max(0, G − 2B) the empty gap left.

import { SCOPE_WORDS, PARITY_WORDS, automaticSizeText, lastFailingMessage, minimumSizeText } from './imposition-common.js';
import { sectionLayout, sectionPageOrder } from './saddle-order.js';
import { sentNumber, sheetBackEndOptions } from './sheet-options.js';

const SIDE_MIN_MM = 10;
const SIDE_MAX_MM = 2000;
const MARGIN_MAX_MM = 2000;
const BLEED_MAX_MM = 20;
const OFFSET_MAX_MM = 2000;
const SIZE_SLACK_MM = 0.2;

export const SADDLE_KIND = Object.freeze({ saddle: 'saddle', partial: 'partial' });

export const SADDLE_TEXT = Object.freeze({
  noSelected: { saddle: '중철 터잡기할 선택 페이지를 고르세요.', partial: '부분중철(접지제본)할 선택 페이지를 고르세요.' },
  noPages: '적용할 페이지가 없습니다.',
  fewPages: '중철 터잡기는 페이지가 4장 이상 필요합니다.',
  notFour: (n) => `중철제본은 페이지 수가 4의 배수여야 합니다. (현재 ${n}페이지)\n한 장에 앞면 2쪽·뒷면 2쪽이 들어가므로 4쪽 단위로 맞춰 주세요.`,
  sectionSize: '구간 페이지 수는 4, 8, 12, 16처럼 4의 배수로 입력하세요.',
  noSection: (size) => `한 구간(${size}페이지)보다 페이지가 적습니다.`,
  foldGap: '접지 간격은 0 이상으로 입력하세요.',
  margins: '위·아래·왼쪽·오른쪽 여백은 0~2000mm로 입력하세요.',
  bleed: '도련값은 0~20mm로 입력하세요.',
  finish: '최종 재단 크기는 가로·세로 10~2000mm로 입력하세요.',
  marks: '재단선 간격·길이를 확인하세요.',
  offset: '내용 이동값은 가로·세로 각각 -2000~2000mm 범위로 입력하세요.',
  pageSmall: '일부 페이지가 최종 재단+사방 도련보다 작습니다.',
  paperRange: '사용자 지정 대지는 가로·세로 10~2000mm로 입력하세요.',
  paperNoGap: '사용자 지정 대지에 배열 간격이 들어가지 않습니다.',
  paperSmall: '대지 크기를 확인해주세요.',
});

const fixed1 = (n) => Number(n).toFixed(1);
const finite = Number.isFinite;
const inRange = (n, lo, hi) => finite(n) && n >= lo && n <= hi;
const positive = (n) => (finite(n) && n > 0 ? n : 0);

export function foldTrims(settings) {
  const B = positive(Number(settings.bleed));
  const G = positive(Number(settings.gapX));
  const f = G > 0 ? Math.max(0, B - G / 2) : B;
  return { B, G, f, e: B - f, o: Math.max(0, G - 2 * B) };
}

const markMargin = (s) => (s.cropMarks ? (Number(s.markGap) || 0) + (Number(s.markLen) || 0) : 0);

export function finishCounts(s) {
  const w = Number(s.finishWidth);
  const h = Number(s.finishHeight);
  return Boolean(s.finishSizeEnabled) && finite(w) && finite(h) && w >= SIDE_MIN_MM && h >= SIDE_MIN_MM;
}

// The sheet one spread needs: two pages (cut to the finished size plus bleed, or the widest
// page less the fold cut), the empty fold gap, the margins and the marks.
function neededSheet(s, sizes, trims) {
  const E = markMargin(s);
  const margins = (Number(s.marginLeft) || 0) + (Number(s.marginRight) || 0);
  const vertical = (Number(s.marginTop) || 0) + (Number(s.marginBottom) || 0);
  let P;
  let Q;
  if (finishCounts(s)) {
    P = Number(s.finishWidth) + trims.B + trims.e;
    Q = Number(s.finishHeight) + 2 * trims.B;
  } else {
    P = Math.max(0, Math.max(...sizes.map((z) => z.widthMM)) - trims.f);
    Q = Math.max(...sizes.map((z) => z.heightMM));
  }
  return { width: 2 * P + trims.o + margins + 2 * E, height: Q + vertical + 2 * E };
}

function countProblems(kind, s, n, layout) {
  if (kind === SADDLE_KIND.partial) {
    return [
      n === 0 ? (s.scope === 'selected' ? SADDLE_TEXT.noSelected.partial : SADDLE_TEXT.noPages) : '',
      n > 0 && !layout.valid ? SADDLE_TEXT.sectionSize : '',
      n > 0 && layout.valid && layout.sections === 0 ? SADDLE_TEXT.noSection(layout.size) : '',
    ];
  }
  return [
    n === 0 ? (s.scope === 'selected' ? SADDLE_TEXT.noSelected.saddle : SADDLE_TEXT.noPages) : '',
    n > 0 && n < 4 ? SADDLE_TEXT.fewPages : '',
    n >= 4 && n % 4 !== 0 ? SADDLE_TEXT.notFour(n) : '',
  ];
}

function settingProblems(s) {
  const margins = [s.marginTop, s.marginBottom, s.marginLeft, s.marginRight].map(Number);
  const gap = Number(s.gapX);
  const offsets = [Number(s.contentOffsetX), Number(s.contentOffsetY)];
  const finish = [Number(s.finishWidth), Number(s.finishHeight)];
  return [
    !(finite(gap) && gap >= 0) ? SADDLE_TEXT.foldGap : '',
    margins.some((m) => !inRange(m, 0, MARGIN_MAX_MM)) ? SADDLE_TEXT.margins : '',
    !inRange(Number(s.bleed), 0, BLEED_MAX_MM) ? SADDLE_TEXT.bleed : '',
    s.finishSizeEnabled && finish.some((v) => !inRange(v, SIDE_MIN_MM, SIDE_MAX_MM)) ? SADDLE_TEXT.finish : '',
    s.cropMarks && !(finite(Number(s.markGap)) && Number(s.markGap) >= 0 && Number(s.markLen) > 0) ? SADDLE_TEXT.marks : '',
    s.contentOffsetEnabled && offsets.some((v) => !inRange(v, -OFFSET_MAX_MM, OFFSET_MAX_MM)) ? SADDLE_TEXT.offset : '',
  ];
}

function summaryText(kind, n, layout) {
  if (kind === SADDLE_KIND.partial) {
    if (layout.sections === 0) return `좌·우 2쪽 · ${n}페이지`;
    const rest = layout.remainder > 0 ? ` · 나머지 ${layout.remainder}페이지는 뒤에 유지` : '';
    return `${n}페이지 → ${layout.size}페이지씩 ${layout.sections}개 구간 · 출력 ${layout.faces}면${rest}`;
  }
  if (n > 0 && n % 4 === 0) return `좌·우 2쪽 · ${n}페이지 → 출력 ${n / 2}면 (${n / 4}장 앞·뒤)`;
  return `좌·우 2쪽 · ${n}페이지`;
}

function hintText(kind, s, sizes, layout, trims) {
  const n = sizes.length;
  const parts = [`${SCOPE_WORDS[s.scope === 'selected' ? 'selected' : 'all']} · ${PARITY_WORDS[s.parity] ?? PARITY_WORDS.all} ${n}`];
  if (kind === SADDLE_KIND.partial) {
    const orders = [sectionPageOrder(layout.size, 0)];
    if (layout.sections > 1) orders.push(sectionPageOrder(layout.size, 1));
    const more = layout.sections > 2 ? ' …' : '';
    parts.push(`페이지를 ${layout.size}페이지씩 ${layout.sections}개 구간으로 배치합니다. 배치 순서 ${orders.map((o) => o.join(', ')).join(' / ')}${more}.`);
  } else {
    parts.push('페이지를 중철 순서로 배치합니다.');
  }
  parts.push(s.paperMode === 'custom' ? ' 직접 입력 대지를 사용합니다.' : ' 대지를 자동 계산합니다.');
  if (finishCounts(s)) {
    const fw = Number(s.finishWidth);
    const fh = Number(s.finishHeight);
    parts.push(` 최종 재단 ${fw}×${fh}mm(+도련)에 맞춰 원고별로 오려냅니다.`);
    const first = sizes[0];
    if (first) {
      const outer = Math.max(0, (first.widthMM - (fw + 2 * trims.B)) / 2);
      const topBottom = Math.max(0, (first.heightMM - (fh + 2 * trims.B)) / 2);
      parts.push(` 첫 페이지: 접지 ${fixed1(outer + trims.f)}mm·바깥 ${fixed1(outer)}mm·상하 각 ${fixed1(topBottom)}mm.`);
    }
  }
  if (trims.G > 0) parts.push(` 접지 간격 ${trims.G}mm는 양쪽에 ${fixed1(trims.G / 2)}mm씩 나눠 접지 오려내기를 줄입니다.`);
  else if (trims.B > 0) parts.push(` 접지 도련 ${trims.B}mm를 실제 오려낸 뒤 빈 간격 없이 맞붙입니다.`);
  if (s.cropMarks) parts.push(' 재단선을 표시합니다.');
  return parts.join('');
}

// (kind, settings, effective sizes of the targets) → {summary, sectionCount, message, detail,
// text}: `message` non-empty disables apply; `detail` is the emphasised size.
export function saddleRefresh(kind, settings, sizes) {
  const s = settings;
  const n = sizes.length;
  const layout = sectionLayout(n, kind === SADDLE_KIND.partial ? Number(s.sectionPages) : 4);
  const trims = foldTrims(s);
  let message = lastFailingMessage([...countProblems(kind, s, n, layout), ...settingProblems(s)]);
  let detail = '';
  if (!message && finishCounts(s)) {
    const needW = Number(s.finishWidth) + 2 * trims.B;
    const needH = Number(s.finishHeight) + 2 * trims.B;
    const small = sizes.find((z) => z.widthMM + SIZE_SLACK_MM < needW || z.heightMM + SIZE_SLACK_MM < needH);
    if (small) {
      message = SADDLE_TEXT.pageSmall;
      detail = `필요 원고 ${fixed1(needW)}×${fixed1(needH)} mm`;
    }
  }
  if (s.paperMode === 'custom') {
    const pw = Number(s.paperWidth);
    const ph = Number(s.paperHeight);
    if (!inRange(pw, SIDE_MIN_MM, SIDE_MAX_MM) || !inRange(ph, SIDE_MIN_MM, SIDE_MAX_MM)) {
      message = SADDLE_TEXT.paperRange;
      detail = '';
    } else if (!message && n > 0) {
      const E = markMargin(s);
      const roomW = pw - 2 * E - (Number(s.marginLeft) || 0) - (Number(s.marginRight) || 0);
      const roomH = ph - 2 * E - (Number(s.marginTop) || 0) - (Number(s.marginBottom) || 0);
      if (s.fitToPage) {
        if (roomW <= trims.o || roomH <= 0) message = SADDLE_TEXT.paperNoGap;
      } else {
        const need = neededSheet(s, sizes, trims);
        if (pw < need.width || ph < need.height) {
          message = SADDLE_TEXT.paperSmall;
          detail = minimumSizeText(need.width, need.height);
        }
      }
    }
  } else if (!message && n > 0) {
    const need = neededSheet(s, sizes, trims);
    detail = automaticSizeText(need.width, need.height);
  }
  const sectionCount = layout.sections > 0 ? `${layout.sections}개 구간` : '—';
  return {
    summary: summaryText(kind, n, layout),
    sectionCount,
    message,
    detail,
    text: message ? '' : hintText(kind, s, sizes, layout, trims),
    layout,
  };
}

// The finished size a dialog opens with: the options' when above 0, else the first target's
// size less twice the bleed (0.1 mm), when that is at least 10 mm, else A4.
export function defaultFinishSize(options, firstSize, bleed) {
  const b = positive(Number(bleed));
  const pick = (given, side, fallback) => {
    if (Number(given) > 0) return Number(given);
    const trimmed = Math.round((side - 2 * b) * 10) / 10;
    return Number.isFinite(trimmed) && trimmed >= SIDE_MIN_MM ? trimmed : fallback;
  };
  return {
    width: pick(options?.finishWidth, Number(firstSize?.widthMM), 210),
    height: pick(options?.finishHeight, Number(firstSize?.heightMM), 297),
  };
}

// The options of every SaddleStitchPages call of a run: the bleed always (it decides the fold
// cut), the finished size only when enabled.
export function saddleBackEndOptions(s) {
  const finish = Boolean(s.finishSizeEnabled);
  return {
    ...sheetBackEndOptions(s),
    bleedMM: sentNumber(s.bleed),
    finishWidthMM: finish ? sentNumber(s.finishWidth) : 0,
    finishHeightMM: finish ? sentNumber(s.finishHeight) : 0,
  };
}
