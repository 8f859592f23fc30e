// Which files are large (80 MiB or more): asked of the back end once per file and remembered
// while the page runs. Until the answer is there, and when the question fails, a file counts as
// not large. With a large file open the grid draws one thumbnail at a time, only near the view.

import { largeFileBytes } from './pdf-documents.js';

export function createLargeFiles(App, { onLearned = () => {} } = {}) {
  const known = new Map(); // path → true | false
  const asking = new Map(); // path → Promise<bool>
  let largeCount = 0; // paths known to be large

  // Asked once per path; the answer (false when the question fails) is shared by every caller.
  function ask(path) {
    if (asking.has(path)) return asking.get(path);
    if (typeof App?.PDFFileBytes !== 'function') return Promise.resolve(false);
    // Sent at once, in the order asked: an open asks this among its first questions, and its
    // first batch needs this answer first; sent from a later microtask it went after them all.
    const answer = new Promise((resolve) => resolve(App.PDFFileBytes(path))).then(
      (bytes) => {
        const large = Number(bytes) >= largeFileBytes;
        known.set(path, large);
        if (large) {
          largeCount += 1;
          onLearned(path);
        }
        return large;
      },
      () => {
        known.set(path, false);
        return false;
      },
    );
    asking.set(path, answer);
    return answer;
  }

  // Sync: the remembered answer; an unknown file is asked about and counts as not large for now.
  function isLargeFile(path) {
    if (!path) return false;
    if (!known.has(path)) ask(path);
    return known.get(path) === true;
  }

  // Sync, and asks nothing: what is known of the file now.
  const knownLarge = (path) => Boolean(path) && known.get(path) === true;

  // Async: whether the file is large, once the back end has answered (opening a file waits for
  // this before it decides how many pages to show first).
  const checkLargeFile = (path) => (path ? ask(path) : Promise.resolve(false));

  // Sync, and asks nothing: the render queue wants this of every file of every tab each time it
  // picks a job, and an operation's results are one file a page (2,000 questions at once for
  // page numbers on 2,000 pages, each a bridge call on the page's thread). A file counts once it
  // was asked about: the import asks, and drawing a card asks for that card's file.
  function anyLarge(paths) {
    if (largeCount === 0) return false;
    for (const path of paths) if (knownLarge(path)) return true;
    return false;
  }

  return { isLargeFile, knownLarge, checkLargeFile, anyLarge };
}
