// The draw-rectangles panel's pointer on the preview while it draws: a drag on the bare page
// draws a box, a click there picks a rectangle drawn earlier from the page's objects, a drag of
// a box moves the selection (Shift: along one axis), a drag of a handle resizes the box (its
// font size following), and a Ctrl or Shift drag, or any drag once the boxes are full, sweeps
// a marquee. A press is a drag past the preview tools' click threshold; the stage holds the
// pointer for the panel while a gesture runs. Points are fractions of the page, −2..3 so that a
// box may reach into the bleed.
//
// `panel`: state {boxes, selection}, isDrawing(), fieldFontSize(), renderAll(), renderBoxes(),
// scheduleFields(); `listObjects(item)` lists a page's objects without the object tool.

import { $ } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { boxBetween, boxesInMarquee, boxStyle, dragEdges, pickBoxIndex, snapDragDelta } from '../lib/boxes.js';
import { startGesture } from '../preview-tools/gesture.js';
import { createRequestRunner } from '../preview-tools/request-runner.js';
import {
  DRAW_RECT_MAX_BOXES,
  RECT_CLICK,
  RECT_MATCH_OVERLAP,
  normalizeRectBox,
  objectAtPoint,
  objectGroup,
  objectRef,
  overlapRatio,
  scaledRectFontSize,
} from './draw-rect-rules.js';

const PICKED = '그린 사각형을 선택했습니다. 크기·글자를 바꾼 뒤 다시 적용하세요.';

const boxAt = (boxes, p) => boxes.findLastIndex((b) => p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom);

