// The help overlay: a list of topics and one static panel per topic.

import { $, isOpen, mountMarkup } from '../../lib/dom.js';
import helpMarkup from './help.html?raw';

// Help, mounted once at boot before anything looks its elements up.
export function mountHelp(doc = document) {
  mountMarkup(helpMarkup, doc);
}

export const isHelpOpen = () => isOpen('helpOverlay');

export function selectHelpTopic(topic) {
  for (const button of document.querySelectorAll('[data-help-topic]')) {
    const selected = button.dataset.helpTopic === topic;
    button.classList.toggle('selected', selected);
    button.setAttribute('aria-selected', String(selected));
  }
  for (const panel of document.querySelectorAll('[data-help-panel]')) {
    panel.hidden = panel.dataset.helpPanel !== topic;
  }
}

export function showHelp() {
  if (isOpen('fileOrderOverlay')) return;
  selectHelpTopic('toolbar');
  const overlay = $('helpOverlay');
  if (overlay) overlay.hidden = false;
  $('btnHelpCloseTop')?.focus();
}

export function closeHelp() {
  const overlay = $('helpOverlay');
  if (overlay) overlay.hidden = true;
  $('btnHelp')?.focus();
}

export function wireHelp() {
  for (const button of document.querySelectorAll('[data-help-topic]')) {
    button.addEventListener('click', () => selectHelpTopic(button.dataset.helpTopic));
  }
  $('btnHelpCloseTop')?.addEventListener('click', closeHelp);
}
