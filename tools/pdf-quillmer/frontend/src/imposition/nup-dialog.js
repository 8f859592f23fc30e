// The n-up dialog (`nupOverlay`): scope and parity, grid, sheet, sides, margins and gaps, fitting,
// frames, crop marks and offset, the live summary and hint, and the apply into the current tab
// or a new one. Its custom-only form hosts the custom layout editor and the presets. The "nup-js"
// and "custom-nup-js" plug-ins ask for it as a prompt (hook `nUpDialog`); without a waiting
// prompt an apply button runs the job itself.
//
// Settings are read from the controls at every use (`readNUpSettings`); the slot grids live in
// the editor. At most one prompt waits; a new opening answers the old one with null.

import { $, mountMarkup, nextFrame } from '../lib/dom.js';
import { hideProgressOverlay, setProgress, showProgressOverlay } from '../pages/progress.js';
import { BACK_GRID_ID, FRONT_GRID_ID, clampZoom, createCustomLayoutEditor } from './custom-layout.js';
import { normalizeSlots } from './custom-layout-rules.js';
import { gridForCount, normalizeParity, openingScope, scopeEntries, showRefreshVerdict } from './imposition-common.js';
import { installCardResize } from './nup-card-resize.js';
import { createNUpPresets, NUMBER_KEYS } from './nup-presets.js';
import { NUP_DEFAULTS, nupRefreshVerdict, nupSummary } from './nup-rules.js';
import { createNUpRun } from './nup-run.js';
import './nup-dialog.css';
import nupDialogMarkup from './nup-dialog.html?raw';

export const NUP_ID = 'nupOverlay';
const DEFAULT_TITLE = 'N-up 배치';
const DEFAULT_SUBTITLE = '여러 페이지를 순서대로 한 장에 배치합니다.';
const CUSTOM_GRID = Object.freeze({ cols: 2, rows: 5 });
const MAX_STANDARD_AXIS = 999;
const MAX_CUSTOM_AXIS = 50;

const TEXT = Object.freeze({
  empty: 'N-up할 페이지가 없습니다.',
  reset: '대지·인쇄 면·배열과 여백·내용 크기·선·내용 이동을 기본값으로 되돌렸습니다.',
  frontDuplex: '홀수면 대지 미리보기',
  frontSingle: '단면 대지 미리보기',
});

// The numeric controls by settings field.
const NUMBER_FIELDS = Object.freeze({
  cols: 'inpNUpCols',
  rows: 'inpNUpRows',
  gapX: 'inpNUpGapX',
  gapY: 'inpNUpGapY',
  marginTop: 'inpNUpMarginTop',
  marginBottom: 'inpNUpMarginBottom',
  marginLeft: 'inpNUpMarginLeft',
  marginRight: 'inpNUpMarginRight',
  paperWidth: 'inpNUpPaperWidth',
  paperHeight: 'inpNUpPaperHeight',
  markGap: 'inpNUpMarkGap',
  markLen: 'inpNUpMarkLen',
  bleed: 'inpNUpBleed',
  contentOffsetX: 'inpNUpOffsetX',
  contentOffsetY: 'inpNUpOffsetY',
});
const CHECK_FIELDS = Object.freeze({
  drawBorder: 'chkNUpBorder',
  keepAspect: 'chkNUpKeepAspect',
  cropMarks: 'chkNUpCropMarks',
  contentOffsetEnabled: 'chkNUpContentOffset',
});

// An empty or foreign field reads as NaN, so the checks name it instead of taking a zero.
const fieldNumber = (id) => {
  const text = String($(id)?.value ?? '').trim();
  return text === '' ? Number.NaN : Number(text);
};

export function mountNUpDialog(doc = document) {
  mountMarkup(nupDialogMarkup, doc);
}

// The result line the page writes at the top of the open panel's card.
const NOTE_CLASS = 'inspector-result-note';

