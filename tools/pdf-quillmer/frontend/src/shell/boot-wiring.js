// The shell's own controls: the help menu and button, the information overlays, the confirm
// card, the close question, the adding preferences and the remembered dialog values. Bound once
// at the first workspace start, with the rest of the page's controls.

import { $ } from '../lib/dom.js';
import { showAbout, wireAbout } from './about.js';
import { wireCloseRequest } from './close-request.js';
import { wireConfirmCard } from './confirm-card.js';
import { showGuideCards } from './guide.js';
import { showHelp, wireHelp } from './help.js';
import { showMessageLog, wireMessageLog } from './message-log.js';
import { wireAddingPreferences } from './preferences-adding.js';
import { wirePopupSettings } from './preferences-popup.js';

// A menu item leaves its menu closed behind it: the menus open on hover and on focus.
function bindMenuItem(id, action) {
  const item = $(id);
  item?.addEventListener('click', () => {
    if (item.classList.contains('disabled')) return;
    item.blur();
    action();
  });
}

let wired = false;

export function wireShellControls() {
  if (wired) return;
  wired = true;
  wireConfirmCard();
  wireMessageLog();
  wireHelp();
  wireAbout();
  wireCloseRequest();
  wireAddingPreferences();
  wirePopupSettings();

  $('btnHelp')?.addEventListener('click', () => showHelp());
  bindMenuItem('menuHelp', showHelp);
  bindMenuItem('menuPromotionGuide', showGuideCards);
  bindMenuItem('menuAllNotifications', () => showMessageLog('all'));
  bindMenuItem('menuAllErrors', () => showMessageLog('error'));
  bindMenuItem('menuAbout', showAbout);
}
