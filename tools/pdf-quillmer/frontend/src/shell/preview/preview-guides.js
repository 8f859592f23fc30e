// Guide lines over the large preview: pulled out of a ruler, moved by dragging, thrown away by
// dragging them back onto their ruler, and cleared together by a double click on the rulers'
// corner. The guides belong to the tab (`session.previewGuides`, ids from its
// `guideIdSequence`) and are drawn in the `previewGuides` layer inside the current page's
// wrapper; the crop tool snaps to them through `snapToGuides`.
//
// Presses are taken in the capture phase so that a press on a ruler or a guide never starts the
// preview's pan or its page selection; while a preview tool that uses the pointer is on they are
// left to that tool.
//
// `env`: store (the tab store), hooks (PREVIEW_GEOMETRY_HOOKS and the stage's tool list),
// showToast(text, type).

import { $ } from '../../lib/dom.js';
import { guideLabel, guidePositionMM, guideRelease, nextGuideId, snapPointToGuides } from './preview-guide-rules.js';
import './preview-guides.css';
import { required } from '../../pages/page-hooks.js';

// The stage's current page as the overlays over it (guides, rulers, the crop rectangle) need it.
export const PREVIEW_GEOMETRY_HOOKS = Object.freeze({
  previewPageGeometry: required(),
  currentPageWrapper: required(),
});

export const GUIDES_CLEARED_TEXT = '가이드를 모두 지웠습니다.';

const LAYER_ID = 'previewGuides';
const DRAG_LINE_CLASS = 'preview-guide-drag-line';

const contains = (rect, x, y) => Boolean(rect) && rect.width > 0 && rect.height > 0 && x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;

