// The page-operation tools' one wiring step: the shared page-target resolver, the bleed panel
// with its run (handed to the extension host through the page's hooks) and the page size dialog.

import { hideProgressOverlay, setProgress, showProgressOverlay } from '../shell/progress.js';
import { createBleedRun } from './page-bleed-run.js';
import { createPageBleedPanel } from './page-bleed.js';
import { createResizeDialog } from './page-resize.js';
import { pageTargetNumbers } from './page-targets.js';

// `ui`: showToast, setBusy, setStatus, errorText; `commands`: the command registry.
export function installPageOps({ App, pageCore, hooks, ui, commands }) {
  const sessionOf = (context) => context?.session ?? pageCore.store.activeSession();
  hooks.provide('pageTargets', (context, options) => pageTargetNumbers(sessionOf(context), options));

  const runPageBleed = createBleedRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay },
    // The AI failure and usage reports arrive with the AI connection; until then a failure
    // is told in a toast.
    reportAI: ({ failure }) => {
      if (failure) ui.showToast(`${failure.title}: ${failure.message}`, 'error');
    },
  });
  hooks.provide('runPageBleed', runPageBleed);
  const bleedPanel = createPageBleedPanel({ ui, hooks });

  const resize = createResizeDialog({ pageCore, App, ui, hooks, registerEscapeCloser: commands.registerEscapeCloser });
  commands.provide({ pageResize: () => resize.openResizeDialog() });
  return { runPageBleed, bleedPanel, resize };
}
