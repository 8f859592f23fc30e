// The rules of the image export that need no page: which entries go, how large each picture
// is, what the files are called, what the hint says, and how much one export may hold.

import { mmToPixels } from '../lib/units.js';

export const IMAGE_EXPORT_TEXT = Object.freeze({
  defaultName: '그림 내보내기',
  badDpi: '해상도는 36~300 dpi 범위로 입력하세요.',
  noEntries: '내보낼 페이지를 선택하세요.',
  pages: (n) => `${n}페이지를 PNG로 저장합니다.`,
  intoFolder: (name) => ` “${name}” 폴더를 만듭니다.`,
  intoChosen: ' 선택한 폴더에 바로 저장합니다.',
  noPages: '내보낼 페이지가 없습니다.',
  noneLeft: '내보낼 페이지를 찾지 못했습니다.',
  preparing: '그림 파일을 준비하는 중…',
  progress: (done, total) => `그림으로 내보내는 중… ${done}/${total}`,
  finished: '그림 내보내기 완료',
  saved: (n) => `${n}개 그림 파일을 저장했습니다.`,
  cancelled: '그림 저장을 취소했습니다.',
  failed: (error) => `그림 내보내기 실패: ${error}`,
  tooLarge: (n, dpi) => `${n}페이지를 ${dpi} dpi로 내보내기에는 그림이 너무 큽니다. 해상도를 낮추거나 페이지를 나누어 내보내세요.`,
});

export const MIN_DPI = 36;
export const MAX_DPI = 300;
export const MAX_NAME_LENGTH = 80;
// Before rendering: the pixels of all pictures together (4 bytes each as the encoder reads
// them, so 4 GiB of picture input).
export const MAX_EXPORT_PIXELS = 2 ** 30;
// Pages a call to the back end: enough to keep its encoders busy behind its one renderer, few
// enough that the busy text moves and a call holds only a handful of pictures.
export const EXPORT_BATCH_PAGES = 8;

// The dpi as the form reads it: the integer part of the typed number, base 10.
export function readDpi(text) {
  const value = Number.parseInt(String(text ?? '').trim(), 10);
  return Number.isFinite(value) ? value : NaN;
}

export const dpiIsValid = (dpi) => Number.isInteger(dpi) && dpi >= MIN_DPI && dpi <= MAX_DPI;

// Entries of `items` in list order: the selected ones (scope "selected") or all, then with
// parity "odd"/"even" only those at odd/even places of the whole list (1-based).
export function imageExportEntries(items, selectedIds, { scope = 'all', parity = 'all' } = {}) {
  const chosen = [];
  (items ?? []).forEach((entry, index) => {
    if (scope === 'selected' && !selectedIds?.has(entry.id)) return;
    const place = index + 1;
    if (parity === 'odd' && place % 2 === 0) return;
    if (parity === 'even' && place % 2 === 1) return;
    chosen.push(entry);
  });
  return chosen;
}

// Pixels a side of a picture of `mm` at `dpi`: max(1, round(mm × dpi / 25.4)).
export const exportPixels = (mm, dpi) => Math.max(1, Math.round(mmToPixels(Number(mm), dpi)));

// File names: the export name (or "page") + ".png" for one picture, else "page-" + the place
// with leading zeros to max(3, digits of the count).
export function imageExportFileNames(count, name) {
  if (count === 1) return [`${String(name ?? '').trim() || 'page'}.png`];
  const digits = Math.max(3, String(count).length);
  return Array.from({ length: count }, (_, i) => `page-${String(i + 1).padStart(digits, '0')}.png`);
}

// {text, error}: the hint under the form.
export function imageExportHint({ dpi, count, name }) {
  if (!dpiIsValid(dpi)) return { text: IMAGE_EXPORT_TEXT.badDpi, error: true };
  if (count === 0) return { text: IMAGE_EXPORT_TEXT.noEntries, error: true };
  const folder = String(name ?? '').trim() || IMAGE_EXPORT_TEXT.defaultName;
  const where = count > 1 ? IMAGE_EXPORT_TEXT.intoFolder(folder) : IMAGE_EXPORT_TEXT.intoChosen;
  return { text: IMAGE_EXPORT_TEXT.pages(count) + where, error: false };
}

// The picture sizes of the entries at `dpi` from their shown sizes in mm, and whether all of
// them together stay within MAX_EXPORT_PIXELS.
export function exportPlan(sizesMM, dpi) {
  const sizes = sizesMM.map(({ widthMM, heightMM }) => ({
    width: exportPixels(widthMM, dpi),
    height: exportPixels(heightMM, dpi),
  }));
  const pixels = sizes.reduce((sum, s) => sum + s.width * s.height, 0);
  return { sizes, pixels, fits: pixels <= MAX_EXPORT_PIXELS };
}

// The export cut into the calls that render it: lists of {name, item, widthPx, heightPx} of at
// most `perBatch` pages, in list order, each page keeping the name of its place in the whole
// export. `items` are the entries' page records, `sizes` their picture sizes.
export function imageExportBatches(items, names, sizes, perBatch = EXPORT_BATCH_PAGES) {
  const batches = [];
  for (let start = 0; start < items.length; start += perBatch) {
    const batch = [];
    for (let i = start; i < Math.min(items.length, start + perBatch); i += 1) {
      batch.push({ name: names[i], item: items[i], widthPx: sizes[i].width, heightPx: sizes[i].height });
    }
    batches.push(batch);
  }
  return batches;
}
