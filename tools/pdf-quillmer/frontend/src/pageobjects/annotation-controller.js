// The annotation tool: a mode of the large preview in which the user places notes, highlights,
// arrows and callouts on the previewed page, selects them, drags them and their handles,
// changes their colour and text and deletes them. Every change is one back-end call (the
// annotation operations) whose result file replaces the previewed entry, with one undo step of
// the tab. The inspector `annotationInspector` holds the tools and swatches; the drawing is in
// `annotationOverlay`, which the stage lays over the current page.
//
// This file holds the mode, the palette, the list the page shows, the selection, the keys and
// the wiring; the drawing, the gestures, the requests and the dialogs are the files beside it,
// all sharing the one state `s`.
//
// `ctx`: the page functions the tool uses ($, selectedItem, toSavePayload, prepareObjectEdits,
// clampPagePointFromClient, replaceSelectedItemWithEdited, invalidateItemRenderCaches,
// invalidateSavedOutput, pushEditUndo, renderAll, setStatus, showToast, isDualPreviewMode,
// setPreviewViewMode, PREVIEW_VIEW_SINGLE, updatePreviewPanState, setPreviewToolHint,
// refreshPreviewToolHint, enterAnnotationInspector, exitAnnotationInspector, onEnterMode,
// errorText) and `api` {list, add, update, remove} over the bridge.

import { SWATCHES, colorCss, colorOrDefault, normalizeTool, sameColor } from './annotation-geometry.js';
import { createAnnotationDialogs } from './annotation-dialogs.js';
import { createAnnotationDrawing } from './annotation-drawing.js';
import { createAnnotationGestures } from './annotation-gestures.js';
import { createAnnotationRequests } from './annotation-requests.js';
import { createAnnotationState, selectedAnnotation } from './annotation-state.js';
import { KIND_NAMES, TEXT, TOOL_HINTS } from './annotation-texts.js';

const EXCERPT_CHARS = 40;

const isTextField = (el) => Boolean(el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable));

export function annotationApiOf(App) {
  return {
    list: (item) => App.ListPageAnnotations(item),
    add: (item, draft) => App.AddPageAnnotation(item, draft),
    update: (item, draft) => App.UpdatePageAnnotation(item, draft),
    remove: (item, ref) => App.RemovePageAnnotation(item, ref),
  };
}

