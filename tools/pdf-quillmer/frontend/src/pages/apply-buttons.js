// A dialog's apply buttons and its two result-destination radios. A dialog with prefix P keeps
// its choice in the radios `PResultDestNewTab` and `PResultDestCurrent`; its apply button B may
// come with the variants `BCurrent` and `BNewTab`, which set the destination before applying.
//
//   bindApplyButtons('numbering', 'btnNumberingApply', (destination) => apply(destination));
//
// Binding replaces the buttons' earlier handlers, so a dialog wired at each opening never runs
// an apply twice. Elements that are missing are skipped.

import { RESULT_DESTINATION } from './operation-guard-results.js';

const radioIds = (prefix) => ({
  newTab: `${prefix}ResultDestNewTab`,
  current: `${prefix}ResultDestCurrent`,
});

export function readResultDestination(prefix, fallback = RESULT_DESTINATION.current, doc = document) {
  const ids = radioIds(prefix);
  if (doc.getElementById(ids.newTab)?.checked) return RESULT_DESTINATION.newTab;
  if (doc.getElementById(ids.current)?.checked) return RESULT_DESTINATION.current;
  return fallback === RESULT_DESTINATION.newTab ? RESULT_DESTINATION.newTab : RESULT_DESTINATION.current;
}

export function setResultDestination(prefix, value, doc = document) {
  const ids = radioIds(prefix);
  const newTab = value === RESULT_DESTINATION.newTab;
  const chosen = doc.getElementById(newTab ? ids.newTab : ids.current);
  const other = doc.getElementById(newTab ? ids.current : ids.newTab);
  if (chosen) chosen.checked = true;
  if (other) other.checked = false;
}

const buttonIds = (buttonId) => [
  [buttonId, null],
  [`${buttonId}Current`, RESULT_DESTINATION.current],
  [`${buttonId}NewTab`, RESULT_DESTINATION.newTab],
];

// `handler(destination, event)` with the destination as the radios hold it after the click.
export function bindApplyButtons(prefix, buttonId, handler, doc = document) {
  for (const [id, destination] of buttonIds(buttonId)) {
    const button = doc.getElementById(id);
    if (!button) continue;
    button.onclick = (event) => {
      if (destination) setResultDestination(prefix, destination, doc);
      return handler(readResultDestination(prefix, destination ?? RESULT_DESTINATION.current, doc), event);
    };
  }
}

export function setApplyButtonsDisabled(buttonId, disabled, doc = document) {
  for (const [id] of buttonIds(buttonId)) {
    const button = doc.getElementById(id);
    if (button) button.disabled = Boolean(disabled);
  }
}
