// Page entries: the cheap references a tab's page list is made of. An entry points at one page of
// a PDF file (or is a blank page of its own size) and carries the edits made in the list without
// touching the file: quarter turns, a crop window, a scale, gray marking and the object-edit state.
//
// Entries are plain records. Whenever one enters an undo step, the page clipboard, another tab or
// a result tab it is copied (`snapshotPageItem` keeps the id, `copyPageItem` makes a new one), so
// an in-place change of a live entry never reaches history or another document.
//
// Crop fields are fractions 0..1 of the page as shown after the entry's own rotation, measured
// from its bottom-left corner; absent fields mean the whole page.

import { baseName } from '../lib/format.js';
import { isWorkingFilePath } from './working-files.js';

export const BLANK_WIDTH_MM = 210;
export const BLANK_HEIGHT_MM = 297;
export const BLANK_SOURCE_NAME = '빈 페이지';

// A crop edge closer to the page edge than this is no crop at all (the back end uses the same).
const CROP_EDGE_EPSILON = 1e-6;

const CROP_FIELDS = ['cropLeft', 'cropBottom', 'cropRight', 'cropTop'];
const OBJECT_EDIT_FIELDS = ['objectEditLive', 'objectEditRev', 'objectEditFromPage'];

// Ids must stay unique for the page's life even when two are made within one millisecond.
let pageIdCounter = 0;

export function newPageId(now = Date.now()) {
  pageIdCounter += 1;
  return `page-${now}-${pageIdCounter}`;
}

export function normalizeRotation(degrees) {
  const n = Math.round(Number(degrees));
  if (!Number.isFinite(n)) return 0;
  return ((n % 360) + 360) % 360;
}

