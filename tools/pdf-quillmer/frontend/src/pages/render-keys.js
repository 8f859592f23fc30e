// Cache keys of page pictures and the pixel densities they are drawn at.
//
// A key names everything that changes a picture: file, page, rotation, crop window, scale, gray
// marking, object-edit revision and live flag, forced composited preview, and for previews the
// saved output, the box and the density. An edited entry therefore never hits a stale picture,
// and nothing has to be invalidated by hand when an entry changes.

import { cropFractions, itemScale, normalizeRotation } from './page-entry.js';

// Thumbnails are drawn once at this density into a fixed box; zooming the grid only changes how
// large they are shown.
export const THUMBNAIL_DENSITY = 2;
export const THUMBNAIL_DRAW_BOX = 106;

// Browsers refuse or silently blank canvases past this side.
export const MAX_CANVAS_SIDE = 8192;

// Quantised so that small zoom changes reuse a cached picture.
const DENSITY_STEPS = [1.5, 2, 3, 4, 6, 8, 12, 16];

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const flag = (v) => (v ? 1 : 0);

// Rotation, a crop window other than exactly the whole page, a scale other than 1, or gray.
export function hasEdits(entry) {
  const c = cropFractions(entry);
  const s = itemScale(entry);
  return normalizeRotation(entry?.rotation) !== 0 || Boolean(entry?.grayscale) || c.l !== 0 || c.b !== 0 || c.r !== 1 || c.t !== 1 || s.x !== 1 || s.y !== 1;
}

// `edited`: the grid shows the entries' edits; without, the page as it is in its file.
export function thumbnailKeyOf(entry, edited) {
  const c = edited ? cropFractions(entry) : { l: 0, b: 0, r: 1, t: 1 };
  const s = edited ? itemScale(entry) : { x: 1, y: 1 };
  const rotation = edited ? normalizeRotation(entry?.rotation) : 0;
  const gray = edited ? flag(entry?.grayscale) : 0;
  const tail = `:sx${s.x}:sy${s.y}:g${gray}`;
  const body = entry?.isBlank
    ? `blank:${entry.widthMM}:${entry.heightMM}:${rotation}${tail}`
    : `${entry?.filePath}:${entry?.pageNo}:${rotation}:${c.l}:${c.b}:${c.r}:${c.t}${tail}`;
  const rev = edited && Number.isFinite(entry?.objectEditRev) ? entry.objectEditRev : 0;
  const live = edited ? flag(entry?.objectEditLive) : 0;
  const forced = edited ? flag(entry?.forceCompositedPreview) : 0;
  return `${edited ? 'edited' : 'original'}:${body}:er${rev}:el${live}:fc${forced}`;
}

// True when the tab shows its saved file: the saved document is loaded and nothing changed since.
export function showsSavedOutput(session) {
  return Boolean(session?.savedOutput?.path && session.savedOutput.doc && !session.dirty);
}

export function previewKeyOf(entry, session, position, boxWidth, boxHeight, density) {
  const base = showsSavedOutput(session) ? `saved:${session.savedOutput.path}:${position}` : thumbnailKeyOf(entry, true);
  return `${base}:w${Math.round(boxWidth)}:h${Math.round(boxHeight)}:d${density.toFixed(2)}`;
}

export function previewDensity(zoom = 1, max = 16, devicePixelRatio = globalThis.devicePixelRatio ?? 1) {
  const ratio = clamp(Number(devicePixelRatio) || 1, 1.5, 2);
  const wanted = Math.min(ratio * Math.max(1, Number(zoom) || 1), max);
  return DENSITY_STEPS.find((step) => step >= wanted && step <= max) ?? Math.min(max, 16);
}
