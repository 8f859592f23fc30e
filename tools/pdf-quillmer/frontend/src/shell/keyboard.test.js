import { beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from './boot-page-fixture.js';
import { handleShellKeydown } from './boot-keys.js';
import { confirmCard, isConfirmCardOpen } from './dialogs/confirm-card.js';
import { createKeyboard, isTextInput } from './keyboard.js';
import { createMenuBar } from './menu-bar.js';
import { testHooks } from './page-hooks-fixture.js';
import { controlParts } from './control-parts-fixture.js';

const $ = (id) => document.getElementById(id);

function makeKeyboard({ locked = false, hooks: values = {}, closeOpenMenu } = {}) {
  const runs = [];
  const env = {
    run: vi.fn((...call) => runs.push(call)),
    closeOpenMenu,
    isBusy: () => false,
    isContextLocked: () => locked,
    shellKeydown: handleShellKeydown,
    moveSelectionByArrow: vi.fn(() => true),
    isGuideCardsOpen: () => false,
    setStatus: vi.fn(),
    preview: controlParts().preview,
    hooks: testHooks(values),
  };
  return { keyboard: createKeyboard(env), runs, env };
}

// Dispatches a key on `target` the way the window listener sees it.
function press(keyboard, target, init) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  let rule = null;
  target.addEventListener('keydown', (e) => (rule = keyboard.handleGlobalKeydown(e)), { once: true });
  target.dispatchEvent(event);
  return { rule, prevented: event.defaultPrevented };
}

// A dialog docked as a settings panel, the way the settings area turns one into it.
function dock(id) {
  const dialog = $(id);
  dialog.hidden = false;
  dialog.classList.remove('modal-overlay');
  dialog.classList.add('numbering-inspector');
}

beforeEach(() => loadWorkspaceMarkup());

describe('key precedence', () => {
  const ctrl = (key, extra = {}) => ({ key, ctrlKey: true, ...extra });
  const CASES = [
    { name: 'Ctrl+→ on the page rotates right', key: ctrl('ArrowRight'), run: ['rotate', 90] },
    { name: 'Meta+→ is not the Ctrl-alone rotate', key: { key: 'ArrowRight', metaKey: true }, run: null },
    { name: 'Ctrl+→ while the tab is locked is swallowed', locked: true, key: ctrl('ArrowRight'), run: null, prevented: true },
    { name: 'a plain letter while locked does nothing', locked: true, key: { key: 'F4' }, run: null, prevented: false },
    { name: 'Delete in the grid deletes', target: 'pageGrid', key: { key: 'Delete' }, run: ['deletePages'] },
    {
      name: 'Delete in the grid while locked is swallowed',
      locked: true,
      target: 'pageGrid',
      key: { key: 'Delete' },
      run: null,
      prevented: true,
      rule: 'deleteInGrid',
    },
    { name: 'Delete in a text field stays with the field', target: 'inpGrayPages', key: { key: 'Delete' }, run: null, prevented: false },
    {
      name: "Ctrl+S in a docked panel's number field saves",
      docked: 'pageDuplicateOverlay',
      target: 'inpPageDuplicateCount',
      key: ctrl('s'),
      run: ['save'],
      rule: 'dockedPanelShortcuts',
    },
    {
      name: 'Ctrl+Shift+S there saves as',
      docked: 'pageDuplicateOverlay',
      target: 'inpPageDuplicateCount',
      key: ctrl('S', { shiftKey: true }),
      run: ['saveAs'],
    },
    {
      name: "Ctrl+S in a modal dialog's field does nothing",
      modal: 'pageDuplicateOverlay',
      target: 'inpPageDuplicateCount',
      key: ctrl('s'),
      run: null,
      prevented: false,
    },
    {
      name: "Ctrl+Z in a docked panel's field undoes the page list",
      docked: 'grayPagesOverlay',
      target: 'inpGrayPages',
      key: ctrl('z'),
      run: ['undo'],
      prevented: true,
    },
    { name: "Ctrl+Z in a plain text field is the field's own", target: 'inpGrayPages', key: ctrl('z'), run: null, prevented: false },
    { name: 'Ctrl+C with a modal dialog open stops at the dialog', modal: 'pageDuplicateOverlay', key: ctrl('c'), run: null },
    { name: 'Ctrl+C with that dialog docked copies pages', docked: 'pageDuplicateOverlay', key: ctrl('c'), run: ['copyPages'] },
    { name: 'Ctrl+Shift+C is no page copy', key: ctrl('C', { shiftKey: true }), run: null },
    { name: 'Ctrl+0 in a text field is taken but does not zoom', target: 'inpGrayPages', key: ctrl('0'), run: null, prevented: true },
    { name: 'Ctrl+0 resets the zoom', key: ctrl('0'), run: ['zoomReset'] },
    { name: 'Ctrl+= on the number pad zooms in', key: ctrl('+', { code: 'NumpadAdd' }), run: ['zoomIn'] },
    { name: 'Ctrl+O adds files', key: ctrl('o'), run: ['addFiles'] },
    { name: 'Meta+O is not the Ctrl-alone add', key: { key: 'o', metaKey: true }, run: null },
    { name: 'Ctrl+Alt+O (AltGr) is not the Ctrl-alone add', key: ctrl('o', { altKey: true }), run: null },
    { name: 'Ctrl+Shift+I adds a blank page before', key: ctrl('I', { shiftKey: true }), run: ['blank', 'before'] },
    { name: 'Ctrl+I adds a blank page after', key: ctrl('i'), run: ['blank', 'after'] },
    { name: 'Ctrl+S on a Korean layout saves by the physical key', key: ctrl('ㄴ', { code: 'KeyS' }), run: ['save'] },
    { name: "Ctrl+R is the page's, never a reload", key: ctrl('r'), run: ['toggleRulers'], prevented: true },
    {
      name: 'the object tool keeps Ctrl+→ when it claims it',
      hooks: { objectToolClaims: () => true },
      key: ctrl('ArrowRight'),
      run: null,
      prevented: false,
    },
    {
      name: 'the object tool does not claim Ctrl+Z',
      hooks: { objectToolClaims: () => true },
      key: ctrl('z'),
      run: ['undo'],
    },
  ];

  it.each(CASES)('$name', ({ locked, hooks, docked, modal, target, key, run, prevented, rule }) => {
    const { keyboard, runs } = makeKeyboard({ locked, hooks });
    if (docked) dock(docked);
    if (modal) $(modal).hidden = false;
    const result = press(keyboard, target ? $(target) : document.body, key);
    expect(runs).toEqual(run ? [run] : []);
    if (prevented !== undefined) expect(result.prevented).toBe(prevented);
    if (rule) expect(result.rule).toBe(rule);
  });

  it('plain arrows move the current page unless the grid already moved it', () => {
    const { keyboard, env } = makeKeyboard();
    press(keyboard, document.body, { key: 'ArrowDown' });
    expect(env.moveSelectionByArrow).toHaveBeenCalledWith('ArrowDown');

    env.moveSelectionByArrow.mockClear();
    const event = new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true });
    event.preventDefault();
    keyboard.handleGlobalKeydown(event);
    expect(env.moveSelectionByArrow).not.toHaveBeenCalled();
  });
});

