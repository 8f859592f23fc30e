// The page-operation tools' one wiring step: the shared page-target resolver, the bleed and
// rotation panels with their runs (handed to the extension host through the page's hooks), page
// joining, the page size dialog, the border-erase dialog, the shift dialog, the drag-to-shift
// tool, the overlay dialog and the masking-tape panel. It runs before the crop and split part,
// which offers joining only when it is there.

import { hideProgressOverlay, setProgress, setProgressCount, showProgressOverlay, startProgress } from '../pages/progress.js';
import { createBleedRun } from './page-bleed-run.js';
import { createEraseBorders } from './erase-borders.js';
import { createMaskTape } from './mask-tape.js';
import { createOverlayDialog } from './overlay-dialog.js';
import { createPageBleedPanel } from './page-bleed.js';
import { createPageRotatePanel } from './page-rotate.js';
import { createTransformRun } from './page-transform-run.js';
import { createTransformPreview } from './transform-preview.js';
import { createPageJoin } from './page-join.js';
import { createResizeDialog } from './page-resize.js';
import { createShiftDialog } from './shift-dialog.js';
import { createShiftDrag } from './shift-drag.js';
import { createStraightenButton } from './straighten-measure.js';
import { pageTargetNumbers } from '../pages/page-targets.js';
import { optional } from '../pages/page-hooks.js';

// What the AI bleed reads of the AI part, at call time.
export const PAGEOPS_AI_HOOKS = Object.freeze({
  startAIBleedWaiting: optional('no AI part: an AI bleed run shows no waiting block'),
  showAIFailureDialog: optional('no AI part: an AI bleed failure is told in a toast'),
  showAIUsageSummary: optional('no AI part: an AI bleed run shows no usage card'),
  redactAIDetails: optional('no AI part: failure details are shown as they are'),
});

// `ui`: showToast, setBusy, setStatus, errorText; `commands`: the command registry; `previews`:
// the page's preview renderer; `groups`: its render groups; `prepareDrawingPreview()`: opens the
// preview for a panel that draws on it.
export function installPageOps({ App, pageCore, hooks, ui, commands, previews, groups, prepareDrawingPreview }) {
  const sessionOf = (context) => context?.session ?? pageCore.store.activeSession();
  hooks.provide('pageTargets', (context, options) => pageTargetNumbers(sessionOf(context), options));

  const runPageBleed = createBleedRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay },
    ai: {
      startWaiting: () => hooks.call('startAIBleedWaiting'),
      showFailure: (failure, usages) =>
        hooks.has('showAIFailureDialog')
          ? hooks.call('showAIFailureDialog', failure, { usages })
          : ui.showToast(`${failure.title}: ${failure.message}`, 'error'),
      showUsage: (usages) => hooks.call('showAIUsageSummary', usages),
      redact: (text) => (hooks.has('redactAIDetails') ? hooks.call('redactAIDetails', text) : text),
    },
  });
  hooks.provide('runPageBleed', runPageBleed);
  const bleedPanel = createPageBleedPanel({ ui, hooks });

  // Page transforms for extensions (applyPageTransform, applyPageRotation, renderPagePreview)
  // and the rotation panel.
  const transform = createTransformRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay },
  });
  hooks.provideAll({
    runPageTransform: transform.runPageTransform,
    runPageRotation: transform.runPageRotation,
    renderTransformPreview: createTransformPreview({ pageCore, previews }),
  });
  createPageRotatePanel({ ui });
  // The measure tool's offer to turn the measured page level or upright.
  const straighten = createStraightenButton({
    App,
    pageCore,
    hooks,
    ui,
    progress: { show: showProgressOverlay, hide: hideProgressOverlay },
  });
  hooks.provideAll(straighten.hooks);

  // The split dialog's join mode and the "page-join" feature join through this hook.
  hooks.provide(
    'joinSelectedPages',
    createPageJoin({ App, pageCore, ui, progress: { start: startProgress, count: setProgressCount, hide: hideProgressOverlay } }),
  );

  const resize = createResizeDialog({ pageCore, App, ui, hooks, registerEscapeCloser: commands.registerEscapeCloser });
  commands.provide({ pageResize: () => resize.openResizeDialog() });

  const erase = createEraseBorders({ App, pageCore, ui, hooks, registerEscapeCloser: commands.registerEscapeCloser });
  commands.provide({ eraseBorders: () => erase.openEraseBordersDialog() });

  const shift = createShiftDialog({ App, pageCore, ui, hooks, previews, registerEscapeCloser: commands.registerEscapeCloser });
  hooks.provideAll(shift.hooks);
  // The menu entry runs the "page-shift" feature, whose prompt is this dialog.
  commands.provide({
    pageShift: () => (hooks.has('runFeature') ? hooks.call('runFeature', 'page-shift', {}, () => shift.openShiftDialog()) : shift.openShiftDialog()),
  });
  // The drag tool shifts one page at a time, each apply guarded on its own.
  const shiftQuiet = pageCore.documentOperation((context, settings) => shift.runShift(context, settings, { quiet: true }), '페이지 이동', {
    requiresPages: true,
  });
  const drag = createShiftDrag({ pageCore, hooks, ui, runShiftQuiet: shiftQuiet, groups });
  hooks.provideAll(drag.hooks);
  commands.provide(drag.commands);

  const overlay = createOverlayDialog({ App, pageCore, ui, hooks, previews, registerEscapeCloser: commands.registerEscapeCloser });
  hooks.provideAll(overlay.hooks);

  const maskTape = createMaskTape({ App, pageCore, ui, hooks, registerEscapeCloser: commands.registerEscapeCloser, prepareDrawingPreview });
  hooks.provideAll(maskTape.hooks);
  return { runPageBleed, bleedPanel, straighten, resize, erase, shift, drag, overlay, maskTape };
}
