// The imposition dialogs' markup, mounted once at boot in their document order.

import { mountBookCoverDialog } from './book-cover-dialog.js';
import { mountCutStackDialog } from './cut-stack-dialog.js';
import { mountBookletDialogs } from './saddle-dialog.js';

export function mountImpositionDialogs(doc = document) {
  mountBookletDialogs(doc);
  mountCutStackDialog(doc);
  mountBookCoverDialog(doc);
}
