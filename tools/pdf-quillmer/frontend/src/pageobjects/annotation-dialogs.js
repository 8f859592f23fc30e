// The annotation tool's context menu (edit, delete) and its text dialog, which takes the text
// of a new note or callout and edits the text of one placed before.
//
// `s` is the controller's state (list, dialog); `addAnnotation` and `updateAnnotation` send
// what the dialog was for.

import { EDIT_TITLES, TEXT } from './annotation-texts.js';

const MENU_MARGIN_PX = 8;
const MENU_FALLBACK = { width: 180, height: 80 };

export function createAnnotationDialogs(ctx, s, { addAnnotation, updateAnnotation }) {
  const $ = ctx.$;

  // ---- the context menu ----

  function openContextMenu(x, y) {
    const menu = $('annotationContextMenu');
    if (!menu) return;
    menu.hidden = false;
    const w = menu.offsetWidth || MENU_FALLBACK.width;
    const h = menu.offsetHeight || MENU_FALLBACK.height;
    menu.style.left = `${Math.max(MENU_MARGIN_PX, Math.min(x, window.innerWidth - w - MENU_MARGIN_PX))}px`;
    menu.style.top = `${Math.max(MENU_MARGIN_PX, Math.min(y, window.innerHeight - h - MENU_MARGIN_PX))}px`;
  }

  function closeContextMenu() {
    const menu = $('annotationContextMenu');
    if (!menu || menu.hidden) return false;
    menu.hidden = true;
    return true;
  }

  // ---- the text dialog ----

  function addNoteAt(point, text) {
    addAnnotation({ kind: 'note', contents: text, bounds: { left: point.x, top: point.y, right: point.x, bottom: point.y }, points: [] });
  }

  function openDialog(context) {
    const overlay = $('annotationNoteOverlay');
    if (!overlay) {
      // Without the dialog a new note goes on without text and a callout with the default one.
      if (context.type === 'note') addNoteAt(context.point, '');
      else if (context.type === 'callout')
        addAnnotation({ kind: 'callout', contents: TEXT.calloutDefault, bounds: context.bounds, points: context.points, color: context.color });
      return;
    }
    s.dialog = context;
    const textArea = $('txtAnnotationNote');
    const a = context.type === 'edit' ? s.list.find((x) => x.id === context.id) : null;
    if (context.type === 'edit' && !a) {
      s.dialog = null;
      return;
    }
    $('annotationNoteTitle').textContent =
      context.type === 'note' ? TEXT.noteTitle : context.type === 'callout' ? TEXT.calloutTitle : (EDIT_TITLES[a.kind] ?? TEXT.editTitle);
    $('annotationNoteHint').textContent = context.type === 'note' ? TEXT.noteHint : context.type === 'callout' ? TEXT.calloutHint : TEXT.editHint;
    $('btnAnnotationNoteApply').textContent = context.type === 'edit' ? TEXT.save : TEXT.attach;
    textArea.value = a ? String(a.contents ?? '') : '';
    overlay.hidden = false;
    textArea.focus();
    if (a) textArea.select();
  }

  function closeDialog() {
    const overlay = $('annotationNoteOverlay');
    const wasOpen = Boolean(overlay && !overlay.hidden);
    if (overlay) overlay.hidden = true;
    s.dialog = null;
    return wasOpen;
  }

  function cancelDialog() {
    if (closeDialog()) ctx.setStatus(TEXT.inputCancelled);
  }

  function applyDialog() {
    const context = s.dialog;
    const text = String($('txtAnnotationNote')?.value ?? '').trim();
    closeDialog();
    if (!context) return;
    if (context.type === 'note') addNoteAt(context.point, text);
    else if (context.type === 'callout')
      addAnnotation({ kind: 'callout', contents: text || TEXT.calloutDefault, bounds: context.bounds, points: context.points, color: context.color });
    else {
      const a = s.list.find((x) => x.id === context.id);
      if (a) updateAnnotation(a, { contents: text, label: TEXT.updateLabel });
    }
  }

  return { openContextMenu, closeContextMenu, openDialog, closeDialog, cancelDialog, applyDialog };
}
