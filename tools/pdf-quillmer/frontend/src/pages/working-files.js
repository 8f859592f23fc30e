// The page's side of the working files: result files and work folders that the back end made and
// registered. The back end alone decides what it deletes; the page names the files a closed tab
// leaves behind and, with every request, every file that is still in use anywhere in the page.
//
// "In use" is wider than what the tabs show: a page clipboard entry or an undo step of any tab
// can bring a file back into a list at any time, so their files must survive a tab close too.

import { baseName } from '../lib/format.js';

const WORKING_PREFIXES = ['pdf-merge-', 'pdf-annot-', '.pdf-combine-save-', '.pdf-thumb-'];

// The base name, trimmed and in lower case, starts with one of the working prefixes. Both
// separators count and trailing separators are dropped, so a work folder given as ".../x/" is
// judged by its own name (the same rule as the back end's).
export function isWorkingFilePath(path) {
  let text = typeof path === 'string' ? path.trim() : '';
  text = text.replace(/[/\\]+$/, '');
  const base = baseName(text).trim().toLowerCase();
  return WORKING_PREFIXES.some((prefix) => base.startsWith(prefix));
}

// The files an entry reads or names. The original path is included because a result made only
// from working files names its own working file there.
export function entryPaths(entry) {
  const out = [];
  for (const value of [entry?.filePath, entry?.originalFilePath]) {
    const path = typeof value === 'string' ? value.trim() : '';
    if (path !== '') out.push(path);
  }
  return out;
}

// The entries of a tab of thousands of pages name a few files, each by the same text: a text
// already seen is not trimmed and looked at again.
function addPathText(set, seen, value) {
  if (typeof value !== 'string' || seen.has(value)) return;
  seen.add(value);
  const path = value.trim();
  if (path !== '') set.add(path);
}

function addEntries(set, entries, seen = new Set()) {
  for (const entry of entries ?? []) {
    addPathText(set, seen, entry?.filePath);
    addPathText(set, seen, entry?.originalFilePath);
  }
}

function addSaved(set, session) {
  const path = session?.savedOutput?.path;
  if (typeof path === 'string' && path.trim() !== '') set.add(path.trim());
}

// What a tab shows: its entries and its saved output. The document caches follow this set.
export function shownPaths(sessions) {
  const set = new Set();
  const seen = new Set();
  for (const session of sessions) {
    addEntries(set, session.items, seen);
    addSaved(set, session);
  }
  return set;
}

// Whether every file the tabs show is in `known` (shownPaths without building the set: it is
// asked after every redraw of tabs that may hold 20,000 entries).
export function showsOnly(sessions, known) {
  const seen = new Set();
  const unknown = (value) => {
    if (typeof value !== 'string' || seen.has(value)) return false;
    seen.add(value);
    const path = value.trim();
    return path !== '' && !known.has(path);
  };
  for (const session of sessions) {
    for (const entry of session.items ?? []) {
      if (unknown(entry?.filePath) || unknown(entry?.originalFilePath)) return false;
    }
    const saved = session?.savedOutput?.path;
    if (typeof saved === 'string' && saved.trim() !== '' && !known.has(saved.trim())) return false;
  }
  return true;
}

// Everything a tab can still bring back: what it shows plus the entries of every undo step.
export function sessionPaths(session) {
  const set = shownPaths([session]);
  for (const step of session.editUndoStack ?? []) addEntries(set, step.items);
  return set;
}

// Every file still in use: the given tabs (with their undo steps) and the page clipboard.
export function pathsInUse(sessions, clipboardEntries = []) {
  const set = new Set();
  for (const session of sessions) for (const path of sessionPaths(session)) set.add(path);
  addEntries(set, clipboardEntries);
  return set;
}

// The closed tab's working files that nothing else uses. The closed tab's undo steps count as
// its files too: they die with the tab and would otherwise keep their files until shut-down.
export function cleanupCandidates(closedSession, inUse) {
  return [...sessionPaths(closedSession)].filter((p) => isWorkingFilePath(p) && !inUse.has(p));
}
