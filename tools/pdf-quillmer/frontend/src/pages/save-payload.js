// What a save sends and where it goes: page entries turned into the back end's page records,
// the binding of a tab to the file it was saved to, and the texts of the progress overlay.
//
// The back end decides the output path from the records alone (`originalFilePath` and
// `saveSuggestName`): it writes over the single source PDF, or picks a free name beside the
// sources. A tab bound by Save As therefore points every record's `originalFilePath` at its file
// before each save, and that alone makes Save write over it.

import { cropFractions, itemScale } from './page-entry.js';
import { hasEdits, thumbnailKeyOf } from './render-keys.js';

const finiteOr = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const text = (value) => (typeof value === 'string' ? value : '');

// The list thumbnail a save writes for an entry: the picture of the page as it is saved, that
// is with its edits. The grid draws the file's own page while it does not show edits; for an
// entry without edits that picture is the saved page too. An edited entry drawn without its
// edits gets none: a /Thumb that shows the page unturned or uncut would mislead every viewer.
export function savedThumbnailOf(entry, listThumbnailJpegOf) {
  const edited = listThumbnailJpegOf(thumbnailKeyOf(entry, true));
  if (edited) return edited;
  if (hasEdits(entry)) return '';
  return listThumbnailJpegOf(thumbnailKeyOf(entry, false)) ?? '';
}

// The `PageItem` records of `entries` in list order. `listThumbnailJpegOf(key)` answers the
// base64 JPEG drawn under a thumbnail key, or null; thumbnails are sent only when asked (they
// are large and only the save engine reads them).
export function toSavePayload(entries, { includeListThumbnails = false, listThumbnailJpegOf = () => null } = {}) {
  return (entries ?? []).map((entry) => {
    const crop = cropFractions(entry);
    const scale = itemScale(entry);
    const filePath = text(entry.filePath);
    return {
      filePath,
      originalFilePath: text(entry.originalFilePath) || filePath,
      pageNo: finiteOr(entry.pageNo, 0),
      rotation: finiteOr(entry.rotation, 0),
      isBlank: Boolean(entry.isBlank),
      widthMM: finiteOr(entry.widthMM, 0),
      heightMM: finiteOr(entry.heightMM, 0),
      cropLeft: crop.l,
      cropBottom: crop.b,
      cropRight: crop.r,
      cropTop: crop.t,
      grayscale: Boolean(entry.grayscale),
      scaleX: scale.x,
      scaleY: scale.y,
      saveSuggestName: text(entry.saveSuggestName),
      objectEditLive: Boolean(entry.objectEditLive),
      objectEditRev: finiteOr(entry.objectEditRev, 0),
      objectEditFromPage: finiteOr(entry.objectEditFromPage, 0),
      thumbnailJpeg: includeListThumbnails ? savedThumbnailOf(entry, listThumbnailJpegOf) || '' : '',
    };
  });
}

// What the Save As dialog's question needs of a save's records: the back end suggests the name
// and folder from the first suggested name and the distinct sources, in list order, so each
// distinct record of those fields goes once. A scan of thousands of pages of one file asks with
// one record instead of sending (and the back end checking) every page's.
export function savePathQuestionOf(records) {
  const seen = new Set();
  const out = [];
  for (const record of records ?? []) {
    const key = JSON.stringify([record.isBlank, record.filePath, record.originalFilePath, record.saveSuggestName]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(record);
  }
  return out;
}

// A bound tab's entries all name its file as their origin and suggest no name of their own.
export function applyBoundSavePath(session, entries = session?.items ?? []) {
  const bound = text(session?.boundSavePath);
  if (bound === '') return false;
  for (const entry of entries) {
    entry.originalFilePath = bound;
    entry.saveSuggestName = '';
  }
  return true;
}

// Binds the tab to `path`: its title becomes the file's name and its entries point at the file.
// A path without a file name binds nothing.
export function bindTabSavePath(session, path) {
  const trimmed = text(path).trim();
  if (!session || trimmed === '') return false;
  // The text after the last separator; "/docs/" names a folder, not a file.
  const name = trimmed.slice(Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) + 1).trim();
  if (name === '') return false;
  session.title = name;
  session.boundSavePath = trimmed;
  applyBoundSavePath(session);
  return true;
}

