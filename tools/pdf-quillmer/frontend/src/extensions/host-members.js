// What the extension host can offer a script, as data: the prompt and apply pairs of the
// operations' dialogs, the page operations, the settings-panel operations, and which members
// each official extension needs before it can run.
//
// A member exists only while the page part behind it does. Each part provides itself through
// the page hook named here, and the host reads the hooks whenever it builds a host object, so a
// dialog that arrives later makes its pair appear (and the extensions that need it enabled)
// without a change to the host:
//
//   hooks.provide('nUpDialog', {
//     open: (options) => promise of the confirmed settings, or null when cancelled,
//     apply: (settings, context) => OperationResult,   // context: {holder, session}
//     readForm: () => the dialog's current settings,   // optional: remembered on a cancel
//     storedForm: (settings) => what is stored of them, // optional: e.g. without drawn pages
//     wire: (root) => void,                             // optional: binds a replaced view
//     redrawOverlays: () => void,                       // optional: after a panel resize
//     reset: () => void,                                // optional: the dialog's own reset
//   });
//   hooks.provide('runPageRotation', (context, options) => OperationResult);

import { optional } from '../pages/page-hooks.js';

// The prompt and apply pairs, by the hook that provides each dialog. `root` is the dialog's
// element id; `defaults` fill options the script leaves out; `stored` false means the pair keeps
// no settings; `guardedPrompt` false means the prompt is only bound to the tab.
export const PROMPT_PAIRS = Object.freeze([
  {
    hook: 'tileDialog',
    prompt: 'promptTileOptions',
    apply: 'applyTile',
    root: 'pageTileOverlay',
    defaults: { sourceLabel: '기본 편집 기능', undoLabel: '동일면 반복 배치' },
  },
  { hook: 'nUpDialog', prompt: 'promptNUpOptions', apply: 'applyNUp', root: 'nupOverlay' },
  { hook: 'cutStackDialog', prompt: 'promptCutStackOptions', apply: 'applyCutStack', root: 'cutStackOverlay' },
  {
    hook: 'saddleStitchDialog',
    prompt: 'promptSaddleStitchOptions',
    apply: 'applySaddleStitch',
    root: 'saddleStitchOverlay',
  },
  {
    hook: 'partialSaddleDialog',
    prompt: 'promptPartialSaddleStitchOptions',
    apply: 'applyPartialSaddleStitch',
    root: 'partialSaddleOverlay',
  },
  {
    hook: 'interleaveDialog',
    prompt: 'promptInterleaveOptions',
    apply: 'applyInterleaveDocuments',
    root: 'interleaveDocumentsOverlay',
    stored: false,
    guardedPrompt: false,
  },
  {
    hook: 'pageNumbersDialog',
    prompt: 'promptPageNumberOptions',
    apply: 'applyPageNumbers',
    root: 'pageNumOverlay',
  },
  { hook: 'numberingDialog', prompt: 'promptNumberingOptions', apply: 'applyNumbering', root: 'numberingOverlay' },
  { hook: 'bookCoverDialog', prompt: 'promptBookCoverOptions', apply: 'applyBookCover', root: 'bookCoverOverlay' },
  { hook: 'overlayDialog', prompt: 'promptOverlayOptions', apply: 'applyOverlay', root: 'pageOverlayDialog' },
  { hook: 'shiftDialog', prompt: 'promptShiftOptions', apply: 'applyShift', root: 'pageShiftOverlay' },
  { hook: 'maskTapeDialog', prompt: 'promptMaskTapeOptions', apply: 'applyMaskTape', root: 'pageMaskTapeOverlay' },
  { hook: 'drawRectDialog', prompt: 'promptDrawRectOptions', apply: 'applyDrawRect', root: 'pageDrawRectOverlay' },
]);

// The options a script gives a prompt that stored settings never override.
export const SCRIPT_OPTION_KEYS = Object.freeze(['title', 'subtitle', 'sourceLabel', 'customOnly', 'customLayout', 'asPrompt', 'scope']);

// Page operations of every host: member → hook, each hook `(context, options) → answer`.
// `pageTargets` answers page numbers and is only bound to the tab; the others are guarded.
export const PAGE_OPERATIONS = Object.freeze([
  { member: 'renderPagePreview', hook: 'renderTransformPreview' },
  { member: 'applyPageTransform', hook: 'runPageTransform' },
  { member: 'applyPageRotation', hook: 'runPageRotation' },
  { member: 'measureFooterCenter', hook: 'measureFooterShifts' },
  { member: 'applyFooterCenter', hook: 'runFooterCenter' },
  { member: 'measureScanDeskew', hook: 'measureDeskewAngles' },
  { member: 'applyScanDeskew', hook: 'runDeskew' },
]);
export const PAGE_TARGETS = Object.freeze({ member: 'resolvePageTargets', hook: 'pageTargets' });

