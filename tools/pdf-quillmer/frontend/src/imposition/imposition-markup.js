// The imposition dialogs' markup, mounted once at boot in their document order.

import { mountBookCoverDialog } from './book-cover-dialog.js';
import { mountCutStackDialog } from './cut-stack-dialog.js';
import { mountBookletDialogs } from './saddle-dialog.js';
import { mountCropMarksDialog } from './crop-marks-dialog.js';
import { mountTileDialog } from './tile-dialog.js';

export function mountImpositionDialogs(doc = document) {
  mountTileDialog(doc);
  mountCropMarksDialog(doc);
  mountBookletDialogs(doc);
  mountCutStackDialog(doc);
  mountBookCoverDialog(doc);
}
