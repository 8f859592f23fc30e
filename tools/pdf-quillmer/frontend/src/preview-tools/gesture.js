// One pointer's press, moves and release over the large preview, as every tool on it reads them.
//
// The press may capture the pointer on an element, so the release comes even when it happens
// outside the page. The gesture counts as a drag once the pointer has gone farther than the click
// threshold from where it was pressed (and stays one); a release before that is a click. Events
// of another pointer are not the gesture's.
//
//   const g = startGesture(event, { capture: canvas, start: { x, y }, mode: 'move' });
//   g.owns(event) && g.track(event.clientX, event.clientY, event.shiftKey);   // on pointermove
//   g.release(); if (!g.moved) click(...);                                    // on pointerup

export const CLICK_THRESHOLD_PX = 3;

// `options`: capture (an element, or null), thresholdPx, start (fields added to the start point,
// such as its place on the page); every other field is kept on the gesture for its tool.
export function startGesture(event, { capture = null, thresholdPx = CLICK_THRESHOLD_PX, start = {}, ...fields } = {}) {
  const pointerId = event.pointerId;
  capture?.setPointerCapture?.(pointerId);
  return {
    ...fields,
    pointerId,
    start: { ...start, clientX: event.clientX, clientY: event.clientY },
    last: { clientX: event.clientX, clientY: event.clientY },
    shift: Boolean(event.shiftKey),
    moved: false,
    owns: (other) => Boolean(other) && other.pointerId === pointerId,
    // Records the pointer at (clientX, clientY); true once the gesture is a drag. A copy of the
    // gesture ({...g, mode}) tracks itself.
    track(clientX, clientY, shift = this.shift) {
      this.last = { clientX, clientY };
      this.shift = Boolean(shift);
      if (Math.hypot(clientX - this.start.clientX, clientY - this.start.clientY) > thresholdPx) this.moved = true;
      return this.moved;
    },
    release() {
      try {
        capture?.releasePointerCapture?.(pointerId);
      } catch {
        // The pointer may be gone already.
      }
    },
  };
}
