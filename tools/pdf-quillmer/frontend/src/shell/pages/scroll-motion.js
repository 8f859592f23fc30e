// How fast a scrolled view moves, from its scroll positions as they come.
//
// A grid flung through thousands of cards (a fast wheel, a dragged scroll bar, a held Page Down)
// shows each card for less time than its picture takes to draw: a picture started then is
// thrown away unseen, and its garbage (work canvases, the display library's page data) costs
// frames later. The grid asks `flying(viewHeight)` before it starts one: the view is flying
// while it moved more than its own height within the last `spanMs`, in more than one step (a
// single jump, such as scrolling a far card into view, lands and stays).
//
// Single-threaded (the page's script thread); `now()` in milliseconds.

const SPAN_MS = 200;

export function createScrollMotion({ spanMs = SPAN_MS, now = () => performance.now() } = {}) {
  const moves = []; // {at, px}, oldest first
  let lastTop = null;

  function forget(t) {
    while (moves.length > 0 && moves[0].at < t - spanMs) moves.shift();
  }

  // A scroll position as the view reports it.
  function record(top) {
    const t = now();
    if (lastTop !== null && top !== lastTop) moves.push({ at: t, px: Math.abs(top - lastTop) });
    lastTop = top;
    forget(t);
  }

  function flying(viewHeight) {
    forget(now());
    if (moves.length < 2) return false;
    return moves.reduce((sum, m) => sum + m.px, 0) > viewHeight;
  }

  // A view shown anew (another tab, a rebuilt grid) starts at rest.
  function reset() {
    moves.length = 0;
    lastTop = null;
  }

  return { record, flying, reset, spanMs };
}
