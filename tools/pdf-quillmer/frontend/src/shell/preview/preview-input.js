// The preview frame's input: presses go to the active preview tool or pan the page, the wheel
// zooms (with Ctrl) or scrolls and turns pages, PageUp/PageDown turn pages, Space held makes the
// left button pan, a double click returns to 100 %.
//
// The tools are the page's `previewTools` list ({name, isOn(), pointerDown(e) → bool,
// pointerMove(e), pointerUp(e), dblclick?(e) → bool, pointerHover?(e), pointerLeave?(e)}); the
// first that is on gets the press, and moves and releases go to whichever tool or pan took it.
// Moves with no press held go to the tool that is on as hovers, and so does the pointer leaving
// the frame. Scroll work is done once per frame.

import { nextFrame } from '../../lib/dom.js';
import { isTextInput } from '../keyboard.js';
import { createWheelPager } from '../../pages/preview-views.js';
import { wheelZoomFactor } from './preview-zoom.js';

const LINE_PX = 16;
const PAGE_KEY_SHARE = 0.9;
const PAGE_KEY_MIN_PX = 120;

const deltaPx = (event, value) => (event.deltaMode === 1 ? value * LINE_PX : event.deltaMode === 2 ? value * 400 : value);

export function createPreviewInput({
  frame,
  host,
  tools,
  isContinuous,
  zoom,
  hasPage,
  hasDrawnPage,
  setPreviewZoom,
  zoomReset,
  stepPreviewPage,
  selectClickedPage,
  onScroll,
}) {
  const pager = createWheelPager();
  let holder = null; // the tool that took the press
  let pan = null; // {pointerId, x, y, left, top}
  let spaceHeld = false;
  let scrollQueued = false;
  let bound = false;

  const overflows = (f) => f.scrollWidth > f.clientWidth + 1 || f.scrollHeight > f.clientHeight + 1;

  // A press on the frame's scroll bars is the bar's, not a pan.
  function onScrollBar(f, event) {
    const r = f.getBoundingClientRect();
    return event.clientX - r.left >= f.clientWidth || event.clientY - r.top >= f.clientHeight;
  }

  function startPan(f, event) {
    if (!overflows(f) || onScrollBar(f, event)) return false;
    pan = { pointerId: event.pointerId, x: event.clientX, y: event.clientY, left: f.scrollLeft, top: f.scrollTop };
    f.classList.add('panning');
    f.setPointerCapture?.(event.pointerId);
    event.preventDefault();
    return true;
  }

  function endPan(f) {
    if (!pan) return;
    f.releasePointerCapture?.(pan.pointerId);
    pan = null;
    f.classList.remove('panning');
  }

  function onPointerDown(event) {
    const f = frame();
    if (!f) return;
    if (event.button === 1 || (event.button === 0 && spaceHeld)) {
      startPan(f, event);
      return;
    }
    if (event.button !== 0) return;
    f.focus?.({ preventScroll: true });
    const tool = tools().find((t) => t?.isOn?.());
    if (tool && tool.pointerDown?.(event)) {
      holder = tool;
      f.setPointerCapture?.(event.pointerId);
      return;
    }
    const wrapper = event.target?.closest?.('.preview-page-wrapper[data-item-id]');
    if (wrapper && selectClickedPage(wrapper.dataset.itemId)) return;
    startPan(f, event);
  }

  function onPointerMove(event) {
    if (holder) {
      holder.pointerMove?.(event);
      return;
    }
    if (!pan) {
      tools()
        .find((t) => t?.isOn?.())
        ?.pointerHover?.(event);
      return;
    }
    const f = frame();
    f.scrollLeft = pan.left - (event.clientX - pan.x);
    f.scrollTop = pan.top - (event.clientY - pan.y);
  }

  function onPointerUp(event) {
    const f = frame();
    if (holder) {
      const tool = holder;
      holder = null;
      f?.releasePointerCapture?.(event.pointerId);
      tool.pointerUp?.(event);
      return;
    }
    if (f) endPan(f);
  }

  function onPointerLeave(event) {
    if (holder || pan) return;
    tools()
      .find((t) => t?.isOn?.())
      ?.pointerLeave?.(event);
  }

  function onDoubleClick(event) {
    if (holder || pan) return;
    const tool = tools().find((t) => t?.isOn?.());
    if (tool?.dblclick?.(event)) return;
    if (!event.target?.closest?.('.preview-page-wrapper')) return;
    setPreviewZoom(1);
  }

  function onWheel(event) {
    const f = frame();
    if (!f) return;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      if (hasDrawnPage()) setPreviewZoom(zoom() * wheelZoomFactor(deltaPx(event, event.deltaY)), event.clientX, event.clientY);
      return;
    }
    if (!f.contains(event.target) || isContinuous() || !hasPage()) return;
    const dx = deltaPx(event, event.deltaX);
    const dy = deltaPx(event, event.deltaY);
    const over = overflows(f);
    const decision = pager.decide({
      deltaX: dx,
      deltaY: dy,
      overflows: over,
      atStart: f.scrollTop <= 0,
      atEnd: f.scrollTop + f.clientHeight >= f.scrollHeight - 1,
      now: performance.now(),
    });
    event.preventDefault();
    if (decision.action === 'scroll') {
      if (Math.abs(dy) >= Math.abs(dx)) f.scrollTop += dy;
      else f.scrollLeft += dx;
    } else if (decision.action === 'step') {
      const options = over ? { preserveZoom: true, scrollEdge: decision.direction > 0 ? 'start' : 'end' } : {};
      stepPreviewPage(decision.direction, options);
    }
  }

  function onScrollEvent() {
    if (scrollQueued) return;
    scrollQueued = true;
    const run = () => {
      scrollQueued = false;
      onScroll();
    };
    nextFrame(run);
  }

  // PageUp / PageDown with a current page: one page (a pair in the two-page views), or in the
  // continuous view 90 % of the frame.
  function previewPageKey(event) {
    if (event.key !== 'PageUp' && event.key !== 'PageDown') return false;
    if (isTextInput(event.target) || !hasPage()) return false;
    const direction = event.key === 'PageDown' ? 1 : -1;
    const f = frame();
    if (isContinuous()) {
      if (!f) return false;
      f.scrollTop += direction * Math.max(PAGE_KEY_MIN_PX, PAGE_KEY_SHARE * f.clientHeight);
      return true;
    }
    stepPreviewPage(direction);
    return true;
  }

  // Space without modifiers, inside the frame and not in a text field: the left button pans.
  function previewSpacePan(event) {
    const space = event.code === 'Space' || event.key === ' ';
    if (!space || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
    if (isTextInput(event.target)) return false;
    const f = frame();
    if (!f) return false;
    const inside = f.contains(event.target) || f.contains(document.activeElement);
    if (!inside) return false;
    spaceHeld = true;
    f.classList.add('space-pan-mode');
    return true;
  }

  function previewSpacePanEnd() {
    spaceHeld = false;
    frame()?.classList.remove('space-pan-mode');
  }

  function bind() {
    if (bound) return;
    const f = frame();
    if (!f) return;
    bound = true;
    f.addEventListener('pointerdown', onPointerDown);
    f.addEventListener('pointermove', onPointerMove);
    f.addEventListener('pointerup', onPointerUp);
    f.addEventListener('pointercancel', onPointerUp);
    f.addEventListener('pointerleave', onPointerLeave);
    f.addEventListener('dblclick', onDoubleClick);
    f.addEventListener('scroll', onScrollEvent, { passive: true });
    // The middle button would start the browser's own scrolling.
    f.addEventListener('mousedown', (event) => {
      if (event.button === 1) event.preventDefault();
    });
    (host() ?? f).addEventListener('wheel', onWheel, { passive: false });
    globalThis.window?.addEventListener('blur', previewSpacePanEnd);
  }

  return {
    bind,
    previewPageKey,
    previewSpacePan,
    previewSpacePanEnd,
    isPanning: () => pan != null,
  };
}
