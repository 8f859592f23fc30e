// Where the keyboard focus is, as the page's key rules and tools ask it.

const PAGE_GRID_SELECTOR = '#pageGrid, #splitPeerPageGrid, .page-card, .split-peer-page-card';

// True for a field that takes typed text: keys there are the field's, not the page's shortcuts.
export function isTextInput(element) {
  if (!element || typeof element !== 'object') return false;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (element.isContentEditable === true) return true;
  const editable = element.closest?.('[contenteditable]');
  return Boolean(editable && editable.getAttribute('contenteditable') !== 'false');
}

// True when the element lies in either page grid or on a page card.
export function isFocusInPageGrid(element) {
  if (!element?.closest) return false;
  return Boolean(element.closest(PAGE_GRID_SELECTOR));
}
