// The annotation tool's pointer on the preview: a press places a note, sweeps a highlight,
// lays the points of an arrow or a callout (a right click or a double click ends it), or
// drags an annotation, a callout's tip or corner, or an arrow's point. A press becomes a drag
// past the preview tools' click threshold; a press on an annotation that stays a click selects
// it. The stage holds the pointer for the tool while a gesture runs.
//
// `s` is the controller's state; `link` the controller's and the other parts' functions the
// gestures call: redraw, refreshPalette, select, kindName, usableEntry, openContextMenu,
// closeContextMenu, openDialog, addAnnotation, updateAnnotation.

import { boxBetween } from '../lib/boxes.js';
import { startGesture } from '../preview-tools/gesture.js';
import { arrowBoundsOf, boxChanged, calloutBoxAt, movedAnnotationBounds, pointsDiffer, resizeCalloutBox } from './annotation-geometry.js';
import { shownGeometry } from './annotation-drawing.js';
import { TEXT } from './annotation-texts.js';
import { selectedAnnotation } from './annotation-state.js';

const ITEM = '.annotation-item[data-annotation-id]';

export function createAnnotationGestures(ctx, s, link) {
  const selected = () => selectedAnnotation(s);
  const pointOf = (event) => ctx.clampPagePointFromClient(event.clientX, event.clientY);

  function startGestureOn(type, a, event, extra = {}) {
    const { bounds, points } = shownGeometry(a);
    s.gesture = startGesture(event, {
      start: pointOf(event),
      type,
      id: a.id,
      bounds: { ...bounds },
      points: points.map((p) => ({ ...p })),
      ...extra,
    });
  }

  function startPointer(event) {
    if (!s.on || s.busy || event.button !== 0) return false;
    link.closeContextMenu();
    if (ctx.isDualPreviewMode?.()) ctx.setPreviewViewMode?.(ctx.PREVIEW_VIEW_SINGLE);
    if (!link.usableEntry()) {
      ctx.showToast(TEXT.blankPage, 'info');
      return true;
    }
    const target = event.target;
    const handle = target?.closest?.('[data-ann-handle]');
    const vertex = target?.closest?.('[data-ann-vertex]');
    const item = target?.closest?.(ITEM);
    if (handle && selected()) {
      const which = handle.dataset.annHandle;
      if (which === 'tip') {
        startGestureOn('callout-tip', selected(), event);
        ctx.setStatus(TEXT.dragTip);
      } else {
        startGestureOn('callout-resize', selected(), event, { corner: which });
        ctx.setStatus(TEXT.dragResize);
      }
      return true;
    }
    if (vertex && selected()) {
      startGestureOn('arrow-vertex', selected(), event, { vertex: Number(vertex.dataset.annVertex) });
      ctx.setStatus(TEXT.dragVertex);
      return true;
    }
    if (item) {
      const a = s.list.find((x) => x.id === item.dataset.annotationId);
      if (!a) return false;
      link.select(a.id, { announce: false });
      startGestureOn('move', a, event);
      ctx.setStatus(TEXT.dragMove);
      return true;
    }
    const p = pointOf(event);
    if (s.tool === 'arrow' || s.tool === 'callout') {
      s.selectedId = '';
      if (!s.polyline || s.polyline.kind !== s.tool) {
        s.polyline = { kind: s.tool, points: [p], hover: null };
        ctx.setStatus(TEXT.polylineStart(link.kindName(s.tool)));
      } else if (pointsDiffer(s.polyline.points.at(-1), p)) {
        s.polyline.points.push(p);
        ctx.setStatus(TEXT.polylineMore(link.kindName(s.tool), s.polyline.points.length));
      }
      link.refreshPalette();
      link.redraw();
      return true;
    }
    s.gesture =
      s.tool === 'note' ? startGesture(event, { start: p, type: 'note' }) : startGesture(event, { start: p, type: 'highlight', rect: boxBetween(p, p) });
    return true;
  }

  function setPreview(id, bounds, points) {
    s.list = s.list.map((a) => (a.id === id ? { ...a, preview: { bounds, points } } : a));
  }

  function movePointer(event) {
    if (!s.on) return false;
    const g = s.gesture;
    if (s.polyline && !g) {
      s.polyline.hover = pointOf(event);
      link.redraw();
      return true;
    }
    if (!g) return false;
    if (!g.owns(event)) return true;
    const dragging = g.track(event.clientX, event.clientY, event.shiftKey);
    if (g.type === 'note') return true;
    const p = pointOf(event);
    if (g.type === 'highlight') {
      g.rect = boxBetween(g.start, p);
      link.redraw();
      return true;
    }
    const a = s.list.find((x) => x.id === g.id);
    if (!a || !dragging) return true;
    if (g.type === 'move') {
      const moved = movedAnnotationBounds({ kind: a.kind, bounds: g.bounds, points: g.points }, p.x - g.start.x, p.y - g.start.y);
      setPreview(a.id, moved.bounds, moved.points);
    } else if (g.type === 'callout-tip') {
      setPreview(a.id, g.bounds, g.points.length > 0 ? [p, ...g.points.slice(1)] : [p]);
    } else if (g.type === 'callout-resize') {
      setPreview(a.id, resizeCalloutBox(g.bounds, g.corner, p), g.points);
    } else if (g.type === 'arrow-vertex') {
      const points = g.points.map((q, i) => (i === g.vertex ? p : q));
      setPreview(a.id, arrowBoundsOf(points), points);
    }
    link.redraw();
    return true;
  }

  const GESTURE_LABELS = { move: TEXT.moveLabel, 'callout-tip': TEXT.tipLabel, 'callout-resize': TEXT.resizeLabel, 'arrow-vertex': TEXT.vertexLabel };

  function finishPointer(event) {
    const g = s.gesture;
    if (!g || (event && !g.owns(event))) return;
    s.gesture = null;
    if (g.type === 'note') {
      openNote(g.start);
      return;
    }
    if (g.type === 'highlight') {
      link.redraw();
      if (g.moved) link.addAnnotation({ kind: 'highlight', contents: '', bounds: g.rect, points: [] });
      return;
    }
    const a = s.list.find((x) => x.id === g.id);
    if (!a) return;
    // A corner dragged back to where it was changes nothing: the press was a click.
    const unchanged = g.type === 'callout-resize' && a.preview && !boxChanged(a.preview.bounds, g.bounds);
    if (!g.moved || !a.preview || unchanged) {
      s.list = s.list.map((x) => (x.id === a.id ? { ...x, preview: undefined } : x));
      link.select(a.id);
      return;
    }
    link.updateAnnotation(a, { bounds: a.preview.bounds, points: a.preview.points, label: GESTURE_LABELS[g.type] });
  }

  const openNote = (start) => link.openDialog({ type: 'note', point: { x: start.x, y: start.y } });

  function finishAnnotationPolyline(event) {
    const line = s.polyline;
    if (!line) return;
    const p = event ? pointOf(event) : null;
    if (p && pointsDiffer(line.points.at(-1), p)) line.points.push(p);
    s.polyline = null;
    link.redraw();
    if (line.kind === 'arrow') {
      if (line.points.length < 2) {
        ctx.setStatus(TEXT.arrowTooFew);
        return;
      }
      link.addAnnotation({ kind: 'arrow', contents: '', bounds: arrowBoundsOf(line.points), points: line.points });
      return;
    }
    const last = line.points.at(-1);
    const box = calloutBoxAt(last);
    const leader = line.points.length > 1 ? line.points.slice(0, -1) : [last];
    link.openDialog({ type: 'callout', bounds: box, points: leader, color: { ...s.toolColors.callout } });
  }

  function handleContextMenu(event) {
    if (!s.on) return false;
    event.preventDefault();
    if (s.polyline) {
      finishAnnotationPolyline(event);
      return true;
    }
    const item = event.target?.closest?.(ITEM);
    if (item && !s.busy) {
      link.select(item.dataset.annotationId);
      link.openContextMenu(event.clientX, event.clientY);
    }
    return true;
  }

  // The buttons are drawn anew after each click, so the second click of a double click may land
  // on a fresh button: the one under the pointer is the one meant.
  function itemAt(event) {
    const direct = event.target?.closest?.(ITEM);
    if (direct) return direct;
    return document.elementFromPoint?.(event.clientX, event.clientY)?.closest?.(ITEM) ?? null;
  }

  function handleDoubleClick(event) {
    if (!s.on || s.busy) return false;
    const item = itemAt(event);
    if (!item) return false;
    link.select(item.dataset.annotationId);
    link.openDialog({ type: 'edit', id: item.dataset.annotationId });
    return true;
  }

  return { startPointer, movePointer, finishPointer, finishAnnotationPolyline, handleContextMenu, handleDoubleClick };
}
