// The page context menu of the thumbnail lists (`pageContextMenu`): opened by a right-click on a
// card of either pane, it shows at the pointer and runs the chosen item's command from the
// command registry, so every item goes through the same guarded command as the menus, buttons
// and keys (and from the right pane it works on the right pane's tab).
//
// The items are markup (page-context-menu.html, `data-action`); ACTIONS maps each to its
// command. An item whose command no part of the page has provided yet is shown disabled. The
// menu remembers the tab it was opened on (`sessionId()`), which the list-thumbnail save reads.
//
//   const menu = createPageContextMenu({ store, commands, showToast });
//   pageHooks.provideAll(menu.hooks);   // openPageContextMenu, closePageContextMenu

import './page-context-menu.css';
import { mountMarkup } from '../lib/dom.js';
import pageContextMenuMarkup from './page-context-menu.html?raw';

// The menu, mounted once at boot before anything looks its elements up.
export function mountPageContextMenu(doc = document) {
  mountMarkup(pageContextMenuMarkup, doc);
}

export const CONTEXT_MENU_TEXT = Object.freeze({
  blankNeedsOne: '빈 페이지 추가는 한 페이지만 선택했을 때 사용할 수 있습니다.',
});

const EDGE_MARGIN_PX = 8;

// action → [command, ...arguments]. The split, join and step-and-repeat items share the Edit
// menu's commands, which run the built-in feature or its dialog once the feature host is there.
export const ACTIONS = Object.freeze({
  'save-page-thumbnails': ['savePageThumbnails', true],
  'blank-before': ['blank', 'before'],
  'blank-after': ['blank', 'after'],
  'rotate-ccw': ['rotate', -90],
  'rotate-cw': ['rotate', 90],
  'rotate-reset': ['resetRotation'],
  'split-vertical': ['pageSplit', 'vertical'],
  'split-horizontal': ['pageSplit', 'horizontal'],
  'join-horizontal': ['pageJoin', 'horizontal'],
  'join-vertical': ['pageJoin', 'vertical'],
  'page-tile': ['pageTile'],
  'page-crop': ['pageCrop'],
  'page-resize': ['pageResize'],
  grayscale: ['markGray', 'selected'],
  'move-start': ['movePage', 'start'],
  'move-end': ['movePage', 'end'],
  duplicate: ['duplicateSelected'],
  copy: ['copyPages'],
  cut: ['cutPages'],
  paste: ['pastePages'],
  'save-selected': ['saveSelected'],
  'extract-selected': ['extractSelected'],
  'extract-selected-delete': ['extractSelectedDelete'],
  'extract-pages-input': ['extractPagesInput'],
  'export-images': ['exportImages', { scope: 'selected' }],
  delete: ['deletePages'],
  'select-all': ['selectAll'],
  'select-odd': ['selectParity', 'odd'],
  'select-even': ['selectParity', 'even'],
});

const BLANK_GROUP = 'blank';

// The menu's top-left corner: at the pointer, moved back inside the window so that the whole
// menu keeps `margin` from every edge (the top-left edge wins when the menu is larger).
export function placeMenu(point, menu, view, margin = EDGE_MARGIN_PX) {
  const fit = (at, size, room) => Math.max(margin, Math.min(at, room - size - margin));
  return { left: fit(point.x, menu.width, view.width), top: fit(point.y, menu.height, view.height) };
}

// How many pages of the tab are selected as the pane shows it: the right pane keeps its own
// selection when both panes show one tab.
export function paneSelectionCount(store, pane, sessionId) {
  const session = store.sessionById(sessionId);
  if (!session) return 0;
  const ids = pane === 'right' && store.peerIsShared() ? store.peerSelectedIds : session.selectedIds;
  return session.items.reduce((n, e) => n + (ids.has(e.id) ? 1 : 0), 0);
}

