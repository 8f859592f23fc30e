import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeApp, makePageCore } from '../pages/page-list-core-fixture.js';
import { createCommandControls } from '../wire-controls.js';
import { controlParts } from '../control-parts-fixture.js';
import { LAYOUT_TEXT, createWorkspaceLayout } from './workspace-layout.js';

const $ = (id) => document.getElementById(id);

function rect(left, width, height = 600) {
  return { left, right: left + width, width, top: 0, bottom: height, height, x: left, y: 0 };
}

function stubRect(element, left, width, height) {
  element.getBoundingClientRect = () => rect(left, width, height);
}

// A window of the given width; `screen` and the window frame only matter for the minimum size.
function fakeWindow(innerWidth, extra = {}) {
  return {
    innerWidth,
    devicePixelRatio: 1,
    screen: { availWidth: 1920, availHeight: 1080 },
    screenX: 100,
    screenY: 100,
    outerWidth: 1300,
    outerHeight: 900,
    ...extra,
  };
}

// `area`: the settings area as its callers reach it (the docked dialogs through the hooks).
function setup({ windowWidth = 1300, workspaceWidth = windowWidth, runtime = {}, win } = {}) {
  const env = makePageCore({ App: fakeApp() });
  const window = win ?? fakeWindow(windowWidth);
  const layout = createWorkspaceLayout({
    doc: document,
    win: window,
    hooks: env.hooks,
    ui: env.ui,
    store: env.store,
    thumbnailSize: () => 120,
    runtime,
  });
  env.hooks.provideAll(layout.hooks);
  stubRect($('workspace'), 0, workspaceWidth);
  stubRect($('workspaceSplitter'), 360, 8);
  const area = { ...layout.panels, beforeDialogOpen: layout.beforeDialogOpen, registerPromptSettler: layout.registerPromptSettler };
  return { ...env, area, layout, window };
}

// A dialog of a part that does not exist yet, as such parts write them.
function addDialog(id, heading, attributes = {}) {
  const overlay = document.createElement('div');
  overlay.id = id;
  overlay.className = 'modal-overlay';
  overlay.hidden = true;
  for (const [name, value] of Object.entries(attributes)) overlay.setAttribute(name, value);
  overlay.innerHTML = `<div class="modal-card" role="dialog" aria-modal="true"><div class="modal-header"><h2>${heading}</h2><button type="button" class="modal-close">×</button></div></div>`;
  document.getElementById('app').append(overlay);
  return overlay;
}

// What a dialog's opener does: open as a panel, then unhide.
function openDocked(area, id) {
  area.beforeDialogOpen();
  area.openInspector(id);
  $(id).hidden = false;
}

// A close action as the owners write it: hide, then tell the layout.
function ownClose(area, id, log) {
  return () => {
    log.push(id);
    $(id).hidden = true;
    area.closeInspector(id);
  };
}

const drag = (element, fromX, toX) => {
  element.dispatchEvent(new MouseEvent('pointerdown', { button: 0, clientX: fromX, bubbles: true }));
  document.dispatchEvent(new MouseEvent('pointermove', { clientX: toX, bubbles: true }));
  document.dispatchEvent(new MouseEvent('pointerup', { clientX: toX, bubbles: true }));
};

const organizerWidth = () => $('workspace').style.getPropertyValue('--organizer-width');

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('thumbnail splitter', () => {
  it('stops at workspace − preview minimum − splitter − settings width, and at the list minimum', () => {
    const { layout } = setup({ windowWidth: 1300 });
    layout.bindPaneToggles();
    layout.bindSplitters();
    drag($('workspaceSplitter'), 360, 5000);
    // 1300 − 240 − 8 − 38 (the collapsed rail)
    expect(organizerWidth()).toBe('1014px');
    drag($('workspaceSplitter'), 1014, 10);
    expect(organizerWidth()).toBe('168px');
  });

  it('leaves room for an expanded panel', () => {
    const { layout, area } = setup({ windowWidth: 1300 });
    layout.bindPaneToggles();
    layout.bindSplitters();
    openDocked(area, 'pageDuplicateOverlay');
    stubRect($('pageDuplicateOverlay'), 900, 380);
    drag($('workspaceSplitter'), 360, 5000);
    // 1300 − 240 − 8 − (380 + 8)
    expect(organizerWidth()).toBe('664px');
  });

  it('does nothing while a pane is folded', () => {
    const { layout } = setup();
    layout.bindPaneToggles();
    layout.bindSplitters();
    layout.setPaneOpen('preview', false);
    const before = organizerWidth();
    drag($('workspaceSplitter'), 360, 700);
    expect(organizerWidth()).toBe(before);
  });

  it('keeps the list at its share when the window narrows', () => {
    const { layout, window } = setup({ windowWidth: 1300 });
    layout.bindPaneToggles();
    layout.bindSplitters();
    drag($('workspaceSplitter'), 360, 650);
    expect(layout.organizerRatio()).toBeCloseTo(0.5, 5);
    window.innerWidth = 1000;
    stubRect($('workspace'), 0, 1000);
    layout.relayoutWorkspace();
    expect(organizerWidth()).toBe('500px');
    // With the narrow preview minimum of 180 the list may take 1000 − 180 − 8 − 38.
    drag($('workspaceSplitter'), 500, 5000);
    expect(organizerWidth()).toBe('774px');
  });
});

