// The object tool's pointer on the preview: a press on the turning handle turns the selection,
// on a resize handle scales it (Shift: keeping its shape), inside it moves it (Shift: along one
// axis), elsewhere sweeps a marquee; a press that stays within the preview tools' click
// threshold picks what lies under it. The gesture is drawn as it goes and sent as one edit on
// release; a cancelled pointer leaves everything as it was.
//
// `s` is the tool's state; `link` the tool's functions the gestures use.

import { boxBetween } from '../lib/boxes.js';
import { startGesture } from '../preview-tools/gesture.js';
import { pointerAngle } from '../preview-tools/handles.js';
import { OBJECT_TEXT } from './object-select-text.js';
import { OBJECT_TOOL, containsPoint, moveOffsetMM, pointInOrient, resizeBoundsByHandle, snapRotation, wrapDegrees } from './object-select-rules.js';
import { zeroMove } from './object-edit-queue.js';

export function createObjectSelectGestures(s, link) {
  const {
    canvas,
    isDualView,
    setSingleView,
    ui,
    clearObjectSelection,
    commonOrient,
    unionBox,
    rotationCentre,
    sizeOf,
    ensureTransformPreview,
    ensureMovePreview,
    dropPreviews,
    setObjectStatus,
    renderObjectSelection,
    selectObjectAtPoint,
    selectObjectsInMarquee,
    moveSelectedObjects,
    resizeSelectedObjects,
    rotateSelectedObjects,
    syncMoveOffset,
  } = link;

  function pagePoint(event) {
    const page = canvas();
    if (!page) return null;
    const r = page.getBoundingClientRect();
    if (!(r.width > 0) || !(r.height > 0)) return null;
    const x = (event.clientX - r.left) / r.width;
    const y = (event.clientY - r.top) / r.height;
    const inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
    return { x: Math.min(1, Math.max(0, x)), y: Math.min(1, Math.max(0, y)), inside, rect: r };
  }

  function insideSelection(x, y) {
    if (s.selected.length === 0) return false;
    const orient = commonOrient();
    if (orient) return pointInOrient(x, y, orient, sizeOf());
    const box = unionBox();
    return Boolean(box) && containsPoint(box, x, y);
  }

  function pointerDown(event) {
    if (!s.on || event.button !== 0) return false;
    if (s.busy) return true;
    const target = event.target;
    const onGroup = Boolean(target?.closest?.('#objectSelectGroup'));
    if (target?.closest?.('.preview-guide') && !onGroup) return false;
    if (isDualView()) setSingleView();
    const p = pagePoint(event);
    if (!p) return false;
    const rotateHandle = target?.closest?.('[data-rotate]');
    const resizeHandle = target?.closest?.('[data-resize]');
    if (!p.inside && !onGroup && !rotateHandle && !resizeHandle) {
      clearObjectSelection();
      ui.setStatus(OBJECT_TEXT.cleared);
      return true;
    }
    const base = startGesture(event, { start: { x: p.x, y: p.y }, rect: p.rect });
    if (rotateHandle && s.selected.length > 0) {
      const centre = rotationCentre();
      s.pointer = { ...base, mode: 'rotate', centre, lastAngle: pointerAngle(event, centre, p.rect), rawDegrees: 0 };
      s.rotatePreview = { cx: centre.x, cy: centre.y, degrees: 0 };
      ensureTransformPreview();
    } else if (resizeHandle && s.selected.length > 0) {
      const origin = unionBox();
      s.pointer = { ...base, mode: 'resize', handle: resizeHandle.dataset.resize, originBounds: origin };
      s.resizePreview = { old: origin, next: origin };
      ensureTransformPreview();
    } else if (insideSelection(p.x, p.y)) {
      s.pointer = { ...base, mode: 'move', originOffset: s.dragOffset ? { ...s.dragOffset } : { nx: 0, ny: 0 } };
    } else {
      if (!event.shiftKey) clearObjectSelection();
      s.pointer = { ...base, mode: 'marquee' };
      setObjectStatus(event.shiftKey ? OBJECT_TEXT.marqueeShift : OBJECT_TEXT.marquee);
    }
    event.preventDefault?.();
    return true;
  }

  function applyPointer(clientX, clientY, shift) {
    const g = s.pointer;
    if (!g) return;
    g.track(clientX, clientY, shift);
    const r = g.rect;
    const x = (clientX - r.left) / r.width;
    const y = (clientY - r.top) / r.height;
    if (g.mode === 'marquee') {
      const cx = Math.min(1, Math.max(0, x));
      const cy = Math.min(1, Math.max(0, y));
      s.marquee = boxBetween(g.start, { x: cx, y: cy });
    } else if (g.mode === 'move') {
      let dx = x - g.start.x;
      let dy = y - g.start.y;
      if (shift) {
        if (Math.abs(dx * r.width) >= Math.abs(dy * r.height)) dy = 0;
        else dx = 0;
      }
      s.dragOffset = g.moved ? { nx: g.originOffset.nx + dx, ny: g.originOffset.ny + dy } : null;
      if (s.dragOffset) ensureMovePreview();
    } else if (g.mode === 'resize') {
      const next = resizeBoundsByHandle(g.originBounds, g.handle, x, y, { keepAspect: shift });
      s.resizePreview = { old: g.originBounds, next };
      const size = sizeOf();
      setObjectStatus(OBJECT_TEXT.resizing((next.right - next.left) * size.widthMM, (next.bottom - next.top) * size.heightMM, shift));
    } else if (g.mode === 'rotate') {
      const angle = pointerAngle({ clientX, clientY }, g.centre, r);
      g.rawDegrees += wrapDegrees(angle - g.lastAngle);
      g.lastAngle = angle;
      const degrees = snapRotation(g.rawDegrees, shift);
      s.rotatePreview = { cx: g.centre.x, cy: g.centre.y, degrees };
      setObjectStatus(OBJECT_TEXT.rotating(degrees, shift));
    }
    renderObjectSelection();
  }

  function pointerMove(event) {
    if (!s.pointer?.owns(event)) return;
    applyPointer(event.clientX, event.clientY, event.shiftKey);
  }

  function undoGesturePreviews() {
    s.dragOffset = null;
    s.resizePreview = null;
    s.rotatePreview = null;
    dropPreviews({ restore: true });
    syncMoveOffset();
    setObjectStatus(s.selected.length > 0 ? OBJECT_TEXT.count(s.selected.length) : '');
    renderObjectSelection();
  }

  function pointerUp(event) {
    const g = s.pointer;
    if (!g || (event && !g.owns(event))) return;
    s.pointer = null;
    if (event?.type === 'pointercancel') {
      s.marquee = null;
      undoGesturePreviews();
      return;
    }
    if (g.mode === 'marquee') {
      const rect = s.marquee;
      s.marquee = null;
      if (!g.moved || !rect) selectObjectAtPoint(g.start.x, g.start.y, g.shift);
      else selectObjectsInMarquee(rect, g.shift);
      renderObjectSelection();
      return;
    }
    if (g.mode === 'move') {
      const offset = s.dragOffset;
      if (!g.moved) {
        undoGesturePreviews();
        selectObjectAtPoint(g.start.x, g.start.y, g.shift);
        return;
      }
      const mm = moveOffsetMM((offset?.nx ?? 0) - g.originOffset.nx, (offset?.ny ?? 0) - g.originOffset.ny, sizeOf());
      if (zeroMove(mm)) {
        undoGesturePreviews();
        return;
      }
      moveSelectedObjects(mm.x, mm.y);
      return;
    }
    if (g.mode === 'resize') {
      const next = s.resizePreview?.next;
      if (!g.moved || !next) {
        undoGesturePreviews();
        return;
      }
      resizeSelectedObjects(g.originBounds, next);
      return;
    }
    const degrees = s.rotatePreview?.degrees ?? 0;
    if (!g.moved || Math.abs(degrees) < OBJECT_TOOL.minRotateDeg) {
      undoGesturePreviews();
      return;
    }
    rotateSelectedObjects(degrees);
  }

  return { pointerDown, pointerMove, pointerUp, applyPointer };
}