// `store`: the page core's session store; `commands`: the registry ({run, has});
// `showToast(text, type)`.
export function createPageContextMenu({ store, commands, showToast, doc = globalThis.document }) {
  const view = () => doc.defaultView;
  const menuElement = () => doc.getElementById('pageContextMenu');
  let opened = null; // {pane, sessionId, grid} while shown
  let menuSessionId = null; // the tab of the last opening; kept after the menu hides
  let bound = false;

  const isOpen = () => opened !== null && menuElement()?.hidden === false;

  function hide() {
    const menu = menuElement();
    const wasOpen = isOpen();
    if (menu) menu.hidden = true;
    if (opened) unbindClosers(opened.grid);
    opened = null;
    return wasOpen;
  }

  const onOutsidePress = (event) => {
    if (!menuElement()?.contains(event.target)) hide();
  };
  const onHide = () => hide();

  function bindClosers(grid) {
    doc.addEventListener('pointerdown', onOutsidePress, true);
    grid?.addEventListener('scroll', onHide, { passive: true });
    view()?.addEventListener('blur', onHide);
    view()?.addEventListener('resize', onHide);
  }

  function unbindClosers(grid) {
    doc.removeEventListener('pointerdown', onOutsidePress, true);
    grid?.removeEventListener('scroll', onHide);
    view()?.removeEventListener('blur', onHide);
    view()?.removeEventListener('resize', onHide);
  }

  function bindMenu(menu) {
    if (bound) return;
    bound = true;
    menu.addEventListener('click', (event) => {
      const item = event.target.closest?.('[data-action]');
      if (!item || !menu.contains(item) || item.disabled) return;
      const context = opened;
      hide();
      runAction(item.dataset.action, context);
    });
    // The menu is the page's own; the web view's menu never opens on top of it.
    menu.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  function runAction(action, context) {
    const spec = ACTIONS[action];
    if (!spec) return undefined;
    const [command, ...args] = spec;
    if (command === 'blank' && paneSelectionCount(store, context?.pane, context?.sessionId) !== 1) {
      showToast(CONTEXT_MENU_TEXT.blankNeedsOne, 'info');
      return undefined;
    }
    return commands.run(command, ...args);
  }

  // Items whose command is missing are disabled; the blank-page group shows only for exactly
  // one selected page.
  function refreshItems(menu, pane, sessionId) {
    const one = paneSelectionCount(store, pane, sessionId) === 1;
    for (const group of menu.querySelectorAll('[data-group]')) {
      group.hidden = group.dataset.group === BLANK_GROUP && !one;
    }
    for (const item of menu.querySelectorAll('[data-action]')) {
      const spec = ACTIONS[item.dataset.action];
      const enabled = Boolean(spec) && commands.has(spec[0]);
      item.disabled = !enabled;
      item.setAttribute('aria-disabled', String(!enabled));
    }
  }

  // The page-list view's hook, called after the right-click's selection rule has run.
  function openPageContextMenu(event, { pane = 'left', sessionId = null } = {}) {
    const menu = menuElement();
    if (!menu) return false;
    bindMenu(menu);
    if (opened) hide();
    const grid = event?.currentTarget?.addEventListener ? event.currentTarget : doc.getElementById('pageGrid');
    opened = { pane, sessionId, grid };
    menuSessionId = sessionId;
    refreshItems(menu, pane, sessionId);
    // Shown first at the corner so that its size can be measured, then placed.
    menu.style.left = '0px';
    menu.style.top = '0px';
    menu.hidden = false;
    const box = menu.getBoundingClientRect();
    const at = placeMenu(
      { x: event?.clientX ?? 0, y: event?.clientY ?? 0 },
      { width: box.width, height: box.height },
      { width: view()?.innerWidth ?? box.width, height: view()?.innerHeight ?? box.height },
    );
    menu.style.left = `${at.left}px`;
    menu.style.top = `${at.top}px`;
    bindClosers(grid);
    return true;
  }

  return {
    open: openPageContextMenu,
    close: hide,
    isOpen,
    runAction,
    sessionId: () => menuSessionId,
    hooks: {
      openPageContextMenu,
      // Escape closes the menu before anything else; true when it was open.
      closePageContextMenu: () => hide(),
    },
  };
}