export function createAnnotationController(ctx, api) {
  const $ = ctx.$;
  const s = createAnnotationState();
  let bound = false;

  const selected = () => selectedAnnotation(s);
  const kindName = (kind) => KIND_NAMES[kind] ?? TEXT.itemFallback;
  const statusHint = () => TOOL_HINTS[s.tool].status + TEXT.escEnd;

  const { redraw } = createAnnotationDrawing(ctx, s);
  const requests = createAnnotationRequests(ctx, api, s, { redraw, refreshPalette });
  const { usableEntry, loadPageAnnotations, addAnnotation, updateAnnotation, deleteSelectedAnnotation } = requests;
  const dialogs = createAnnotationDialogs(ctx, s, { addAnnotation, updateAnnotation });
  const { openContextMenu, closeContextMenu, openDialog, closeDialog, cancelDialog, applyDialog } = dialogs;
  const gestures = createAnnotationGestures(ctx, s, {
    redraw,
    refreshPalette,
    select,
    kindName,
    usableEntry,
    openContextMenu,
    closeContextMenu,
    openDialog,
    addAnnotation,
    updateAnnotation,
  });
  const { startPointer, movePointer, finishPointer, handleContextMenu, handleDoubleClick } = gestures;

  // ---- the mode ----

  function setButtonState() {
    const button = $('btnAnnotate');
    if (button) {
      button.classList.toggle('active', s.on);
      button.setAttribute('aria-pressed', String(s.on));
    }
    $('menuAnnotate')?.setAttribute('aria-checked', String(s.on));
    $('largePreviewFrame')?.classList.toggle('annotation-mode', s.on);
    $('previewRulerHost')?.classList.toggle('is-annotation-mode', s.on);
  }

  function setMode(value) {
    const next = Boolean(value);
    if (next === s.on) return;
    s.on = next;
    setButtonState();
    if (s.on) {
      ctx.onEnterMode?.();
      ctx.enterAnnotationInspector?.();
      ctx.setStatus(statusHint());
      loadPageAnnotations();
    } else {
      s.selectedId = '';
      s.gesture = null;
      s.polyline = null;
      closeContextMenu();
      closeDialog();
      ctx.exitAnnotationInspector?.();
      ctx.refreshPreviewToolHint?.();
      ctx.updatePreviewPanState?.();
    }
    refreshPalette();
    ctx.refreshPreviewToolHint?.();
    redraw();
  }

  function setTool(kind) {
    s.tool = normalizeTool(kind);
    s.polyline = null;
    refreshPalette();
    if (s.on) ctx.setStatus(statusHint());
    ctx.refreshPreviewToolHint?.();
    redraw();
  }

  function refreshPalette() {
    for (const button of document.querySelectorAll('[data-annotation-tool]')) {
      button.classList.toggle('active', button.dataset.annotationTool === s.tool);
    }
    const shown = selected()?.color ? colorOrDefault(selected().kind, selected().color) : s.toolColors[s.tool];
    for (const swatch of document.querySelectorAll('.annotation-color-btn')) {
      const c = { r: Number(swatch.dataset.annR), g: Number(swatch.dataset.annG), b: Number(swatch.dataset.annB) };
      swatch.classList.toggle('active', sameColor(c, shown));
    }
    const hint = $('annotationToolHint');
    if (hint) hint.textContent = TOOL_HINTS[s.tool].inspector;
    $('annotationFinishHint')?.classList.toggle('is-active', s.tool === 'arrow' || s.tool === 'callout');
  }

  // ---- the list ----

  function onPreviewItemChanged() {
    s.selectedId = '';
    s.polyline = null;
    s.cache = null;
    closeContextMenu();
    if (s.on) loadPageAnnotations();
    else redraw();
  }

  // The stage redraws its overlays after every render; a new previewed entry shows up there.
  function followPreviewedEntry() {
    const e = usableEntry();
    const same = e && s.shownEntry && e.id === s.shownEntry.id && e.filePath === s.shownEntry.filePath;
    if (same || (e == null && s.shownEntry == null)) return;
    if (s.on) {
      onPreviewItemChanged();
      return;
    }
    // Outside the mode another page shows none of the last page's annotations.
    s.list = [];
    s.selectedId = '';
    s.shownEntry = null;
  }

  // ---- selection ----

  function select(id, { announce = true } = {}) {
    s.selectedId = id;
    closeContextMenu();
    const a = selected();
    refreshPalette();
    redraw();
    if (!a || !announce) return;
    const text = String(a.contents ?? '').trim();
    let status = TEXT.selected + kindName(a.kind);
    if (text) status += ` · ${text.slice(0, EXCERPT_CHARS)}`;
    status += a.kind === 'callout' ? TEXT.selectedCallout : a.kind === 'arrow' ? TEXT.selectedArrow : TEXT.selectedOther;
    ctx.setStatus(status);
  }

  // ---- colours ----

  function chooseSwatch(color) {
    s.toolColors[s.tool] = { ...color };
    const a = selected();
    if (a) {
      refreshPalette();
      updateAnnotation(a, { color: { ...color }, label: TEXT.colorLabel });
      return;
    }
    refreshPalette();
    ctx.setStatus(TEXT.colorStatus(color));
  }

  // ---- keys ----

  function handleShortcut(event) {
    if (!s.on) return false;
    if (event.key === 'Escape') {
      if (closeContextMenu()) return true;
      if (s.dialog || !$('annotationNoteOverlay')?.hidden) {
        cancelDialog();
        return true;
      }
      if (s.polyline) {
        s.polyline = null;
        redraw();
        ctx.setStatus(statusHint());
        return true;
      }
      if (s.selectedId) {
        s.selectedId = '';
        refreshPalette();
        redraw();
        return true;
      }
      setMode(false);
      ctx.setStatus(TEXT.modeEnded);
      return true;
    }
    if (event.key === 'Enter' && s.dialog && !event.shiftKey && event.target?.id === 'txtAnnotationNote') {
      applyDialog();
      return true;
    }
    if ((event.key === 'Delete' || event.key === 'Backspace') && !isTextField(event.target) && s.selectedId && !s.dialog) {
      deleteSelectedAnnotation();
      return true;
    }
    return false;
  }

  // ---- wiring ----

  function bindChrome() {
    if (bound) return;
    bound = true;
    const swatches = $('annotationSwatches');
    if (swatches && swatches.children.length === 0) {
      swatches.append(
        ...SWATCHES.map((s) => {
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'annotation-color-btn';
          b.dataset.annR = String(s.r);
          b.dataset.annG = String(s.g);
          b.dataset.annB = String(s.b);
          b.title = s.name;
          b.setAttribute('aria-label', s.name);
          b.style.background = colorCss(s);
          return b;
        }),
      );
    }
    swatches?.addEventListener('click', (event) => {
      const b = event.target.closest('.annotation-color-btn');
      if (!b || s.busy) return;
      chooseSwatch({ r: Number(b.dataset.annR), g: Number(b.dataset.annG), b: Number(b.dataset.annB) });
    });
    for (const b of document.querySelectorAll('[data-annotation-tool]')) b.addEventListener('click', () => setTool(b.dataset.annotationTool));
    $('btnAnnotationInspectorCloseTop')?.addEventListener('click', () => setMode(false));
    $('btnAnnotationInspectorClose')?.addEventListener('click', () => setMode(false));
    $('btnAnnotationNoteCancel')?.addEventListener('click', cancelDialog);
    $('btnAnnotationNoteApply')?.addEventListener('click', applyDialog);
    $('annotationContextMenu')?.addEventListener('click', (event) => {
      const action = event.target.closest('[data-ann-action]')?.dataset.annAction;
      closeContextMenu();
      if (action === 'edit' && selected()) openDialog({ type: 'edit', id: s.selectedId });
      else if (action === 'delete') deleteSelectedAnnotation();
    });
    document.addEventListener(
      'pointerdown',
      (event) => {
        const menu = $('annotationContextMenu');
        if (menu && !menu.hidden && !menu.contains(event.target)) closeContextMenu();
      },
      true,
    );
    document.addEventListener(
      'keydown',
      (event) => {
        if (handleShortcut(event)) {
          event.preventDefault();
          event.stopPropagation();
        }
      },
      true,
    );
    const frame = $('largePreviewFrame');
    frame?.addEventListener(
      'contextmenu',
      (event) => {
        if (handleContextMenu(event)) event.stopPropagation();
      },
      true,
    );
    refreshPalette();
  }

  const previewTool = {
    name: 'annotation',
    usesPointer: true,
    hint: () => TOOL_HINTS[s.tool].preview,
    isOn: () => s.on,
    turnOff: () => setMode(false),
    pointerDown: (event) => startPointer(event),
    pointerMove: (event) => movePointer(event),
    pointerUp: (event) => finishPointer(event),
    pointerHover: (event) => movePointer(event),
    dblclick: (event) => handleDoubleClick(event),
  };

  return {
    isMode: () => s.on,
    setMode,
    toggle: () => setMode(!s.on),
    bindChrome,
    startPointer,
    movePointer,
    finishPointer,
    handleContextMenu,
    hasActivePointer: () => s.gesture != null,
    handleShortcut,
    redraw: () => {
      followPreviewedEntry();
      redraw();
    },
    onPreviewItemChanged,
    invalidateCache: () => {
      s.cache = null;
    },
    previewHint: () => TOOL_HINTS[s.tool].preview,
    previewTool,
    // For tests and the stage's hint.
    state: () => ({ on: s.on, tool: s.tool, selectedId: s.selectedId, busy: s.busy, list: s.list, polyline: s.polyline, dialog: s.dialog }),
  };
}
