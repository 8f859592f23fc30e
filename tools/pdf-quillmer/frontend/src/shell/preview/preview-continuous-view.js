// The continuous view of the preview stage: every page of the tab in one vertical scroll (pairs
// side by side in the two-page views), sized from one base scale, rendered only near the view in
// the "continuous" render group, with at most MAX_RENDERED_PAGES pictures kept.
//
// The layout is rebuilt only when its signature changes (view mode, entries, sizes) or the stage
// asks for it (frame resized, back at zoom 1); otherwise showing another page only moves the
// marks and the overlays. A scroll renders on the next frame and makes the page on the reading
// line the current one; a scroll the view made itself (bringing the current page into view) does
// not pick another page.

import { $, nextFrame } from '../../lib/dom.js';
import { effectiveSize } from '../../pages/page-entry.js';
import {
  chooseKeptSlots,
  continuousBaseScale,
  layoutSignature,
  layoutSlots,
  PAIR_GAP_PX,
  slotAtReadingLine,
  slotOfEntry,
  visibleSlots,
} from './preview-continuous.js';
import { drawPlaceholder, makeWrapper, sizeCanvas } from './preview-pages.js';
import { isDualPreviewMode } from '../../pages/preview-views.js';

// `env`: frame(), content(), viewMode(), zoom(), session(), currentEntry(), isContinuous(),
// previews (the preview renderer), errorText(err), and the stage's page functions:
// parkOverlays(), placeInsets(wrapper, entry), markCurrent(wrapper), applyHighlight(wrappers),
// allWrappers(), scheduleOverlayRedraw(), selectPage(entry) (makes it the only selection).
export function createContinuousView(env) {
  const {
    frame,
    content,
    viewMode,
    zoom: zoomOf,
    session,
    currentEntry,
    isContinuous,
    previews,
    errorText,
    parkOverlays,
    placeInsets,
    markCurrent,
    applyHighlight,
    allWrappers,
    scheduleOverlayRedraw,
    selectPage,
  } = env;
  // {signature, scale, slots, items, mode} or null.
  let layout = null;
  let forceRebuild = false;
  let continuousPass = 0;
  let ignoredScrollTop = null;
  // Set while a scroll picks the current page, so that showing it does not scroll again.
  let selectionFromScroll = false;

  function buildContinuous(s, entry) {
    const f = frame();
    const c = content();
    if (!f || !c) return;
    parkOverlays();
    const mode = viewMode();
    const reference = entry ?? s.items[0];
    const size = effectiveSize(reference);
    const scale = continuousBaseScale({
      frameWidth: f.clientWidth,
      frameHeight: f.clientHeight,
      dual: isDualPreviewMode(mode),
      pageWidthMM: size.widthMM,
      pageHeightMM: size.heightMM,
    });
    const slots = layoutSlots(s.items, mode, scale, zoomOf());
    const list = document.createElement('div');
    list.className = 'preview-continuous';
    for (const slot of slots) {
      const element = document.createElement('div');
      element.className = slot.pair ? 'preview-slot is-pair' : 'preview-slot';
      slot.element = element;
      slot.rendered = false;
      slot.renderedSignature = null;
      slot.wrappers = slot.pages.map((page) => {
        const pageEntry = page.index == null ? null : s.items[page.index];
        const wrapper = makeWrapper(pageEntry, { placeholder: pageEntry == null });
        const canvas = document.createElement('canvas');
        if (pageEntry) {
          canvas.className = 'preview-page-canvas';
          canvas.width = 1;
          canvas.height = 1;
          wrapper.classList.add('is-unrendered');
        } else {
          canvas.className = 'preview-placeholder-canvas';
          drawPlaceholder(canvas, page.width, page.height);
        }
        sizeCanvas(canvas, page.width, page.height);
        wrapper.style.width = `${page.width}px`;
        wrapper.style.height = `${page.height}px`;
        wrapper.append(canvas);
        placeInsets(wrapper, pageEntry);
        element.append(wrapper);
        return wrapper;
      });
      if (slot.pair) element.style.gap = `${PAIR_GAP_PX}px`;
      list.append(element);
    }
    $('largePreview')?.removeAttribute('id');
    c.replaceChildren(list);
    layout = { signature: layoutSignature(mode, s.items), scale, slots, items: s.items.slice(), mode };
    forceRebuild = false;
  }

  // Resizes the slots to the zoom without rebuilding them; their pictures are stretched until
  // the delayed render replaces them.
  function resizeContinuous(s) {
    if (!layout) return;
    const sized = layoutSlots(s.items, layout.mode, layout.scale, zoomOf());
    sized.forEach((next, i) => {
      const slot = layout.slots[i];
      if (!slot) return;
      slot.width = next.width;
      slot.height = next.height;
      next.pages.forEach((page, k) => {
        slot.pages[k].width = page.width;
        slot.pages[k].height = page.height;
        const wrapper = slot.wrappers[k];
        wrapper.style.width = `${page.width}px`;
        wrapper.style.height = `${page.height}px`;
        sizeCanvas(wrapper.querySelector('canvas'), page.width, page.height);
      });
      // A new size needs a new picture, but the old one stays until it comes.
      slot.renderedSignature = null;
    });
  }

  function slotGeometry() {
    const f = frame();
    const top = f.getBoundingClientRect().top - f.scrollTop;
    const tops = [];
    const heights = [];
    for (const slot of layout.slots) {
      const r = slot.element.getBoundingClientRect();
      tops.push(r.top - top);
      heights.push(r.height);
    }
    return { tops, heights };
  }

  function renderContinuous(s, entry) {
    const stale =
      forceRebuild ||
      !layout ||
      !content()?.querySelector('.preview-continuous') ||
      layout.signature !== layoutSignature(viewMode(), s.items) ||
      layout.items.some((e, i) => s.items[i] !== e);
    const changed = stale || s.previewItemId !== entry?.id;
    if (stale) buildContinuous(s, entry);
    if (!layout) return;
    s.previewItemId = entry?.id ?? null;
    const index = entry ? s.items.indexOf(entry) : -1;
    const slotIndex = slotOfEntry(layout.slots, index);
    const slot = layout.slots[slotIndex];
    if (slot) {
      const k = slot.pages.findIndex((p) => p.index === index);
      markCurrent(slot.wrappers[k]);
      if (changed && !selectionFromScroll) {
        const f = frame();
        const before = f.scrollTop;
        slot.wrappers[k].scrollIntoView({ block: 'nearest', inline: 'nearest' });
        // The page brought into view stays current: the scroll this causes picks no other one.
        if (f.scrollTop !== before) ignoredScrollTop = f.scrollTop;
      }
    }
    applyHighlight(allWrappers());
    scheduleContinuousRender();
    scheduleOverlayRedraw();
  }

  let continuousQueued = false;
  function scheduleContinuousRender() {
    if (continuousQueued) return;
    continuousQueued = true;
    nextFrame(() => {
      continuousQueued = false;
      renderVisibleSlots();
    });
  }

  async function renderVisibleSlots() {
    const s = session();
    const f = frame();
    if (!s || !f || !layout || !isContinuous()) return;
    continuousPass += 1;
    const pass = continuousPass;
    const own = layout;
    const { tops, heights } = slotGeometry();
    const visible = visibleSlots(tops, heights, f.scrollTop, f.clientHeight);
    const entry = currentEntry();
    const current = slotOfEntry(own.slots, entry ? s.items.indexOf(entry) : -1);
    const order = [...visible].sort((a, b) => (a === current ? -1 : b === current ? 1 : Math.abs(a - current) - Math.abs(b - current)));
    const live = () => pass === continuousPass && layout === own && isContinuous();
    f.dataset.continuousIdle = '0';
    // Room for the pages about to be drawn is made first, so the total never passes the limit.
    trimRendered(own, visible, current, { reserveVisible: true });
    for (const i of order) {
      if (!live()) return;
      const slot = own.slots[i];
      if (slot.renderedSignature === slot.signature) continue;
      for (let k = 0; k < slot.pages.length; k += 1) {
        const page = slot.pages[k];
        if (page.index == null) continue;
        const target = s.items[page.index];
        const work = document.createElement('canvas');
        let outcome;
        try {
          outcome = await previews.showPagePreview(work, target, {
            session: s,
            position: page.index,
            box: { width: page.width, height: page.height },
            zoom: 1,
            group: 'continuous',
            isCurrent: live,
          });
        } catch (err) {
          slot.wrappers[k].title = STAGE_TEXT.renderError(errorText(err));
          outcome = { status: 'failed' };
        }
        if (!live()) return;
        if (outcome.status !== 'done' && outcome.status !== 'failed') return;
        if (outcome.status === 'done') {
          const canvas = slot.wrappers[k].querySelector('canvas');
          canvas.width = work.width;
          canvas.height = work.height;
          canvas.getContext('2d')?.drawImage(work, 0, 0);
          slot.wrappers[k].classList.remove('is-unrendered');
        }
      }
      slot.rendered = true;
      slot.renderedSignature = slot.signature;
    }
    if (!live()) return;
    trimRendered(own, visible, current);
    f.dataset.continuousIdle = '1';
    scheduleOverlayRedraw();
  }

  // At most MAX_RENDERED_PAGES pictures stay: the visible ones, then those nearest the current page.
  function trimRendered(own, visible, current, { reserveVisible = false } = {}) {
    const rendered = own.slots.map((slot, i) => (slot.rendered || (reserveVisible && visible.includes(i)) ? i : -1)).filter((i) => i >= 0);
    const pagesOf = (i) => own.slots[i].pages.filter((p) => p.index != null).length;
    const { reset } = chooseKeptSlots({ rendered, visible, current, pagesOf });
    for (const i of reset) {
      const slot = own.slots[i];
      if (!slot.rendered) continue;
      slot.rendered = false;
      slot.renderedSignature = null;
      slot.pages.forEach((page, k) => {
        if (page.index == null) return;
        const canvas = slot.wrappers[k].querySelector('canvas');
        canvas.width = 1;
        canvas.height = 1;
        slot.wrappers[k].classList.add('is-unrendered');
      });
    }
  }

  // On scroll (once per frame): render what came into view, and make the page on the reading
  // line the current one.
  function continuousScrolled() {
    const s = session();
    const f = frame();
    if (!s || !f || !layout || !isContinuous()) return;
    scheduleContinuousRender();
    if (ignoredScrollTop != null) {
      const ours = f.scrollTop === ignoredScrollTop;
      ignoredScrollTop = null;
      if (ours) return;
    }
    const { tops, heights } = slotGeometry();
    const at = slotAtReadingLine(tops, heights, f.scrollTop, f.clientHeight);
    const slot = layout.slots[at];
    if (!slot) return;
    const entry = currentEntry();
    const indexes = slot.pages.map((p) => p.index).filter((i) => i != null);
    if (entry && indexes.includes(s.items.indexOf(entry))) return;
    const target = s.items[indexes[0]];
    if (!target) return;
    if (s.selectedIds.size === 1 && s.selectedIds.has(target.id)) return;
    selectionFromScroll = true;
    try {
      selectPage(target);
    } finally {
      selectionFromScroll = false;
    }
  }

  return {
    render: renderContinuous,
    resize: resizeContinuous,
    scrolled: continuousScrolled,
    scheduleRender: scheduleContinuousRender,
    // The next render builds the layout anew (another view mode, frame size or base scale).
    invalidate: () => {
      forceRebuild = true;
    },
    // The page-by-page view or a message took the frame.
    drop: () => {
      layout = null;
    },
    hasLayout: () => layout != null,
    state: () =>
      layout
        ? {
            slots: layout.slots.length,
            renderedPages: layout.slots.reduce((n, slot) => n + (slot.rendered ? slot.pages.filter((p) => p.index != null).length : 0), 0),
          }
        : null,
  };
}
