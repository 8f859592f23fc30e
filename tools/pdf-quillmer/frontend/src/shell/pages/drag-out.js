// Pages dragged out of the window: when a thumbnail drag ends outside the window, neither
// dropped inside the page nor cancelled with Escape, the dragged pages are saved as a PDF. The
// back end is asked for the folder under the pointer and whether Ctrl is held; where it cannot
// tell (this desktop never can), the save dialog asks for a path instead. Ctrl (or Meta) at
// the end of the drag, or the back end's Ctrl answer, asks afterwards whether to delete the
// saved pages from their tab.
//
// `env`: App (ExternalDropControlPressed, ResolveExternalDropFolder), saveDraggedPages(entries,
// folder, options) → Promise (saveSelectedPages in its dragged mode), doc.

// Whether the pointer ended outside the window's client area.
export function endedOutsideWindow(x, y, width, height) {
  return !(x > 0 && y > 0 && x < width && y < height);
}

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

export function createDragOut({ App, saveDraggedPages, doc = globalThis.document }) {
  let current = null;

  const onDrop = () => {
    if (current) current.droppedInside = true;
  };
  const onKey = (event) => {
    if (current && event.key === 'Escape') current.cancelled = true;
  };

  // At the start of a thumbnail drag: copies of the dragged entries and their tab.
  function beginPageDrag(snapshots, sourceSessionId) {
    current = { snapshots: [...(snapshots ?? [])], sourceSessionId, droppedInside: false, cancelled: false };
    doc.addEventListener('drop', onDrop, true);
    doc.addEventListener('keydown', onKey, true);
  }

  // The drag-end handler of every thumbnail card. Answers the save's promise, or null when the
  // drag ended in a way that saves nothing.
  function onPageDragEnd(event) {
    const drag = current;
    current = null;
    doc.removeEventListener('drop', onDrop, true);
    doc.removeEventListener('keydown', onKey, true);
    if (!drag || drag.droppedInside || drag.cancelled || drag.snapshots.length === 0) return null;
    const view = doc.defaultView;
    if (!endedOutsideWindow(event.clientX, event.clientY, view?.innerWidth ?? 0, view?.innerHeight ?? 0)) return null;
    const heldByEvent = Boolean(event.ctrlKey || event.metaKey);
    // Both answers describe the moment of the drop: the key first, the folder right after.
    const ctrl = Promise.resolve()
      .then(() => App.ExternalDropControlPressed?.())
      .then((v) => v === true)
      .catch(() => false);
    const folder = nextTurn()
      .then(() => App.ResolveExternalDropFolder?.())
      .then((v) => (typeof v === 'string' ? v.trim() : ''))
      .catch(() => '');
    return Promise.all([ctrl, folder]).then(([ctrlHeld, found]) =>
      saveDraggedPages(drag.snapshots, found, {
        removeAfterSave: heldByEvent || ctrlHeld,
        sourceSessionId: drag.sourceSessionId,
      }),
    );
  }

  return { beginPageDrag, onPageDragEnd };
}
