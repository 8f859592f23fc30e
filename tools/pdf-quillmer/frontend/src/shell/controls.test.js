import { beforeEach, describe, expect, it, vi } from 'vitest';

import { createRecentFiles } from '../documents/recent-files.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from './pages/page-list-core-fixture.js';
import { ALL_CONTROLS, MENUS, PLUGIN_BUTTONS, ruleAllows } from './controls-table.js';
import { visualOrder } from './tab-focus.js';
import { testHooks } from './page-hooks-fixture.js';
import { controlParts } from './control-parts-fixture.js';
import { createCommandControls } from './wire-controls.js';

const $ = (id) => document.getElementById(id);

function setup({ hooks = testHooks(), parts = controlParts() } = {}) {
  const env = makePageCore({ App: fakeApp(), hooks });
  const commands = createCommandControls({ pageCore: env.api, App: env.App, ui: env.ui, hooks, ...parts });
  hooks.provideAll({ refreshButtons: commands.refreshButtons, replayClick: commands.replayClick });
  return { ...env, commands, hooks };
}

const enabled = (id) => {
  const element = $(id);
  return element.classList.contains('menu-item') ? !element.classList.contains('disabled') : !element.disabled;
};

beforeEach(() => localStorage.clear());

describe('the markup carries the tables', () => {
  it('every control exists with its label and shortcut', () => {
    makePageCore();
    for (const control of ALL_CONTROLS) {
      const element = $(control.id);
      expect(element, control.id).not.toBeNull();
      const label = element.querySelector('.menu-label, span')?.textContent ?? element.textContent;
      expect(label.trim(), control.id).toBe(control.label);
      if (control.shortcut) expect(element.querySelector('.menu-shortcut')?.textContent, control.id).toBe(control.shortcut);
      if (control.title) expect(element.title, control.id).toBe(control.title);
    }
    for (const menu of MENUS) {
      expect($(menu.id).querySelector('.menu-title').textContent).toBe(menu.title);
      for (const control of menu.items) expect($(menu.id).contains($(control.id)), control.id).toBe(true);
    }
    for (const plugin of PLUGIN_BUTTONS) expect($(plugin.id).dataset.pluginId).toBe(plugin.pluginId);
    expect($('menuPluginEmpty').classList.contains('disabled')).toBe(true);
  });
});

describe('enabled rules', () => {
  const idle = { busy: false, hasTab: true, pageCount: 1, selectedCount: 0, onlyOpenPane: null };
  const CASES = [
    ['pages', { ...idle, pageCount: 0 }, false],
    ['pages', idle, true],
    ['pages', { ...idle, busy: true }, false],
    ['selection', idle, false],
    ['selection', { ...idle, selectedCount: 1 }, true],
    ['twoPages', idle, false],
    ['twoPages', { ...idle, pageCount: 2 }, true],
    ['tab', { ...idle, hasTab: false }, false],
    ['clear', { ...idle, hasTab: false, pageCount: 0 }, true],
    ['clear', { ...idle, pageCount: 0 }, false],
    ['clear', { ...idle, busy: true }, false],
    ['notBusy', { ...idle, hasTab: false }, true],
    ['organizer', { ...idle, onlyOpenPane: 'organizer' }, false],
    ['organizer', { ...idle, onlyOpenPane: 'preview' }, true],
    ['always', { ...idle, busy: true, hasTab: false }, true],
  ];
  it.each(CASES)('%s with %o → %s', (rule, state, expected) => {
    expect(ruleAllows(rule, state)).toBe(expected);
  });
});

