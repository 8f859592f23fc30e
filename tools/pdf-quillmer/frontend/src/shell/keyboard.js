// The window's keyboard handling. One capture-phase listener lets the object-select tool take a
// key before anyone else; then `handleGlobalKeydown` walks its rules in a fixed order of
// precedence and the first rule that applies ends the handling:
//
//   AI failure card · preview keys (space pan, zoom) · Alt+A · Escape on an open
//   menu of the menu bar · the shell's overlays and the Escape order · Delete in the grid · the tools' own keys · the context lock ·
//   docked settings panels · text fields and modal dialogs · tool arrows and page keys ·
//   Enter on a crop selection · the global shortcuts.
//
// Tools and dialogs of other parts take part through the page's hooks (KEYBOARD_HOOKS: each
// optional one names what the keyboard does while its part is not there) and through Escape
// closers registered by name.

import { isShown } from '../lib/dom.js';
import { DOCKED_CLASS } from './workspace/inspector-panels.js';
import { DOCKED_PANEL_COMMANDS, ESCAPE_BEFORE_HELP, ESCAPE_CHAIN, GLOBAL_SHORTCUTS, MODAL_KEY_DIALOGS, matchesShortcut } from './keyboard-tables.js';
import { isFocusInPageGrid, isTextInput } from '../pages/focus.js';
import { optional, required } from '../pages/page-hooks.js';

export { isFocusInPageGrid, isTextInput };

export const KEYBOARD_HOOKS = Object.freeze({
  // the crop mode's finished rectangle (the crop tool is made after the keyboard)
  cropSelection: required(),
  closePageContextMenu: required(),
  objectToolCaptureKeydown: optional('no object-select tool: it takes no key first'),
  objectToolClaims: optional('no object-select tool: it claims no shortcut'),
  objectToolShiftUp: optional('no object-select tool: releasing Shift does nothing'),
  closeAIFailure: optional('no AI assistant: its failure card is never shown'),
  applyOpenPanel: optional('no panel applies by Alt+A: the key is passed on'),
  panelKeydown: optional('no numbering, masking-tape or rectangle panel: their keys are passed'),
  // {isOn(), escape()}
  measureTool: optional('no measure tool: its Escape is passed'),
});

const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);
function take(event) {
  event.preventDefault();
  event.stopPropagation();
  return true;
}

// The zoom key of an event: 'zoomReset', 'zoomIn', 'zoomOut' or null.
export function zoomKeyOf(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const { key, code } = event;
  if ((key === '0' || code === 'Digit0' || code === 'Numpad0') && !event.shiftKey) return 'zoomReset';
  if (key === '+' || key === '=' || code === 'Equal' || code === 'NumpadAdd') return 'zoomIn';
  if ((key === '-' || code === 'Minus' || code === 'NumpadSubtract') && !event.shiftKey) return 'zoomOut';
  return null;
}

