// Keys of the shell's own overlays: guide cards, the unsaved-tabs question, the confirm card,
// the message log, the about box and help. The page's global key handler asks this first for
// these overlays; it answers true when it took the key.
//
// The global handler slots its own overlays into the Escape order: `closeFirst` (the page's
// context menu, closed before the confirm card) and `closeBeforeHelp` (the dialogs that Escape
// closes ahead of help); each answers true when it closed something.

import { closeAbout, isAboutOpen } from './dialogs/about.js';
import { closeSaveDialog, closeWithoutSaving, isCloseSaveOpen, saveAllAndClose } from './dialogs/close-request.js';
import { answerConfirmCard, confirmCardKeys, isConfirmCardOpen } from './dialogs/confirm-card.js';
import { closeGuideCards, isGuideCardsOpen } from './dialogs/guide.js';
import { closeHelp, isHelpOpen, showHelp } from './dialogs/help.js';
import { closeMessageLog, isMessageLogOpen } from './dialogs/message-log.js';
import { isOpen } from '../lib/dom.js';

// Letters by key or by physical key: with a Korean layout Y arrives as "ㅛ".
function isLetter(event, letter) {
  return event.key?.toLowerCase() === letter || event.code === `Key${letter.toUpperCase()}`;
}

function plain(event) {
  return !event.ctrlKey && !event.altKey && !event.metaKey;
}

function take(event) {
  event.preventDefault();
  event.stopPropagation();
  return true;
}

export function handleShellKeydown(event, { closeFirst = null, closeBeforeHelp = null } = {}) {
  if (isGuideCardsOpen()) {
    if (event.key === 'Escape') closeGuideCards();
    return take(event);
  }

  if (isCloseSaveOpen() && plain(event)) {
    if (isLetter(event, 'y')) {
      saveAllAndClose();
      return take(event);
    }
    if (isLetter(event, 'n')) {
      closeWithoutSaving();
      return take(event);
    }
    if (event.key === 'Escape') {
      closeSaveDialog();
      return take(event);
    }
  }

  const cardKeys = confirmCardKeys();
  if (cardKeys?.keyboardChoices && plain(event)) {
    if (isLetter(event, 'y') || (event.key === 'Enter' && cardKeys.enterAccepts)) {
      answerConfirmCard(true);
      return take(event);
    }
    if (isLetter(event, 'n')) {
      answerConfirmCard('secondary');
      return take(event);
    }
  }

  if (event.key === 'Escape') {
    if (closeFirst?.()) return take(event);
    if (isConfirmCardOpen()) {
      answerConfirmCard(false);
      return take(event);
    }
    if (isMessageLogOpen()) {
      closeMessageLog();
      return take(event);
    }
    if (isAboutOpen()) {
      closeAbout();
      return take(event);
    }
  }

  if (event.key === 'F1' && plain(event) && !isOpen('fileOrderOverlay')) {
    showHelp();
    return take(event);
  }

  if (event.key === 'Escape' && closeBeforeHelp?.()) return take(event);
  if (event.key === 'Escape' && isHelpOpen()) {
    closeHelp();
    return take(event);
  }
  return false;
}