// The settings panels and the operations their hosts run as panel operations.
export const SETTINGS_PANELS = Object.freeze({
  'page-rotate-js': { root: 'pageRotateOverlay', finish: '_pageRotateFinish' },
  'scan-center-js': { root: 'scanCenterOverlay', finish: '_scanCenterFinish' },
  'scan-deskew-js': { root: 'scanDeskewOverlay', finish: '_scanDeskewFinish' },
  'page-bleed-js': { root: 'pageBleedOverlay', finish: '_pageBleedFinish', refresh: '_pageBleedRefresh' },
  'print-prep-js': { root: 'printPrepOverlay', finish: '_printPrepFinish', refresh: '_printPrepRefresh' },
});
export const PANEL_OPERATIONS = Object.freeze([
  ...PAGE_OPERATIONS.filter((op) => op.member !== 'applyPageTransform'),
  { member: 'applyPageBleed', hook: 'runPageBleed' },
  { member: 'inspectPrintPrep', hook: 'inspectPrintPrepPages' },
  { member: 'applyPrintPrep', hook: 'runPrintPrep' },
]);

// The members each official plug-in checks for before it does anything. While one is absent its
// menu item and toolbar button stay disabled with NOT_YET_TEXT as their tooltip. (The features
// are reached through the page's own commands, which exist only with their dialogs.)
export const PLUGIN_NEEDS = Object.freeze({
  'nup-js': ['promptNUpOptions', 'applyNUp'],
  'saddle-stitch-js': ['promptSaddleStitchOptions', 'applySaddleStitch'],
  'partial-saddle-stitch-js': ['promptPartialSaddleStitchOptions', 'applyPartialSaddleStitch'],
  'cut-stack-js': ['promptCutStackOptions', 'applyCutStack'],
  'interleave-documents-js': ['promptInterleaveOptions', 'applyInterleaveDocuments'],
  'page-numbers-js': ['promptPageNumberOptions', 'applyPageNumbers'],
  'numbering-js': ['promptNumberingOptions', 'applyNumbering'],
  'book-cover-js': ['promptBookCoverOptions', 'applyBookCover'],
  'page-overlay-js': ['promptOverlayOptions', 'applyOverlay'],
  'masking-tape-js': ['promptMaskTapeOptions', 'applyMaskTape'],
  'draw-rect-js': ['promptDrawRectOptions', 'applyDrawRect'],
  'page-rotate-js': ['applyPageRotation', 'getPageSelection'],
  'scan-center-js': ['applyFooterCenter', 'measureFooterCenter'],
  'scan-deskew-js': ['applyScanDeskew', 'measureScanDeskew'],
  'page-bleed-js': ['applyPageBleed'],
  'print-prep-js': ['inspectPrintPrep', 'applyPrintPrep'],
  'custom-nup-js': ['promptNUpOptions', 'applyNUp'],
});
export const NOT_YET_TEXT = '이 기능은 아직 없습니다';

// The dialogs of extensions: a user's view may take the place of these (and of its own earlier
// root), never of another element of the page.
export const EXTENSION_DIALOG_IDS = Object.freeze(
  new Set([...PROMPT_PAIRS.filter((pair) => pair.stored !== false).map((pair) => pair.root), ...Object.values(SETTINGS_PANELS).map((panel) => panel.root)]),
);

export const pairForRoot = (rootId) => PROMPT_PAIRS.find((pair) => pair.root === rootId) ?? null;

// The hooks the extension host reads, declared here once.
const absentPair = (pair) => optional(`no dialog for ${pair.prompt}: it and ${pair.apply} are absent`);
const absentOperation = (op) => optional(`no page part for ${op.member}: the member is absent`);
export const EXTENSION_HOST_HOOKS = Object.freeze({
  ...Object.fromEntries(PROMPT_PAIRS.map((pair) => [pair.hook, absentPair(pair)])),
  ...Object.fromEntries(
    [...PANEL_OPERATIONS, { member: 'applyPageTransform', hook: 'runPageTransform' }, PAGE_TARGETS].map((op) => [op.hook, absentOperation(op)]),
  ),
  openAIConnectionSettings: optional('no AI connection dialog: the settings panels offer no way to it'),
});
