// The page's commands and controls, assembled once: the command registry with every command
// that exists today, the page-list edits and their dialogs, the toolbar rows, the keyboard, the
// Tab order and the click replay; and `wireControls`, which binds everything exactly once in
// its fixed order.
//
// The parts the controls bind at wiring are handed in when the controls are made: the settings
// area (`layout`), the preview stage (`preview`) and the file opening (`opening`). Parts made
// after the controls, because they use them, and optional parts take part through the page's
// hooks (WIRING_HOOKS): the wiring step of a part that is not there is passed. Commands of later
// parts are given to `provide`.

import { showAbout } from './dialogs/about.js';
import { wireShellControls } from './boot-wiring.js';
import { handleShellKeydown } from './boot-keys.js';
import { createClickReplay } from './click-replay.js';
import { handleCloseRequest } from './dialogs/close-request.js';
import { createControls } from './controls.js';
import { ADDITIONAL_EDIT_ROW, PLUGIN_BUTTONS, TOOLBAR_ROW } from './controls-table.js';
import { isGuideCardsOpen, showGuideCards } from './dialogs/guide.js';
import { showHelp } from './dialogs/help.js';
import { createKeyboard } from './keyboard.js';
import { createMenuBar } from './menu-bar.js';
import { showMessageLog } from './dialogs/message-log.js';
import { createPageEditDialogs } from './edits/page-edit-dialogs.js';
import { createPageEdits } from './edits/page-edits.js';
import { wireAddingPreferences } from '../pages/preferences-adding.js';
import { wirePopupSettings } from './workspace/preferences-popup.js';
import { createTabFocusOrder } from './tab-focus.js';
import { createToolbarVisibility } from './workspace/toolbar-visibility.js';
import { list, optional } from '../pages/page-hooks.js';

// The hooks of the wiring steps and the resize settling, in the order the wiring calls them.
export const WIRING_HOOKS = Object.freeze({
  createAnnotationController: optional('no annotation tool: no controller is made'),
  wireDialogControls: list('only the page-list edit dialogs are wired'),
  subscribeProgressEvents: list('no progress events are listened to'),
  bindLayerPanelCloser: optional('no layer panel: nothing to close'),
  isPluginViewModal: optional('no extension host: no plug-in view is ever modal'),
});

// What the controls call of the parts handed in, by part.
export const CONTROL_PARTS = Object.freeze({
  layout: ['bindPaneToggles', 'bindSplitters', 'refitToolbar', 'onlyOpenPane', 'relayoutWorkspace'],
  preview: [
    'applyStoredViewSettings',
    'bindCurrentPageField',
    'bindPreviewListeners',
    'resetContinuousScroll',
    'previewSpacePan',
    'previewSpacePanEnd',
    'previewPageKey',
    'forgetColorMode',
  ],
  opening: ['renderRecentFilesMenu', 'installWheelRules'],
});

function checkParts(parts) {
  for (const [part, names] of Object.entries(CONTROL_PARTS)) {
    for (const name of names) {
      if (typeof parts[part]?.[name] !== 'function') throw new Error(`createCommandControls: ${part}.${name} is missing`);
    }
  }
}

export const RESIZE_SETTLE_MS = 120;

