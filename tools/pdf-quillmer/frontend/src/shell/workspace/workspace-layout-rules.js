// The workspace's size rules as plain functions of measured numbers: the panes' minimum widths,
// how far the thumbnail list may grow, the room the split stage gives a docked panel and the
// window's minimum size. workspace-layout.js measures the DOM and applies the results.

export const NARROW_WINDOW_PX = 1100;
export const RAIL_WIDTH_PX = 38;
// The settings splitter beside an expanded panel.
export const INSPECTOR_SPLITTER_PX = 8;
export const FALLBACK_PANEL_WIDTH_PX = 320;
export const SPLITTER_FALLBACK_PX = 8;
export const SPLIT_SPLITTER_FALLBACK_PX = 6;
export const DEFAULT_ORGANIZER_PX = 360;
export const SPLIT_DEFAULT_ORGANIZER_SHARE = 0.42;
export const PEER_DEFAULT_ORGANIZER_SHARE = 0.42;
export const PEER_SPLITTER_FALLBACK_PX = 6;
// Split stage: the primary pane keeps this much for the peer pane before it makes room for a panel.
export const SPLIT_STAGE_RESERVE_PX = 800;
export const SPLIT_PANEL_CAP_PX = Object.freeze({ wide: 960, standard: 560 });

const MIN_WINDOW = Object.freeze({ width: 960, height: 540 });
const FALLBACK_SCREEN = Object.freeze({ width: 1920, height: 1080 });

// [list floor, preview minimum] by view and window width.
const MINIMUM_ROWS = Object.freeze({
  single: { wide: [168, 240], narrow: [120, 180] },
  split: { wide: [150, 170], narrow: [120, 140] },
});

// The room a thumbnail card needs: the thumbnail itself plus the card's frame.
export function thumbnailAllowance(thumbnailSize) {
  const size = Number(thumbnailSize);
  return Math.max(80, Number.isFinite(size) ? size : 0) + 48;
}

// {organizer, preview} minimum widths in px.
export function minimumWidths({ windowWidth, split = false, thumbnailSize = 120 }) {
  const rows = MINIMUM_ROWS[split ? 'split' : 'single'];
  const [floor, preview] = windowWidth < NARROW_WINDOW_PX ? rows.narrow : rows.wide;
  return { organizer: Math.max(floor, thumbnailAllowance(thumbnailSize)), preview };
}

// The thumbnail splitter's share of the width: what it measures when shown, else its usual width.
export function splitterWidth({ shown, measured = 0, split = false }) {
  if (!shown) return 0;
  if (measured > 0) return measured;
  return split ? SPLIT_SPLITTER_FALLBACK_PX : SPLITTER_FALLBACK_PX;
}

// The settings area's share: the rail while collapsed, else the panel and its splitter.
export function settingsWidth({ expanded, panelWidth = 0, lastWidth = 0 }) {
  if (!expanded) return RAIL_WIDTH_PX;
  const width = panelWidth > 0 ? panelWidth : lastWidth > 0 ? lastWidth : FALLBACK_PANEL_WIDTH_PX;
  return width + INSPECTOR_SPLITTER_PX;
}

export function maximumOrganizerWidth({ workspaceWidth, minimum, previewMinimum, splitter, settings }) {
  return Math.max(minimum, workspaceWidth - previewMinimum - splitter - settings);
}

export const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// The list width for a dragged pointer and the share it leaves, the share kept within the limits.
export function dragOrganizer({ pointerX, workspaceLeft, workspaceWidth, minimum, maximum }) {
  const width = Math.round(clamp(pointerX - workspaceLeft, minimum, maximum));
  const ratio = workspaceWidth > 0 ? clamp(width / workspaceWidth, minimum / workspaceWidth, maximum / workspaceWidth) : null;
  return { width, ratio };
}

// The share of the width a `--organizer-width` text stands for (a px or % value; the default when
// it is neither).
export function organizerShare(text, workspaceWidth, split) {
  const value = String(text ?? '').trim();
  const percent = /^(\d+(?:\.\d+)?)%$/.exec(value);
  if (percent) return Number(percent[1]) / 100;
  const px = /^(\d+(?:\.\d+)?)(?:px)?$/.exec(value);
  if (px && workspaceWidth > 0) return Number(px[1]) / workspaceWidth;
  if (split) return SPLIT_DEFAULT_ORGANIZER_SHARE;
  return workspaceWidth > 0 ? DEFAULT_ORGANIZER_PX / workspaceWidth : null;
}

// The extra width the split stage gives its primary pane so that an expanded panel fits.
export function splitSettingsAllowance({ split, expanded, panelWidth, wide, stageWidth }) {
  if (!split || !expanded) return 0;
  const cap = wide ? SPLIT_PANEL_CAP_PX.wide : SPLIT_PANEL_CAP_PX.standard;
  const wanted = Math.max(0, Math.min(panelWidth, cap) + INSPECTOR_SPLITTER_PX);
  return Math.min(wanted, Math.max(0, stageWidth - SPLIT_STAGE_RESERVE_PX));
}

// The right pane's list width when it must shrink to leave its preview the minimum, else null.
export function peerOrganizerLimit({ currentWidth, bodyWidth, previewMinimum, splitter }) {
  const limit = bodyWidth - previewMinimum - (splitter > 0 ? splitter : PEER_SPLITTER_FALLBACK_PX);
  return currentWidth > limit ? Math.max(0, Math.round(limit)) : null;
}

// The window's minimum size in window units; a 960 × 540 area of device pixels, never more than
// the screen offers.
export function minimumWindowSize({ devicePixelRatio, availWidth, availHeight }) {
  const r = Math.max(1, Number(devicePixelRatio) || 1);
  const screenWidth = availWidth > 0 ? availWidth : FALLBACK_SCREEN.width;
  const screenHeight = availHeight > 0 ? availHeight : FALLBACK_SCREEN.height;
  return {
    width: Math.min(screenWidth, Math.max(1, Math.round(MIN_WINDOW.width / r))),
    height: Math.min(screenHeight, Math.max(1, Math.round(MIN_WINDOW.height / r))),
  };
}

// True when the window sticks out of the available screen area or is smaller than the minimum.
export function windowNeedsCentring({ window: w, screen: s, minimum }) {
  const outside = w.x < s.left || w.y < s.top || w.x + w.width > s.left + s.width || w.y + w.height > s.top + s.height;
  return outside || w.width < minimum.width || w.height < minimum.height;
}
