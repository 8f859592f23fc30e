// The paths of files brought into the workspace: which ones the page accepts, how they are
// de-duplicated, how the user sees them and how they are ordered by name.
//
// A PDF made from an image stands for that image: every file name the user sees goes through
// `displayPathOf`, which answers the image's own path for such a PDF.

import { baseName } from '../lib/format.js';

export const pageImageExtensions = new Set(['.jpg', '.jpeg', '.jpe', '.png', '.bmp', '.gif', '.tif', '.tiff', '.webp']);

const trimmed = (value) => (typeof value === 'string' ? value.trim() : String(value ?? '').trim());

// The lower-cased extension with its dot; empty when the last "." lies in a folder name or
// there is none.
export function extensionOf(path) {
  const text = trimmed(path).toLowerCase();
  const dot = text.lastIndexOf('.');
  if (dot < 0) return '';
  const tail = text.slice(dot);
  return tail.includes('/') || tail.includes('\\') ? '' : tail;
}

export const isImageInputPath = (path) => pageImageExtensions.has(extensionOf(path));

export const isPdfPath = (path) => trimmed(path).toLowerCase().endsWith('.pdf');

export const isSupportedInputPath = (path) => isPdfPath(path) || isImageInputPath(path);

// Trimmed, without empty entries and repeats (the first kept), in the given order.
export function uniquePaths(paths) {
  const seen = new Set();
  const out = [];
  for (const raw of Array.isArray(paths) ? paths : [paths]) {
    const path = trimmed(raw);
    if (path === '' || seen.has(path)) continue;
    seen.add(path);
    out.push(path);
  }
  return out;
}

// The part of a message that names files: the base names of the first five, in parentheses
// on a line of their own (nothing when no name is left).
export function namedFilesSuffix(paths, limit = 5) {
  const names = (paths ?? [])
    .map((p) => trimmed(p))
    .filter((p) => p !== '')
    .slice(0, limit)
    .map((p) => baseName(p));
  return names.length > 0 ? `\n(${names.join(', ')})` : '';
}

// Two or more white-space characters in a row: shown as they are, sorted as one space.
const SPACE_RUN = /\s{2,}/;
const SPACE_RUNS = /\s{2,}/g;

export const hasSpaceRun = (name) => SPACE_RUN.test(String(name ?? ''));

// Digit runs compare by value, letters without regard to case or accents.
const nameCollator = new Intl.Collator('ko-KR', { numeric: true, sensitivity: 'base' });

export function fileNameSortKey(path) {
  return baseName(String(path ?? '')).replace(SPACE_RUNS, ' ');
}

// A new list ordered by file name; equal names are ordered by their whole paths. `displayOf`
// gives the text a path is sorted by (its display path).
export function sortPathsByFileName(paths, descending = false, displayOf = (p) => p) {
  const sign = descending ? -1 : 1;
  const keyed = [...(paths ?? [])].map((path) => {
    const shown = String(displayOf(path) ?? path);
    return { path, shown, key: fileNameSortKey(shown) };
  });
  keyed.sort((a, b) => {
    const byName = nameCollator.compare(a.key, b.key);
    return sign * (byName !== 0 ? byName : nameCollator.compare(a.shown, b.shown));
  });
  return keyed.map((k) => k.path);
}

// The image behind each PDF made from one, for the page's lifetime.
export function createDisplayPaths() {
  const imageSourceOfPdf = new Map();
  const displayPathOf = (path) => imageSourceOfPdf.get(path) ?? path;
  return {
    imageSourceOfPdf,
    displayPathOf,
    displayBaseName: (path) => baseName(displayPathOf(path)),
    rememberImageSource: (pdfPath, imagePath) => imageSourceOfPdf.set(pdfPath, imagePath),
    isImagePdf: (path) => imageSourceOfPdf.has(path),
  };
}
