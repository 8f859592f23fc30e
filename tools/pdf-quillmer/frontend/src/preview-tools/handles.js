// The handles of a box on the preview: eight that resize it and four that turn it, and the rules
// they follow. Boxes are {left, top, right, bottom} in fractions of the page as shown, y down.

export const RESIZE_HANDLES = Object.freeze(['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w']);
export const ROTATE_HANDLES = Object.freeze(['nw', 'ne', 'se', 'sw']);
// With Shift held a turn goes in steps of this many degrees.
export const ROTATE_STEP_DEG = 15;
// The thinnest a resized box gets, in fractions of the page.
export const MIN_BOX_SIDE = 0.004;

const width = (b) => b.right - b.left;
const height = (b) => b.bottom - b.top;

// The box after its handle ("nw", "n", …, "w") was dragged to (x, y). With `keepAspect` a side
// handle scales the other axis alike about the centre, a corner takes the larger change of the
// two and holds the opposite corner. A box never gets thinner than `min`, nor turns inside out.
export function resizeBoundsByHandle(origin, handle, x, y, { keepAspect = false, min = MIN_BOX_SIDE } = {}) {
  const b = { ...origin };
  if (handle.includes('w')) b.left = Math.min(x, origin.right - min);
  if (handle.includes('e')) b.right = Math.max(x, origin.left + min);
  if (handle.includes('n')) b.top = Math.min(y, origin.bottom - min);
  if (handle.includes('s')) b.bottom = Math.max(y, origin.top + min);
  if (!keepAspect) return b;
  const w0 = width(origin);
  const h0 = height(origin);
  const sx = width(b) / w0;
  const sy = height(b) / h0;
  const horizontal = handle.includes('w') || handle.includes('e');
  const vertical = handle.includes('n') || handle.includes('s');
  if (horizontal && vertical) {
    const s = Math.max(Math.abs(sx - 1) >= Math.abs(sy - 1) ? sx : sy, min / w0, min / h0);
    const w = w0 * s;
    const h = h0 * s;
    if (handle.includes('w')) b.left = origin.right - w;
    else b.right = origin.left + w;
    if (handle.includes('n')) b.top = origin.bottom - h;
    else b.bottom = origin.top + h;
    return b;
  }
  const cx = (origin.left + origin.right) / 2;
  const cy = (origin.top + origin.bottom) / 2;
  if (horizontal) {
    const h = Math.max(h0 * sx, min);
    return { ...b, top: cy - h / 2, bottom: cy + h / 2 };
  }
  const w = Math.max(w0 * sy, min);
  return { ...b, left: cx - w / 2, right: cx + w / 2 };
}

// An angle in [-180, 180).
export const wrapDegrees = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

// The angle of a turn as dragged; with Shift held, snapped to the 15° steps.
export const snapRotation = (degrees, shift) => (shift ? Math.round(degrees / ROTATE_STEP_DEG) * ROTATE_STEP_DEG : degrees);

// The pointer's angle in degrees about `centre` (fractions of `rect`, the page's client box).
export const pointerAngle = (point, centre, rect) =>
  (Math.atan2(point.clientY - (rect.top + centre.y * rect.height), point.clientX - (rect.left + centre.x * rect.width)) * 180) / Math.PI;
