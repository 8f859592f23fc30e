// The sheet dialogs' wiring: step and repeat with its "page-repeat" feature,
// crop marks, the two booklet dialogs, cut and stack and book covers. Each dialog's prompt and
// apply pair reaches the extension host through the page's hooks; the menu commands join the
// controls table through `commands.provide`.

import './imposition.css';

import { hideProgressOverlay, setProgress, setProgressCount, showProgressOverlay, startProgress } from '../pages/progress.js';
import { createBookCoverDialog, normaliseCoverSettings } from './book-cover-dialog.js';
import { createBookCoverRun } from './book-cover-run.js';
import { coverBoardProblem } from './cover-rules.js';
import { createCropMarksDialog } from './crop-marks-dialog.js';
import { createCutStackDialog } from './cut-stack-dialog.js';
import { createCutStackRun } from './cut-stack-run.js';
import { createBookletDialog } from './saddle-dialog.js';
import { createSaddleRun } from './saddle-run.js';
import { SADDLE_KIND } from './saddle-rules.js';
import { createTileDialog } from './tile-dialog.js';

const progress = Object.freeze({ show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay });

// `ui`: showToast, setBusy, setStatus, errorText; `commands`: the command registry.
export function installSheetDialogs({ App, pageCore, hooks, ui, commands }) {
  const registerEscapeCloser = commands.registerEscapeCloser;
  const tile = createTileDialog({ App, pageCore, ui, hooks, progress, registerEscapeCloser });
  hooks.provide('tileDialog', {
    open: (options) => tile.openTileDialog({ ...options, asPrompt: true }),
    apply: (settings, context) => tile.runTile(context, settings),
    readForm: () => tile.readTileSettings(),
    wire: () => tile.wire(),
  });
  const cropMarks = createCropMarksDialog({ App, pageCore, ui, hooks, progress, registerEscapeCloser });
  // The menu and the page command run the "page-repeat" feature, or open the dialog when the
  // feature is missing.
  commands.provide({
    pageTile: () => (hooks.has('runFeature') ? hooks.call('runFeature', 'page-repeat', {}, () => tile.openTileDialog()) : tile.openTileDialog()),
    cropMarks: () => cropMarks.openCropMarksDialog(),
  });

  const booklets = {};
  const runBooklet = createSaddleRun({
    App,
    pageCore,
    ui,
    progress,
    closeDialog: (kind) => booklets[kind]?.frame.closeUnlessDocked(),
  });
  for (const [kind, label, hook] of [
    [SADDLE_KIND.saddle, '중철 터잡기', 'saddleStitchDialog'],
    [SADDLE_KIND.partial, '부분중철(접지제본)', 'partialSaddleDialog'],
  ]) {
    const runGuarded = pageCore.documentOperation((context, settings) => runBooklet(kind, context, settings), label, {
      requiresPages: true,
    });
    booklets[kind] = createBookletDialog(kind, { pageCore, ui, hooks, runGuarded, registerEscapeCloser });
    hooks.provide(hook, {
      open: (options) => booklets[kind].open({ ...options, asPrompt: true }),
      apply: (settings, context) => runBooklet(kind, context, settings),
      readForm: () => booklets[kind].readSettings(),
      wire: () => booklets[kind].wire(),
    });
  }

  let cutStack = null;
  const runCutStack = createCutStackRun({
    App,
    pageCore,
    ui,
    progress: { start: startProgress, count: setProgressCount, hide: hideProgressOverlay },
    turns: () => cutStack.turns(),
    closeDialog: () => cutStack.frame.closeUnlessDocked(),
  });
  const runCutStackGuarded = pageCore.documentOperation(runCutStack, '나누고 쌓기', { requiresPages: true });
  cutStack = createCutStackDialog({ pageCore, ui, hooks, runGuarded: runCutStackGuarded, registerEscapeCloser });
  hooks.provide('cutStackDialog', {
    open: (options) => cutStack.open({ ...options, asPrompt: true }),
    apply: (settings, context) => runCutStack(context, settings),
    readForm: () => cutStack.readSettings(),
    wire: () => cutStack.wire(),
  });

  let bookCover = null;
  const runBookCover = createBookCoverRun({
    App,
    pageCore,
    ui,
    progress,
    boardProblem: coverBoardProblem,
    closeDialog: () => bookCover.frame.closeUnlessDocked(),
  });
  const runBookCoverGuarded = pageCore.documentOperation(runBookCover, '표지 만들기', { requiresPages: true });
  bookCover = createBookCoverDialog({ pageCore, ui, hooks, runGuarded: runBookCoverGuarded, registerEscapeCloser });
  hooks.provide('bookCoverDialog', {
    open: (options) => bookCover.open({ ...options, asPrompt: true }),
    apply: (settings, context) => runBookCover(context, settings),
    readForm: () => bookCover.readCoverSettings(),
    storedForm: (settings) => normaliseCoverSettings(settings),
    wire: () => bookCover.wire(),
  });

  return { tile, cropMarks, booklets, runBooklet, cutStack, runCutStack, bookCover, runBookCover };
}
