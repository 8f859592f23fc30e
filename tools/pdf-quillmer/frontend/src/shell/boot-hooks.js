// The page's hooks registry with every declaration of the modules that read hooks. A module that
// starts reading a hook declares it in its own table, and its table is listed here once.

import { FILE_DROP_HOOKS } from '../documents/file-drop.js';
import { OBJECT_SELECT_HOOKS } from '../pageobjects/object-select.js';
import { OBJECT_PROPERTIES_HOOKS } from '../pageobjects/object-properties.js';
import { EXTENSION_HOST_HOOKS } from '../extensions/host-members.js';
import { DRAW_RECT_PROPERTY_HOOKS } from '../imposition/draw-rect-properties.js';
import { MEASURE_HOOKS } from '../pageobjects/measure-tool.js';
import { PAGEOPS_AI_HOOKS } from '../pageops/pageops-wiring.js';
import { CONTROLS_HOOKS } from './controls.js';
import { CROP_MODE_HOOKS } from './edits/crop-mode.js';
import { PAGE_EDIT_DIALOG_HOOKS } from './edits/page-edit-dialogs.js';
import { SPLIT_DIALOG_HOOKS } from './edits/split-dialog.js';
import { KEYBOARD_HOOKS } from './keyboard.js';
import { createHooks } from '../pages/page-hooks.js';
import { PAGE_VIEW_HOOKS } from './pages/page-list-core.js';
import { PAGE_LIST_HOOKS } from '../pages/page-list-model.js';
import { EYEDROPPER_HOOKS } from './preview/eyedropper.js';
import { PREVIEW_GEOMETRY_HOOKS } from './preview/preview-guides.js';
import { PREVIEW_STAGE_HOOKS } from './preview/preview-stage.js';
import { WIRING_HOOKS } from './wire-controls.js';
import { DOCKING_HOOKS } from './workspace/docking-hooks.js';
import { WORKSPACE_HOOKS } from './workspace/workspace-layout.js';

export const PAGE_HOOK_TABLES = Object.freeze([
  PAGE_LIST_HOOKS,
  PAGE_VIEW_HOOKS,
  WIRING_HOOKS,
  CONTROLS_HOOKS,
  KEYBOARD_HOOKS,
  DOCKING_HOOKS,
  WORKSPACE_HOOKS,
  PREVIEW_STAGE_HOOKS,
  PREVIEW_GEOMETRY_HOOKS,
  CROP_MODE_HOOKS,
  EYEDROPPER_HOOKS,
  MEASURE_HOOKS,
  PAGEOPS_AI_HOOKS,
  PAGE_EDIT_DIALOG_HOOKS,
  SPLIT_DIALOG_HOOKS,
  FILE_DROP_HOOKS,
  EXTENSION_HOST_HOOKS,
  OBJECT_SELECT_HOOKS,
  OBJECT_PROPERTIES_HOOKS,
  DRAW_RECT_PROPERTY_HOOKS,
]);

export const createPageHooks = () => createHooks(...PAGE_HOOK_TABLES);
