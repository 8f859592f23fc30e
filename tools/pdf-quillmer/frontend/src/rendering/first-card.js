// The first card of a file just opened into an empty tab goes before the large preview of that
// file. The preview of the first page asks the back end for the page's largest picture (a scan's
// whole image, shrunk) and draws it on the page's thread; started beside the first card, it took
// the back end's document lock, its image decoding and the page's turns from the card's own
// request and drawing, which the user waits for first. So once the first screen's renders
// are asked for, a preview of that file waits until the file's first page has its card's picture
// (painted from any source), until the file is dropped or released, or FIRST_CARD_WAIT_MS at
// most: a card that never draws must not keep the preview away.
// Everything runs on the page's one thread.

export const FIRST_CARD_WAIT_MS = 1000;

// `later(fn, ms)`: a timer (setTimeout), answering what `cancel` takes.
export function createFirstCardGate({ later = (fn, ms) => setTimeout(fn, ms), cancel = (timer) => clearTimeout(timer) } = {}) {
  const waits = new Map(); // path → {promise, open, timer}

  function open(path) {
    const wait = waits.get(path);
    if (!wait) return;
    waits.delete(path);
    cancel(wait.timer);
    wait.open();
  }

  // The file's first card is on its way: previews of the file wait for it from now on.
  function expect(path) {
    if (!path || waits.has(path)) return;
    const wait = {};
    wait.promise = new Promise((resolve) => (wait.open = resolve));
    wait.timer = later(() => open(path), FIRST_CARD_WAIT_MS);
    waits.set(path, wait);
  }

  // A card's picture was painted: the file's first page opens its gate.
  function painted(entry) {
    if (entry && !entry.isBlank && Number(entry.pageNo) === 1) open(entry.filePath);
  }

  return {
    expect,
    painted,
    // The file was dropped or replaced (its crop copy): nothing waits for its first card any more.
    release: open,
    releaseFiles: (keepPath) => {
      for (const path of [...waits.keys()]) if (!keepPath(path)) open(path);
    },
    // The promise of the file's first card having come, or null when nothing waits for it.
    pending: (path) => waits.get(path)?.promise ?? null,
  };
}