export function createDrawRectGestures({ pageCore, ui, hooks, listObjects, panel }) {
  const { state } = panel;
  // Clicks that pick from the page list its objects; only the newest click's listing is used.
  const picks = createRequestRunner();
  let drag = null;

  // ---- picking a rectangle drawn earlier ----

  // The object tool's cached listing of the previewed page, which also keeps an object edit
  // made on the same page in another tab out of it; without the tool, a listing of its own.
  async function pageObjects(entry) {
    const objectTool = hooks.get('objectToolLink');
    if (typeof objectTool?.inspect === 'function') return (await objectTool.inspect())?.objects ?? [];
    return listObjects(toSavePayload([entry])[0]);
  }

  async function pickFromPage(point) {
    if (state.boxes.length >= DRAW_RECT_MAX_BOXES) return;
    const inside = boxAt(state.boxes, point);
    if (inside >= 0) {
      picks.drop();
      state.selection = [inside];
      panel.renderAll();
      return;
    }
    const entry = pageCore.selectedItem();
    if (!entry) return;
    let objects;
    try {
      const answer = await picks.run(() => pageObjects(entry));
      if (answer.stale) return;
      objects = answer.value;
    } catch {
      return;
    }
    // Another page shown meanwhile (a tab switch): the listing is not of the page under the click.
    if (!panel.isDrawing() || pageCore.selectedItem()?.id !== entry.id) return;
    const group = objectGroup(objects, objectAtPoint(objects, point));
    const member = group.find((o) => o.type === 'path' || o.type === 'form');
    if (!member) return;
    const existing = state.boxes.findIndex((b) => overlapRatio(b, member.bounds) > RECT_MATCH_OVERLAP);
    if (existing >= 0) {
      state.selection = [existing];
    } else {
      if (state.boxes.length >= DRAW_RECT_MAX_BOXES) return;
      const box = normalizeRectBox({ ...member.bounds, text: $('txtDrawRectText').value, fontSizePt: panel.fieldFontSize() });
      if (!box) return;
      box.appliedSources = { [entry.id]: group.map(objectRef) };
      state.boxes.push(box);
      state.selection = [state.boxes.length - 1];
      ui.setStatus(PICKED);
    }
    panel.renderAll();
  }

  // ---- gestures on the preview ----

  function pointOf(event) {
    const rect = $('drawRectSelectOverlay').getBoundingClientRect();
    if (rect.width < 8 || rect.height < 8) return null;
    const clamp = (v) => Math.min(3, Math.max(-2, v));
    return { x: clamp((event.clientX - rect.left) / rect.width), y: clamp((event.clientY - rect.top) / rect.height) };
  }

  function showMarquee(rect) {
    const el = $('drawRectMarquee');
    el.hidden = !rect;
    if (!rect) return;
    Object.assign(el.style, boxStyle(rect));
  }

  function setFrameDrawing(on) {
    for (const name of ['draw-rect-selecting', 'numbering-selecting']) $('largePreviewFrame')?.classList.toggle(name, on);
  }

  function pointerDown(event) {
    if (!panel.isDrawing() || event.button !== 0) return false;
    const p = pointOf(event);
    if (!p) return false;
    const additive = event.ctrlKey || event.metaKey;
    const handle = event.target?.closest?.('.numbering-box-handle');
    const boxEl = event.target?.closest?.('.draw-rect-box');
    const index = boxEl ? Number(boxEl.dataset.index) : boxAt(state.boxes, p);
    if (handle && boxEl) {
      if (!state.selection.includes(index)) state.selection = [index];
      const before = { ...state.boxes[index] };
      drag = startGesture(event, {
        start: p,
        mode: 'resize',
        handle: handle.dataset.handle,
        index,
        before,
        fontSizePt: Number(before.fontSizePt) >= 4 ? before.fontSizePt : panel.fieldFontSize(),
      });
    } else if (index >= 0) {
      const wasSelected = state.selection.includes(index);
      if (event.shiftKey) state.selection = pickBoxIndex(state.selection, index, { toggle: true });
      else if (!additive && !wasSelected) state.selection = [index];
      drag = startGesture(event, {
        start: p,
        mode: 'move',
        index,
        before: state.boxes.map((b) => ({ ...b })),
        additive,
        wasSelected,
        several: state.selection.length > 1,
      });
    } else if (additive || event.shiftKey || state.boxes.length >= DRAW_RECT_MAX_BOXES) {
      drag = startGesture(event, { start: p, mode: 'marquee', end: p, additive: additive || event.shiftKey, initial: [...state.selection] });
    } else {
      state.selection = [];
      drag = startGesture(event, { start: p, mode: 'create', end: p });
    }
    setFrameDrawing(true);
    panel.renderAll();
    return true;
  }

  function pointerMove(event) {
    if (!drag?.owns(event)) return;
    const dragging = drag.track(event.clientX, event.clientY, event.shiftKey);
    const p = pointOf(event);
    if (!p) return;
    const dx = p.x - drag.start.x;
    const dy = p.y - drag.start.y;
    if (drag.mode === 'move') {
      if (!dragging) return;
      const d = snapDragDelta(dx, dy, event.shiftKey);
      state.boxes = drag.before.map((b, i) => {
        if (!state.selection.includes(i)) return b;
        return normalizeRectBox({ ...b, left: b.left + d.dx, right: b.right + d.dx, top: b.top + d.dy, bottom: b.bottom + d.dy }) ?? b;
      });
    } else if (drag.mode === 'resize') {
      const box = normalizeRectBox(dragEdges(drag.before, drag.handle, dx, dy, event.shiftKey));
      if (box) {
        box.fontSizePt = scaledRectFontSize(drag.fontSizePt, drag.before, box);
        state.boxes[drag.index] = box;
      }
    } else {
      drag.end = p;
      showMarquee(boxBetween(drag.start, p));
    }
    panel.renderBoxes();
    panel.scheduleFields();
  }

  function pointerUp(event) {
    if (!drag || (event && !drag.owns(event))) return;
    const done = drag;
    drag = null;
    setFrameDrawing(false);
    showMarquee(null);
    if (done.mode === 'create') {
      const rect = boxBetween(done.start, done.end);
      if (!done.moved) {
        pickFromPage(done.start);
      } else if (rect.right - rect.left >= RECT_CLICK && rect.bottom - rect.top >= RECT_CLICK && state.boxes.length < DRAW_RECT_MAX_BOXES) {
        const box = normalizeRectBox({ ...rect, text: $('txtDrawRectText').value, fontSizePt: panel.fieldFontSize() });
        if (box) {
          state.boxes.push(box);
          state.selection = [state.boxes.length - 1];
        }
      }
    } else if (done.mode === 'marquee') {
      const hits = boxesInMarquee(state.boxes, boxBetween(done.start, done.end));
      state.selection = done.additive ? [...new Set([...done.initial, ...hits])] : hits;
    } else if (done.mode === 'move' && !done.moved) {
      if (done.additive)
        state.selection = pickBoxIndex(done.wasSelected ? state.selection : state.selection.filter((i) => i !== done.index), done.index, { toggle: true });
      else if (done.several && done.wasSelected) state.selection = [done.index];
    }
    panel.renderAll();
  }

  // The panel closing ends a gesture under way and forgets a pick still listing the page.
  function cancel() {
    drag = null;
    picks.drop();
    setFrameDrawing(false);
  }

  return { pointerDown, pointerMove, pointerUp, showMarquee, cancel };
}
