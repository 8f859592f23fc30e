// The annotation tool made at start-up: its markup, the page functions it is given and its place
// among the preview tools, the commands and the docked panels.

import './annotation-tool.css';

import { $, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { annotationApiOf, createAnnotationController } from './annotation-controller.js';
import annotationMarkup from './annotation-tool.html?raw';

export const ANNOTATION_INSPECTOR_ID = 'annotationInspector';

export function mountAnnotationTool(doc = document) {
  mountMarkup(annotationMarkup, doc);
}

// The entry keeps its id and shows the result file's page as the back end made it: the result
// is the page as the entry showed it, with the entry's crop window and scale.
function replaceEntryWithResult(pageCore, result) {
  const entry = pageCore.selectedItem();
  if (!entry) return;
  Object.assign(entry, {
    filePath: result.filePath,
    pageNo: Number.isInteger(result.pageNo) && result.pageNo > 0 ? result.pageNo : 1,
    rotation: 0,
    isBlank: false,
    widthMM: Number(result.widthMM) || entry.widthMM,
    heightMM: Number(result.heightMM) || entry.heightMM,
    cropLeft: result.cropLeft,
    cropBottom: result.cropBottom,
    cropRight: result.cropRight,
    cropTop: result.cropTop,
    scaleX: result.scaleX,
    scaleY: result.scaleY,
    objectEditLive: false,
    objectEditRev: 0,
    objectEditFromPage: 0,
  });
}

// `env`: App, pageCore, hooks, commands, previewStage, ui {setStatus, showToast, errorText}.
export function installAnnotationTool({ App, pageCore, hooks, commands, previewStage, ui }) {
  let closerRegistered = false;
  const controller = createAnnotationController(
    {
      $,
      selectedItem: () => pageCore.selectedItem(),
      toSavePayload: (entries) => toSavePayload(entries),
      prepareObjectEdits: () => pageCore.prepareObjectEdits(),
      clampPagePointFromClient: (x, y) => hooks.call('clampPagePointFromClient', x, y),
      replaceSelectedItemWithEdited: (result) => replaceEntryWithResult(pageCore, result),
      invalidateItemRenderCaches: () => hooks.call('clearObjectEditCaches'),
      invalidateSavedOutput: () => pageCore.invalidateSavedOutput(),
      pushEditUndo: (label) => pageCore.pushEditUndo(label),
      renderAll: () => pageCore.renderAll(),
      setStatus: ui.setStatus,
      showToast: ui.showToast,
      errorText: ui.errorText,
      isDualPreviewMode: () => previewStage.isDualPreviewMode(),
      setPreviewViewMode: (mode) => previewStage.setPreviewViewMode(mode),
      PREVIEW_VIEW_SINGLE: 'single',
      updatePreviewPanState: () => hooks.call('updatePreviewPanState'),
      setPreviewToolHint: (text) => hooks.call('setPreviewToolHint', text),
      refreshPreviewToolHint: () => hooks.call('refreshPreviewToolHint'),
      enterAnnotationInspector: () => {
        if (!closerRegistered && hooks.has('registerInspectorCloser')) {
          hooks.call('registerInspectorCloser', ANNOTATION_INSPECTOR_ID, () => controller.setMode(false));
          closerRegistered = true;
        }
        hooks.call('openInspector', ANNOTATION_INSPECTOR_ID);
        const panel = $(ANNOTATION_INSPECTOR_ID);
        if (panel) panel.hidden = false;
      },
      exitAnnotationInspector: () => {
        const panel = $(ANNOTATION_INSPECTOR_ID);
        if (!panel || panel.hidden) return;
        panel.hidden = true;
        hooks.call('closeInspector', ANNOTATION_INSPECTOR_ID);
      },
      // One preview tool at a time.
      onEnterMode: () => {
        for (const other of hooks.get('previewTools')) {
          if (other !== controller.previewTool && other?.isOn?.()) other.turnOff?.();
        }
      },
    },
    annotationApiOf(App),
  );
  controller.bindChrome();
  hooks.provideAll({ previewTools: controller.previewTool, previewOverlayRedraws: () => controller.redraw() });
  commands.provide({ annotateTool: () => controller.toggle() });
  return controller;
}
