// Ctrl (or Meta) with the mouse wheel never zooms the web view itself: the page's own zooming
// surfaces (the preview, its rulers, the grids) handle it, everywhere else it is swallowed.
// Listens in the capturing phase and not passively, so that the default can be cancelled
// before the web view sees it.

const ZOOMING_SURFACES = ['#largePreviewFrame', '.preview-ruler-host', '#splitPeerPreviewFrame', '#pageGrid', '.split-peer-page-grid'].join(', ');

export function onPageWheel(event) {
  if (!(event.ctrlKey || event.metaKey)) return;
  if (event.target?.closest?.(ZOOMING_SURFACES)) return;
  event.preventDefault();
}

const installedOn = new WeakSet();

export function installWheelRules(view = globalThis.window) {
  if (!view || installedOn.has(view)) return;
  installedOn.add(view);
  view.addEventListener('wheel', onPageWheel, { capture: true, passive: false });
}