// After a successful save the entries that suggested a name have found their file.
export function adoptSavedPath(entries, savedPath) {
  for (const entry of entries ?? []) {
    if (text(entry.saveSuggestName) === '') continue;
    entry.originalFilePath = savedPath;
    entry.saveSuggestName = '';
  }
}

export const SAVE_TEXT = Object.freeze({
  noPages: '저장할 페이지가 없습니다.',
  noSelectedPages: '저장할 선택 페이지가 없습니다.',
  cancelled: '저장이 취소되었습니다.',
  finishing: '저장을 마치는 중…',
  finishingSubtitle: '파일을 다시 열지 않고 저장을 끝냅니다…',
  pageCountDiffers: (expected, got) => `저장 결과 페이지 수가 다릅니다. 예상 ${expected}, 결과 ${got}`,
  failed: (error) => `저장 실패: ${error}`,
  pickFailed: (error) => `저장 위치 선택 실패: ${error}`,
  saveAsLabel: '다른 이름으로 저장 중…',
  savedHint: '저장 결과 미리보기',
  extractErrorTitle: '일부 페이지 추출 오류',
  savedAt: (path) => `저장됨: ${path}`,
  selectedPrepareFailed: (error) => `선택 페이지 저장 준비 실패: ${error}`,
  selectedTitle: '선택 페이지 저장 중',
  selectedText: (n) => `선택 ${n}페이지를 PDF로 저장하고 있습니다…`,
  selectedCancelled: '선택 페이지 저장이 취소되었습니다.',
  draggedCancelled: '선택 페이지 저장을 취소했습니다.',
  selectedFailed: (error) => `선택 페이지 저장 실패: ${error}`,
  removedHere: (n) => `현재 탭에서 ${n}페이지를 삭제했습니다.`,
  removeTitle: '선택 페이지 삭제',
  removeQuestion: '선택페이지를 삭제하시겠습니까?',
  removedFromDocument: (n) => `문서에서 ${n}페이지를 삭제했습니다.`,
  noThumbnailPages: '썸네일을 만들 페이지가 없습니다.',
  rebuilding: (done, total) => `모든 페이지 썸네일을 다시 만드는 중… (${done}/${total})`,
  rebuilt: (n) => `모든 페이지 썸네일 ${n}개를 다시 만들었습니다. PDF를 저장하면 함께 들어갑니다.`,
  rebuildFailed: (error) => `썸네일 다시 만들기 실패: ${error}`,
});

// The kinds of save the progress overlay tells apart.
export const SAVE_KIND = Object.freeze({ save: 'save', saveAs: 'saveAs', thumbnails: 'thumbnails' });

const OVERLAY_TEXTS = Object.freeze({
  [SAVE_KIND.save]: { title: 'PDF 저장 중', text: null },
  [SAVE_KIND.saveAs]: { title: '다른 이름으로 저장 중', text: SAVE_TEXT.saveAsLabel },
  [SAVE_KIND.thumbnails]: { title: '페이지 썸네일 저장 중', text: '페이지 썸네일 저장 중…' },
});

// The overlay's title and text of a save of `kind` with `count` pages.
export function saveOverlayTexts(kind, count) {
  const { title, text: given } = OVERLAY_TEXTS[kind] ?? OVERLAY_TEXTS[SAVE_KIND.save];
  return { title, text: given ?? `${count}페이지를 실제 PDF로 구성하고 있습니다…` };
}

// The toast of a finished save: three lines of type error when some page could not be read and
// was saved blank (`blankFallbackPages` of the save result), else the message and the path.
export function savedToastOf(result, path) {
  const said = text(result?.message);
  const blanks = Array.isArray(result?.blankFallbackPages) ? result.blankFallbackPages : [];
  if (blanks.length > 0) {
    return { type: 'error', text: `${SAVE_TEXT.extractErrorTitle}\n${said}\n${SAVE_TEXT.savedAt(path)}` };
  }
  return { type: 'success', text: `${said}\n${path}` };
}