// `pageCore`: the page core's interface; `ui`: {showToast, setStatus, isBusy}; `App`: the bridge;
// `layout`, `preview`, `opening`: the parts with the functions CONTROL_PARTS names.
export function createCommandControls({ pageCore, App = {}, ui, hooks, layout, preview, opening, doc = globalThis.document }) {
  checkParts({ layout, preview, opening });
  const controls = createControls({ pageCore, isBusy: ui.isBusy, hooks, onlyOpenPane: layout.onlyOpenPane, doc });
  const { run } = controls;

  const edits = createPageEdits({ pageCore, App, ui, forgetColorMode: preview.forgetColorMode });
  const dialogs = createPageEditDialogs({ pageCore, run, ui, edits, hooks });
  const toolbar = createToolbarVisibility({
    setStatus: ui.setStatus,
    refreshButtons: () => refreshButtons(),
    refitToolbar: () => layout.refitToolbar(),
  });
  const menuBar = createMenuBar({ doc });
  const keyboard = createKeyboard({
    run,
    closeOpenMenu: menuBar.closeOpenMenu,
    isBusy: ui.isBusy,
    isContextLocked: pageCore.isContextLocked,
    shellKeydown: handleShellKeydown,
    moveSelectionByArrow: pageCore.moveSelectionByArrow,
    isGuideCardsOpen,
    setStatus: ui.setStatus,
    preview,
    hooks,
    doc,
  });
  const replay = createClickReplay(
    {
      isBusy: ui.isBusy,
      isContextLocked: pageCore.isContextLocked,
      queueAfterUnlock: pageCore.queueAfterUnlock,
      runQueuedAfterUnlock: pageCore.runQueuedAfterUnlock,
      isPluginViewModal: () => hooks.call('isPluginViewModal') === true,
      beforeDialogOpen: (options) => hooks.call('beforeDialogOpen', options),
    },
    doc,
  );
  const tabFocus = createTabFocusOrder(doc);

  // After every change of pages, selection, tab or busy: the controls and the open dialogs.
  function refreshButtons() {
    controls.refreshButtons();
    dialogs.refreshOpenDialogs();
  }

  controls.provide({
    newTab: () => pageCore.openNewTab(),
    closeTab: () => {
      const id = pageCore.store.activeSessionId;
      if (id) pageCore.closeTab(id);
    },
    exit: () => handleCloseRequest(),
    toggleToolbar: toolbar.toggleToolbar,
    toggleAdditionalTools: toolbar.toggleAdditionalTools,
    toggleDocumentSplit: () => pageCore.toggleSplitView(),
    help: () => showHelp(),
    promotionGuide: () => showGuideCards(),
    messageLog: (mode) => showMessageLog(mode),
    about: () => showAbout(),
    grayPagesDialog: dialogs.openGrayPages,
  });
  controls.provide({
    rotate: edits.rotate,
    resetRotation: edits.resetRotation,
    deletePages: edits.deletePages,
    blank: edits.blank,
    duplicateSelected: edits.duplicateSelected,
    applyPageDuplicate: edits.applyDuplicate,
    copyPages: edits.copyPages,
    cutPages: edits.cutPages,
    pastePages: edits.pastePages,
    applySwapPairs: edits.applySwapPairs,
    applyOrientFit: edits.applyOrientFit,
    markGray: edits.markGray,
    pageDuplicateDialog: dialogs.openDuplicateDialog,
    swapPairs: dialogs.swapPairs,
    orientFitDialog: dialogs.openOrientFit,
  });
  controls.provide(
    {
      undo: pageCore.commands.undo,
      startOver: pageCore.commands.startOver,
      reverseOrder: pageCore.commands.reversePageOrder,
      selectAll: pageCore.commands.selectAllPages,
      selectParity: pageCore.commands.selectPagesByParity,
      movePage: pageCore.commands.movePage,
    },
    { guarded: true },
  );

  function wireMenus() {
    menuBar.install();
    controls.bindMenus();
    opening.renderRecentFilesMenu();
    preview.applyStoredViewSettings();
    toolbar.applyStoredToolbarVisibility();
    wirePopupSettings();
  }

  function installResizeListener() {
    const view = doc.defaultView;
    let timer = null;
    view?.addEventListener('resize', () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        layout.relayoutWorkspace();
        preview.resetContinuousScroll();
        hooks.call('renderPreview');
        if (pageCore.store.splitEnabled) pageCore.renderPeerPane();
      }, RESIZE_SETTLE_MS);
    });
  }

  // The fixed order of the wiring; hook steps belong to parts made later or not there at all.
  const WIRING_STEPS = [
    ['tab focus order', () => tabFocus.installTabFocusOrder()],
    ['click replay', () => replay.installClickReplay()],
    ['annotation controller', () => hooks.call('createAnnotationController')],
    [
      'toolbar',
      () => {
        controls.bindToolbar([TOOLBAR_ROW, ADDITIONAL_EDIT_ROW, PLUGIN_BUTTONS]);
        doc.getElementById('btnToggleToolbar')?.addEventListener('click', () => toolbar.toggleToolbar());
        toolbar.setAdditionalToolsVisible(false);
      },
    ],
    ['adding preferences', () => wireAddingPreferences()],
    ['menus', () => wireMenus()],
    ['pane toggles', () => layout.bindPaneToggles()],
    ['current page field', () => preview.bindCurrentPageField()],
    [
      'dialogs',
      () => {
        dialogs.wireDialogs(keyboard.registerEscapeCloser);
        hooks.each('wireDialogControls', keyboard.registerEscapeCloser);
      },
    ],
    ['shell dialogs', () => wireShellControls()],
    ['progress subscriptions', () => hooks.each('subscribeProgressEvents')],
    ['keyboard', () => keyboard.installKeyboardListeners(doc.defaultView)],
    ['wheel rules', () => opening.installWheelRules()],
    ['layer panel closer', () => hooks.call('bindLayerPanelCloser')],
    // The grid binds its own listeners and size buttons when it is made.
    ['preview listeners', () => preview.bindPreviewListeners()],
    ['splitters', () => layout.bindSplitters()],
    ['relayout', () => layout.relayoutWorkspace()],
    ['resize listener', () => installResizeListener()],
  ];

  let wired = false;
  function wireControls() {
    if (wired) return;
    wired = true;
    for (const [, step] of WIRING_STEPS) step();
    refreshButtons();
  }

  return {
    wireControls,
    wiringSteps: () => WIRING_STEPS.map(([name]) => name),
    refreshButtons,
    provide: controls.provide,
    run,
    has: controls.has,
    replayClick: replay.replayClick,
    installTabFocusOrder: tabFocus.installTabFocusOrder,
    registerEscapeCloser: keyboard.registerEscapeCloser,
    handleGlobalKeydown: keyboard.handleGlobalKeydown,
    setToolbarVisible: toolbar.setToolbarVisible,
    toggleToolbar: toolbar.toggleToolbar,
    setAdditionalToolsVisible: toolbar.setAdditionalToolsVisible,
    toggleAdditionalTools: toolbar.toggleAdditionalTools,
    closeEditDialog: dialogs.closeDialog,
  };
}