describe('panes', () => {
  it('refuses F4 while the preview is folded, with the info toast and the disabled label', () => {
    const env = makePageCore({ App: fakeApp() });
    const { hooks } = env;
    const layout = createWorkspaceLayout({ hooks, ui: env.ui, store: env.store, win: fakeWindow(1300) });
    const commands = createCommandControls({ pageCore: env.api, App: env.App, ui: env.ui, hooks, ...controlParts({ layout }) });
    hooks.provideAll({ ...layout.hooks, refreshButtons: commands.refreshButtons });
    commands.provide({ toggleOrganizer: () => layout.togglePane('organizer'), togglePreview: () => layout.togglePane('preview') });
    commands.wireControls();

    expect(layout.setPaneOpen('preview', false)).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F4', bubbles: true }));

    expect(env.toasts).toContainEqual({ message: '썸네일 목록과 미리보기 중 하나는 펼쳐져 있어야 합니다.', type: 'info' });
    expect(layout.isPaneOpen('organizer')).toBe(true);
    const button = $('btnToggleOrganizer');
    expect(button.disabled).toBe(true);
    expect(button.getAttribute('aria-label')).toBe(LAYOUT_TEXT.oneOpenLabel);
    expect($('menuToggleOrganizer').classList.contains('disabled')).toBe(true);
    expect($('menuTogglePreview').classList.contains('checked')).toBe(false);
    expect(localStorage.getItem('tarvex-workspace-preview-visible')).toBe('0');

    // Opening the preview again gives the list its button back.
    layout.togglePane('preview');
    expect(button.disabled).toBe(false);
    expect(button.textContent).toBe('◀');
    expect(button.title).toBe('썸네일 목록 접기 (F4)');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F4', bubbles: true }));
    expect(layout.isPaneOpen('organizer')).toBe(false);
    expect(button.textContent).toBe('▶');
    expect(button.title).toBe('썸네일 목록 펴기 (F4)');
    expect($('btnTogglePreview').disabled).toBe(true);
  });

  it('opens the preview when both panes are stored as closed, without storing it', () => {
    localStorage.setItem('tarvex-workspace-organizer-visible', '0');
    localStorage.setItem('tarvex-workspace-preview-visible', '0');
    const { layout, store, api } = setup();
    const session = api.openNewTab('left');
    layout.bindPaneToggles();
    expect(layout.isPaneOpen('preview')).toBe(true);
    expect(layout.isPaneOpen('organizer')).toBe(false);
    expect(localStorage.getItem('tarvex-workspace-preview-visible')).toBe('0');
    expect(store.activeSession()).toBe(session);
    expect(session).toMatchObject({ organizerVisible: false, previewVisible: true });
    expect($('workspace').classList.contains('inspector-collapsed')).toBe(true);
  });

  it('lays the workspace out again only for panes that change, as a tab entered with them open leaves them', () => {
    const { layout, hooks } = setup();
    layout.bindPaneToggles();
    const refreshed = vi.fn();
    hooks.provide('refreshButtons', refreshed);
    const measured = vi.fn(() => rect(0, 900));
    $('workspaceStage').getBoundingClientRect = measured;
    layout.applyPaneVisibility(true, true);
    expect([measured.mock.calls.length, refreshed.mock.calls.length]).toEqual([0, 0]);
    layout.applyPaneVisibility(true, false);
    expect(layout.isPaneOpen('preview')).toBe(false);
    expect($('btnTogglePreview').getAttribute('aria-expanded')).toBe('false');
    expect([measured.mock.calls.length, refreshed.mock.calls.length]).toEqual([1, 1]);
    layout.applyPaneVisibility(true, false);
    expect([measured.mock.calls.length, refreshed.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('settings panels', () => {
  it('closes every other open panel through its own close action, and open modal prompts', () => {
    const { area } = setup();
    const closed = [];
    for (const [id, heading] of [
      ['nupOverlay', 'N-up'],
      ['pageCropOverlay', '페이지 오려내기'],
      ['cutStackOverlay', '나누고 쌓기'],
      ['layerPanel', '레이어'],
    ]) {
      if (!$(id)) addDialog(id, heading);
    }
    area.registerInspectorCloser('nupOverlay', ownClose(area, 'nupOverlay', closed));
    area.registerInspectorCloser('pageCropOverlay', ownClose(area, 'pageCropOverlay', closed));
    area.registerInspectorCloser('cutStackOverlay', ownClose(area, 'cutStackOverlay', closed));

    openDocked(area, 'nupOverlay');
    expect(area.openInspectorId()).toBe('nupOverlay');
    // The cut-and-stack prompt shown as an ordinary dialog.
    $('cutStackOverlay').hidden = false;
    openDocked(area, 'pageCropOverlay');
    expect(closed).toEqual(['nupOverlay', 'cutStackOverlay']);
    expect(area.openInspectorId()).toBe('pageCropOverlay');
    expect(area.isInspectorOpen('nupOverlay')).toBe(false);

    // A panel without a registered owner is still not left open beside the new one.
    openDocked(area, 'layerPanel');
    expect(closed).toEqual(['nupOverlay', 'cutStackOverlay', 'pageCropOverlay']);
    expect(area.openInspectorId()).toBe('layerPanel');

    const panel = $('layerPanel');
    expect(panel.parentElement).toBe($('workspace'));
    expect(panel.classList.contains('modal-overlay')).toBe(false);
    expect(panel.querySelector('[aria-modal]')).toBeNull();
    expect(panel.querySelectorAll('.numbering-inspector-resizer')).toHaveLength(1);
    expect(panel.querySelector('.modal-close').previousElementSibling.className).toBe('panel-collapse-toggle inspector-collapse-toggle');
  });

  it('docks only dialogs of the panel list', () => {
    const { area } = setup();
    expect(area.openInspector('swapPairsOverlay')).toBe(false);
    expect($('swapPairsOverlay').classList.contains('modal-overlay')).toBe(true);
  });

  it('collapses to the rail, comes back from it, and returns to the bare rail when closed', () => {
    const { area, layout, hooks } = setup();
    const reopened = [];
    hooks.provide('inspectorReopened', (id) => reopened.push(id));
    layout.bindPaneToggles();
    layout.bindSplitters();
    const workspace = $('workspace');
    openDocked(area, 'pageDuplicateOverlay');
    expect(layout.isInspectorExpanded()).toBe(true);
    expect($('inspectorSplitter').hidden).toBe(false);

    $('pageDuplicateOverlay').querySelector('.inspector-collapse-toggle').click();
    expect(layout.isInspectorExpanded()).toBe(false);
    expect($('inspectorRailLabel').textContent).toBe('페이지 사본 추가');
    expect($('btnToggleInspector').disabled).toBe(false);
    expect($('btnToggleInspector').title).toBe('페이지 사본 추가 펴기');
    expect($('inspectorSplitter').hidden).toBe(true);

    expect(reopened).toEqual([]);
    $('inspectorRail').click();
    expect(layout.isInspectorExpanded()).toBe(true);
    // The panel that stayed open hears it is back, so a drawing panel can take up drawing again.
    expect(reopened).toEqual(['pageDuplicateOverlay']);

    $('pageDuplicateOverlay').hidden = true;
    area.closeInspector('pageDuplicateOverlay');
    expect(workspace.classList.contains('inspector-open')).toBe(false);
    expect($('inspectorRailLabel').textContent).toBe('설정');
    expect($('btnToggleInspector').disabled).toBe(true);
    expect($('btnToggleInspector').title).toBe('설정할 기능을 선택하면 이 칸이 펼쳐집니다');
  });

  it('widens a 380 px panel to 480 px when its handle is dragged 100 px left, and stores it', () => {
    const { area } = setup({ windowWidth: 1300 });
    $('workspace').style.setProperty('--organizer-width', '360px');
    openDocked(area, 'pageDuplicateOverlay');
    const width = () => $('workspace').style.getPropertyValue('--numbering-inspector-width');
    expect(width()).toBe('380px');
    drag($('pageDuplicateOverlay').querySelector('.numbering-inspector-resizer'), 900, 800);
    expect(width()).toBe('480px');
    expect(localStorage.getItem('tarvex-numbering-inspector-width')).toBe('480');
    // Far left stops at the standard maximum (560 px here).
    drag($('pageDuplicateOverlay').querySelector('.numbering-inspector-resizer'), 800, 0);
    expect(width()).toBe('560px');
  });

  it("redraws the released panel's own overlays after a resize", () => {
    const { area, hooks } = setup({ windowWidth: 1300 });
    const redraw = vi.fn();
    hooks.provide('redrawInspectorOverlays', redraw);
    openDocked(area, 'pageDuplicateOverlay');
    drag($('pageDuplicateOverlay').querySelector('.numbering-inspector-resizer'), 900, 850);
    expect(redraw).toHaveBeenCalledWith('pageDuplicateOverlay');
  });

  it('gives a wide panel on a 1000 px window between 560 and 720 px', () => {
    const { area } = setup({ windowWidth: 1000 });
    addDialog('bookCoverOverlay', '표지');
    $('workspace').style.setProperty('--organizer-width', '60px');
    openDocked(area, 'bookCoverOverlay');
    expect($('workspace').classList.contains('inspector-wide')).toBe(true);
    // The relayout raised the list to its minimum of 168 px: the room is 1000 − 168 − 16 − 180,
    // below the 720 px share of the window.
    expect(organizerWidth()).toBe('168px');
    expect(area.setInspectorWidth(2000)).toBe(636);
    expect(area.setInspectorWidth(100)).toBe(560);
    expect($('workspace').style.getPropertyValue('--numbering-inspector-width')).toBe('560px');
  });

  it('settles waiting prompts before another dialog opens', () => {
    const { area } = setup();
    const settled = [];
    area.registerPromptSettler('pageDrawRectOverlay', () => settled.push('rect'));
    area.registerPromptSettler('nupOverlay', () => settled.push('nup'));
    area.beforeDialogOpen();
    expect(settled).toEqual(['nup', 'rect']);
  });
});

describe('first toolbar row', () => {
  it('hides its last controls while they do not fit and brings them back when there is room', () => {
    const { layout } = setup();
    const row = $('mainToolbarRow');
    const reserved = ['btnToggleAdditionalTools', 'btnHelp', 'btnAIChat'];
    const cluster = [...row.children].filter((el) => !reserved.includes(el.id) && !el.classList.contains('toolbar-spacer'));
    cluster.forEach((el, i) => stubRect(el, i * 60, 55));
    for (const id of reserved) stubRect($(id), 0, 50);

    // Room 600, reserved 3 × 50 + 24: the cluster may reach 426 px, i.e. seven controls.
    stubRect(row, 0, 600);
    layout.fitToolbarRow();
    const shown = cluster.filter((el) => !el.hidden);
    expect(shown).toEqual(cluster.slice(0, 7));
    expect($('btnCropMode').hidden).toBe(true);
    expect($('btnCropMode').dataset.overflowHidden).toBe('1');
    expect(reserved.every((id) => !$(id).hidden)).toBe(true);

    stubRect(row, 0, 3000);
    layout.fitToolbarRow();
    expect(cluster.every((el) => !el.hidden)).toBe(true);
    expect(row.querySelector('[data-overflow-hidden]')).toBeNull();
  });
});

describe('window minimum size', () => {
  it('sends 480 × 270 at device pixel ratio 2, only when it changes, and centres a window that sticks out', () => {
    vi.useFakeTimers();
    const runtime = { WindowSetMinSize: vi.fn(async () => null), WindowCenter: vi.fn(async () => null) };
    const win = fakeWindow(1300, { devicePixelRatio: 2, screenX: -40 });
    const { layout } = setup({ runtime, win });
    layout.applyMinimumWindowSize();
    layout.relayoutWorkspace();
    expect(runtime.WindowSetMinSize.mock.calls).toEqual([[480, 270]]);
    vi.advanceTimersByTime(120);
    expect(runtime.WindowCenter).toHaveBeenCalledTimes(1);

    win.devicePixelRatio = 1;
    win.screenX = 100;
    layout.relayoutWorkspace();
    expect(runtime.WindowSetMinSize.mock.calls).toEqual([
      [480, 270],
      [960, 540],
    ]);
    vi.advanceTimersByTime(120);
    expect(runtime.WindowCenter).toHaveBeenCalledTimes(1);
  });
});
