// Which dialogs dock as settings panels, in which order they are looked at, and how wide a
// docked panel may be. Plain data and functions; inspector-panels.js applies them to the DOM.

// The dialogs that dock at the right of the workspace. The order decides which one
// `openInspectorId` names when (against the one-panel rule) several are shown.
export const INSPECTOR_IDS = Object.freeze([
  'numberingOverlay',
  'pageMaskTapeOverlay',
  'pageDrawRectOverlay',
  'objectRotateOverlay',
  'annotationInspector',
  'pageNumOverlay',
  'nupOverlay',
  'pageTileOverlay',
  'saddleStitchOverlay',
  'partialSaddleOverlay',
  'interleaveDocumentsOverlay',
  'pageRotateOverlay',
  'scanCenterOverlay',
  'scanDeskewOverlay',
  'bookCoverOverlay',
  'cutStackOverlay',
  'pageOverlayDialog',
  'pageShiftOverlay',
  'orientFitOverlay',
  'pageSplitOverlay',
  'pageCropOverlay',
  'pageResizeOverlay',
  'pageCropMarksOverlay',
  'pageDuplicateOverlay',
  'grayPagesOverlay',
  'pageExtractOverlay',
  'samplePageOverlay',
  'pageEraseBordersOverlay',
  'pageBleedOverlay',
  'printPrepOverlay',
  'layerPanel',
  'aiChatOverlay',
]);

const INSPECTOR_SET = new Set(INSPECTOR_IDS);
export const isInspectorDialog = (id) => INSPECTOR_SET.has(id);

// Prompt dialogs that also open as ordinary modal dialogs; opening a panel closes them too.
export const MODAL_PROMPT_IDS = Object.freeze(['nupOverlay', 'cutStackOverlay', 'pageOverlayDialog', 'bookCoverOverlay']);

// Panels an extension may open as a prompt that waits for the user's settings, in the order
// `beforeDialogOpen` settles them.
export const PROMPT_PANEL_IDS = Object.freeze([
  'nupOverlay',
  'bookCoverOverlay',
  'cutStackOverlay',
  'pageOverlayDialog',
  'pageShiftOverlay',
  'pageTileOverlay',
  'pageNumOverlay',
  'numberingOverlay',
  'saddleStitchOverlay',
  'partialSaddleOverlay',
  'interleaveDocumentsOverlay',
  'pageMaskTapeOverlay',
  'pageDrawRectOverlay',
]);

const WIDE_IDS = new Set(['bookCoverOverlay', 'cutStackOverlay', 'pageOverlayDialog']);

// "wide" or "standard"; the n-up panel is wide only while it serves the custom n-up.
export function inspectorWidthMode(id, customNupOnly = false) {
  if (WIDE_IDS.has(id)) return 'wide';
  if (id === 'nupOverlay' && customNupOnly) return 'wide';
  return 'standard';
}

export const INSPECTOR_WIDTH_KEYS = Object.freeze({
  standard: 'tarvex-numbering-inspector-width',
  wide: 'tarvex-book-cover-inspector-width',
});

export const DEFAULT_INSPECTOR_WIDTH = Object.freeze({ standard: 380, wide: 720 });

const LIMITS = Object.freeze({
  wide: { minimum: 560, maximum: 960, windowShare: 0.72 },
  standard: { minimum: 360, maximum: 560, windowShare: 0.5 },
});
const ROOM_FLOOR_PX = 280;
const SPLIT_ORGANIZER_ALLOWANCE_PX = 120;
const PANEL_GAP_PX = 16;
const DEFAULT_ORGANIZER_PX = 360;

// {minimum, maximum} panel width: what is left beside the list and the preview's minimum, never
// below the mode's minimum unless the room is smaller, never past the mode's share of the window.
export function inspectorWidthLimits({ mode, workspaceWidth, organizerWidth, split, previewMinimum, windowWidth }) {
  const limits = LIMITS[mode] ?? LIMITS.standard;
  const list = split ? SPLIT_ORGANIZER_ALLOWANCE_PX : organizerWidth > 0 ? organizerWidth : DEFAULT_ORGANIZER_PX;
  const room = Math.max(ROOM_FLOOR_PX, workspaceWidth - list - PANEL_GAP_PX - previewMinimum);
  const minimum = Math.min(limits.minimum, room);
  const maximum = Math.min(limits.maximum, Math.max(minimum, room), Math.max(minimum, limits.windowShare * windowWidth));
  return { minimum, maximum };
}

export function clampInspectorWidth(width, limits) {
  const w = Number.isFinite(width) ? width : limits.minimum;
  return Math.round(Math.min(limits.maximum, Math.max(limits.minimum, w)));
}
