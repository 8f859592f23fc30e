import { beforeEach, describe, expect, test, vi } from 'vitest';

import { makePageCore, openTabWith, pageEntry } from './pages/page-list-core-fixture.js';
import { createPageContextMenu, paneSelectionCount, placeMenu } from './page-context-menu.js';

// The page core on the real markup, its grid's right-click wired to the menu, and a command
// registry that knows only the given commands and records what runs.
function setup({ provided = ['rotate', 'blank', 'deletePages'], count = 3 } = {}) {
  const core = makePageCore();
  const known = new Set(provided);
  const commands = { has: (name) => known.has(name), run: vi.fn() };
  const menu = createPageContextMenu({ store: core.store, commands, showToast: core.ui.showToast });
  core.hooks.provideAll(menu.hooks);
  const session = openTabWith(
    core.api,
    Array.from({ length: count }, (_, i) => pageEntry(`p${i + 1}`)),
  );
  return { ...core, commands, menu, session };
}

const element = () => document.getElementById('pageContextMenu');
const item = (action) => element().querySelector(`[data-action="${action}"]`);
const blankGroup = () => element().querySelector('[data-group="blank"]');
const card = (id) => document.querySelector(`#pageGrid .page-card[data-id="${id}"]`);
const rightClick = (target, x = 40, y = 50) =>
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));

beforeEach(() => localStorage.clear());

describe('page context menu', () => {
  test('a right-click on an unselected card selects only it and shows the blank-page items', () => {
    const { session, menu } = setup();
    session.selectedIds = new Set(['p1', 'p2']);
    rightClick(card('p3'));
    expect([...session.selectedIds]).toEqual(['p3']);
    expect(card('p3').classList.contains('selected')).toBe(true);
    expect(card('p1').classList.contains('selected')).toBe(false);
    expect(menu.isOpen()).toBe(true);
    expect(blankGroup().hidden).toBe(false);
    expect(menu.sessionId()).toBe(session.id);
  });

  test('on one of three selected cards the selection stays and blank pages are refused', () => {
    const { session, menu, commands, toasts } = setup();
    session.selectedIds = new Set(['p1', 'p2', 'p3']);
    rightClick(card('p2'));
    expect([...session.selectedIds].sort()).toEqual(['p1', 'p2', 'p3']);
    expect(blankGroup().hidden).toBe(true);
    // Even when reached, the action refuses without running the command.
    menu.runAction('blank-after', { pane: 'left', sessionId: session.id });
    expect(commands.run).not.toHaveBeenCalled();
    const refusal = '빈 페이지 추가는 한 페이지만 선택했을 때 사용할 수 있습니다.';
    expect(toasts.at(-1)).toEqual({ message: refusal, type: 'info' });
  });

  test('the right pane counts its own selection when both panes show one tab', () => {
    const { store, session } = setup();
    session.selectedIds = new Set(['p1', 'p2']);
    Object.assign(store, { splitEnabled: true, peerSessionId: session.id, peerSelectedIds: new Set(['p3']) });
    expect(paneSelectionCount(store, 'right', session.id)).toBe(1);
    expect(paneSelectionCount(store, 'left', session.id)).toBe(2);
    expect(paneSelectionCount(store, 'left', 'gone')).toBe(0);
  });

  test('an item runs its command with its arguments and hides the menu; missing commands are disabled', () => {
    const { commands, menu } = setup();
    rightClick(card('p1'));
    expect(item('rotate-cw').disabled).toBe(false);
    expect(item('split-vertical').disabled).toBe(true);
    expect(item('split-vertical').getAttribute('aria-disabled')).toBe('true');
    expect(item('page-tile').disabled).toBe(true);

    item('split-vertical').click();
    expect(commands.run).not.toHaveBeenCalled();
    expect(menu.isOpen()).toBe(true);

    item('rotate-cw').click();
    expect(commands.run).toHaveBeenCalledWith('rotate', 90);
    expect(menu.isOpen()).toBe(false);

    rightClick(card('p1'));
    item('blank-before').click();
    expect(commands.run).toHaveBeenLastCalledWith('blank', 'before');
  });

  test.each([
    ['a press outside', () => document.getElementById('statusbar').dispatchEvent(new Event('pointerdown'))],
    ['a scroll of the grid', () => document.getElementById('pageGrid').dispatchEvent(new Event('scroll'))],
    ['the window losing focus', () => window.dispatchEvent(new Event('blur'))],
    ['a resize', () => window.dispatchEvent(new Event('resize'))],
  ])('%s hides the menu', (_name, act) => {
    const { menu } = setup();
    rightClick(card('p1'));
    element().dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(menu.isOpen()).toBe(true);
    act();
    expect(menu.isOpen()).toBe(false);
  });

  test('Escape closes it first: true only while it was open', () => {
    const { menu } = setup();
    rightClick(card('p1'));
    expect(menu.hooks.closePageContextMenu()).toBe(true);
    expect(element().hidden).toBe(true);
    expect(menu.hooks.closePageContextMenu()).toBe(false);
  });

  test('it opens at the pointer, moved inside the window with an 8 px margin', () => {
    setup();
    vi.spyOn(element(), 'getBoundingClientRect').mockReturnValue({ width: 200, height: 300 });
    rightClick(card('p1'), window.innerWidth - 10, window.innerHeight - 5);
    expect(element().style.left).toBe(`${window.innerWidth - 208}px`);
    expect(element().style.top).toBe(`${window.innerHeight - 308}px`);
  });

  test.each([
    [
      { x: 100, y: 120 },
      { left: 100, top: 120 },
    ],
    [
      { x: 950, y: 700 },
      { left: 592, top: 392 },
    ],
    [
      { x: 2, y: 3 },
      { left: 8, top: 8 },
    ],
  ])('placeMenu %o in a 800 × 600 window → %o', (point, expected) => {
    expect(placeMenu(point, { width: 200, height: 200 }, { width: 800, height: 600 })).toEqual(expected);
  });

  test('a menu larger than the window keeps the top-left margin', () => {
    expect(placeMenu({ x: 300, y: 300 }, { width: 900, height: 900 }, { width: 800, height: 600 })).toEqual({
      left: 8,
      top: 8,
    });
  });
});
