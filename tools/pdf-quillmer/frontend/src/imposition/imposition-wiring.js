// The numbering tools' one wiring step: the page's one stamp-font preview loader, which every
// stamping panel and dialog shares (a face registered once serves them all), the system font
// selects they fill from the font catalogue (asked for once in the page's life), and the numbering
// panel with its run, handed to the extension host and the keys through the page's hooks.
// It runs before any other preview tool is provided, so the number boxes take presses first.
// The imposition dialogs are made here too and reach the extension host as prompt and apply
// pairs through the same hooks.

import { hideProgressOverlay, showProgressOverlay } from '../pages/progress.js';
import { normalizeViewMode } from '../pages/preview-views.js';
import { createSystemFontSelects } from '../printprep/system-font-selects.js';
import { createFontPreviewLoader } from './font-preview.js';
import { createNumberingPanel } from './numbering-panel.js';
import { createNumberingRun } from './numbering-run.js';
import { createNUpDialog } from './nup-dialog.js';
import { installSheetDialogs } from './sheet-dialogs-wiring.js';

// `ui`: showToast, setBusy, setStatus, errorText; `layout`: the workspace layout (panes);
// `previewStage`: the preview stage (its view-mode commands).
export function installImposition({ App, pageCore, hooks, ui, commands, layout, previewStage }) {
  const fontPreview = createFontPreviewLoader({ readFontData: (path) => App.GetSystemFontData(path) });
  const fontSelects = createSystemFontSelects({ App, errorText: ui.errorText });

  const preview = {
    openPreviewPane: () => {
      if (!layout.isPaneOpen('preview')) layout.setPaneOpen('preview', true, { persist: false });
    },
    singlePageView: () => {
      const tab = pageCore.store.activeSession();
      if (!tab) return;
      if (normalizeViewMode(tab.previewViewMode) !== 'single') previewStage.commands.viewMode('single');
      if (tab.previewContinuous) previewStage.commands.toggleContinuous();
    },
  };

  let runNumbering = null;
  const numbering = createNumberingPanel({
    pageCore,
    ui,
    hooks,
    fontPreview,
    fontSelects,
    preview,
    runNumbering: (settings, context) => runNumbering(settings, context),
    registerEscapeCloser: commands.registerEscapeCloser,
  });
  runNumbering = createNumberingRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, hide: hideProgressOverlay },
    panel: numbering,
  });
  hooks.provideAll(numbering.hooks);

  const nup = createNUpDialog({
    App,
    pageCore,
    ui,
    hooks,
    registerEscapeCloser: commands.registerEscapeCloser,
    settingsArea: { isCollapsed: () => !layout.isInspectorExpanded(), collapse: () => layout.collapseInspector({ close: false }) },
  });
  hooks.provideAll(nup.hooks);
  const sheets = installSheetDialogs({ App, pageCore, hooks, ui, commands });

  return { fontPreview, fontSelects, numbering, nup, sheets, runNumbering: (settings, context) => runNumbering(settings, context) };
}
