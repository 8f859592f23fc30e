// The note at the head of the thumbnail grid while the display library reads a file of the
// active tab: the thumbnails of that file wait for its document, and a file the library has to
// read whole (a damaged cross-reference table, page dictionaries all over the file) can take a
// while. The note says how much of the file is read; it shows only for loads that last longer
// than SHOW_AFTER_MS, so that the usual quick open does not flicker.

import { nextFrame } from '../../lib/dom.js';

export const LOAD_NOTE_TEXT = Object.freeze({
  reading: (percent) => `썸네일용 PDF를 읽는 중… ${percent}%`,
});

const SHOW_AFTER_MS = 400;

// `documents`: the display-library documents (their `onLoadProgress`); `store`: the tabs.
export function createDocumentLoadNote({
  documents,
  store,
  doc = globalThis.document,
  now = () => performance.now(),
  later = (fn, ms) => setTimeout(fn, ms),
  frame = nextFrame,
}) {
  const loads = new Map(); // path → {loaded, total, since}
  let element = null;
  let pending = false;

  function noteElement() {
    if (element?.isConnected) return element;
    const bar = doc.getElementById('pageThumbZoomBar');
    if (!bar) return null;
    element = doc.createElement('span');
    element.className = 'page-load-note';
    element.setAttribute('role', 'status');
    element.hidden = true;
    bar.prepend(element);
    return element;
  }

  // The load to tell of: the longest running one of a file the active tab shows.
  function shownLoad() {
    const session = store.activeSession();
    if (!session) return null;
    let best = null;
    for (const [path, load] of loads) {
      if (now() - load.since < SHOW_AFTER_MS) continue;
      if (best && best.since <= load.since) continue;
      if (session.items.some((e) => e.filePath === path)) best = load;
    }
    return best;
  }

  function refresh() {
    pending = false;
    const note = noteElement();
    if (!note) return;
    const load = shownLoad();
    note.hidden = !load;
    if (!load) return;
    const percent = load.total > 0 ? Math.min(100, Math.floor((load.loaded / load.total) * 100)) : 0;
    note.textContent = LOAD_NOTE_TEXT.reading(percent);
  }

  // Once a frame at most: a load reports every part of every answer.
  function schedule() {
    if (pending) return;
    pending = true;
    frame(refresh);
  }

  documents.onLoadProgress?.(({ path, loaded, total, done }) => {
    if (done) {
      loads.delete(path);
    } else if (loads.has(path)) {
      Object.assign(loads.get(path), { loaded, total });
    } else {
      loads.set(path, { loaded, total, since: now() });
      // A load that stays quiet still becomes worth telling of.
      later(schedule, SHOW_AFTER_MS);
    }
    schedule();
  });

  return { refresh };
}
