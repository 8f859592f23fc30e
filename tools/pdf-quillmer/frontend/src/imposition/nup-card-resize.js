// The custom layout editor's card resized from its edges and corners, only while the n-up dialog
// shows as the editor alone (`data-custom-nup-only` "true"). The document listeners go in once.

const EDGE_PX = 10;
const MIN_WIDTH_PX = 520;
const MIN_HEIGHT_PX = 440;
const WINDOW_ROOM_PX = 24;
const WINDOW_INSET_PX = 12;
const CURSORS = Object.freeze({
  e: 'ew-resize',
  w: 'ew-resize',
  n: 'ns-resize',
  s: 'ns-resize',
  nw: 'nwse-resize',
  se: 'nwse-resize',
  ne: 'nesw-resize',
  sw: 'nesw-resize',
});

// The edge ("n", "e", "sw", …) a point lies on, or ''.
export function cardEdgeAt(box, x, y) {
  const inside = x >= box.left - EDGE_PX && x <= box.right + EDGE_PX && y >= box.top - EDGE_PX && y <= box.bottom + EDGE_PX;
  if (!inside) return '';
  const v = Math.abs(y - box.top) <= EDGE_PX ? 'n' : Math.abs(y - box.bottom) <= EDGE_PX ? 's' : '';
  const h = Math.abs(x - box.left) <= EDGE_PX ? 'w' : Math.abs(x - box.right) <= EDGE_PX ? 'e' : '';
  return v + h;
}

// The card's new box after a drag from `start` by (dx, dy) on `edge`, inside a window of w × h.
export function resizedCard(start, edge, dx, dy, windowW, windowH) {
  const maxW = Math.max(MIN_WIDTH_PX, windowW - WINDOW_ROOM_PX);
  const maxH = Math.max(MIN_HEIGHT_PX, windowH - WINDOW_ROOM_PX);
  let { left, top, width, height } = start;
  if (edge.includes('e')) width = start.width + dx;
  if (edge.includes('w')) width = start.width - dx;
  if (edge.includes('s')) height = start.height + dy;
  if (edge.includes('n')) height = start.height - dy;
  width = Math.min(maxW, Math.max(MIN_WIDTH_PX, width));
  height = Math.min(maxH, Math.max(MIN_HEIGHT_PX, height));
  if (edge.includes('w')) left = start.left + start.width - width;
  if (edge.includes('n')) top = start.top + start.height - height;
  left = Math.max(WINDOW_INSET_PX, Math.min(left, windowW - width - WINDOW_INSET_PX));
  top = Math.max(WINDOW_INSET_PX, Math.min(top, windowH - height - WINDOW_INSET_PX));
  return { left: Math.round(left), top: Math.round(top), width: Math.round(width), height: Math.round(height) };
}

let installed = false;

export function installCardResize(dialog) {
  if (installed) return;
  installed = true;
  let active = null;
  const card = () => dialog.querySelector('.nup-card');
  const editing = () => dialog.dataset.customNupOnly === 'true' && !dialog.hidden;

  document.addEventListener('pointermove', (event) => {
    const element = card();
    if (!element) return;
    if (active) {
      const next = resizedCard(active.start, active.edge, event.clientX - active.x, event.clientY - active.y, window.innerWidth, window.innerHeight);
      for (const [k, v] of Object.entries(next)) element.style[k] = `${v}px`;
      return;
    }
    const edge = editing() ? cardEdgeAt(element.getBoundingClientRect(), event.clientX, event.clientY) : '';
    element.style.cursor = edge ? CURSORS[edge] : '';
  });
  document.addEventListener('pointerdown', (event) => {
    const element = card();
    if (!element || event.button !== 0 || !editing()) return;
    const box = element.getBoundingClientRect();
    const edge = cardEdgeAt(box, event.clientX, event.clientY);
    if (!edge) return;
    event.preventDefault();
    const start = { left: Math.round(box.left), top: Math.round(box.top), width: Math.round(box.width), height: Math.round(box.height) };
    Object.assign(element.style, { position: 'fixed', left: `${start.left}px`, top: `${start.top}px`, width: `${start.width}px`, height: `${start.height}px` });
    element.dataset.userResized = 'true';
    document.body.classList.add('resizing-nup-card');
    document.body.style.cursor = CURSORS[edge];
    active = { edge, start, x: event.clientX, y: event.clientY };
  });
  document.addEventListener('pointerup', () => {
    if (!active) return;
    active = null;
    document.body.classList.remove('resizing-nup-card');
    document.body.style.cursor = '';
  });
}
