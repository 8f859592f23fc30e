// The workspace's columns: the thumbnail list, the large preview and the settings area at the
// right where dialogs dock as panels (inspector-panels.js). This module opens and closes the two
// panes, drives the splitters, expands and collapses the settings area with its rail, and
// relayouts after every size, toolbar or panel change: the list keeps its share of the width
// within the minimums, the split stage makes room for a panel, the first toolbar row drops the
// controls that no longer fit, and the window gets its minimum size.
//
// State lives in the DOM where the style sheet needs it (the workspace's classes and style
// variables) and here for what only the layout reads (the list's share, the last panel).

import './workspace-layout.css';

import { isShown, nextFrame } from '../../lib/dom.js';
import { createInspectorPanels } from './inspector-panels.js';
import { PROMPT_PANEL_IDS } from './inspector-rules.js';
import { readPreference, writeSetting } from '../../pages/preferences.js';
import {
  PEER_DEFAULT_ORGANIZER_SHARE,
  clamp,
  dragOrganizer,
  maximumOrganizerWidth,
  minimumWidths,
  minimumWindowSize,
  organizerShare,
  peerOrganizerLimit,
  settingsWidth,
  splitSettingsAllowance,
  splitterWidth,
  windowNeedsCentring,
} from './workspace-layout-rules.js';
import { list, optional } from '../../pages/page-hooks.js';
import { placeToasts } from '../toasts.js';

// The extension host's parts of the layout; its panels and views are not there yet.
export const WORKSPACE_HOOKS = Object.freeze({
  refreshPluginSwitcher: optional('no extension host: there is no plug-in switcher to refresh'),
  closeModalPluginView: optional('no extension host: no plug-in view is open'),
  redrawInspectorOverlays: optional('no docked panel draws over the page: a resize redraws nothing'),
  // The rail brought back a panel that stayed open while the area was folded away.
  inspectorReopened: list('no docked panel has a mode to take up again'),
});

export const LAYOUT_TEXT = Object.freeze({
  oneOpen: '썸네일 목록과 미리보기 중 하나는 펼쳐져 있어야 합니다.',
  oneOpenLabel: '썸네일 목록과 미리보기 중 하나는 펼쳐져 있어야 합니다',
  settings: '설정',
  settingsHint: '설정할 기능을 선택하면 이 칸이 펼쳐집니다',
  collapsePanel: '설정창 접기',
  open: ' 펴기',
  close: ' 접기',
});

const PANES = Object.freeze({
  organizer: {
    collapsedClass: 'organizer-collapsed',
    key: 'tarvex-workspace-organizer-visible',
    sessionField: 'organizerVisible',
    button: 'btnToggleOrganizer',
    menu: 'menuToggleOrganizer',
    name: '썸네일 목록',
    tooltipSuffix: ' (F4)',
  },
  preview: {
    collapsedClass: 'preview-collapsed',
    key: 'tarvex-workspace-preview-visible',
    sessionField: 'previewVisible',
    button: 'btnTogglePreview',
    menu: 'menuTogglePreview',
    name: '크게 보기',
    tooltipSuffix: '',
  },
});

const OTHER_PANE = Object.freeze({ organizer: 'preview', preview: 'organizer' });
const RESERVED_TOOLBAR_IDS = Object.freeze(['btnToggleAdditionalTools', 'btnHelp', 'btnAIChat']);
const TOOLBAR_RESERVE_PX = 24;
const TOOLBAR_TOLERANCE_PX = 0.5;
const CENTRE_DELAY_MS = 120;
const INSPECTOR_SPLITTER_INSET_PX = 10;
const AI_CHAT_ID = 'aiChatOverlay';

const widthOf = (element) => element?.getBoundingClientRect().width ?? 0;

