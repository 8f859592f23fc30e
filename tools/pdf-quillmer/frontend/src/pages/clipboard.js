// The page clipboard: entry copies filled by copy and cut, shared by every tab and lost with the
// page. It holds snapshots, so a later edit of the copied pages does not change what a paste
// brings; a paste takes fresh copies with new ids, so pasting twice never puts one id twice into
// a list.

import { copyPageItem, snapshotPageItem } from './page-entry.js';

export function createPageClipboard() {
  let held = [];

  return {
    set(entries) {
      held = (entries ?? []).map(snapshotPageItem);
    },
    clear() {
      held = [];
    },
    get size() {
      return held.length;
    },
    isEmpty: () => held.length === 0,
    // The held snapshots, for the files-in-use set; not for putting into a list.
    entries: () => held.slice(),
    // Copies with new ids, for a paste.
    takeCopies: () => held.map(copyPageItem),
  };
}
