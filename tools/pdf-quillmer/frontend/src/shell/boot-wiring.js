// The shell's own dialogs: the confirm card, the message log, help, the about box and the close
// question. Their buttons are bound once, at the step of the page's control wiring that binds
// the dialogs (the menu items and toolbar buttons that open them belong to the command tables).

import { wireAbout } from './dialogs/about.js';
import { wireCloseRequest } from './dialogs/close-request.js';
import { wireConfirmCard } from './dialogs/confirm-card.js';
import { wireHelp } from './dialogs/help.js';
import { wireMessageLog } from './dialogs/message-log.js';

let wired = false;

export function wireShellControls() {
  if (wired) return;
  wired = true;
  wireConfirmCard();
  wireMessageLog();
  wireHelp();
  wireAbout();
  wireCloseRequest();
}