// Quarter turns of a rotation. Only 90, 180 and 270 turn a page: the save engine reads any
// other angle as no turn, so sizes and crop windows here must too.
export function quarterTurns(degrees) {
  const r = normalizeRotation(degrees);
  return r % 90 === 0 ? r / 90 : 0;
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// The window is clamped into the page like the back end clamps it, so that what the page shows
// (sizes, thumbnails) is what a save writes; values outside 0..1 come from rounding in the crop
// tool and from older entries.
export function cropFractions(entry) {
  const right = entry?.cropRight;
  const top = entry?.cropTop;
  const left = finite(entry?.cropLeft) ? entry.cropLeft : 0;
  const bottom = finite(entry?.cropBottom) ? entry.cropBottom : 0;
  if (!finite(right) || !finite(top) || !(right > left) || !(top > bottom)) {
    return { l: 0, b: 0, r: 1, t: 1 };
  }
  return {
    l: Math.max(left, 0),
    b: Math.max(bottom, 0),
    r: Math.min(right, 1),
    t: Math.min(top, 1),
  };
}

const WHOLE_PAGE = Object.freeze({ l: 0, b: 0, r: 1, t: 1 });

// How a picture of the entry's page is drawn: turned and cut to the entry's window when
// `edited`, else the page as its file holds it.
export function pictureView(entry, edited) {
  return edited ? { rotation: entry.rotation ?? 0, crop: cropFractions(entry) } : { rotation: 0, crop: WHOLE_PAGE };
}

export function hasCropWindow(entry) {
  const c = cropFractions(entry);
  return c.l > CROP_EDGE_EPSILON || c.b > CROP_EDGE_EPSILON || c.r < 1 - CROP_EDGE_EPSILON || c.t < 1 - CROP_EDGE_EPSILON;
}

export function setCropFractions(entry, { l, b, r, t }) {
  entry.cropLeft = l;
  entry.cropBottom = b;
  entry.cropRight = r;
  entry.cropTop = t;
}

export function clearCrop(entry) {
  for (const field of CROP_FIELDS) delete entry[field];
}

// Turns a crop window with its page: each clockwise quarter turn maps a corner (x, y) to
// (y, 1 - x); the bounding box of the four mapped corners is the new window.
export function rotateCropFractions(window, degrees) {
  let { l, b, r, t } = window;
  for (let q = quarterTurns(degrees); q > 0; q -= 1) {
    const corners = [
      [l, b],
      [l, t],
      [r, b],
      [r, t],
    ].map(([x, y]) => [y, 1 - x]);
    const xs = corners.map((c) => c[0]);
    const ys = corners.map((c) => c[1]);
    [l, b, r, t] = [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  }
  return { l, b, r, t };
}

export function itemScale(entry) {
  const pick = (v) => (finite(v) && v > 0 ? v : 1);
  return { x: pick(entry?.scaleX), y: pick(entry?.scaleY) };
}

// The size the page has in the list: the stored size turned by the entry's rotation, then cut to
// its crop window and scaled.
export function effectiveSize(entry) {
  const turned = quarterTurns(entry?.rotation) % 2 === 1;
  const w = Number(entry?.widthMM) || 0;
  const h = Number(entry?.heightMM) || 0;
  const [baseW, baseH] = turned ? [h, w] : [w, h];
  const c = cropFractions(entry);
  const s = itemScale(entry);
  return { widthMM: baseW * (c.r - c.l) * s.x, heightMM: baseH * (c.t - c.b) * s.y };
}

export function snapshotPageItem(entry) {
  const scale = itemScale(entry);
  return {
    ...entry,
    isBlank: Boolean(entry.isBlank),
    grayscale: Boolean(entry.grayscale),
    saveSuggestName: entry.saveSuggestName ?? '',
    scaleX: scale.x,
    scaleY: scale.y,
    objectEditLive: Boolean(entry.objectEditLive),
    objectEditRev: finite(entry.objectEditRev) ? entry.objectEditRev : 0,
    objectEditFromPage: finite(entry.objectEditFromPage) ? entry.objectEditFromPage : 0,
    forceCompositedPreview: Boolean(entry.forceCompositedPreview),
  };
}

// A copy points at the same page with the same list edits, but it is a page of its own: it does
// not share the original's object-edit workspace.
export function copyPageItem(entry) {
  const copy = snapshotPageItem(entry);
  for (const field of OBJECT_EDIT_FIELDS) delete copy[field];
  delete copy.forceCompositedPreview;
  copy.id = newPageId();
  return copy;
}

export function blankPageItem(like = null) {
  const size = like ? effectiveSize(like) : { widthMM: BLANK_WIDTH_MM, heightMM: BLANK_HEIGHT_MM };
  return {
    id: newPageId(),
    filePath: '',
    pageNo: 0,
    rotation: 0,
    isBlank: true,
    widthMM: size.widthMM,
    heightMM: size.heightMM,
    sourceName: BLANK_SOURCE_NAME,
    originalFilePath: '',
    saveSuggestName: '',
    grayscale: false,
  };
}

const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

// What the user is told an entry is: "{name} - {n}페이지", or "빈 페이지". A page of a combined
// working file is named by the user's file it came from and its page there, not by the working
// file the pages were gathered into.
export function entryCaption(entry) {
  if (entry?.isBlank) return BLANK_SOURCE_NAME;
  const origin = trimmed(entry?.originalFilePath);
  if (entry?.originPageNo > 0 && origin !== '') return `${baseName(origin)} - ${entry.originPageNo}페이지`;
  return `${entry?.sourceName ?? ''} - ${entry?.pageNo}페이지`;
}

// The source an entry shows beside its picture: the user's file for a page of a combined one.
export function entrySource(entry) {
  if (entry?.isBlank) return BLANK_SOURCE_NAME;
  const origin = trimmed(entry?.originalFilePath);
  if (entry?.originPageNo > 0 && origin !== '') return baseName(origin);
  return entry?.sourceName ?? '';
}

// The user's file an entry stands for, for naming and placing outputs: never a working file of
// the back end while a user file is known.
export function originalPath(entry, fallback = '') {
  const original = trimmed(entry?.originalFilePath);
  const file = trimmed(entry?.filePath);
  const spare = trimmed(fallback);
  for (const candidate of [original, file, spare]) {
    if (candidate !== '' && !isWorkingFilePath(candidate)) return candidate;
  }
  return spare || original || file;
}

export function firstOriginalPath(entries, fallback = '') {
  for (const entry of entries ?? []) {
    const path = originalPath(entry, '');
    if (path !== '' && !isWorkingFilePath(path)) return path;
  }
  return trimmed(fallback);
}

export function withoutExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// "{base}_[{label}].pdf", the file name suggested for a result.
export function resultSaveName(entryOrEntries, label) {
  const entries = Array.isArray(entryOrEntries) ? entryOrEntries : [entryOrEntries].filter(Boolean);
  let base = '';
  for (const entry of entries) {
    const path = originalPath(entry, '');
    if (path !== '') {
      base = withoutExtension(baseName(path));
      break;
    }
  }
  if (base === '') base = withoutExtension(baseName(trimmed(entries[0]?.sourceName)));
  if (base === '') base = '문서';
  const tag = trimmed(label) || '처리';
  return `${base}_[${tag}].pdf`;
}

// A back-end PageItem becomes an entry only here: the result is a new page of the list with no
// list edits of its own; `extra` (fields of the caller) is laid over it.
export function resultPageItem(source, item, sourceName, extra = {}) {
  const filePath = trimmed(item?.filePath);
  const pageNo = Number.isInteger(item?.pageNo) && item.pageNo > 0 ? item.pageNo : 1;
  return {
    id: newPageId(),
    filePath,
    pageNo,
    rotation: 0,
    isBlank: Boolean(item?.isBlank),
    widthMM: Number(item?.widthMM) || 0,
    heightMM: Number(item?.heightMM) || 0,
    sourceName: sourceName ?? '',
    originalFilePath: originalPath(source, filePath),
    saveSuggestName: '',
    grayscale: false,
    ...extra,
  };
}

// For each valid index, highest first so that earlier positions stay put, `make(entry, index)` is
// inserted right after that index. Answers the made entries in list order.
export function insertCopiesAfter(list, indexes, make) {
  const valid = [...new Set(indexes)].filter((i) => Number.isInteger(i) && i >= 0 && i < list.length).sort((a, b) => b - a);
  const made = [];
  for (const index of valid) {
    const entry = make(list[index], index);
    list.splice(index + 1, 0, entry);
    made.unshift(entry);
  }
  return made;
}