export function createPreviewGuides(env) {
  const { store, hooks } = env;
  const showToast = env.showToast ?? (() => {});
  // The guide being made or moved: {axis, guide (null for a new one), mm, pointerId, line}.
  let drag = null;
  let listeners = null;

  const session = () => store.activeSession();

  function geometry() {
    const g = hooks.call('previewPageGeometry') ?? null;
    return g && g.canvasRect && g.widthMM > 0 && g.heightMM > 0 ? g : null;
  }

  const pointerToolOn = () => hooks.get('previewTools').some((tool) => tool?.usesPointer && tool.isOn?.());

  function guideList(s = session()) {
    if (!s) return [];
    if (!Array.isArray(s.previewGuides)) s.previewGuides = [];
    return s.previewGuides;
  }

  function setGuideStatus(text) {
    const field = $('statusGuidePos');
    if (field) field.textContent = text;
  }

  // The layer, created when the stage has not made it, sitting over the shown page.
  function placeLayer(g) {
    let layer = $(LAYER_ID);
    const wrapper = g?.wrapper ?? hooks.call('currentPageWrapper') ?? null;
    if (!g || !wrapper || !session()) {
      if (layer) layer.hidden = true;
      return null;
    }
    if (!layer) {
      layer = document.createElement('div');
      layer.id = LAYER_ID;
    }
    layer.classList.add('preview-guides');
    if (layer.parentElement !== wrapper) wrapper.append(layer);
    layer.hidden = false;
    // The wrapper may frame the page with a border or padding: the layer matches the page itself.
    const box = wrapper.getBoundingClientRect();
    layer.style.left = `${g.canvasRect.left - box.left - wrapper.clientLeft}px`;
    layer.style.top = `${g.canvasRect.top - box.top - wrapper.clientTop}px`;
    layer.style.width = `${g.canvasRect.width}px`;
    layer.style.height = `${g.canvasRect.height}px`;
    return layer;
  }

  function guideElement(axis, mm, g, { id = null, active = false, draft = false } = {}) {
    const line = document.createElement('div');
    line.className = `preview-guide is-${axis}`;
    if (active) line.classList.add('is-active');
    if (draft) line.classList.add('is-draft');
    if (id !== null) line.dataset.guideId = String(id);
    const percent = (mm / (axis === 'h' ? g.heightMM : g.widthMM)) * 100;
    line.style[axis === 'h' ? 'top' : 'left'] = `${percent}%`;
    line.title = guideLabel(axis, mm);
    return line;
  }

  function renderGuides() {
    const g = geometry();
    const layer = placeLayer(g);
    if (!layer) return;
    const lines = guideList().map((guide) => {
      const moving = drag?.guide === guide;
      return guideElement(guide.axis, moving ? drag.mm : guide.mm, g, { id: guide.id, active: moving });
    });
    if (drag && !drag.guide) lines.push(guideElement(drag.axis, drag.mm, g, { draft: true }));
    layer.replaceChildren(...lines);
  }

  // The thin line that follows a new guide across the ruler host and the frame.
  function placeDragLine(event) {
    if (!drag || drag.guide) return;
    const host = ($('previewRulerHost') ?? $('largePreviewFrame'))?.getBoundingClientRect();
    if (!host) return;
    if (!drag.line) {
      drag.line = document.createElement('div');
      drag.line.className = `${DRAG_LINE_CLASS} is-${drag.axis}`;
      document.body.append(drag.line);
    }
    const style = drag.line.style;
    if (drag.axis === 'h') {
      Object.assign(style, { left: `${host.left}px`, width: `${host.width}px`, top: `${event.clientY}px` });
    } else {
      Object.assign(style, { top: `${host.top}px`, height: `${host.height}px`, left: `${event.clientX}px` });
    }
  }

  function follow(event) {
    const g = geometry();
    if (!drag || !g) return;
    drag.mm = guidePositionMM(drag.axis, { x: event.clientX, y: event.clientY }, g.canvasRect, g);
    setGuideStatus(guideLabel(drag.axis, drag.mm));
    placeDragLine(event);
    renderGuides();
  }

  function endDrag() {
    drag?.line?.remove();
    drag = null;
    listeners?.abort();
    listeners = null;
    setGuideStatus('');
    renderGuides();
  }

  function release(event) {
    if (!drag || (drag.pointerId !== undefined && event.pointerId !== drag.pointerId)) return;
    follow(event);
    const g = geometry();
    const s = session();
    const ruler = $(drag.axis === 'h' ? 'previewRulerH' : 'previewRulerV')?.getBoundingClientRect();
    const corner = $('previewRulerCorner')?.getBoundingClientRect();
    const outcome = g
      ? guideRelease({
          mm: drag.mm,
          sideMM: drag.axis === 'h' ? g.heightMM : g.widthMM,
          overOwnRuler: contains(ruler, event.clientX, event.clientY),
          overCorner: contains(corner, event.clientX, event.clientY),
        })
      : { keep: false };
    const guides = guideList(s);
    if (drag.guide) {
      const at = guides.indexOf(drag.guide);
      if (outcome.keep) drag.guide.mm = outcome.mm;
      else if (at >= 0) guides.splice(at, 1);
    } else if (outcome.keep && s) {
      guides.push({ id: nextGuideId(s), axis: drag.axis, mm: outcome.mm });
    }
    endDrag();
  }

  function cancel(event) {
    if (drag && (drag.pointerId === undefined || event.pointerId === drag.pointerId)) endDrag();
  }

  function onPointerDown(event) {
    if (event.button !== 0 || drag) return;
    const target = event.target instanceof Element ? event.target : null;
    const line = target?.closest('.preview-guide');
    const ruler = target?.closest('#previewRulerH, #previewRulerV');
    if ((!line && !ruler) || pointerToolOn()) return;
    const s = session();
    if (!s || !geometry()) return;
    if (line) {
      if (line.classList.contains('is-draft')) return;
      const guide = guideList(s).find((item) => String(item.id) === line.dataset.guideId);
      if (!guide) return;
      drag = { axis: guide.axis, guide, mm: guide.mm };
    } else {
      drag = { axis: ruler.id === 'previewRulerH' ? 'h' : 'v', guide: null, mm: 0 };
    }
    drag.pointerId = event.pointerId;
    event.preventDefault();
    event.stopPropagation();
    listeners = new AbortController();
    const options = { signal: listeners.signal };
    window.addEventListener('pointermove', follow, options);
    window.addEventListener('pointerup', release, options);
    window.addEventListener('pointercancel', cancel, options);
    follow(event);
  }

  function clearGuides() {
    const s = session();
    if (!s) return;
    s.previewGuides = [];
    renderGuides();
    showToast(GUIDES_CLEARED_TEXT, 'info');
  }

  function onDoubleClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.closest('#previewRulerCorner')) return;
    event.preventDefault();
    clearGuides();
  }

  // Installs the document's listeners once; returns the function that removes them.
  let bound = null;
  function bindGuideListeners(doc = document) {
    if (bound) return bound;
    const controller = new AbortController();
    doc.addEventListener('pointerdown', onPointerDown, { capture: true, signal: controller.signal });
    doc.addEventListener('dblclick', onDoubleClick, { signal: controller.signal });
    bound = () => {
      controller.abort();
      if (drag) endDrag();
      bound = null;
    };
    return bound;
  }

  // The page point {x, y} (fractions from the top-left) snapped to the current tab's guides.
  function snapToGuides(point, canvasRect) {
    const g = geometry();
    const rect = canvasRect ?? g?.canvasRect;
    if (!g || !rect) return { x: point.x, y: point.y };
    return snapPointToGuides(point, guideList(), rect, g);
  }

  return { renderGuides, snapToGuides, clearGuides, bindGuideListeners, isDragging: () => drag !== null };
}
