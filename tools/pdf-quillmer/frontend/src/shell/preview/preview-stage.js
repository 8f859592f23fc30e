// The preview stage: the current page shown large in the preview pane, alone, as a two-page
// spread or as facing pages, page by page or as one continuous scroll, with its zoom, the
// overlays of the preview tools that follow the current page, the tool hint and the page
// summary.
//
// Pictures are made by the page's one preview renderer (`previews.showPagePreview`), so caches,
// densities and cancellation stay in one place: the page-by-page view renders in the "primary"
// group, the continuous view in the "continuous" group. A render paints only when its stage
// generation is still the latest; a new page never waits for the old one's pixels.
//
// The view values (zoom, view mode, continuous, scroll) are the active tab's own fields, so a tab
// switch swaps them with the tab; without a tab the values read from storage at start apply.
// The selection highlight is global. Input (pointer, wheel, keys) lives in preview-input.js.

import './preview-stage.css';

import { $, nextFrame } from '../../lib/dom.js';
import { baseSizeOf } from '../../rendering/page-render.js';
import { effectiveSize } from '../../pages/page-entry.js';
import { createPageSummary } from './page-summary.js';
import { readPreference, writeSetting } from '../../pages/preferences.js';
import { createContinuousView } from './preview-continuous-view.js';
import { createPreviewInput } from './preview-input.js';
import { drawPlaceholder, makeWrapper, sizeCanvas } from './preview-pages.js';
import { isDualPreviewMode, normalizeViewMode, spreadOf, stepTarget, VIEW_MODE_TEXT } from '../../pages/preview-views.js';
import { clampZoom, keepPointScroll, nextZoom, ZOOM_KEY_FACTOR, ZOOM_RENDER_DELAY_MS, zoomStatusText } from './preview-zoom.js';
import { selectOnly, selectedItem } from '../../pages/selection.js';
import { list } from '../../pages/page-hooks.js';

// The other parts on the stage: the tools that take a press on the page (in their order), what
// is redrawn over the page after each render, zoom, scroll or resize, and the open panels that
// follow the current page.
export const PREVIEW_STAGE_HOOKS = Object.freeze({
  previewTools: list('no tool takes a press on the page: a press pans or picks the page'),
  previewOverlayRedraws: list('nothing is drawn over the page'),
  refreshOpenPanels: list('no open panel follows the current page'),
});

export const STAGE_TEXT = Object.freeze({
  noSelection: '선택된 페이지가 없습니다.',
  noDocument: '문서를 열거나 새 탭을 만들면 미리보기가 표시됩니다.',
  renderError: (message) => `미리보기 오류: ${message}`,
  highlightOn: '선택 페이지 강조 표시',
  highlightOff: '선택 페이지 강조 숨김',
  savedHint: '저장 결과 미리보기',
});

export const STORAGE_KEYS = Object.freeze({
  viewMode: 'pdf-merge-preview-view-mode',
  continuous: 'pdf-merge-preview-continuous',
  selectionHighlight: 'pdf-merge-preview-selection-highlight',
});

// The overlays of the preview tools; whichever exist follow the current page's wrapper.
export const OVERLAY_IDS = Object.freeze([
  'previewGuides',
  'measureOverlay',
  'measureLabel',
  'cropSelectOverlay',
  'maskTapeSelectOverlay',
  'drawRectSelectOverlay',
  'numberingSelectOverlay',
  'objectSelectOverlay',
  'annotationOverlay',
  'marqueeZoomOverlay',
  'pageNumLivePreview',
  'pageShiftOriginBox',
  'pageShiftGhost',
]);

// The tool hint follows the first active tool in this order (by tool name); tools of other
// names come after, in their list order.
export const HINT_ORDER = Object.freeze(['pageShift', 'eyedropper', 'crop', 'objectSelect', 'measure', 'annotation']);

const FRAME_MARGIN_PX = 40;
const DUAL_MARGIN_PX = 70;
const MIN_BOX = { width: 180, height: 240 };

