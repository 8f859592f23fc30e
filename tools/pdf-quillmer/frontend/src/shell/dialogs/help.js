// The help overlay: a list of topics and one static panel per topic.

import { $, isOpen } from '../../lib/dom.js';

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
