// The menu bar's open state and the menus' fit in the window.
//
// A menu opens while the pointer is over it, when its title is clicked and when the keyboard
// focus enters it. It closes when the pointer leaves it, on Escape (the keyboard asks
// `closeOpenMenu` before its other Escape rules), on a press anywhere outside it, when the focus
// moves out of it and when one of its items is chosen. A press outside is never swallowed: the
// card or button under the pointer gets its click as if no menu had been open. A menu closed
// while the pointer is still on it (an item chosen, Escape) stays shut until the pointer has
// left it, so it does not spring open again under the pointer.
//
// Every open menu fits the window: a dropdown longer than the room below its title scrolls, and
// a submenu sits beside its host (on the host's left when the window's right edge is too near),
// moved up to stay inside the window and scrolling when the window is shorter than it. Submenus
// are placed with fixed positions, so the scrolling of the menu that holds them cannot clip them.
//
//   const menuBar = createMenuBar();
//   menuBar.install();            // once, after the markup is there
//   menuBar.closeOpenMenu();      // true when a menu was open

export const MENU_EDGE_MARGIN_PX = 8;
// A submenu's first item lines up with its host: the dropdown's own top padding and border.
const SUBMENU_LIFT_PX = 5;

const OPEN_CLASS = 'is-open';
const GROUP_SELECTOR = '.menu-group';
const SUBMENU_SELECTOR = '.menu-submenu';
const CHOOSABLE_SELECTOR = '.menu-item, .dropdown-item';

// The height a dropdown whose top edge is at `top` may take in a window `viewHeight` high.
export function dropdownMaxHeight(top, viewHeight, margin = MENU_EDGE_MARGIN_PX) {
  return Math.max(0, Math.floor(viewHeight - top - margin));
}

// Where a submenu of `size` {width, height} goes beside its host's box `host` {left, top, right}
// in a window `view` {width, height}: right of the host, else left of it when that fits better;
// its top at the host's top less the lift, moved up so that it ends `margin` above the window's
// bottom, never above `margin`; taller than the window allows, it is cut to that height (and
// scrolls). Answers {left, top, maxHeight} in window pixels.
export function placeSubmenu(host, size, view, margin = MENU_EDGE_MARGIN_PX) {
  const roomRight = view.width - margin - host.right;
  const roomLeft = host.left - margin;
  let left = host.right;
  if (size.width > roomRight && roomLeft > roomRight) left = Math.max(margin, host.left - size.width);
  const maxHeight = Math.max(0, view.height - 2 * margin);
  const height = Math.min(size.height, maxHeight);
  const top = Math.max(margin, Math.min(host.top - SUBMENU_LIFT_PX, view.height - margin - height));
  return { left, top, maxHeight };
}

