// After a save that wrote over a file the page itself reads from (Save on a tab made from one
// PDF writes over that PDF), the file's old page numbers mean other pages now. Entries are
// references by page number, so they are pointed at the new file here:
//
// - the saved tab's entries become the saved file's pages, one for one: page i of the file is
//   entry i with its edits written in, so the entry keeps its id and loses its edits;
// - every other reference to the file (other tabs, undo steps, the page clipboard) follows its
//   page when the save carried that page over untouched; a page that was dropped or only saved
//   edited has no counterpart in the new file and the reference is reported as lost.

import { baseName } from '../lib/format.js';
import { clearCrop, effectiveSize } from '../pages/page-entry.js';
import { hasEdits } from '../pages/render-keys.js';

const usesFile = (entry, path) => !entry.isBlank && entry.filePath === path;

// Old page number → new page number, for the pages of `path` that the save carried over as
// they were (the first occurrence counts).
export function carriedPagesOf(savedEntries, path) {
  const pages = new Map();
  savedEntries.forEach((entry, index) => {
    if (!usesFile(entry, path) || hasEdits(entry) || entry.objectEditLive || entry.objectEditRev) return;
    if (!pages.has(entry.pageNo)) pages.set(entry.pageNo, index + 1);
  });
  return pages;
}

// Entry `index` of the saved list as the page it now is in the saved file.
export function becomeSavedPage(entry, index, path) {
  const size = effectiveSize(entry);
  clearCrop(entry);
  Object.assign(entry, {
    filePath: path,
    originalFilePath: path,
    pageNo: index + 1,
    rotation: 0,
    isBlank: false,
    widthMM: size.widthMM,
    heightMM: size.heightMM,
    scaleX: 1,
    scaleY: 1,
    grayscale: false,
    saveSuggestName: '',
    sourceName: baseName(path),
  });
  for (const field of ['objectEditLive', 'objectEditRev', 'objectEditFromPage', 'forceCompositedPreview']) {
    delete entry[field];
  }
}

// Points the references to `path` among `entries` at their carried pages; answers how many
// references found no counterpart.
export function followCarriedPages(entries, path, carried) {
  let lost = 0;
  for (const entry of entries) {
    if (!usesFile(entry, path)) continue;
    const moved = carried.get(entry.pageNo);
    if (moved === undefined) lost += 1;
    else entry.pageNo = moved;
  }
  return lost;
}

// `session`: the saved tab; `others`: lists of entries that may also name the file (other
// tabs' lists, every tab's undo steps, the clipboard). Answers {remapped, lost}; `remapped`
// false when the save did not write over a file of the saved list.
export function remapAfterOverwrite(session, path, others) {
  if (!path || !session.items.some((e) => usesFile(e, path))) return { remapped: false, lost: 0 };
  const carried = carriedPagesOf(session.items, path);
  let lost = 0;
  for (const list of others) lost += followCarriedPages(list, path, carried);
  session.items.forEach((entry, index) => becomeSavedPage(entry, index, path));
  return { remapped: true, lost };
}