describe('refreshButtons on the real controls', () => {
  it('commands that no part provides yet stay disabled whatever their rule', () => {
    const { api } = setup();
    openTabWith(api, [pageEntry('a'), pageEntry('b')]);
    for (const id of ['btnSave', 'btnPrint', 'menuSave', 'btnAddFiles', 'btnNUp', 'btnAIChat', 'menuPageCrop']) {
      expect(enabled(id), id).toBe(false);
    }
    for (const id of ['btnRotateLeft', 'btnDelete', 'menuUndo', 'btnHelp', 'btnToggleAdditionalTools']) {
      expect(enabled(id), id).toBe(true);
    }
  });

  it('with no tab: start over and paste work; save, print, the view buttons and plug-ins do not', () => {
    const { commands } = setup();
    const body = () => ({ ok: true });
    commands.provide({ save: body, print: body, addFiles: body, viewMode: body, runPlugin: body });
    for (const id of ['btnSave', 'btnPrint', 'btnViewSingle', 'btnViewSpread', ...PLUGIN_BUTTONS.map((p) => p.id)]) {
      expect(enabled(id), id).toBe(false);
    }
    for (const id of ['btnClear', 'menuPastePages', 'btnAddFiles', 'menuAddFiles']) expect(enabled(id), id).toBe(true);
    expect(enabled('btnBlank')).toBe(false);
  });

  it('one page without a selection: selection tools off; two pages needed to swap and reverse', () => {
    const { api, commands } = setup();
    commands.provide({ pageSplit: () => ({}), pageJoin: () => ({}), pageTile: () => ({}) });
    const session = openTabWith(api, [pageEntry('a')]);
    session.selectedIds = new Set();
    api.renderAll();
    for (const id of [
      'btnRotateLeft',
      'btnRotateRight',
      'btnSplitVertical',
      'btnJoinHorizontal',
      'btnGrayscale',
      'btnPageTile',
      'btnSwapPairs',
      'btnReverseOrder',
    ]) {
      expect(enabled(id), id).toBe(false);
    }
    expect(enabled('btnBlank')).toBe(true);
    session.items.push(pageEntry('b'));
    session.selectedIds = new Set(['b']);
    api.renderAll();
    for (const id of ['btnRotateLeft', 'btnGrayscale', 'btnSwapPairs', 'btnReverseOrder']) expect(enabled(id), id).toBe(true);
  });

  it('"최근 파일…" looks and announces enabled exactly while it lists files', () => {
    const { commands } = setup();
    const recent = createRecentFiles({ open: async () => {}, ui: { showToast: vi.fn(), errorText: String } });
    const state = () => [enabled('menuRecentFiles'), $('menuRecentFiles').getAttribute('aria-disabled')];
    recent.renderRecentFilesMenu();
    commands.refreshButtons();
    expect(state()).toEqual([false, 'true']);
    recent.rememberRecentFiles(['/docs/a.pdf']);
    commands.refreshButtons();
    expect(state()).toEqual([true, 'false']);
  });

  it('busy disables page commands, and refreshes when it ends', () => {
    const { api, setBusyFlag, commands } = setup();
    openTabWith(api, [pageEntry('a')]);
    setBusyFlag(true);
    commands.refreshButtons();
    expect(enabled('btnDelete')).toBe(false);
    expect(enabled('menuDelete')).toBe(true);
    setBusyFlag(false);
    commands.refreshButtons();
    expect(enabled('btnDelete')).toBe(true);
  });
});

describe('menu and toolbar clicks', () => {
  it('a menu item runs its command once; a disabled one does nothing', async () => {
    const { api, commands } = setup();
    commands.wireControls();
    const session = openTabWith(api, [pageEntry('a'), pageEntry('b')]);
    $('menuRotateRight').click();
    await vi.waitFor(() => expect(session.items[0].rotation).toBe(90));
    $('menuRotateLeft').classList.add('disabled');
    $('menuRotateLeft').click();
    await new Promise((r) => setTimeout(r, 0));
    expect(session.items[0].rotation).toBe(90);
  });

  it('the blank button adds after on click and before on right-click', async () => {
    const { api, commands } = setup();
    commands.wireControls();
    const session = openTabWith(api, [pageEntry('a')]);
    $('btnBlank').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(session.items.map((e) => e.isBlank)).toEqual([true, false]));
  });
});

