// The settings area as the edit dialogs reach it: it is made after them, so a dialog reads these
// hooks when it opens or closes. `beforeDialogOpen` saves and closes what is open; a dialog opened
// with `openInspector` docks as a settings panel, `closeInspector` undocks it, and the closer
// given to `registerInspectorCloser` is how another panel's opening closes it; a panel's own
// hide button folds the area with `collapseInspector`.
//
// Read by: crop, split, interleave, page-edit, page-extract and guide-inset dialogs, and the
// click replay.

import { required } from '../../pages/page-hooks.js';

export const DOCKING_HOOKS = Object.freeze({
  beforeDialogOpen: required(),
  openInspector: required(),
  closeInspector: required(),
  registerInspectorCloser: required(),
  collapseInspector: required(),
});
