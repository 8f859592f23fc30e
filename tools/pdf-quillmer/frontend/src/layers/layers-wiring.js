// The layers' one wiring step: the operations' frame over the bridge, the pop-up and the editor
// behind the `layers` command (`btnLayers` toggles, `menuLayers` opens), the editor's inspector
// closer, the follow-up of every redraw, and the object properties panel's layer select.
//
// `rendering`: the page's picture caches (pageImages.caches); `documents`: the display-library
// documents (pdfDocuments, pdfDocumentLoads); `objectTool`: the object tool's view;
// `ui`: showToast, setBusy, errorText.

import { destroyPdfDocument } from '../rendering/pdf-documents.js';
import { createObjectLayerChoice } from './object-layer-choice.js';
import { createLayerOperations, dropFileCaches } from './layer-operations.js';
import { createLayerPanels } from './layer-panel.js';

export function installLayers({ App, pageCore, hooks, commands, rendering, documents, objectTool, ui }) {
  const pictures = rendering.pageImages.caches;
  const caches = {
    dropFile: (path) =>
      dropFileCaches(path, {
        pdfDocuments: documents.pdfDocuments,
        pdfDocumentLoads: documents.pdfDocumentLoads,
        embeddedThumbnailCache: pictures.embeddedThumbnailCache,
        keyed: [pictures.mainImageCache, pictures.compositedPreviewCache, pictures.compositedNeedCache, pictures.largeFileThumbnailCache],
        destroy: destroyPdfDocument,
      }),
  };
  const ops = createLayerOperations({ App, pageCore, caches, ui });
  const panels = createLayerPanels({ ops, pageCore, hooks, ui, objectSelection: () => objectTool.view.selected() });
  const choice = createObjectLayerChoice({ ops, pageCore, hooks, ui, view: objectTool.view });

  commands.provide({ layers: (mode) => (mode === 'open' ? panels.openPopup() : panels.togglePopup()) });
  hooks.provideAll({
    wireDialogControls: (registerEscapeCloser) => panels.wire(registerEscapeCloser),
    bindLayerPanelCloser: () => hooks.call('registerInspectorCloser', 'layerPanel', () => panels.closeEditor()),
    refreshLayersIfFileChanged: () => panels.refreshLayersIfFileChanged(),
    objectLayerChoice: choice,
  });
  return { ops, panels, choice };
}
