// Crop and split, assembled once: the crop dialog, the crop mode on the large preview and the
// split dialog, with their guarded commands, their Escape closers and the hooks through which
// the preview stage and the keyboard reach them.
//
//   const cropSplit = createCropAndSplit({ pageCore, commands, previews, ui, hooks });
//   hooks.provideAll(cropSplit.hooks);      // the crop tool joins the preview's tools, …
//   commands.provide(cropSplit.commands);   // pageCrop, cropMode, pageSplit, …

import { createCropDialog, CROP_APPLY_LABEL } from './crop-dialog.js';
import { createCropMode } from './crop-mode.js';
import { createSplitDialog, SPLIT_APPLY_LABEL, SPLIT_LABEL } from './split-dialog.js';

const PAGES = Object.freeze({ requiresPages: true });

// `commands`: the command registry (registerEscapeCloser); `previews`: the preview renderer.
export function createCropAndSplit({ pageCore, commands, previews, ui, hooks }) {
  // A panel that the crop mode's rectangle opened takes the mode with it when it closes: left on,
  // the mode's banner followed the user into later tabs until a second Escape.
  let openedByMode = false;
  const dialog = createCropDialog({
    pageCore,
    previews,
    ui,
    hooks,
    onClosed: () => {
      if (!openedByMode) return;
      openedByMode = false;
      mode.setCropMode(false);
    },
  });
  const mode = createCropMode({
    pageCore,
    ui,
    hooks,
    openCropDialog: (options) => {
      const opened = dialog.open(options);
      openedByMode = opened?.ok === true;
      return opened;
    },
  });
  const split = createSplitDialog({ pageCore, ui, hooks });

  const applyCrop = pageCore.documentOperation(() => dialog.apply(), CROP_APPLY_LABEL, PAGES);
  const applySplit = pageCore.documentOperation(() => split.applyDialog(), SPLIT_APPLY_LABEL, PAGES);
  const splitSelectedPages = pageCore.documentOperation((_context, direction, parts) => split.splitSelectedPages(direction, parts), SPLIT_LABEL, PAGES);

  dialog.wire({ runApply: applyCrop, registerEscapeCloser: commands.registerEscapeCloser });
  split.wire({ runApply: applySplit, registerEscapeCloser: commands.registerEscapeCloser });
  mode.registerEscapeClosers(commands.registerEscapeCloser);
  hooks.call('registerInspectorCloser', 'pageCropOverlay', () => dialog.close());
  hooks.call('registerInspectorCloser', 'pageSplitOverlay', () => split.close());

  // The menus, the toolbar and the context menu split and join through the built-in features
  // ("page-split", "page-join"); what the caller does without the feature is its fallback.
  const throughFeature = (featureId, direction, options, fallback) => {
    if (!hooks.has('runFeature')) return fallback();
    const featureOptions = options?.direct ? { direction, direct: true } : { direction };
    return hooks.call('runFeature', featureId, featureOptions, fallback);
  };
  const guardedCommands = {
    splitSelectedPages,
    pageSplit: (direction, options = {}) =>
      throughFeature('page-split', direction, options, () => (options?.direct ? splitSelectedPages(direction, 2) : split.showSplitDialog(direction))),
  };
  // The page join is its own part; until it is there nothing offers it.
  if (split.canJoin()) {
    guardedCommands.pageJoin = (direction, options = {}) =>
      throughFeature('page-join', direction, options, () =>
        options?.direct ? hooks.call('joinSelectedPages', direction, 2) : split.showJoinDialog(direction),
      );
  }

  return {
    dialog,
    mode,
    split,
    // `pageCrop` runs under its guard in the command table; the applies and the split are guarded
    // here under their own labels; the rest only open dialogs or switch the mode.
    commands: {
      pageCrop: (_context, options) => dialog.open(options ?? {}),
      openCropDialog: (options) => dialog.open(options ?? {}),
      cropMode: () => mode.toggleCropMode(),
      setCropMode: (on) => mode.setCropMode(on),
      openCropFromSelection: () => mode.openCropFromSelection(),
      showSplitDialog: (direction) => split.showSplitDialog(direction),
      ...(split.canJoin() ? { showJoinDialog: (direction) => split.showJoinDialog(direction) } : {}),
      ...guardedCommands,
    },
    hooks: {
      cropSelection: mode.cropSelection,
      previewTools: mode.tool,
      previewOverlayRedraws: () => mode.redraw(),
      // The docked crop dialog follows the selection.
      refreshOpenPanels: () => dialog.refreshIfOpen(),
    },
  };
}
