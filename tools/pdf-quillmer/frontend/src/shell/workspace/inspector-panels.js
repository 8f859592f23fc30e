// Settings panels: edit dialogs docked at the right of the workspace instead of shown as modal
// cards, so the page stays visible and clickable beside them. One panel is open at a time.
//
// A dialog becomes a panel through `openInspector` (called by its opener before it unhides the
// dialog) and stops being one when its own close hides it and calls `closeInspector`. Each
// panel's owner registers its close action (`registerInspectorCloser`): opening another panel
// closes the open one through it, so a pending prompt resolves as cancelled and a tool is
// switched off the way its owner does it. Panels whose owners do not exist yet simply never open.
//
// The area around the panels (rail, expand, collapse) is the workspace layout's; it is reached
// through `env.area`. `env.measures()` gives the sizes the width rules need.

import {
  DEFAULT_INSPECTOR_WIDTH,
  INSPECTOR_IDS,
  INSPECTOR_WIDTH_KEYS,
  MODAL_PROMPT_IDS,
  clampInspectorWidth,
  inspectorWidthLimits,
  inspectorWidthMode,
  isInspectorDialog,
} from './inspector-rules.js';
import { readPreference, writeSetting } from '../../pages/preferences.js';
import { DOCKED_CLASS } from '../../pages/docking.js';

export { DOCKED_CLASS };

const RESIZER_CLASS = 'numbering-inspector-resizer';
const WIDTH_VARIABLE = '--numbering-inspector-width';

// `env`: doc, hooks (the layout's WORKSPACE_HOOKS), area
// {expand(id), collapse({close}), relayout()}, measures() → {workspaceWidth, organizerWidth,
// split, previewMinimum, windowWidth}.
export function createInspectorPanels(env) {
  const doc = env.doc ?? globalThis.document;
  const { hooks } = env;
  const byId = (id) => doc.getElementById(id);
  const closers = new Map();
  let mode = 'standard';
  // The width the user asked for (stored or dragged) and the width it was clamped to.
  let wantedWidth = DEFAULT_INSPECTOR_WIDTH.standard;
  let appliedWidth = 0;

  const isDocked = (element) => Boolean(element?.classList.contains(DOCKED_CLASS));

  function isInspectorOpen(id) {
    if (!isInspectorDialog(id)) return false;
    const element = byId(id);
    return Boolean(element) && !element.hidden && isDocked(element);
  }

  function openInspectorId() {
    return INSPECTOR_IDS.find((id) => isInspectorOpen(id)) ?? '';
  }

  const isNumberingOpen = () => {
    const element = byId('numberingOverlay');
    return Boolean(element) && !element.hidden;
  };

  // Returns the function that takes the closer back out.
  function registerInspectorCloser(id, close) {
    closers.set(id, close);
    return () => {
      if (closers.get(id) === close) closers.delete(id);
    };
  }

  // A panel without a registered owner is only hidden: it must not stay open beside another one.
  function closeWithOwnAction(id) {
    const close = closers.get(id);
    if (close) {
      close();
      return;
    }
    const element = byId(id);
    if (element) element.hidden = true;
    closeInspector(id);
  }

  function closeOtherInspectors(keepId = '', { modals = true } = {}) {
    for (const id of INSPECTOR_IDS) {
      if (id !== keepId && isInspectorOpen(id)) closeWithOwnAction(id);
    }
    if (!modals) return;
    for (const id of MODAL_PROMPT_IDS) {
      const element = byId(id);
      if (id === keepId || !element || element.hidden || isDocked(element)) continue;
      closers.get(id)?.();
    }
  }

  const closeAllInspectors = () => closeOtherInspectors('', { modals: false });

  function addResizer(panel) {
    if (panel.querySelector(`:scope > .${RESIZER_CLASS}`)) return;
    const handle = doc.createElement('div');
    handle.className = RESIZER_CLASS;
    handle.dataset.resize = 'w';
    handle.setAttribute('aria-hidden', 'true');
    panel.prepend(handle);
    bindResizer(panel, handle);
  }

  function bindResizer(panel, handle) {
    handle.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const startX = event.clientX;
      const startWidth = appliedWidth || wantedWidth;
      doc.body?.classList.add('resizing-panels');
      const move = (e) => setInspectorWidth(startWidth - (e.clientX - startX));
      const end = () => {
        doc.removeEventListener('pointermove', move);
        doc.removeEventListener('pointerup', end);
        doc.removeEventListener('pointercancel', end);
        doc.body?.classList.remove('resizing-panels');
        storeWidth();
        hooks.call('redrawInspectorOverlays', panel.id);
        env.area.relayout();
      };
      doc.addEventListener('pointermove', move);
      doc.addEventListener('pointerup', end);
      doc.addEventListener('pointercancel', end);
    });
  }

  function openInspector(id) {
    const panel = byId(id);
    if (!panel || !isInspectorDialog(id)) return false;
    closeOtherInspectors(id);
    mode = inspectorWidthMode(id, panel.dataset.customNupOnly === 'true');
    panel.classList.remove('modal-overlay', 'confirm-overlay');
    panel.removeAttribute('aria-modal');
    for (const inner of panel.querySelectorAll('[aria-modal]')) inner.removeAttribute('aria-modal');
    panel.classList.add(DOCKED_CLASS);
    addResizer(panel);
    const workspace = byId('workspace');
    if (workspace && panel.parentElement !== workspace) workspace.append(panel);
    env.area.expand(id);
    hooks.call('refreshPluginSwitcher');
    return true;
  }

  function closeInspector(id) {
    if (INSPECTOR_IDS.some((other) => other !== id && isInspectorOpen(other))) return;
    hooks.call('refreshPluginSwitcher');
    mode = 'standard';
    env.area.collapse({ close: false });
  }

  function setInspectorWidth(px) {
    const w = Number(px);
    if (Number.isFinite(w)) wantedWidth = w;
    return applyWidth();
  }

  function applyWidth() {
    const limits = inspectorWidthLimits({ mode, ...env.measures() });
    appliedWidth = clampInspectorWidth(wantedWidth, limits);
    byId('workspace')?.style.setProperty(WIDTH_VARIABLE, `${appliedWidth}px`);
    return appliedWidth;
  }

  const applyStoredWidth = () => setInspectorWidth(readPreference(INSPECTOR_WIDTH_KEYS[mode]));
  const storeWidth = () => writeSetting(INSPECTOR_WIDTH_KEYS[mode], String(Math.round(appliedWidth || wantedWidth)));

  return {
    openInspector,
    closeInspector,
    isInspectorOpen,
    isNumberingOpen,
    openInspectorId,
    closeOtherInspectors: (id) => closeOtherInspectors(id ?? ''),
    closeAllInspectors,
    registerInspectorCloser,
    setInspectorWidth,
    applyStoredWidth,
    reapplyWidth: applyWidth,
    storeWidth,
    currentWidth: () => appliedWidth,
    widthMode: () => mode,
    setWidthMode: (next) => {
      mode = next === 'wide' ? 'wide' : 'standard';
    },
  };
}