describe('Escape closes one thing at a time, in order', () => {
  it('a confirm card over a dialog is answered first, then the dialog closes', async () => {
    const { keyboard } = makeKeyboard();
    const closeDuplicate = vi.fn(() => ($('pageDuplicateOverlay').hidden = true));
    keyboard.registerEscapeCloser('pageDuplicateOverlay', closeDuplicate);
    $('pageDuplicateOverlay').hidden = false;
    const answer = confirmCard({ title: '확인', message: '계속할까요?' });

    press(keyboard, document.body, { key: 'Escape' });
    expect(await answer).toBe(false);
    expect(isConfirmCardOpen()).toBe(false);
    expect(closeDuplicate).not.toHaveBeenCalled();

    press(keyboard, document.body, { key: 'Escape' });
    expect(closeDuplicate).toHaveBeenCalledTimes(1);
  });

  it("an open menu of the menu bar closes before anything else, also from a dialog's field", () => {
    const menuBar = createMenuBar();
    menuBar.install();
    const { keyboard } = makeKeyboard({ closeOpenMenu: menuBar.closeOpenMenu });
    const closeGray = vi.fn(() => ($('grayPagesOverlay').hidden = true));
    keyboard.registerEscapeCloser('grayPagesOverlay', closeGray);
    $('grayPagesOverlay').hidden = false;
    $('menuEdit').querySelector('.menu-title').click();
    expect(menuBar.isMenuOpen()).toBe(true);

    const result = press(keyboard, $('inpGrayPages'), { key: 'Escape' });
    expect(result).toEqual({ rule: 'openMenuEscape', prevented: true });
    expect(menuBar.isMenuOpen()).toBe(false);
    expect($('menuEdit').classList.contains('is-open')).toBe(false);
    expect(closeGray).not.toHaveBeenCalled();

    press(keyboard, $('inpGrayPages'), { key: 'Escape' });
    expect(closeGray).toHaveBeenCalledTimes(1);
  });

  it('the page context menu closes before the confirm card', async () => {
    let menuOpen = true;
    const { keyboard } = makeKeyboard({
      hooks: { closePageContextMenu: () => (menuOpen ? ((menuOpen = false), true) : false) },
    });
    const answer = confirmCard({ title: '확인', message: '?' });
    press(keyboard, document.body, { key: 'Escape' });
    expect(menuOpen).toBe(false);
    expect(isConfirmCardOpen()).toBe(true);
    press(keyboard, document.body, { key: 'Escape' });
    expect(await answer).toBe(false);
  });

  it('a tool closes with its status once no dialog is open', () => {
    let on = true;
    const { keyboard, env } = makeKeyboard();
    keyboard.registerEscapeCloser('eyedropper', { isOpen: () => on, close: () => (on = false) });
    const result = press(keyboard, document.body, { key: 'Escape' });
    expect(on).toBe(false);
    expect(result.prevented).toBe(true);
    expect(env.setStatus).toHaveBeenCalledWith('스포이드를 종료했습니다.');
  });
});

describe('the object tool sees keys first', () => {
  it('a key it takes in the capture phase reaches no other listener', () => {
    const { keyboard, runs } = makeKeyboard({ hooks: { objectToolCaptureKeydown: (e) => e.key === 'Delete' } });
    const target = new EventTarget();
    const later = vi.fn();
    target.addEventListener('keydown', keyboard.handleCaptureKeydown);
    target.addEventListener('keydown', later);
    const event = new KeyboardEvent('keydown', { key: 'Delete', cancelable: true });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(later).not.toHaveBeenCalled();
    expect(runs).toEqual([]);
  });
});

describe('isTextInput', () => {
  it('counts form fields and editable content, not buttons or the grid', () => {
    document.body.insertAdjacentHTML('beforeend', '<div id="editable" contenteditable="true"><b id="inside">x</b></div>');
    expect(['inpGrayPages', 'selOrientFitMode', 'editable', 'inside'].map((id) => isTextInput($(id)))).toEqual([true, true, true, true]);
    expect(['btnHelp', 'pageGrid'].map((id) => isTextInput($(id)))).toEqual([false, false]);
  });
});
