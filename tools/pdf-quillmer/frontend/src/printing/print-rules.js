// The print dialog's pure rules: the copies box, the order of copies in the print file, the
// progress card's subtitles by phase and the texts of the dialog and the card.
//
// One print file holds every copy (collated: 1 2 3 1 2 3; not collated: 1 1 2 2 3 3) and goes to
// the printer once. A message or error that speaks of cancelling ("취소") is a cancellation.

export const COPIES_MAX = 999;
// The most page records one call may carry (the bridge's body cap is sized for a save of this
// many pages); a print file of more, copies included, is refused before any job starts.
export const PRINT_PAGE_CAP = 20000;
export const LAST_PRINTER_KEY = 'pdf-merge-last-printer';
export const CLEANUP_AFTER_MS = 60000;
export const CLEANUP_AFTER_CANCEL_MS = 1000;

export const PRINT_TEXT = Object.freeze({
  noPages: '인쇄할 페이지가 없습니다.',
  listFailed: (error) => `프린터 목록을 가져오지 못했습니다: ${error}`,
  preferencesFailed: (error) => `프린터 설정 창을 열지 못했습니다: ${error}`,
  defaultSuffix: ' (기본)',
  noPrinters: '기본 프린터 (시스템 연결 프로그램)',
  noSelection: '선택된 페이지가 없습니다.',
  selectedSummary: (n) => `선택한 ${n}페이지`,
  rangeSummary: (n) => `지정한 ${n}페이지`,
  allSummary: (n) => `전체 ${n}페이지`,
  tooMany: (n) => `인쇄할 페이지가 너무 많습니다: 부수를 포함해 ${n}페이지입니다 (최대 ${PRINT_PAGE_CAP}페이지).`,
  title: 'PDF 인쇄 중',
  preparing: (n) => `인쇄용 PDF를 준비합니다… (0/${n})`,
  busyPreparing: '인쇄 준비 중…',
  notMade: '인쇄용 PDF를 만들지 못했습니다.',
  cancelledJob: '인쇄가 취소되었습니다.',
  sending: (n) => `프린터로 전송 중… (${n}/${n})`,
  sendingTo: (printer) => (printer ? `"${printer}"로 보내는 중…` : '기본 프린터로 보내는 중…'),
  requested: (n) => `인쇄 요청 완료 (${n}페이지)`,
  spooled: '프린터 스풀러로 전달했습니다.',
  sent: '인쇄 요청을 보냈습니다.',
  sentToast: (printer, n) => ['인쇄 요청을 보냈습니다.', ...(printer ? [`프린터: ${printer}`] : []), `페이지: ${n}`].join('\n'),
  cancelledStatus: '인쇄를 취소했습니다.',
  failed: (error) => `인쇄 실패: ${error}`,
  cancelling: '인쇄를 취소하는 중…',
  cancellingSubtitle: '페이지 구성·전송을 멈추고 있습니다…',
  defaultSubtitle: '인쇄용 PDF를 준비하고 있습니다…',
  defaultMessage: '준비 중…',
});

// The leading decimal integer of the value (an optional sign, then digits; the rest ignored),
// clamped to 1..maximum; 1 when there is none.
export function parseCopyCount(value, maximum = COPIES_MAX) {
  const match = /^[+-]?\d+/.exec(String(value ?? '').trim());
  if (!match) return 1;
  const n = Number.parseInt(match[0], 10);
  if (!Number.isFinite(n)) return 1;
  return Math.min(Math.max(n, 1), maximum);
}

// The entries with their copies: collated, the whole list again per copy; otherwise each entry
// repeated in place.
export function expandCopies(entries, copies, collate) {
  const list = Array.isArray(entries) ? entries : [];
  const n = parseCopyCount(copies);
  if (n === 1 || list.length === 0) return [...list];
  const out = [];
  if (collate) {
    for (let copy = 0; copy < n; copy += 1) out.push(...list);
  } else {
    for (const entry of list) for (let copy = 0; copy < n; copy += 1) out.push(entry);
  }
  return out;
}

const PHASE_SUBTITLES = Object.freeze({
  merge: '인쇄용 PDF를 결합하고 있습니다…',
  verify: '인쇄용 PDF를 확인하고 있습니다…',
  spool: '프린터로 전송하고 있습니다…',
  done: '인쇄 요청을 마쳤습니다.',
});

// The card's subtitle for one "print:progress" payload.
export function printPhaseSubtitle(payload) {
  const { phase, current, total } = payload ?? {};
  if (phase === 'page') {
    if (typeof current === 'number' && typeof total === 'number' && total > 0) {
      return `페이지 준비 중… (${Math.min(current, total)}/${total})`;
    }
    return PRINT_TEXT.defaultSubtitle;
  }
  return PHASE_SUBTITLES[phase] ?? PRINT_TEXT.defaultSubtitle;
}

// 0..100; 0 when missing or not a number.
export function printPercent(percent) {
  const p = Number(percent);
  if (percent === null || percent === undefined || percent === '' || !Number.isFinite(p)) return 0;
  return Math.min(Math.max(p, 0), 100);
}

// A failure that is a cancellation: the back end's kind, or the job's own mark.
export const isCancellation = (error) => error?.cancelled === true || error?.kind === 'cancelled';
