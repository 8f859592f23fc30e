// The rulers, the guide lines and the centre guides of the large preview, put together for the
// page's wiring. They meet the preview stage only through the page's hooks: the stage's page
// geometry and tool list are read at call time, and their redraw joins `previewOverlayRedraws`.
//
// `env`: store (the tab store), hooks (the page's hooks), ui {setStatus, showToast},
// registerEscapeCloser(name, closer) of the keyboard.

import { createCenterGuides } from './center-guides.js';
import { createPreviewGuides } from './preview-guides.js';
import { createPreviewRulers } from './preview-rulers.js';

export function createRulersAndGuides({ store, hooks, ui, registerEscapeCloser }) {
  const rulers = createPreviewRulers({ store, hooks, setStatus: ui.setStatus });
  const guides = createPreviewGuides({ store, hooks, showToast: ui.showToast });
  const centerGuides = createCenterGuides({ store, hooks, setStatus: ui.setStatus, showToast: ui.showToast });

  function redrawRulersAndGuides() {
    rulers.drawRulers();
    guides.renderGuides();
  }

  guides.bindGuideListeners();
  centerGuides.wireGuideInsetDialog(registerEscapeCloser);
  rulers.applyRulerVisibility();

  return {
    rulers,
    guides,
    centerGuides,
    hooks: {
      previewOverlayRedraws: redrawRulersAndGuides,
      snapToGuides: guides.snapToGuides,
      placeCenterGuideInsets: centerGuides.placeCenterGuideInsets,
    },
    // Keys of the menus and the keyboard table.
    commands: {
      toggleRulers: rulers.toggleRulers,
      toggleCenterGuides: centerGuides.toggleCenterGuides,
      guideInset: centerGuides.openGuideInsetDialog,
    },
  };
}
