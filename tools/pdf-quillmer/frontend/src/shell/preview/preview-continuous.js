// The continuous preview's layout as plain rules: the scale every page is drawn at, the rows and
// their sizes, which slots are near the view, which rendered pages are kept, and which slot the
// reading line falls on.
//
// A slot is one row of the layout: a page, or in the two-page views a pair with a gap between
// its pages. Only slots near the view are rendered; of the rest, the rendered pages nearest the
// current one are kept up to a fixed total, so scrolling through a long document holds a bounded
// number of canvases.

import { effectiveSize } from '../../pages/page-entry.js';
import { isDualPreviewMode, rowsOf } from '../../pages/preview-views.js';

export const PAIR_GAP_PX = 28;
export const MAX_RENDERED_PAGES = 20;
export const READING_LINE = 0.35;

const FRAME_MARGIN_PX = 40;

// Pixels per millimetre at zoom 1, fitted on the reference page (the current one, else the first).
export function continuousBaseScale({ frameWidth, frameHeight, dual, pageWidthMM, pageHeightMM }) {
  let width = Math.max(120, frameWidth - FRAME_MARGIN_PX);
  if (dual) width = Math.max(80, width / 2 - PAIR_GAP_PX / 2);
  const height = Math.max(160, frameHeight - FRAME_MARGIN_PX);
  const w = pageWidthMM > 0 ? pageWidthMM : 210;
  const h = pageHeightMM > 0 ? pageHeightMM : 297;
  return Math.max(0.2, Math.min(width / w, height / h));
}

const two = (v) => (Number(v) || 0).toFixed(2);

// Changes whenever a rebuild is needed: another view mode, or an entry added, removed, moved or
// resized.
export function layoutSignature(mode, items) {
  return `${mode}|${items
    .map((e) => {
      const s = effectiveSize(e);
      return `${e.id}:${two(s.widthMM)}x${two(s.heightMM)}`;
    })
    .join(',')}`;
}

export const pageSignature = (entry) => `${entry.id}:${entry.filePath ?? ''}`;

// The slots of the layout: [{indexes: [left, right?], left, right, pair, width, height,
// pages: [{index|null, width, height}], signature}] with sizes in CSS px (at least 1).
export function layoutSlots(items, mode, scale, zoom) {
  const size = (entry) => {
    const s = effectiveSize(entry);
    return {
      width: Math.max(1, Math.round(s.widthMM * scale * zoom)),
      height: Math.max(1, Math.round(s.heightMM * scale * zoom)),
    };
  };
  const dual = isDualPreviewMode(mode);
  return rowsOf(items.length, mode).map((row) => {
    if (!dual) {
      const page = { index: row.left, ...size(items[row.left]) };
      return { pair: false, pages: [page], width: page.width, height: page.height, signature: pageSignature(items[row.left]) };
    }
    const present = row.left ?? row.right;
    // An empty side takes the size of the page beside it.
    const fill = (index) => (index == null ? { index: null, ...size(items[present]) } : { index, ...size(items[index]) });
    const pages = [fill(row.left), fill(row.right)];
    const signature = pages
      .filter((p) => p.index != null)
      .map((p) => pageSignature(items[p.index]))
      .join('|');
    return {
      pair: true,
      pages,
      width: pages[0].width + PAIR_GAP_PX + pages[1].width,
      height: Math.max(pages[0].height, pages[1].height),
      signature,
    };
  });
}

// The index of the slot holding the entry at `index`, or -1.
export const slotOfEntry = (slots, index) => slots.findIndex((slot) => slot.pages.some((p) => p.index === index));

// Slots that meet the view widened by max(400 px, 1.25 × frame height) on each side.
// `tops[i]`, `heights[i]`: the slots' offsets in the scrolled content.
export function visibleSlots(tops, heights, scrollTop, frameHeight) {
  const margin = Math.max(400, 1.25 * frameHeight);
  const from = scrollTop - margin;
  const to = scrollTop + frameHeight + margin;
  const out = [];
  for (let i = 0; i < tops.length; i += 1) {
    if (tops[i] + heights[i] >= from && tops[i] <= to) out.push(i);
  }
  return out;
}

// Which rendered slots keep their pictures: every visible one, then the others by nearness to
// the current slot while the page total stays within the limit. `rendered`: slot indexes with a
// picture; `pagesOf(i)`: the pages a slot holds (1 or 2). Answers {keep: Set, reset: [indexes]}.
export function chooseKeptSlots({ rendered, visible, current, pagesOf = () => 1, limit = MAX_RENDERED_PAGES }) {
  const visibleSet = new Set(visible);
  const keep = new Set();
  let total = 0;
  for (const i of rendered) {
    if (!visibleSet.has(i)) continue;
    keep.add(i);
    total += pagesOf(i);
  }
  const others = rendered.filter((i) => !visibleSet.has(i));
  others.sort((a, b) => Math.abs(a - current) - Math.abs(b - current) || a - b);
  const reset = [];
  for (const i of others) {
    if (total + pagesOf(i) <= limit) {
      keep.add(i);
      total += pagesOf(i);
    } else {
      reset.push(i);
    }
  }
  return { keep, reset };
}

// The slot whose centre is nearest the line at 35 % of the frame's height, or -1.
export function slotAtReadingLine(tops, heights, scrollTop, frameHeight) {
  const line = scrollTop + READING_LINE * frameHeight;
  let best = -1;
  let bestDistance = Infinity;
  for (let i = 0; i < tops.length; i += 1) {
    const distance = Math.abs(tops[i] + heights[i] / 2 - line);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}