export function createMenuBar({ doc = globalThis.document } = {}) {
  const view = () => doc.defaultView;
  let openGroup = null;
  // The group closed under the pointer: hovering it again does not reopen it until the pointer
  // has left it once.
  let shutUnderPointer = null;
  let installed = false;

  const titleOf = (group) => group.querySelector(':scope > .menu-title');
  const dropdownOf = (group) => group.querySelector(':scope > .menu-dropdown');
  const subdropdownOf = (host) => host.querySelector(':scope > .menu-subdropdown');

  function fitDropdown(group) {
    const dropdown = dropdownOf(group);
    const win = view();
    if (!dropdown || !win) return;
    const top = dropdown.getBoundingClientRect().top;
    dropdown.style.maxHeight = `${dropdownMaxHeight(top, win.innerHeight)}px`;
  }

  function placeOpenSubmenu(host) {
    const list = subdropdownOf(host);
    const win = view();
    if (!list || !win) return;
    // Measured at its natural height first: a cut from an earlier placement must not shrink it.
    list.style.maxHeight = '';
    const title = host.querySelector(':scope > .menu-submenu-title') ?? host;
    const place = placeSubmenu(
      title.getBoundingClientRect(),
      { width: list.offsetWidth, height: list.offsetHeight },
      { width: win.innerWidth, height: win.innerHeight },
    );
    list.style.left = `${place.left}px`;
    list.style.top = `${place.top}px`;
    list.style.maxHeight = `${place.maxHeight}px`;
  }

  function openSubmenu(host) {
    if (host.classList.contains(OPEN_CLASS)) return;
    for (const sibling of host.parentElement?.querySelectorAll(`:scope > ${SUBMENU_SELECTOR}.${OPEN_CLASS}`) ?? []) {
      closeSubmenu(sibling);
    }
    host.classList.add(OPEN_CLASS);
    placeOpenSubmenu(host);
  }

  function closeSubmenu(host) {
    host.classList.remove(OPEN_CLASS);
    for (const inner of host.querySelectorAll(`${SUBMENU_SELECTOR}.${OPEN_CLASS}`)) inner.classList.remove(OPEN_CLASS);
  }

  function open(group) {
    if (openGroup === group) return;
    if (openGroup) close();
    shutUnderPointer = null;
    openGroup = group;
    group.classList.add(OPEN_CLASS);
    titleOf(group)?.setAttribute('aria-expanded', 'true');
    fitDropdown(group);
  }

  // `underPointer`: the pointer is still on the menu, which must not reopen by hovering.
  function close({ underPointer = false } = {}) {
    const group = openGroup;
    if (!group) return false;
    openGroup = null;
    group.classList.remove(OPEN_CLASS);
    titleOf(group)?.setAttribute('aria-expanded', 'false');
    for (const host of group.querySelectorAll(`${SUBMENU_SELECTOR}.${OPEN_CLASS}`)) closeSubmenu(host);
    // A focus left inside would open the menu again on the next focus event.
    const focused = doc.activeElement;
    if (focused && group.contains(focused)) focused.blur?.();
    shutUnderPointer = underPointer ? group : null;
    return true;
  }

  const closeOpenMenu = () => close({ underPointer: Boolean(openGroup?.matches(':hover')) });

  function onPointerOver(event) {
    const group = event.target.closest?.(GROUP_SELECTOR);
    if (!group || group === shutUnderPointer) return;
    open(group);
    const host = event.target.closest(SUBMENU_SELECTOR);
    if (host && group.contains(host)) openSubmenu(host);
  }

  function onPointerOut(event) {
    const left = event.target.closest?.(GROUP_SELECTOR);
    if (!left) return;
    const into = event.relatedTarget;
    if (into && left.contains(into)) {
      // Within the menu: a submenu stays open only while the pointer is on its host.
      const host = event.target.closest(SUBMENU_SELECTOR);
      if (host && !host.contains(into)) closeSubmenu(host);
      return;
    }
    if (left === shutUnderPointer) shutUnderPointer = null;
    if (left === openGroup) close();
  }

  function onFocusIn(event) {
    const group = event.target.closest?.(GROUP_SELECTOR);
    if (!group) return;
    open(group);
    const host = event.target.closest(SUBMENU_SELECTOR);
    if (host) openSubmenu(host);
  }

  function onFocusOut(event) {
    const group = openGroup;
    if (!group || !group.contains(event.target)) return;
    const into = event.relatedTarget;
    if (into && group.contains(into)) {
      const host = event.target.closest(SUBMENU_SELECTOR);
      if (host && !host.contains(into)) closeSubmenu(host);
      return;
    }
    if (!group.matches(':hover')) close();
  }

  function onClick(event) {
    const group = event.target.closest?.(GROUP_SELECTOR);
    if (!group) return;
    if (event.target.closest('.menu-title')) {
      open(group);
      return;
    }
    const item = event.target.closest(CHOOSABLE_SELECTOR);
    if (!item || item.matches('.menu-submenu-title') || item.classList.contains('disabled')) return;
    if (item.getAttribute('aria-disabled') === 'true') return;
    // The choice is made; the item's own handler still runs after this.
    close({ underPointer: true });
  }

  function onPressAnywhere(event) {
    if (openGroup && !openGroup.contains(event.target)) close();
  }

  function onDropdownScroll(event) {
    const dropdown = event.target;
    if (!(dropdown instanceof view().Element) || !dropdown.classList.contains('menu-dropdown')) return;
    for (const host of dropdown.querySelectorAll(`:scope > ${SUBMENU_SELECTOR}.${OPEN_CLASS}`)) placeOpenSubmenu(host);
  }

  function refit() {
    if (!openGroup) return;
    fitDropdown(openGroup);
    for (const host of openGroup.querySelectorAll(`${SUBMENU_SELECTOR}.${OPEN_CLASS}`)) placeOpenSubmenu(host);
  }

  function install() {
    const bar = doc.getElementById('menuBar');
    if (installed || !bar) return;
    installed = true;
    for (const group of bar.querySelectorAll(GROUP_SELECTOR)) titleOf(group)?.setAttribute('aria-expanded', 'false');
    bar.addEventListener('mouseover', onPointerOver);
    bar.addEventListener('mouseout', onPointerOut);
    bar.addEventListener('focusin', onFocusIn);
    bar.addEventListener('focusout', onFocusOut);
    // Ahead of every other click listener (the window's capture phase comes first): a click
    // that the click replay holds back or swallows still closes the menu it was made in.
    view()?.addEventListener('click', onClick, true);
    // Scroll events do not bubble; the capture phase sees each dropdown's own.
    bar.addEventListener('scroll', onDropdownScroll, true);
    doc.addEventListener('pointerdown', onPressAnywhere, true);
    view()?.addEventListener('resize', refit);
  }

  return { install, closeOpenMenu, isMenuOpen: () => openGroup !== null };
}
