// The millimetre rulers along the top and the left of the large preview. Their zero point is the
// current page's top-left corner and their scale the page as shown, both read from the preview
// stage's `previewPageGeometry()` at draw time; the stage builds the ruler canvases and calls the
// redraw after every render, zoom, scroll and resize. Whether they are shown belongs to the tab
// (`previewRulersVisible`); before any tab exists the stored setting decides.
//
// `env`: store (the tab store), hooks (the page's hooks), setStatus(text).

import { $ } from '../../lib/dom.js';
import { readPreference, writeSetting } from '../../pages/preferences.js';
import { OUTSIDE_PAGE_ALPHA, PAGE_EDGE_LINE_PX, RULER_COLORS, RULER_LABEL_FONT, rulerPixelRatio, rulerTicks } from './ruler-steps.js';
import './preview-rulers.css';

export const RULERS_SETTING_KEY = 'pdf-merge-preview-rulers';
export const RULERS_HIDDEN_CLASS = 'rulers-hidden';
export const RULER_TEXT = Object.freeze({ shown: '눈금자 표시', hidden: '눈금자 숨김' });

const LABEL_INSET_PX = 2;

// Sizes the canvas's backing store to its shown size at the ruler density; returns its context
// scaled to CSS pixels, or null when the canvas takes no space (hidden host).
function prepareCanvas(canvas) {
  const rect = canvas.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return null;
  const ratio = rulerPixelRatio(globalThis.devicePixelRatio);
  const width = Math.round(rect.width * ratio);
  const height = Math.round(rect.height * ratio);
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, rect };
}

// Draws one ruler. `horizontal`: along the top, ticks rising from its bottom edge; else along the
// left, ticks reaching from its right edge, labels turned by −90°.
function drawRuler(canvas, horizontal, scale) {
  const prepared = prepareCanvas(canvas);
  if (!prepared) return;
  const { ctx, rect } = prepared;
  const length = horizontal ? rect.width : rect.height;
  const thickness = horizontal ? rect.height : rect.width;

  ctx.clearRect(0, 0, rect.width, rect.height);
  ctx.fillStyle = RULER_COLORS.background;
  ctx.fillRect(0, 0, rect.width, rect.height);
  ctx.fillStyle = RULER_COLORS.border;
  if (horizontal) ctx.fillRect(0, rect.height - 1, rect.width, 1);
  else ctx.fillRect(rect.width - 1, 0, 1, rect.height);
  if (!scale) return;

  const originPx = (horizontal ? scale.canvasRect.left - rect.left : scale.canvasRect.top - rect.top) || 0;
  const ticks = rulerTicks({ originPx, lengthPx: length, pxPerMM: scale.pxPerMM, pageMM: scale.pageMM });
  ctx.font = RULER_LABEL_FONT;
  ctx.textBaseline = 'top';
  for (const tick of ticks) {
    const at = Math.round(tick.px) + 0.5;
    const reach = tick.length * thickness;
    ctx.globalAlpha = tick.inside ? 1 : OUTSIDE_PAGE_ALPHA;
    ctx.fillStyle = RULER_COLORS.tick;
    if (horizontal) ctx.fillRect(at - 0.5, thickness - reach, 1, reach);
    else ctx.fillRect(thickness - reach, at - 0.5, reach, 1);
    if (!tick.label) continue;
    ctx.fillStyle = RULER_COLORS.label;
    if (horizontal) {
      ctx.fillText(tick.label, at + LABEL_INSET_PX, LABEL_INSET_PX);
    } else {
      ctx.save();
      ctx.translate(LABEL_INSET_PX, at - LABEL_INSET_PX);
      ctx.rotate(-Math.PI / 2);
      ctx.fillText(tick.label, 0, 0);
      ctx.restore();
    }
  }
  ctx.globalAlpha = 1;

  // The page's two edges along this ruler.
  ctx.fillStyle = RULER_COLORS.pageEdge;
  const pageLength = scale.pageMM * scale.pxPerMM;
  for (const edge of [originPx, originPx + pageLength]) {
    if (edge < -PAGE_EDGE_LINE_PX || edge > length + PAGE_EDGE_LINE_PX) continue;
    const from = edge - PAGE_EDGE_LINE_PX / 2;
    if (horizontal) ctx.fillRect(from, 0, PAGE_EDGE_LINE_PX, thickness);
    else ctx.fillRect(0, from, thickness, PAGE_EDGE_LINE_PX);
  }
}

export function createPreviewRulers(env) {
  const { store, hooks } = env;
  const setStatus = env.setStatus ?? (() => {});
  // Shown state while no tab exists (start-up, every tab closed).
  let visibleWithoutTab = readPreference(RULERS_SETTING_KEY);

  function rulersVisible() {
    const session = store.activeSession();
    return session ? session.previewRulersVisible !== false : visibleWithoutTab;
  }

  function applyVisibility() {
    const visible = rulersVisible();
    $('previewRulerHost')?.classList.toggle(RULERS_HIDDEN_CLASS, !visible);
    const menuItem = $('menuRulers');
    if (menuItem) {
      menuItem.setAttribute('aria-checked', String(visible));
      menuItem.classList.toggle('checked', visible);
    }
    return visible;
  }

  function drawRulers() {
    if (!applyVisibility()) return;
    const top = $('previewRulerH');
    const left = $('previewRulerV');
    if (!top && !left) return;
    const geometry = hooks.call('previewPageGeometry') ?? null;
    const usable = geometry && geometry.canvasRect && geometry.widthMM > 0 && geometry.heightMM > 0;
    const along = (horizontal) =>
      usable
        ? {
            canvasRect: geometry.canvasRect,
            pageMM: horizontal ? geometry.widthMM : geometry.heightMM,
            pxPerMM: (horizontal ? geometry.canvasRect.width : geometry.canvasRect.height) / (horizontal ? geometry.widthMM : geometry.heightMM),
          }
        : null;
    if (top) drawRuler(top, true, along(true));
    if (left) drawRuler(left, false, along(false));
  }

  function setRulersVisible(on) {
    const visible = Boolean(on);
    const session = store.activeSession();
    if (session) session.previewRulersVisible = visible;
    else visibleWithoutTab = visible;
    writeSetting(RULERS_SETTING_KEY, visible ? '1' : '0');
    setStatus(visible ? RULER_TEXT.shown : RULER_TEXT.hidden);
    drawRulers();
    // The frame's size changes with the rulers; the stage refits the page and redraws overlays.
    hooks.call('renderPreview');
  }

  return {
    drawRulers,
    rulersVisible,
    applyRulerVisibility: applyVisibility,
    setRulersVisible,
    toggleRulers: () => setRulersVisible(!rulersVisible()),
  };
}
