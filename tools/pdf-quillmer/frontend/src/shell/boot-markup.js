// The dialogs' markup, mounted into the frame of index.html in one place, first thing at boot:
// every part of the page looks its elements up after this has run. The order is the document
// order of the overlays (a later one lies above an earlier one of the same layer).

import { mountAIChatPanel } from '../ai/ai-chat-panel.js';
import { mountFileOrderDialog } from '../documents/file-order-dialog.js';
import { mountGrayFinder } from '../rendering/gray-finder.js';
import { mountNUpDialog } from '../imposition/nup-dialog.js';
import { mountImageExportDialog } from '../documents/image-export.js';
import { mountSampleDialog } from '../documents/sample-pdf.js';
import { mountPrintDialog } from '../printing/print-dialog.js';
import { mountPageExtractDialog } from '../documents/page-extract.js';
import { mountEraseBordersDialog } from '../pageops/erase-borders.js';
import { mountNumberingPanel } from '../imposition/numbering-panel.js';
import { mountMaskTapePanel } from '../pageops/mask-tape.js';
import { mountObjectProperties } from '../pageobjects/object-properties.js';
import { mountDrawRectPanel } from '../imposition/draw-rect.js';
import { mountPageNumbersDialog } from '../imposition/page-numbers.js';
import { mountOverlayDialog } from '../pageops/overlay-dialog.js';
import { mountAnnotationTool } from '../pageobjects/annotation-tool.js';
import { mountPageBleedPanel } from '../pageops/page-bleed.js';
import { mountPageRotatePanel } from '../pageops/page-rotate.js';
import { mountPageResizeDialog } from '../pageops/page-resize.js';
import { mountShiftDialog } from '../pageops/shift-dialog.js';
import { mountImpositionDialogs } from '../imposition/imposition-markup.js';
import { mountDocumentFontsDialog } from '../printprep/document-fonts.js';
import { mountLayerPanels } from '../layers/layer-panel.js';
import { mountCropDialog } from './edits/crop-dialog.js';
import { mountInterleaveDialog } from './edits/interleave-dialog.js';
import { mountPageEditDialogs } from './edits/page-edit-dialogs.js';
import { mountSplitDialog } from './edits/split-dialog.js';
import { mountAbout } from './dialogs/about.js';
import { mountCloseSaveDialog } from './dialogs/close-request.js';
import { mountConfirmCard } from './dialogs/confirm-card.js';
import { mountGuideCards } from './dialogs/guide.js';
import { mountHelp } from './dialogs/help.js';
import { mountMessageLog } from './dialogs/message-log.js';
import { mountPageContextMenu } from './page-context-menu.js';
import { mountGuideInsetDialog } from './preview/center-guides.js';
import { mountProgressOverlay } from '../pages/progress.js';
import { mountAIDialogs } from '../ai/ai-wiring.js';

const MOUNTS = [
  mountPageContextMenu,
  mountGuideInsetDialog,
  mountPageEditDialogs,
  mountCropDialog,
  mountSplitDialog,
  mountPageExtractDialog,
  mountInterleaveDialog,
  mountFileOrderDialog,
  mountGrayFinder,
  mountImageExportDialog,
  mountSampleDialog,
  mountPageBleedPanel,
  mountPageRotatePanel,
  mountPageResizeDialog,
  mountEraseBordersDialog,
  mountShiftDialog,
  mountOverlayDialog,
  mountNumberingPanel,
  mountMaskTapePanel,
  mountObjectProperties,
  mountPageNumbersDialog,
  mountDrawRectPanel,
  mountNUpDialog,
  mountAnnotationTool,
  mountImpositionDialogs,
  mountDocumentFontsDialog,
  mountLayerPanels,
  mountAIChatPanel,
  mountProgressOverlay,
  mountAIDialogs,
  mountPrintDialog,
  mountConfirmCard,
  mountCloseSaveDialog,
  mountMessageLog,
  mountHelp,
  mountAbout,
  mountGuideCards,
];

export function mountDialogs(doc = document) {
  for (const mount of MOUNTS) mount(doc);
}