// `settingsArea`: {isCollapsed(), collapse()} of the docked panels' area (the workspace
// layout); without it a restored dialog comes back expanded.
export function createNUpDialog({ App, pageCore, ui, hooks, registerEscapeCloser, settingsArea = null }) {
  const { store } = pageCore;
  let pending = null;
  let savedStandard = null;
  // The root's settings-saving hook as the standard dialog last opened with it. A plug-in prompt
  // puts its own hook on the root before the dialog opens, so by the time the custom-only dialog
  // opens over the standard one, the hook on the root is already the custom one's.
  let standardPersist;
  let closerRegistered = false;

  const dialog = () => $(NUP_ID);
  const isDocked = () => Boolean(dialog()?.classList.contains('numbering-inspector'));
  const customOnly = () => dialog()?.dataset.customNupOnly === 'true';
  const session = () => store.activeSession();

  const editor = createCustomLayoutEditor({
    ui,
    context: () => ({ settings: readNUpSettings(), tabItems: session()?.items ?? [] }),
    onChange: () => refreshNUpDialog(),
  });

  function readNUpSettings() {
    const custom = Boolean($('chkNUpCustomLayout')?.checked);
    const s = {
      scope: $('nupScopeAll').checked ? 'all' : 'selected',
      parity: $('nupParityOdd').checked ? 'odd' : $('nupParityEven').checked ? 'even' : 'all',
      customLayout: custom,
      autoPageNumbers: $('chkNUpAutoPageNumbers').checked,
      duplex: $('nupSidesDuplex').checked,
      fitToPage: $('nupScaleFit').checked,
      paperMode: $('nupPaperCustom').checked ? 'custom' : 'auto',
      resultDestination: $('nupResultDestNewTab').checked ? 'newTab' : 'current',
    };
    for (const [field, id] of Object.entries(NUMBER_FIELDS)) s[field] = fieldNumber(id);
    for (const [field, id] of Object.entries(CHECK_FIELDS)) s[field] = $(id).checked;
    if (!s.contentOffsetEnabled) {
      s.contentOffsetX = 0;
      s.contentOffsetY = 0;
    }
    s.previewZoom = editor.zoom();
    s.customSlots = custom ? editor.readSlotGrid(FRONT_GRID_ID) : [];
    s.customSlotsEven = custom && s.duplex ? editor.readSlotGrid(BACK_GRID_ID) : [];
    return s;
  }

  function writeControls(v) {
    for (const [field, id] of Object.entries(NUMBER_FIELDS)) if (v[field] !== undefined) $(id).value = String(v[field]);
    for (const [field, id] of Object.entries(CHECK_FIELDS)) if (v[field] !== undefined) $(id).checked = Boolean(v[field]);
    if (v.duplex !== undefined) $(v.duplex ? 'nupSidesDuplex' : 'nupSidesSingle').checked = true;
    if (v.fitToPage !== undefined) $(v.fitToPage ? 'nupScaleFit' : 'nupScaleFull').checked = true;
    if (v.paperMode !== undefined) $(v.paperMode === 'auto' ? 'nupPaperAuto' : 'nupPaperCustom').checked = true;
  }

  const setDestination = (destination) => {
    $(destination === 'newTab' ? 'nupResultDestNewTab' : 'nupResultDestCurrent').checked = true;
  };

  // ---- refresh ----

  function refreshNUpDialog() {
    const element = dialog();
    if (!element) return;
    if (!customOnly()) $('chkNUpCustomLayout').checked = false;
    const custom = $('chkNUpCustomLayout').checked;
    const duplex = $('nupSidesDuplex').checked;
    const maxAxis = String(custom ? MAX_CUSTOM_AXIS : MAX_STANDARD_AXIS);
    $('inpNUpCols').max = maxAxis;
    $('inpNUpRows').max = maxAxis;
    $('nupCustomEditor').hidden = !custom;
    $('nupAutoPageNumbersLabel').hidden = !(custom && duplex);
    $('nupCustomSlotGridEvenArea').hidden = !(custom && duplex);
    $('nupCustomSlotGridTitle').textContent = duplex ? TEXT.frontDuplex : TEXT.frontSingle;
    const s0 = readNUpSettings();
    const marks = s0.cropMarks;
    for (const id of ['inpNUpMarkGap', 'inpNUpMarkLen', 'inpNUpBleed']) $(id).disabled = !marks;
    for (const id of ['inpNUpOffsetX', 'inpNUpOffsetY']) $(id).disabled = !s0.contentOffsetEnabled;
    $('chkNUpKeepAspect').disabled = !s0.fitToPage;
    $('inpNUpGapX').disabled = !(s0.cols > 1);
    $('inpNUpGapY').disabled = !(s0.rows > 1);
    for (const id of ['inpNUpPaperWidth', 'inpNUpPaperHeight']) $(id).disabled = s0.paperMode !== 'custom';
    if (
      custom &&
      Number.isInteger(s0.cols) &&
      Number.isInteger(s0.rows) &&
      s0.cols >= 1 &&
      s0.rows >= 1 &&
      s0.cols <= MAX_CUSTOM_AXIS &&
      s0.rows <= MAX_CUSTOM_AXIS
    ) {
      editor.ensureSlotGrid(s0.cols, s0.rows, FRONT_GRID_ID);
      if (duplex) {
        editor.ensureSlotGrid(s0.cols, s0.rows, BACK_GRID_ID);
        editor.syncEvenGrid();
        editor.drawGrid(BACK_GRID_ID);
      }
    }
    const s = readNUpSettings();
    const tabItems = session()?.items ?? [];
    const scoped = custom ? tabItems : scopeEntries(session(), s);
    const verdict = nupRefreshVerdict(s, scoped, tabItems);
    $('nupLayoutSummary').textContent = nupSummary(custom ? tabItems.length : scoped.length, s);
    showRefreshVerdict({
      hint: $('nupHint'),
      valueElement: $('nupHintValue'),
      buttons: [$('btnNUpApplyCurrent'), $('btnNUpApplyNewTab')],
      message: verdict.message,
      text: verdict.text,
      value: verdict.value,
    });
    if (custom) {
      editor.renderSlotBoardPreview(FRONT_GRID_ID);
      if (duplex) editor.renderSlotBoardPreview(BACK_GRID_ID);
    }
  }

  // ---- opening and closing ----

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  // The standard dialog docked when the custom-only one opens over it, to come back afterwards.
  function saveNUpInspectorState() {
    const element = dialog();
    if (!element || element.hidden || customOnly() || !isDocked()) return;
    const controls = {};
    for (const control of element.querySelectorAll('input[id], select[id]')) controls[control.id] = { value: control.value, checked: control.checked };
    const note = element.querySelector(`.nup-card > .${NOTE_CLASS}`);
    savedStandard = {
      controls,
      title: $('nupTitle').textContent,
      subtitle: $('nupSubtitle').textContent,
      scrollTop: element.scrollTop,
      collapsed: Boolean(settingsArea?.isCollapsed()),
      note: note ? { text: note.textContent, hidden: note.hidden } : null,
      persist: standardPersist,
    };
  }

  // Typing in the standard dialog again must remember its form under its own plug-in, not under
  // the custom one whose prompt replaced the hook.
  function restorePersistHook(element, persist) {
    if (typeof persist === 'function') element._persistPluginSettings = persist;
    else delete element._persistPluginSettings;
  }

  // The standard dialog's result line as it was saved: written back, or removed when it had none
  // (a note of the custom-only run would otherwise stand over the standard settings).
  function restoreNote(saved) {
    const card = dialog().querySelector('.nup-card');
    let note = card.querySelector(`:scope > .${NOTE_CLASS}`);
    if (!saved) {
      note?.remove();
      return;
    }
    if (!note) {
      note = document.createElement('p');
      note.className = NOTE_CLASS;
      const bar = card.querySelector(':scope > #pluginSwitcherBar');
      if (bar) bar.after(note);
      else card.prepend(note);
    }
    note.textContent = saved.text;
    note.hidden = saved.hidden;
  }

  function restoreNUpInspectorState() {
    const state = savedStandard;
    savedStandard = null;
    if (!state) return;
    const reopen = () => {
      const element = dialog();
      element._preservePopupInputsOnce = true;
      restorePersistHook(element, state.persist);
      openNUpDialog({ title: state.title, subtitle: state.subtitle, inspectorScrollTop: state.scrollTop, keepControls: state.controls });
      restoreNote(state.note);
      if (state.collapsed) settingsArea?.collapse();
    };
    // Not while an operation runs: its result would land under a dialog that changed meanwhile.
    if (pageCore.isContextLocked?.()) pageCore.queueAfterUnlock({ callback: reopen });
    else nextFrame(reopen);
  }

  function closeNUpDialog(cancel = true, restore = true) {
    const element = dialog();
    const answer = cancel ? null : readNUpSettings();
    const wasCustom = customOnly();
    editor.closeMenu();
    if (element && !element.hidden) {
      if (isDocked()) hooks.call('closeInspector', NUP_ID);
      element.hidden = true;
    }
    settle(answer);
    if (wasCustom && restore) restoreNUpInspectorState();
    else if (wasCustom) savedStandard = null;
  }

  function openNUpDialog(options = {}) {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(TEXT.empty, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    const only = Boolean(options.customOnly);
    if (only) saveNUpInspectorState();
    settle(null);
    hooks.call('beforeDialogOpen');
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', NUP_ID, () => closeNUpDialog(true));
      closerRegistered = true;
    }
    const element = dialog();
    if (!only) standardPersist = element._persistPluginSettings;
    const scope = openingScope(tab, options.scope);
    $(scope === 'all' ? 'nupScopeAll' : 'nupScopeSelected').checked = true;
    const parity = normalizeParity(options.parity);
    $(parity === 'odd' ? 'nupParityOdd' : parity === 'even' ? 'nupParityEven' : 'nupParityAll').checked = true;
    $('chkNUpCustomLayout').checked = only;
    $('chkNUpAutoPageNumbers').checked = options.autoPageNumbers !== false;
    const grid = only ? CUSTOM_GRID : Number(options.count) > 0 ? gridForCount(options.count) : { cols: NUP_DEFAULTS.cols, rows: NUP_DEFAULTS.rows };
    const cols = Math.trunc(Number(options.cols)) > 0 ? Math.trunc(Number(options.cols)) : grid.cols;
    const rows = Math.trunc(Number(options.rows)) > 0 ? Math.trunc(Number(options.rows)) : grid.rows;
    const pick = (key) => (Number.isFinite(Number(options[key])) && options[key] !== null && options[key] !== '' ? Number(options[key]) : NUP_DEFAULTS[key]);
    writeControls({
      cols,
      rows,
      ...Object.fromEntries(NUMBER_KEYS.map((k) => [k, pick(k)])),
      drawBorder: options.drawBorder === undefined ? NUP_DEFAULTS.drawBorder : Boolean(options.drawBorder),
      keepAspect: Boolean(options.keepAspect),
      fitToPage: options.fitToPage !== false,
      paperMode: options.paperMode === 'auto' ? 'auto' : 'custom',
      cropMarks: options.cropMarks === true,
      contentOffsetEnabled: options.contentOffsetEnabled === true,
      duplex: options.duplex === true,
    });
    setDestination(options.resultDestination === 'newTab' || options.resultDestination === 'current' ? options.resultDestination : only ? 'newTab' : 'current');
    if (Number.isFinite(Number(options.previewZoom)) && options.previewZoom !== null) editor.setNUpPreviewZoom(clampZoom(Number(options.previewZoom)));
    $('nupTitle').textContent = options.title || DEFAULT_TITLE;
    $('nupSubtitle').textContent = options.subtitle || DEFAULT_SUBTITLE;
    editor.renderSlotGrid(
      FRONT_GRID_ID,
      cols,
      rows,
      options.customLayout && Array.isArray(options.customSlots) ? normalizeSlots(options.customSlots, cols) : [],
    );
    editor.renderSlotGrid(
      BACK_GRID_ID,
      cols,
      rows,
      options.customLayout && Array.isArray(options.customSlotsEven) ? normalizeSlots(options.customSlotsEven, cols) : [],
    );
    if (options.keepControls) {
      for (const [id, kept] of Object.entries(options.keepControls)) {
        const control = $(id);
        if (!control) continue;
        control.value = kept.value;
        control.checked = kept.checked;
      }
    }
    if (only) element.setAttribute('data-custom-nup-only', 'true');
    else {
      element.removeAttribute('data-custom-nup-only');
      const card = element.querySelector('.nup-card');
      for (const prop of ['position', 'left', 'top', 'width', 'height']) card.style[prop] = '';
      delete card.dataset.userResized;
    }
    hooks.call('openInspector', NUP_ID);
    element.hidden = false;
    refreshNUpDialog();
    nextFrame(() => refreshNUpDialog());
    $('inpNUpCols').focus();
    if (Number.isFinite(Number(options.inspectorScrollTop))) element.scrollTop = Number(options.inspectorScrollTop);
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  function resetLayout() {
    writeControls(NUP_DEFAULTS);
    setDestination(customOnly() ? 'newTab' : 'current');
    refreshNUpDialog();
    ui.showToast(TEXT.reset, 'success');
  }

  // ---- runs ----

  const beforeRun = () => {
    if (!isDocked()) closeNUpDialog(true, false);
  };
  const { runNUp, runCustomNUp } = createNUpRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay },
    beforeRun,
  });
  const runGuarded = pageCore.documentOperation((context, settings) => runNUp(context, settings), 'N-up 설정', { requiresPages: true });

  function apply(destination) {
    setDestination(destination);
    refreshNUpDialog();
    if ($('btnNUpApplyCurrent').disabled) return undefined;
    const settings = readNUpSettings();
    if (pending) {
      const docked = isDocked();
      settle(settings);
      if (!docked) closeNUpDialog(true, false);
      return settings;
    }
    return runGuarded(settings);
  }

  const presets = createNUpPresets({
    App,
    ui,
    readSettings: () => readNUpSettings(),
    applySettings: (loaded) => {
      $('chkNUpCustomLayout').checked = true;
      writeControls(loaded);
      if (loaded.resultDestination) setDestination(loaded.resultDestination);
      editor.setNUpPreviewZoom(loaded.previewZoom);
      editor.renderSlotGrid(FRONT_GRID_ID, loaded.cols, loaded.rows, loaded.customSlots);
      editor.renderSlotGrid(BACK_GRID_ID, loaded.cols, loaded.rows, loaded.customSlotsEven);
      refreshNUpDialog();
    },
  });

  function wire() {
    const element = dialog();
    if (!element) return;
    registerEscapeCloser?.(NUP_ID, () => closeNUpDialog(true));
    editor.wire();
    presets.wire();
    installCardResize(element);
    element.addEventListener('change', (event) => {
      if (event.target.closest('.nup-slot-grid')) return;
      refreshNUpDialog();
    });
    element.addEventListener('input', (event) => {
      if (event.target.matches('input[type="number"]') && !event.target.closest('.nup-slot-grid')) refreshNUpDialog();
    });
    $('btnNUpResetLayout').addEventListener('click', resetLayout);
    $('btnNUpClose').addEventListener('click', () => closeNUpDialog(true, false));
    $('btnNUpCancel').addEventListener('click', () => closeNUpDialog(true));
    $('btnNUpApplyCurrent').addEventListener('click', () => apply('current'));
    $('btnNUpApplyNewTab').addEventListener('click', () => apply('newTab'));
  }

  wire();
  return {
    openNUpDialog,
    closeNUpDialog,
    refreshNUpDialog,
    readNUpSettings,
    runNUp,
    runCustomNUp,
    hooks: {
      nUpDialog: {
        open: (options) => openNUpDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runNUp(context, settings),
        readForm: () => readNUpSettings(),
        reset: () => resetLayout(),
      },
    },
  };
}