// `env`: run(name, ...args), isBusy(), isContextLocked(), shellKeydown(event, options) → bool,
// closeOpenMenu() → bool (true when a menu of the menu bar was open), moveSelectionByArrow(key)
// → bool, isGuideCardsOpen(), setStatus(text), preview (the preview stage's keys:
// previewSpacePan(event) → bool, previewSpacePanEnd(), previewPageKey(event) → bool), hooks, doc.
export function createKeyboard(env) {
  const { preview } = env;
  const doc = env.doc ?? globalThis.document;
  const { hooks } = env;
  const closers = new Map();

  const byId = (id) => doc.getElementById(id);
  const openAsModal = (id) => {
    const element = byId(id);
    return isShown(element) && !element.classList.contains(DOCKED_CLASS);
  };
  const dockedPanelOpen = () => [...doc.querySelectorAll(`.${DOCKED_CLASS}`)].some((el) => isShown(el));
  const modalVisible = () => [...doc.querySelectorAll('.modal-overlay')].some((el) => isShown(el));

  // `closer`: a function, or {isOpen(), close()} for tools and panels that the DOM cannot tell.
  function registerEscapeCloser(name, closer) {
    closers.set(name, typeof closer === 'function' ? { close: closer } : closer);
  }

  function closeByName(name, { tool = false, status } = {}) {
    const closer = closers.get(name);
    if (!closer) return false;
    const open = closer.isOpen ? closer.isOpen() : !tool && isShown(byId(name));
    if (!open) return false;
    closer.close();
    if (status) env.setStatus?.(status);
    return true;
  }

  const closeFirstOf = (entries) => entries.some((entry) => closeByName(entry.name, entry));

  function runShortcut(row, event) {
    if (row.command === 'moveSelection') {
      // The grid moves the current page itself while it has the focus.
      if (event.defaultPrevented) return true;
      if (env.moveSelectionByArrow?.(event.key)) event.preventDefault();
      return true;
    }
    // The page's shortcuts are never the web view's (Ctrl+R reloading, Ctrl+P printing the
    // page itself), also while their command is not there.
    take(event);
    env.run(row.command, ...(row.args ?? []));
    return true;
  }

  const rules = [
    function aiFailureCard(event) {
      if (!isShown(byId('aiErrorOverlay'))) return false;
      const enter = event.key === 'Enter' && event.target?.tagName !== 'TEXTAREA';
      if (event.key === 'Escape' || enter) hooks.call('closeAIFailure');
      return take(event);
    },

    function previewKeys(event) {
      if (preview.previewSpacePan(event)) return take(event);
      const zoom = zoomKeyOf(event);
      if (!zoom) return false;
      // Always taken, so that the web view never zooms the whole page.
      take(event);
      if (!isTextInput(event.target) && !env.isGuideCardsOpen?.()) env.run(zoom);
      return true;
    },

    function altA(event) {
      const isA = event.key?.toLowerCase() === 'a' || event.code === 'KeyA';
      if (!event.altKey || event.ctrlKey || event.metaKey || !isA) return false;
      return hooks.call('applyOpenPanel') ? take(event) : false;
    },

    // An open menu lies over everything else Escape could close: it goes first.
    function openMenuEscape(event) {
      if (event.key !== 'Escape' || !env.closeOpenMenu?.()) return false;
      return take(event);
    },

    function shellOverlaysAndEscape(event) {
      const taken = env.shellKeydown?.(event, {
        closeFirst: () => hooks.call('closePageContextMenu') === true,
        closeBeforeHelp: () => ESCAPE_BEFORE_HELP.some((name) => closeByName(name)),
      });
      if (taken) return true;
      if (event.key === 'Escape' && closeFirstOf(ESCAPE_CHAIN)) return take(event);
      return false;
    },

    function deleteInGrid(event) {
      if (event.key !== 'Delete' || !isFocusInPageGrid(event.target)) return false;
      if (env.isContextLocked()) return take(event);
      if (isTextInput(event.target)) return false;
      take(event);
      env.run('deletePages');
      return true;
    },

    function measureEscape(event) {
      const measureTool = hooks.get('measureTool');
      if (event.key !== 'Escape' || !measureTool?.isOn()) return false;
      measureTool.escape();
      return take(event);
    },

    function panelKeys(event) {
      return hooks.call('panelKeydown', event) === true;
    },

    // A running command owns its tab: nothing that edits or moves through the list may start.
    function contextLock(event) {
      if (!env.isContextLocked()) return false;
      if (event.ctrlKey || event.metaKey || event.key === 'Delete' || ARROWS.has(event.key)) take(event);
      return true;
    },

    function dockedPanelShortcuts(event) {
      if (event.altKey || !dockedPanelOpen() || env.isBusy() || modalVisible()) return false;
      const row = GLOBAL_SHORTCUTS.find((r) => DOCKED_PANEL_COMMANDS.has(r.command) && matchesShortcut(r, event));
      return row ? runShortcut(row, event) : false;
    },

    function textFieldsAndModals(event) {
      if (isTextInput(event.target)) {
        const plainUndo = (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && (event.key?.toLowerCase() === 'z' || event.code === 'KeyZ');
        if (plainUndo && event.target.closest?.(`.${DOCKED_CLASS}`)) {
          take(event);
          env.run('undo');
        }
        return true;
      }
      return MODAL_KEY_DIALOGS.some(openAsModal);
    },

    function toolArrowsAndPageKeys(event) {
      if ((event.key === 'PageUp' || event.key === 'PageDown') && preview.previewPageKey(event)) return take(event);
      return false;
    },

    function cropSelectionEnter(event) {
      const selection = hooks.get('cropSelection');
      if (event.key !== 'Enter' || !selection?.isFinished()) return false;
      selection.apply();
      return take(event);
    },

    function globalShortcuts(event) {
      const row = GLOBAL_SHORTCUTS.find((r) => matchesShortcut(r, event));
      if (!row) return false;
      if (row.objectToolYields && hooks.call('objectToolClaims', event)) return false;
      return runShortcut(row, event);
    },
  ];

  function handleGlobalKeydown(event) {
    for (const rule of rules) {
      if (rule(event)) return rule.name;
    }
    return null;
  }

  function handleCaptureKeydown(event) {
    if (hooks.call('objectToolCaptureKeydown', event) !== true) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function handleKeyup(event) {
    if (event.key === 'Shift') hooks.call('objectToolShiftUp');
    const space = event.code === 'Space' || event.key === ' ';
    if (space) preview.previewSpacePanEnd();
  }

  let installed = false;
  function installKeyboardListeners(target = globalThis.window) {
    if (installed || !target) return;
    installed = true;
    target.addEventListener('keydown', handleCaptureKeydown, true);
    target.addEventListener('keydown', handleGlobalKeydown);
    target.addEventListener('keyup', handleKeyup);
  }

  return { handleGlobalKeydown, handleCaptureKeydown, handleKeyup, installKeyboardListeners, registerEscapeCloser };
}