// `env`: doc, win, hooks (WORKSPACE_HOOKS and the page core's renderPreview and refreshButtons),
// ui {showToast, isBusy}, store (the tab store), thumbnailSize() → px, runtime
// {WindowSetMinSize, WindowCenter} (the bridge's window functions; absent ones are skipped).
export function createWorkspaceLayout(env) {
  const doc = env.doc ?? globalThis.document;
  const win = env.win ?? doc.defaultView ?? globalThis;
  const { hooks } = env;
  const runtime = env.runtime ?? {};
  const byId = (id) => doc.getElementById(id);
  const workspace = () => byId('workspace');
  const split = () => Boolean(env.store?.splitEnabled);

  // The list's share of the workspace width, kept across window size changes; null until needed.
  let organizerRatio = null;
  let lastInspectorId = '';
  let lastMinimumSize = '';
  let lastPreviewSize = '';

  const panels = createInspectorPanels({
    doc,
    hooks,
    area: { expand: (id) => expandInspector(id), collapse: (o) => collapseInspector(o), relayout: () => relayoutWorkspace() },
    measures: () => ({
      workspaceWidth: widthOf(workspace()),
      organizerWidth: organizerWidthPx(),
      split: split(),
      previewMinimum: minimums().preview,
      windowWidth: win.innerWidth ?? 0,
    }),
  });

  function minimums() {
    return minimumWidths({ windowWidth: win.innerWidth ?? 0, split: split(), thumbnailSize: env.thumbnailSize?.() ?? 120 });
  }

  function organizerWidthPx() {
    const text = workspace()?.style.getPropertyValue('--organizer-width') ?? '';
    const px = Number.parseFloat(text);
    return text.trim().endsWith('px') && Number.isFinite(px) ? px : 0;
  }

  // ---- Panes ----

  function isPaneOpen(pane) {
    const ws = workspace();
    if (!ws) return true;
    return !ws.classList.contains(PANES[pane].collapsedClass);
  }

  function onlyOpenPane() {
    if (!workspace()) return null;
    const organizer = isPaneOpen('organizer');
    const preview = isPaneOpen('preview');
    if (organizer && !preview) return 'organizer';
    if (preview && !organizer) return 'preview';
    return null;
  }

  function refreshPaneControls() {
    const only = onlyOpenPane();
    for (const [pane, paneControls] of Object.entries(PANES)) {
      const open = isPaneOpen(pane);
      const alone = only === pane;
      const button = byId(paneControls.button);
      if (button) {
        const label = alone ? LAYOUT_TEXT.oneOpenLabel : paneControls.name + (open ? LAYOUT_TEXT.close : LAYOUT_TEXT.open);
        // The list's arrow points the way it would move: left to fold, right to unfold.
        const foldsLeft = pane === 'organizer' ? open : !open;
        button.textContent = foldsLeft ? '◀' : '▶';
        button.disabled = alone;
        button.setAttribute('aria-label', label);
        button.setAttribute('aria-expanded', String(open));
        button.title = alone ? label : label + paneControls.tooltipSuffix;
      }
      const item = byId(paneControls.menu);
      if (item) {
        item.classList.toggle('checked', open);
        item.setAttribute('aria-checked', String(open));
        item.classList.toggle('disabled', alone);
        item.setAttribute('aria-disabled', String(alone));
      }
    }
    byId('workspaceSplitter')?.classList.toggle('is-static', only !== null);
  }

  function applyPaneClass(pane, open) {
    workspace()?.classList.toggle(PANES[pane].collapsedClass, !open);
    const session = env.store?.activeSession?.();
    if (session) session[PANES[pane].sessionField] = open;
  }

  function setPaneOpen(pane, open, { persist = true, render = true } = {}) {
    if (!PANES[pane]) return false;
    const want = Boolean(open);
    if (!want && !isPaneOpen(OTHER_PANE[pane])) {
      env.ui?.showToast?.(LAYOUT_TEXT.oneOpen, 'info');
      refreshPaneControls();
      hooks.call('refreshButtons');
      return false;
    }
    applyPaneClass(pane, want);
    refreshPaneControls();
    hooks.call('refreshButtons');
    if (persist) writeSetting(PANES[pane].key, want ? '1' : '0');
    relayoutWorkspace();
    if (pane === 'preview' && want && render) nextFrame(() => hooks.call('renderPreview'));
    return true;
  }

  const togglePane = (pane) => setPaneOpen(pane, !isPaneOpen(pane));

  // Both panes at once, as a tab or the stored preference holds them; at least one stays open.
  // Panes that stay as they were (a tab entered in the workspace as the last one left it) change
  // neither their controls nor the layout, which a relayout would measure the page for; the
  // wiring's first call (`force`) sets the controls up whatever the panes.
  function applyPaneVisibility(organizerOpen, previewOpen, { force = false } = {}) {
    const organizer = Boolean(organizerOpen);
    const preview = Boolean(previewOpen) || !organizer;
    const unchanged = isPaneOpen('organizer') === organizer && isPaneOpen('preview') === preview;
    applyPaneClass('organizer', organizer);
    applyPaneClass('preview', preview);
    if (unchanged && !force) return;
    refreshPaneControls();
    hooks.call('refreshButtons');
    relayoutWorkspace();
  }

  // Wiring time: the stored states (neither stored again nor rendered) and a collapsed area.
  function bindPaneToggles() {
    for (const [pane, paneControls] of Object.entries(PANES)) {
      const button = byId(paneControls.button);
      if (button && button.dataset.paneBound !== '1') {
        button.dataset.paneBound = '1';
        button.addEventListener('click', () => togglePane(pane));
      }
    }
    applyPaneVisibility(readPreference(PANES.organizer.key), readPreference(PANES.preview.key), { force: true });
    const ws = workspace();
    ws?.classList.add('inspector-collapsed');
    refreshInspectorRail();
  }

  // ---- Splitters ----

  function organizerLimits() {
    const ws = workspace();
    const workspaceWidth = widthOf(ws);
    const { organizer: minimum, preview } = minimums();
    const bar = byId('workspaceSplitter');
    const splitter = splitterWidth({ shown: Boolean(bar) && isShown(bar), measured: widthOf(bar), split: split() });
    const open = panels.openInspectorId();
    const settings = settingsWidth({
      expanded: isInspectorExpanded(),
      panelWidth: open ? widthOf(byId(open)) : 0,
      lastWidth: panels.currentWidth(),
    });
    const maximum = maximumOrganizerWidth({ workspaceWidth, minimum, previewMinimum: preview, splitter, settings });
    return { workspaceWidth, minimum, maximum };
  }

  const bothPanesOpen = () => isPaneOpen('organizer') && isPaneOpen('preview');

  function setOrganizerWidth(px) {
    workspace()?.style.setProperty('--organizer-width', `${Math.round(px)}px`);
  }

  // Follows the pointer from a press until its release; `onMove(e)` and `onEnd()`.
  function trackPointer(splitter, onMove, onEnd) {
    splitter.classList.add('dragging');
    doc.body?.classList.add('resizing-panels');
    const end = () => {
      doc.removeEventListener('pointermove', onMove);
      doc.removeEventListener('pointerup', end);
      doc.removeEventListener('pointercancel', end);
      splitter.classList.remove('dragging');
      doc.body?.classList.remove('resizing-panels');
      onEnd();
    };
    doc.addEventListener('pointermove', onMove);
    doc.addEventListener('pointerup', end);
    doc.addEventListener('pointercancel', end);
  }

  function bindOrganizerSplitter(splitter) {
    splitter.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || !bothPanesOpen() || event.target.closest?.('button')) return;
      event.preventDefault();
      trackPointer(
        splitter,
        (e) => {
          const ws = workspace();
          if (!ws) return;
          const { workspaceWidth, minimum, maximum } = organizerLimits();
          const left = ws.getBoundingClientRect().left;
          const { width, ratio } = dragOrganizer({ pointerX: e.clientX, workspaceLeft: left, workspaceWidth, minimum, maximum });
          setOrganizerWidth(width);
          if (ratio !== null) organizerRatio = ratio;
        },
        () => relayoutWorkspace(),
      );
    });
  }

  function bindInspectorSplitter(splitter) {
    splitter.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      trackPointer(
        splitter,
        (e) => {
          const right = workspace()?.getBoundingClientRect().right ?? 0;
          panels.setInspectorWidth(right - INSPECTOR_SPLITTER_INSET_PX - e.clientX);
        },
        () => {
          panels.storeWidth();
          relayoutWorkspace();
        },
      );
    });
  }

  function bindSplitters() {
    const organizer = byId('workspaceSplitter');
    if (organizer && organizer.dataset.splitterBound !== '1') {
      organizer.dataset.splitterBound = '1';
      bindOrganizerSplitter(organizer);
    }
    const inspector = byId('inspectorSplitter');
    if (inspector && inspector.dataset.splitterBound !== '1') {
      inspector.dataset.splitterBound = '1';
      bindInspectorSplitter(inspector);
    }
    const rail = byId('inspectorRail');
    if (rail && rail.dataset.railBound !== '1') {
      rail.dataset.railBound = '1';
      rail.addEventListener('click', () => toggleInspectorFromRail());
    }
  }

  // ---- Settings area ----

  function isInspectorExpanded() {
    const ws = workspace();
    return Boolean(ws?.classList.contains('inspector-open') && !ws.classList.contains('inspector-collapsed'));
  }

  const headingOf = (id) => byId(id)?.querySelector('h2')?.textContent.trim() ?? '';

  function refreshInspectorRail() {
    const id = panels.openInspectorId();
    const heading = id ? headingOf(id) || LAYOUT_TEXT.settings : '';
    const expanded = isInspectorExpanded();
    const label = byId('inspectorRailLabel');
    if (label) label.textContent = heading || LAYOUT_TEXT.settings;
    byId('btnAIChat')?.setAttribute('aria-pressed', String(id === AI_CHAT_ID && expanded));
    const toggle = byId('btnToggleInspector');
    if (toggle) {
      toggle.disabled = !id;
      toggle.textContent = '◀';
      toggle.setAttribute('aria-label', id ? heading + LAYOUT_TEXT.open : LAYOUT_TEXT.settings);
      toggle.title = id ? heading + LAYOUT_TEXT.open : LAYOUT_TEXT.settingsHint;
    }
    const splitter = byId('inspectorSplitter');
    if (splitter) splitter.hidden = !expanded;
  }

  function addCollapseButton(panel) {
    if (panel.querySelector('.inspector-collapse-toggle')) return;
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'panel-collapse-toggle inspector-collapse-toggle';
    button.textContent = '▶';
    button.title = LAYOUT_TEXT.collapsePanel;
    button.setAttribute('aria-label', LAYOUT_TEXT.collapsePanel);
    button.addEventListener('click', () => collapseInspector({ close: false }));
    const header = panel.querySelector('.modal-header');
    const close = header?.querySelector('.modal-close');
    if (close) close.before(button);
    else if (header) header.append(button);
    else panel.prepend(button);
  }

  function expandInspector(id = panels.openInspectorId()) {
    const panel = id ? byId(id) : null;
    const ws = workspace();
    if (!panel || !ws) return false;
    byId('app')?.classList.add('inspector-action-switchable');
    addCollapseButton(panel);
    ws.classList.add('inspector-open');
    ws.classList.remove('inspector-collapsed');
    ws.classList.toggle('inspector-wide', panels.widthMode() === 'wide');
    panels.applyStoredWidth();
    refreshInspectorRail();
    relayoutWorkspace();
    // The opener unhides its dialog right after this: the rail reads its heading then, and the
    // toasts step aside from it.
    nextFrame(() => {
      refreshInspectorRail();
      placeToasts(doc);
    });
    return true;
  }

  function collapseInspector({ close = false } = {}) {
    const open = panels.openInspectorId();
    if (open) lastInspectorId = open;
    if (close) {
      panels.closeAllInspectors();
      lastInspectorId = '';
    }
    const ws = workspace();
    ws?.classList.add('inspector-collapsed');
    if (close || !panels.openInspectorId()) {
      ws?.classList.remove('inspector-open', 'inspector-wide');
      panels.setWidthMode('standard');
    }
    refreshInspectorRail();
    relayoutWorkspace();
    if (isPaneOpen('preview')) nextFrame(() => hooks.call('renderPreview'));
  }

  // The rail brings back the open panel, else the last one while it is still shown.
  function toggleInspectorFromRail() {
    const open = panels.openInspectorId();
    const last = lastInspectorId && isShown(byId(lastInspectorId)) ? lastInspectorId : '';
    const target = open || last;
    if (!target) return false;
    if (!expandInspector(target)) return false;
    hooks.each('inspectorReopened', target);
    return true;
  }

  // ---- Dialogs ----

  // Extensions waiting on a panel as a prompt: each registers how its prompt is settled when
  // another dialog opens first.
  const promptSettlers = new Map();
  function registerPromptSettler(id, settle) {
    promptSettlers.set(id, settle);
    return () => {
      if (promptSettlers.get(id) === settle) promptSettlers.delete(id);
    };
  }

  function beforeDialogOpen({ leaveModal = false } = {}) {
    for (const id of PROMPT_PANEL_IDS) promptSettlers.get(id)?.();
    if (leaveModal && !env.ui?.isBusy?.()) hooks.call('closeModalPluginView');
    hooks.call('refreshPluginSwitcher');
  }

  // ---- Relayout ----

  function fitOrganizer() {
    const ws = workspace();
    const { workspaceWidth, minimum, maximum } = organizerLimits();
    if (!ws || workspaceWidth <= 0) return;
    if (organizerRatio === null) {
      organizerRatio = organizerShare(ws.style.getPropertyValue('--organizer-width'), workspaceWidth, split());
    }
    if (organizerRatio === null) return;
    setOrganizerWidth(clamp(workspaceWidth * organizerRatio, minimum, maximum));
  }

  function fitPeerOrganizer() {
    const body = byId('splitPeerBody');
    const bodyWidth = widthOf(body);
    if (!body || bodyWidth <= 0) return;
    const text = body.style.getPropertyValue('--split-peer-organizer-width').trim();
    const px = Number.parseFloat(text);
    const currentWidth = text.endsWith('px') && Number.isFinite(px) ? px : bodyWidth * PEER_DEFAULT_ORGANIZER_SHARE;
    const limit = peerOrganizerLimit({
      currentWidth,
      bodyWidth,
      previewMinimum: minimums().preview,
      splitter: widthOf(byId('splitPeerWorkspaceSplitter')),
    });
    if (limit !== null) body.style.setProperty('--split-peer-organizer-width', `${limit}px`);
  }

  function relayoutWorkspace() {
    applyMinimumWindowSize();
    const ws = workspace();
    if (!ws) return;
    const expanded = isInspectorExpanded();
    const stage = byId('workspaceStage');
    const allowance = splitSettingsAllowance({
      split: split(),
      expanded,
      panelWidth: panels.currentWidth(),
      wide: panels.widthMode() === 'wide',
      stageWidth: widthOf(stage),
    });
    stage?.style.setProperty('--split-settings-allowance', `${Math.round(allowance)}px`);
    if (expanded) panels.reapplyWidth();
    if (bothPanesOpen()) fitOrganizer();
    if (split()) fitPeerOrganizer();
    fitToolbarRow();
    const preview = byId('previewPanel')?.getBoundingClientRect();
    const size = preview && isPaneOpen('preview') ? `${Math.round(preview.width)}x${Math.round(preview.height)}` : '';
    if (size !== lastPreviewSize) {
      lastPreviewSize = size;
      if (size) nextFrame(() => hooks.call('renderPreview'));
    }
    placeToasts(doc);
  }

  // The first toolbar row drops its last controls while they do not fit beside the reserved ones.
  function fitToolbarRow() {
    const row = byId('mainToolbarRow');
    if (!row) return;
    for (const element of row.querySelectorAll('[data-overflow-hidden="1"]')) {
      element.hidden = false;
      delete element.dataset.overflowHidden;
    }
    const room = widthOf(row);
    if (room <= 0) return;
    const reserved = RESERVED_TOOLBAR_IDS.reduce((sum, id) => sum + widthOf(byId(id)), 0) + TOOLBAR_RESERVE_PX;
    const cluster = [...row.children].filter((el) => !RESERVED_TOOLBAR_IDS.includes(el.id) && !el.classList.contains('toolbar-spacer'));
    for (;;) {
      const shown = cluster.filter((el) => !el.hidden);
      if (shown.length === 0) return;
      const used = shown.at(-1).getBoundingClientRect().right - shown[0].getBoundingClientRect().left;
      if (used + reserved - room <= TOOLBAR_TOLERANCE_PX) return;
      const last = shown.at(-1);
      last.hidden = true;
      last.dataset.overflowHidden = '1';
    }
  }

  function applyMinimumWindowSize() {
    const screen = win.screen ?? {};
    const minimum = minimumWindowSize({
      devicePixelRatio: win.devicePixelRatio,
      availWidth: screen.availWidth,
      availHeight: screen.availHeight,
    });
    const key = `${minimum.width}x${minimum.height}`;
    if (key === lastMinimumSize) return false;
    lastMinimumSize = key;
    Promise.resolve(runtime.WindowSetMinSize?.(minimum.width, minimum.height)).catch(() => {});
    setTimeout(() => centreIfNeeded(minimum), CENTRE_DELAY_MS);
    return true;
  }

  function centreIfNeeded(minimum) {
    const screen = win.screen ?? {};
    if (!runtime.WindowCenter || !(screen.availWidth > 0) || !(screen.availHeight > 0)) return;
    const frame = { x: win.screenX ?? 0, y: win.screenY ?? 0, width: win.outerWidth ?? 0, height: win.outerHeight ?? 0 };
    const area = { left: screen.availLeft ?? 0, top: screen.availTop ?? 0, width: screen.availWidth, height: screen.availHeight };
    // A maximised window fills the available area; the page cannot ask the window manager.
    const maximised = frame.width >= area.width && frame.height >= area.height;
    if (maximised || !windowNeedsCentring({ window: frame, screen: area, minimum })) return;
    Promise.resolve(runtime.WindowCenter()).catch(() => {});
  }

  return {
    panels,
    isPaneOpen,
    onlyOpenPane,
    setPaneOpen,
    togglePane,
    applyPaneVisibility,
    bindPaneToggles,
    bindSplitters,
    isInspectorExpanded,
    refreshInspectorRail,
    expandInspector,
    collapseInspector,
    toggleInspectorFromRail,
    registerPromptSettler,
    beforeDialogOpen,
    relayoutWorkspace,
    fitToolbarRow,
    refitToolbar: fitToolbarRow,
    closeInspectors: () => collapseInspector({ close: true }),
    applyMinimumWindowSize,
    organizerRatio: () => organizerRatio,
    // The docking hooks this part provides to the dialogs and panels made after it (the page
    // core and the command controls take what they call of it when they are made).
    hooks: {
      openInspector: panels.openInspector,
      closeInspector: panels.closeInspector,
      registerInspectorCloser: panels.registerInspectorCloser,
      beforeDialogOpen,
      collapseInspector,
    },
  };
}