describe('toolbar rows', () => {
  it('a stored "FALSE" hides the toolbar at wiring without storing or announcing', () => {
    localStorage.setItem('tarvex-toolbar-visible', 'FALSE');
    const { commands, ui } = setup();
    commands.wireControls();
    expect($('mainToolbar').hidden).toBe(true);
    expect($('app').classList.contains('toolbar-hidden')).toBe(true);
    expect($('btnToggleToolbar').title).toBe('툴바 보이기');
    expect(localStorage.getItem('tarvex-toolbar-visible')).toBe('FALSE');
    expect(ui.setStatus).not.toHaveBeenCalledWith('툴바를 숨겼습니다.');

    $('btnToggleToolbar').click();
    expect($('mainToolbar').hidden).toBe(false);
    expect(localStorage.getItem('tarvex-toolbar-visible')).toBe('1');
    expect($('menuToggleToolbar').getAttribute('aria-checked')).toBe('true');
    expect(ui.setStatus).toHaveBeenLastCalledWith('툴바를 표시합니다.');
  });

  it('the additional row starts hidden and its toggle says what it will do', () => {
    const { commands } = setup();
    commands.wireControls();
    expect($('additionalToolbarRow').hidden).toBe(true);
    $('btnToggleAdditionalTools').click();
    expect($('additionalToolbarRow').hidden).toBe(false);
    expect($('btnToggleAdditionalTools').textContent.trim()).toBe('축소 보기');
    expect($('btnToggleAdditionalTools').title).toBe('축소 보기: 부가 편집 도구 숨기기');
    expect($('btnToggleAdditionalTools').getAttribute('aria-expanded')).toBe('true');
  });
});

describe('wireControls', () => {
  it.each([
    ['layout', 'bindSplitters'],
    ['preview', 'previewPageKey'],
    ['opening', 'installWheelRules'],
  ])('refuses to be made without %s.%s, which a wiring step or key would call', (part, name) => {
    const parts = controlParts();
    delete parts[part][name];
    expect(() => setup({ parts })).toThrow(`createCommandControls: ${part}.${name} is missing`);
  });

  it("runs its steps once, in order, and later parts' steps when they are there", () => {
    const calls = [];
    const record = (name) => () => calls.push(name);
    const steps = ['createAnnotationController', 'bindPaneToggles', 'wireDialogControls', 'subscribeProgressEvents', 'bindSplitters', 'relayoutWorkspace'];
    const layoutSteps = ['bindPaneToggles', 'bindSplitters', 'relayoutWorkspace'];
    const hooks = testHooks(Object.fromEntries(steps.filter((name) => !layoutSteps.includes(name)).map((name) => [name, record(name)])));
    const parts = controlParts({ layout: Object.fromEntries(layoutSteps.map((name) => [name, record(name)])) });
    const { commands } = setup({ hooks, parts });
    commands.wireControls();
    commands.wireControls();
    expect(calls).toEqual(steps);
    expect(commands.wiringSteps().slice(0, 2)).toEqual(['tab focus order', 'click replay']);
  });
});

describe('click replay', () => {
  it('a toolbar click during a locked plug-in panel waits and runs once the lock ends', async () => {
    vi.useFakeTimers();
    try {
      const { api, commands } = setup();
      commands.wireControls();
      const session = openTabWith(api, [pageEntry('a'), pageEntry('b')]);
      $('app').classList.add('inspector-action-switchable');
      const holder = api.acquireContextLock('플러그인 실행');

      // The held click's replay was armed; it comes due while the lock still stands and waits on.
      $('btnDelete').click();
      vi.runOnlyPendingTimers();
      expect(session.items).toHaveLength(2);

      api.releaseContextLock(holder);
      await vi.waitFor(() => expect(session.items.map((e) => e.id)).toEqual(['b']));
      expect($('btnDelete').dataset.tarvexReplay).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('Tab order', () => {
  it('rows by top edge (14 px), then left edge (4 px), then document order', () => {
    const at = (name, top, left, order) => ({ control: name, rect: { top, left }, order });
    const order = visualOrder([at('b', 10, 200, 0), at('a', 22, 20, 1), at('c', 40, 10, 2), at('d', 41, 12, 3), at('e', 40, 100, 4)]);
    expect(order.map((i) => i.control)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });
});
