// The rules of the preview's guide lines as plain functions: where a dragged guide stands, whether
// a release keeps it, how its position is written, and how a point snaps to the guides.
//
// A guide is {id, axis, mm}: axis "h" is a horizontal line measured from the page's top, "v" a
// vertical line measured from its left, both in millimetres of the page as shown (after rotation,
// crop and scale). Page points are fractions of the shown page from its top-left corner.

// A release further than this outside the page throws the guide away.
export const GUIDE_DROP_OUTSIDE_MM = 2;
// The crop tool's pointer jumps onto a guide this close on screen.
export const GUIDE_SNAP_PX = 10;

// Millimetres from the page's top (axis "h") or left ("v") edge under the client point, for the
// page shown in `canvasRect` with the effective size widthMM × heightMM.
export function guidePositionMM(axis, { x, y }, canvasRect, { widthMM, heightMM }) {
  if (axis === 'h') return canvasRect.height > 0 ? ((y - canvasRect.top) / canvasRect.height) * heightMM : 0;
  return canvasRect.width > 0 ? ((x - canvasRect.left) / canvasRect.width) * widthMM : 0;
}

// What a release does: {keep: false} when the pointer is over the ruler of the guide's own axis
// or the corner, or the position lies more than 2 mm outside the page; otherwise {keep: true, mm}
// with the position clamped to the page's side.
export function guideRelease({ mm, sideMM, overOwnRuler = false, overCorner = false }) {
  if (overOwnRuler || overCorner) return { keep: false };
  if (!Number.isFinite(mm) || mm < -GUIDE_DROP_OUTSIDE_MM || mm > sideMM + GUIDE_DROP_OUTSIDE_MM) {
    return { keep: false };
  }
  return { keep: true, mm: Math.min(sideMM, Math.max(0, mm)) };
}

// "Y 12.50 mm" / "X 123.4 mm": two decimals below 100 mm, one from 100 mm on.
export function guideLabel(axis, mm) {
  const digits = Math.abs(mm) < 100 ? 2 : 1;
  return `${axis === 'h' ? 'Y' : 'X'} ${mm.toFixed(digits)} mm`;
}

// The next id of the tab's guide sequence (the sequence is advanced).
export function nextGuideId(session) {
  const last = Number(session.guideIdSequence);
  session.guideIdSequence = (Number.isFinite(last) ? last : 0) + 1;
  return session.guideIdSequence;
}

// The page point {x, y} (fractions from the top-left) with x replaced by the nearest vertical
// guide and y by the nearest horizontal guide within GUIDE_SNAP_PX on screen.
export function snapPointToGuides(point, guides, canvasRect, { widthMM, heightMM }) {
  const snapAxis = (value, axis, sideMM, sidePx) => {
    if (!(sideMM > 0) || !(sidePx > 0)) return value;
    let best = value;
    let bestDistance = GUIDE_SNAP_PX;
    for (const guide of guides ?? []) {
      if (guide.axis !== axis) continue;
      const fraction = guide.mm / sideMM;
      const distance = Math.abs(fraction - value) * sidePx;
      if (distance <= bestDistance) {
        best = fraction;
        bestDistance = distance;
      }
    }
    return best;
  };
  return {
    x: snapAxis(point.x, 'v', widthMM, canvasRect?.width),
    y: snapAxis(point.y, 'h', heightMM, canvasRect?.height),
  };
}