// `pageCore`: the page core; `previews`: the preview renderer; `groups`: the render groups;
// `hooks`: the page's hooks (read at call time); `ui`: {setStatus, showToast, errorText};
// `App`: the bridge.
export function createPreviewStage({ pageCore, previews, groups, hooks, ui, App = {} }) {
  const { store } = pageCore;
  // The values in force while no tab is open (read from storage at start).
  const noTabView = { previewZoom: 1, previewViewMode: 'single', previewContinuous: false, previewItemId: null };
  let selectionHighlight = true;
  let generation = 0;
  let zoomTimer = null;
  let keepView = null;
  let redrawQueued = false;
  let outputHint = '';

  const view = () => store.activeSession() ?? noTabView;
  const session = () => store.activeSession();
  const viewMode = () => normalizeViewMode(view().previewViewMode);
  const isContinuous = () => Boolean(view().previewContinuous);
  const zoomOf = () => clampZoom(view().previewZoom ?? 1);
  const frame = () => $('largePreviewFrame');
  const content = () => frame()?.querySelector('.preview-stage-content') ?? null;

  const summary = createPageSummary({
    App,
    store,
    viewMode,
    beforeRefresh: () => hooks.each('refreshOpenPanels'),
    onCommit: (index) => showPageAt(index, { center: true }),
  });

  // ---- overlays and geometry -------------------------------------------------------------

  function previewCanvas() {
    const canvas = $('largePreview');
    return canvas && canvas.isConnected && frame()?.contains(canvas) ? canvas : null;
  }

  function currentPageWrapper() {
    return previewCanvas()?.closest('.preview-page-wrapper') ?? null;
  }

  function currentEntry() {
    const s = session();
    return s ? selectedItem(s) : null;
  }

  function previewPageGeometry() {
    const wrapper = currentPageWrapper();
    const entry = currentEntry();
    const canvas = previewCanvas();
    if (!wrapper || !entry || !canvas) return null;
    const size = effectiveSize(entry);
    return { wrapper, canvasRect: canvas.getBoundingClientRect(), widthMM: size.widthMM, heightMM: size.heightMM };
  }

  function clampPagePointFromClient(x, y, canvas = previewCanvas()) {
    if (!canvas) return { x: 0, y: 0 };
    const r = canvas.getBoundingClientRect();
    const fx = r.width > 0 ? (x - r.left) / r.width : 0;
    const fy = r.height > 0 ? (y - r.top) / r.height : 0;
    return { x: Math.min(1, Math.max(0, fx)), y: Math.min(1, Math.max(0, fy)) };
  }

  function parkOverlays() {
    const park = $('previewOverlayPark');
    if (!park) return;
    for (const id of OVERLAY_IDS) {
      const el = $(id);
      if (el && el.parentElement !== park) park.append(el);
    }
  }

  function moveOverlaysInto(wrapper) {
    for (const id of OVERLAY_IDS) {
      const el = $(id);
      if (el && el.parentElement !== wrapper) wrapper.append(el);
    }
  }

  // The canvas id `largePreview` and the overlays go to the current page's wrapper.
  function markCurrent(wrapper) {
    const old = $('largePreview');
    const canvas = wrapper.querySelector('canvas.preview-page-canvas');
    if (old && old !== canvas) old.removeAttribute('id');
    if (canvas) canvas.id = 'largePreview';
    moveOverlaysInto(wrapper);
  }

  function updatePreviewPanState() {
    const f = frame();
    if (!f) return;
    const over = f.scrollWidth > f.clientWidth + 1 || f.scrollHeight > f.clientHeight + 1;
    f.classList.toggle('can-pan', over);
  }

  // After every render, zoom change, scroll and resize: the overlays of the other parts, once
  // per frame.
  function scheduleOverlayRedraw() {
    if (redrawQueued) return;
    redrawQueued = true;
    nextFrame(() => {
      redrawQueued = false;
      updatePreviewPanState();
      for (const redraw of hooks.get('previewOverlayRedraws')) {
        try {
          redraw();
        } catch (err) {
          console.error(err);
        }
      }
    });
  }

  // ---- page wrappers ---------------------------------------------------------------------

  function placeInsets(wrapper, entry) {
    if (entry) hooks.call('placeCenterGuideInsets', wrapper, entry);
  }

  function applyHighlight(wrappers) {
    const on = selectionHighlight && isDualPreviewMode(viewMode());
    const entry = currentEntry();
    for (const wrapper of wrappers) {
      wrapper.classList.toggle('is-selected-page', on && entry != null && wrapper.dataset.itemId === entry.id);
    }
  }

  const allWrappers = () => [...(content()?.querySelectorAll('.preview-page-wrapper') ?? [])];

  const continuous = createContinuousView({
    frame,
    content,
    viewMode,
    zoom: zoomOf,
    session,
    currentEntry,
    isContinuous,
    previews,
    errorText: (err) => ui.errorText?.(err) ?? String(err?.message ?? err),
    parkOverlays,
    placeInsets,
    markCurrent,
    applyHighlight,
    allWrappers,
    scheduleOverlayRedraw,
    selectPage: (entry) => {
      selectOnly(session(), entry.id);
      pageCore.selectionChanged?.('left', entry.id);
    },
  });

  // ---- messages --------------------------------------------------------------------------

  function showMessage(text, { error = false } = {}) {
    const c = content();
    if (!c) return;
    parkOverlays();
    $('largePreview')?.removeAttribute('id');
    const p = document.createElement('p');
    p.className = error ? 'preview-message is-error' : 'preview-message';
    p.textContent = text;
    c.replaceChildren(p);
    continuous.drop();
    scheduleOverlayRedraw();
  }

  // ---- the page-by-page view -------------------------------------------------------------

  function previewBox(dual) {
    const f = frame();
    const width = f?.clientWidth ?? 0;
    const height = f?.clientHeight ?? 0;
    return {
      width: Math.max(MIN_BOX.width, dual ? (width - DUAL_MARGIN_PX) / 2 : width - FRAME_MARGIN_PX),
      height: Math.max(MIN_BOX.height, height - FRAME_MARGIN_PX),
    };
  }

  // Zoom and scroll of a newly shown entry: back to 1, unless a page step or a content shift
  // asked to keep the view for exactly this entry.
  function enterEntry(s, entry) {
    if (s.previewItemId === entry.id) return null;
    s.previewItemId = entry.id;
    const kept = keepView && keepView.id === entry.id ? keepView : null;
    keepView = null;
    s.previewZoom = kept ? clampZoom(kept.zoom) : 1;
    return kept;
  }

  function restoreScroll(kept) {
    const f = frame();
    if (!f) return;
    if (!kept) {
      f.scrollLeft = 0;
      f.scrollTop = 0;
      return;
    }
    const maxLeft = Math.max(0, f.scrollWidth - f.clientWidth);
    const maxTop = Math.max(0, f.scrollHeight - f.clientHeight);
    f.scrollLeft = (kept.leftRatio ?? 0) * maxLeft;
    if (kept.edge === 'start') f.scrollTop = 0;
    else if (kept.edge === 'end') f.scrollTop = maxTop;
    else f.scrollTop = (kept.topRatio ?? 0) * maxTop;
  }

  async function renderPaged(s, entry, gen) {
    const index = s.items.indexOf(entry);
    const mode = viewMode();
    const dual = isDualPreviewMode(mode);
    const pair = spreadOf(index, s.items.length, mode);
    const f0 = frame();
    // Another page of this tab starts at the top-left (or where a step asked); the same page
    // of a tab switched back to keeps the tab's own scroll; after a mode change the view starts
    // at the top-left.
    const entryChanged = s.previewItemId !== entry.id || !f0?.dataset.shownId;
    const tabChanged = f0?.dataset.shownTab !== s.id;
    const kept = enterEntry(s, entry);
    const box = previewBox(dual);
    const zoom = zoomOf();
    const isCurrent = () => gen === generation;
    const render = async (target) => {
      const canvas = document.createElement('canvas');
      const position = s.items.indexOf(target);
      const outcome = await previews.showPagePreview(canvas, target, { session: s, position, box, zoom, group: 'primary', isCurrent });
      return outcome.status === 'done' ? canvas : null;
    };
    let main;
    let partner = null;
    try {
      main = await render(entry);
      if (!main || !isCurrent()) return;
      const partnerIndex = dual ? (pair.current === 'left' ? pair.right : pair.left) : null;
      if (partnerIndex != null) {
        partner = await render(s.items[partnerIndex]);
        if (!isCurrent()) return;
      }
    } catch (err) {
      if (isCurrent()) showMessage(STAGE_TEXT.renderError(ui.errorText?.(err) ?? String(err?.message ?? err)), { error: true });
      return;
    }
    mountPaged(s, entry, pair, main, partner, dual);
    const f = frame();
    if (f) {
      if (entryChanged) restoreScroll(kept);
      else if (tabChanged) {
        f.scrollLeft = s.previewScrollLeft ?? 0;
        f.scrollTop = s.previewScrollTop ?? 0;
      }
      f.dataset.shownId = entry.id;
      f.dataset.shownTab = s.id;
    }
    scheduleOverlayRedraw();
  }

  function mountPaged(s, entry, pair, main, partner, dual) {
    const c = content();
    if (!c) return;
    parkOverlays();
    $('largePreview')?.removeAttribute('id');
    const zoom = zoomOf();
    main.className = 'preview-page-canvas';
    const mainBase = baseSizeOf(main);
    sizeCanvas(main, mainBase.width * zoom, mainBase.height * zoom);
    const mainWrapper = makeWrapper(entry);
    mainWrapper.append(main);
    placeInsets(mainWrapper, entry);
    const row = document.createElement('div');
    row.className = 'preview-spread';
    if (!dual) {
      row.append(mainWrapper);
    } else {
      const partnerIndex = pair.current === 'left' ? pair.right : pair.left;
      let other;
      if (partner && partnerIndex != null) {
        const partnerEntry = s.items[partnerIndex];
        partner.className = 'preview-page-canvas';
        partner.id = 'largePreviewSecondary';
        const b = baseSizeOf(partner);
        sizeCanvas(partner, b.width * zoom, b.height * zoom);
        other = makeWrapper(partnerEntry);
        other.append(partner);
        placeInsets(other, partnerEntry);
      } else {
        const canvas = document.createElement('canvas');
        canvas.className = 'preview-placeholder-canvas';
        drawPlaceholder(canvas, mainBase.width, mainBase.height, Math.min(2, globalThis.devicePixelRatio || 1));
        sizeCanvas(canvas, mainBase.width * zoom, mainBase.height * zoom);
        other = makeWrapper(null, { placeholder: true });
        other.append(canvas);
      }
      if (pair.current === 'left') row.append(mainWrapper, other);
      else row.append(other, mainWrapper);
    }
    c.replaceChildren(row);
    continuous.drop();
    markCurrent(mainWrapper);
    applyHighlight(allWrappers());
  }

  // ---- the preview -----------------------------------------------------------------------

  function renderPreview() {
    if (store.renderSuspend > 0) return;
    generation += 1;
    const gen = generation;
    const s = session();
    const entry = currentEntry();
    if (isContinuous()) groups.cancelRenderGroup('continuous');
    refreshStageClasses();
    if (!s || s.items.length === 0 || (!entry && !isContinuous())) {
      groups.cancelRenderGroup('primary');
      view().previewZoom = 1;
      view().previewItemId = null;
      if (frame()) frame().dataset.shownId = '';
      showMessage(s ? STAGE_TEXT.noSelection : STAGE_TEXT.noDocument);
      return;
    }
    if (isContinuous()) {
      continuous.render(s, entry);
      return;
    }
    renderPaged(s, entry, gen).catch((err) => console.error(err));
  }

  // ---- zoom ------------------------------------------------------------------------------

  const hasDrawnPage = () => (isContinuous() ? Boolean(continuous.hasLayout() && session()?.items.length) : Boolean(previewCanvas()));

  function applyZoomSizes() {
    const zoom = zoomOf();
    if (isContinuous()) {
      continuous.resize(session());
      return;
    }
    for (const canvas of content()?.querySelectorAll('canvas') ?? []) {
      const b = baseSizeOf(canvas);
      sizeCanvas(canvas, b.width * zoom, b.height * zoom);
    }
  }

  // The zoom around a client point (x, y); without one around the frame's centre, and at zoom 1
  // in the page-by-page single view back to the top-left.
  function setPreviewZoom(zoom, x, y) {
    if (!hasDrawnPage()) return false;
    const next = nextZoom(zoomOf(), zoom);
    if (next == null) return false;
    const f = frame();
    const wrapper = currentPageWrapper() ?? allWrappers()[0];
    const before = wrapper?.getBoundingClientRect();
    const fr = f.getBoundingClientRect();
    const withPointer = Number.isFinite(x) && Number.isFinite(y);
    const pointer = withPointer ? { x, y } : { x: fr.left + f.clientWidth / 2, y: fr.top + f.clientHeight / 2 };
    const scroll = { left: f.scrollLeft, top: f.scrollTop };
    view().previewZoom = next;
    applyZoomSizes();
    if (!withPointer && next === 1 && !isContinuous() && viewMode() === 'single') {
      f.scrollLeft = 0;
      f.scrollTop = 0;
    } else if (before && wrapper?.isConnected) {
      const kept = keepPointScroll({ before, after: wrapper.getBoundingClientRect(), pointer, scroll });
      f.scrollLeft = kept.left;
      f.scrollTop = kept.top;
    }
    scheduleOverlayRedraw();
    clearTimeout(zoomTimer);
    zoomTimer = setTimeout(() => {
      zoomTimer = null;
      if (isContinuous()) {
        if (zoomOf() === 1) continuous.invalidate();
        renderPreview();
        continuous.scheduleRender();
      } else {
        renderPreview();
      }
    }, ZOOM_RENDER_DELAY_MS);
    return true;
  }

  function zoomBy(factor) {
    setPreviewZoom(zoomOf() * factor);
    ui.setStatus?.(zoomStatusText(zoomOf()));
  }

  function zoomReset() {
    setPreviewZoom(1);
    ui.setStatus?.(zoomStatusText(1));
  }

  // ---- paging and selection --------------------------------------------------------------

  function showPageAt(index, { center = false } = {}) {
    const s = session();
    const entry = s?.items[index];
    if (!entry) return false;
    selectOnly(s, entry.id);
    if (pageCore.selectionChanged) pageCore.selectionChanged('left', entry.id);
    else pageCore.renderAll();
    if (center) pageCore.grid?.centerCard?.(entry.id);
    else pageCore.grid?.revealCard?.(entry.id);
    return true;
  }

  function stepPreviewPage(direction, { preserveZoom = false, scrollEdge = null } = {}) {
    const s = session();
    if (!s || s.items.length === 0) return false;
    let from = s.items.findIndex((e) => e.id === s.anchorId);
    if (from < 0) from = s.items.findIndex((e) => s.selectedIds.has(e.id));
    const to = stepTarget(from, direction, s.items.length, viewMode());
    if (to < 0 || to === from) return false;
    if (preserveZoom) {
      const f = frame();
      const maxLeft = f ? Math.max(0, f.scrollWidth - f.clientWidth) : 0;
      keepView = { id: s.items[to].id, zoom: zoomOf(), leftRatio: maxLeft > 0 ? f.scrollLeft / maxLeft : 0, edge: scrollEdge ?? 'start' };
    }
    return showPageAt(to);
  }

  // A page-content shift keeps the zoom and the scroll of the page it shows afterwards.
  function keepPreviewView() {
    const entry = currentEntry();
    const f = frame();
    if (!entry || !f) return;
    const maxLeft = Math.max(0, f.scrollWidth - f.clientWidth);
    const maxTop = Math.max(0, f.scrollHeight - f.clientHeight);
    keepView = {
      id: entry.id,
      zoom: zoomOf(),
      leftRatio: maxLeft > 0 ? f.scrollLeft / maxLeft : 0,
      topRatio: maxTop > 0 ? f.scrollTop / maxTop : 0,
      edge: null,
    };
  }

  // A press on a page that is not the only selection selects it (the other page of a pair, any
  // page of the continuous view). Answers true when it did.
  function selectClickedPage(id) {
    const s = session();
    if (!s || !id) return false;
    if (!isContinuous() && !isDualPreviewMode(viewMode())) return false;
    if (s.selectedIds.size === 1 && s.selectedIds.has(id)) return false;
    const index = s.items.findIndex((e) => e.id === id);
    if (index < 0) return false;
    return showPageAt(index);
  }

  // ---- modes and settings ----------------------------------------------------------------

  function refreshStageClasses() {
    const f = frame();
    if (!f) return;
    const continuous = isContinuous();
    f.classList.toggle('spread-mode', isDualPreviewMode(viewMode()) && !continuous);
    f.classList.toggle('continuous-mode', continuous);
  }

  function refreshPreviewControls() {
    const mode = viewMode();
    $('menuViewSingle')?.setAttribute('aria-checked', String(mode === 'single'));
    $('menuViewSpread')?.setAttribute('aria-checked', String(mode === 'spread'));
    $('menuViewFacing')?.setAttribute('aria-checked', String(mode === 'facing'));
    const continuous = isContinuous();
    $('menuViewContinuous')?.setAttribute('aria-checked', String(continuous));
    const button = $('btnViewContinuous');
    if (button) {
      button.setAttribute('aria-pressed', String(continuous));
      button.classList.toggle('active', continuous);
      button.title = continuous ? VIEW_MODE_TEXT.continuousOn : VIEW_MODE_TEXT.continuousOff;
    }
    $('menuToggleSelectionHighlight')?.setAttribute('aria-checked', String(selectionHighlight));
    refreshStageClasses();
    refreshPreviewToolHint();
  }

  function setPreviewViewMode(mode) {
    const next = normalizeViewMode(mode);
    view().previewViewMode = next;
    writeSetting(STORAGE_KEYS.viewMode, next);
    continuous.invalidate();
    refreshPreviewControls();
    renderPreview();
    summary.refreshStatusPageInfo();
    ui.setStatus?.(VIEW_MODE_TEXT[next] + (isContinuous() ? VIEW_MODE_TEXT.continuousSuffix : ''));
  }

  function setPreviewContinuous(on) {
    view().previewContinuous = Boolean(on);
    writeSetting(STORAGE_KEYS.continuous, on ? '1' : '0');
    continuous.invalidate();
    continuous.drop();
    const f = frame();
    if (f) f.dataset.shownId = '';
    refreshPreviewControls();
    renderPreview();
    ui.setStatus?.(on ? VIEW_MODE_TEXT.continuousOn : VIEW_MODE_TEXT.continuousOff);
  }

  function toggleSelectionHighlight() {
    selectionHighlight = !selectionHighlight;
    writeSetting(STORAGE_KEYS.selectionHighlight, selectionHighlight ? '1' : '0');
    refreshPreviewControls();
    applyHighlight(allWrappers());
    ui.setStatus?.(selectionHighlight ? STAGE_TEXT.highlightOn : STAGE_TEXT.highlightOff);
  }

  // Read once at start, before any tab exists; a new tab starts with its own defaults.
  function applyStoredViewSettings() {
    noTabView.previewViewMode = readPreference(STORAGE_KEYS.viewMode);
    noTabView.previewContinuous = readPreference(STORAGE_KEYS.continuous);
    selectionHighlight = readPreference(STORAGE_KEYS.selectionHighlight);
    refreshPreviewControls();
  }

  // ---- tool hint -------------------------------------------------------------------------

  const tools = () => hooks.get('previewTools');
  const activeTools = () => tools().filter((tool) => tool?.isOn?.());

  function hintTool() {
    const on = activeTools();
    if (on.length === 0) return null;
    const rank = (tool) => {
      const r = HINT_ORDER.indexOf(tool.name);
      return r < 0 ? HINT_ORDER.length : r;
    };
    return on.map((tool, i) => ({ tool, i })).sort((a, b) => rank(a.tool) - rank(b.tool) || a.i - b.i)[0].tool;
  }

  function showsSaved() {
    const s = session();
    return Boolean(s?.savedOutput?.path && !s.dirty);
  }

  function refreshPreviewToolHint() {
    const tool = hintTool();
    let text = '';
    if (tool) text = (typeof tool.hint === 'function' ? tool.hint() : tool.hint) ?? '';
    else if (showsSaved()) text = outputHint || STAGE_TEXT.savedHint;
    const hint = $('previewMode');
    if (hint) {
      hint.textContent = text;
      hint.hidden = text === '';
    }
    const sep = document.querySelector('#previewPanel .preview-mode-sep');
    if (sep) sep.hidden = text === '';
  }

  function setPreviewToolHint(text) {
    outputHint = text ?? '';
    refreshPreviewToolHint();
  }

  // ---- wiring ----------------------------------------------------------------------------

  const input = createPreviewInput({
    frame,
    host: () => $('previewRulerHost'),
    tools,
    isContinuous,
    zoom: zoomOf,
    hasPage: () => Boolean(currentEntry()),
    hasDrawnPage,
    setPreviewZoom,
    zoomReset,
    stepPreviewPage,
    selectClickedPage,
    onScroll: () => {
      if (isContinuous()) continuous.scrolled();
      scheduleOverlayRedraw();
    },
  });

  function bindPreviewListeners() {
    input.bind();
    const f = frame();
    if (f && typeof ResizeObserver === 'function') {
      let last = { w: f.clientWidth, h: f.clientHeight };
      new ResizeObserver(() => {
        const now = { w: f.clientWidth, h: f.clientHeight };
        if (now.w === last.w && now.h === last.h) return;
        last = now;
        scheduleOverlayRedraw();
      }).observe(f);
    }
  }

  function resetContinuousScroll() {
    continuous.invalidate();
  }

  // What the command controls bind and call (handed to them when they are made).
  const controlsProvided = {
    bindPreviewListeners,
    bindCurrentPageField: summary.bindCurrentPageField,
    applyStoredViewSettings,
    resetContinuousScroll,
    previewPageKey: input.previewPageKey,
    previewSpacePan: input.previewSpacePan,
    previewSpacePanEnd: input.previewSpacePanEnd,
    forgetColorMode: summary.forgetColorMode,
  };

  const hooksProvided = {
    renderPreview,
    refreshPageSummary: summary.refreshPageSummary,
    refreshPreviewControls,
    setPreviewToolHint,
    refreshPreviewToolHint,
    previewToolActive: () => activeTools().length > 0,
    updatePreviewPanState,
    previewCanvas,
    clampPagePointFromClient,
    currentPageWrapper,
    previewPageGeometry,
    keepPreviewView,
  };

  const commandsProvided = {
    viewMode: setPreviewViewMode,
    toggleContinuous: () => setPreviewContinuous(!isContinuous()),
    toggleSelectionHighlight,
    zoomIn: () => hasDrawnPage() && zoomBy(ZOOM_KEY_FACTOR),
    zoomOut: () => hasDrawnPage() && zoomBy(1 / ZOOM_KEY_FACTOR),
    zoomReset: () => hasDrawnPage() && zoomReset(),
    stepPreviewPage: (direction) => stepPreviewPage(direction),
  };

  return {
    hooks: hooksProvided,
    controls: controlsProvided,
    commands: commandsProvided,
    setPreviewViewMode,
    setPreviewContinuous,
    setPreviewZoom,
    stepPreviewPage,
    isDualPreviewMode: () => isDualPreviewMode(viewMode()),
    spreadOf: (entry) => {
      const s = session();
      return s ? spreadOf(s.items.indexOf(entry), s.items.length, viewMode()) : null;
    },
    zoom: zoomOf,
    selectionHighlight: () => selectionHighlight,
    continuousState: () => continuous.state(),
    // The colour modes the heading's badge shows, shared with the gray page finder.
    fetchColorMode: summary.fetchColorMode,
  };
}
