// The draw-rectangles panel in property mode: while the object tool has one rectangle selected
// (a path or form with the text objects inside it), the panel edits that rectangle. Applying
// redraws it in place (its objects deleted, the one box drawn with the panel's style) or, with
// an angle, has the object tool turn the selected objects. The mode keeps its own small state:
// the selection last handed in by the object tool, the key of the selection taken last and its
// edit turn.
//
// The object tool hands its selection in through `sync({toolOn, entry, objects})` after every
// change of its selection and after its moves, resizes and rotations; `objects` are the
// selected PageObjectInfo records of `entry`. A redraw deletes the old objects as an object edit
// of the entry's file only for DrawPageRects to read, and steps that edit back afterwards.
//
// `panel`: what the drawing panel shares (its element, settings, header, boxes, hint).
//
// The object tool is reached through the hook `objectToolLink`: its selection, its own
// properties panel (hidden while this mode holds the selection, shown again when it ends), its
// rotation, and its edit turn, which a redraw holds so that the tool neither edits nor drops the
// objects being replaced; the redrawn objects then become the tool's selection.

import { toSavePayload } from '../pages/save-payload.js';
import { hideProgressOverlay, showProgressOverlay } from '../pages/progress.js';
import { resultPageItem } from '../pages/page-entry.js';
import { optional } from '../pages/page-hooks.js';
import {
  DRAW_RECT_TEXT,
  drawRectOptions,
  isSingleRectSelection,
  linkedGroup,
  normalizeRectBox,
  objectRef,
  parseRectAngle,
  selectionKey,
} from './draw-rect-rules.js';

const DRAW_RECT_ID = 'pageDrawRectOverlay';
const MODE_CLASS = 'is-property-mode';
const TEXT = Object.freeze({
  title: '사각형 속성',
  subtitle: '위치·선/면·글자를 바꾸거나, 각도를 넣고 적용하면 선택한 개체가 회전합니다.',
  placeholder: '비워 두면 기존 글자를 유지합니다.',
  closed: '사각형 속성창을 닫았습니다.',
  progress: '선택한 사각형을 수정하는 중…',
  busy: '선택한 사각형 수정 중…',
  deleteFailed: '기존 사각형을 바꾸지 못했습니다.',
  drawFailed: '사각형을 수정하지 못했습니다.',
  done: '선택한 사각형을 수정했습니다.',
  failed: (text) => `사각형 수정 실패: ${text}`,
});
const $ = (id) => document.getElementById(id);

export const DRAW_RECT_PROPERTY_HOOKS = Object.freeze({
  objectToolLink: optional('no object tool: nothing hands over a rectangle, property mode never starts'),
});

export function createDrawRectProperties({ App, pageCore, ui, hooks, panel }) {
  let on = false;
  let current = null; // {toolOn, entry, objects}
  let takenKey = '';
  let turn = 0;
  let busy = false;

  const refs = (objects) => objects.map(objectRef);
  const link = () => hooks.get('objectToolLink') ?? null;

  function boundsOf(objects) {
    const b = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (const o of objects) {
      b.left = Math.min(b.left, o.bounds.left);
      b.top = Math.min(b.top, o.bounds.top);
      b.right = Math.max(b.right, o.bounds.right);
      b.bottom = Math.max(b.bottom, o.bounds.bottom);
    }
    return b;
  }

  function takeBox() {
    const key = selectionKey(current.objects);
    const kept = key === takenKey ? panel.boxes()[0] : null;
    const fieldSize = Number($('inpDrawRectFontSize').value) >= 4 ? Number($('inpDrawRectFontSize').value) : 12;
    const box = normalizeRectBox({ ...boundsOf(current.objects), text: kept?.text ?? '', fontSizePt: kept?.fontSizePt ?? fieldSize });
    if (!box) return;
    box.appliedSources = { [current.entry.id]: refs(current.objects) };
    if (!kept) {
      $('txtDrawRectText').value = '';
      $('inpDrawRectRotate').value = '';
    }
    takenKey = key;
    panel.setBoxes([box]);
  }

  function enter() {
    panel.registerCloser();
    panel.loadFontList();
    if (!current?.toolOn || !isSingleRectSelection(current.objects)) return;
    on = true;
    takeBox();
    const element = panel.element();
    element.classList.add(MODE_CLASS);
    panel.setHeader(TEXT.title, TEXT.subtitle);
    $('txtDrawRectText').placeholder = TEXT.placeholder;
    // Hidden first, the tool's panel is no open inspector whose closing would end the tool.
    link()?.hideProperties();
    hooks.call('openInspector', DRAW_RECT_ID);
    element.hidden = false;
    panel.refreshHint();
  }

  // `quiet`: the drawing mode takes the panel over; `toolOff`: another panel takes the
  // inspector, which ends the object tool too.
  function leave({ status = false, quiet = false, toolOff = false } = {}) {
    if (!on) return;
    on = false;
    takenKey = '';
    panel.setBoxes([]);
    const element = panel.element();
    element.classList.remove(MODE_CLASS);
    panel.setHeader(panel.defaultHeader.title, panel.defaultHeader.subtitle);
    $('txtDrawRectText').placeholder = '';
    if (!quiet) {
      element.hidden = true;
      const tool = link();
      if (toolOff) tool?.turnOff();
      if (!toolOff && tool?.selection().toolOn) tool.showProperties();
      else hooks.call('closeInspector', DRAW_RECT_ID);
    }
    if (status) ui.setStatus(TEXT.closed);
  }

  function sync(selection) {
    // A redraw under way swaps the entry, which clears the tool's selection; the redraw hands
    // the tool the new objects itself and keeps this mode.
    if (panel.isDrawing() || busy) return;
    current = selection ?? null;
    if (!current?.toolOn || !current.entry || !isSingleRectSelection(current.objects ?? [])) {
      leave();
      return;
    }
    if (on) takeBox();
    else enter();
  }

  function refuse(text) {
    $('pageDrawRectHint').textContent = text;
    ui.showToast(text, 'error');
    return { ok: false };
  }

  // A redraw is a new one-page file in place of the entry.
  function replaceEntry(entry, item, label) {
    const next = resultPageItem(entry, item, entry.sourceName, { forceCompositedPreview: true });
    const done = pageCore.commitResultItems({
      inputs: { resultDestination: 'current' },
      targets: [entry],
      results: [next],
      undoLabel: label,
    });
    return done?.ok ? next : null;
  }

  async function apply() {
    if (!current || !isSingleRectSelection(current.objects)) return refuse(DRAW_RECT_TEXT.pickRect);
    const [box] = panel.boxes();
    const settings = panel.readSettings();
    const text = $('txtDrawRectText').value;
    const size = Number($('inpDrawRectFontSize').value);
    const drawn = box && normalizeRectBox({ ...box, text, fontSizePt: size >= 4 ? size : box.fontSizePt });
    const shape = current.objects.find((o) => o.type === 'path' || o.type === 'form');
    const replaced = current.objects.filter((o) => o === shape || (text !== '' && o.type === 'text'));
    const entry = pageCore.latestEntries([current.entry])[0];
    if (!entry || !drawn || replaced.length === 0) return refuse(DRAW_RECT_TEXT.pickRect);
    const angle = parseRectAngle($('inpDrawRectRotate').value);
    if (angle.error) return refuse(angle.error);
    // A turn is the object tool's own edit: its undo step, its one edit at a time, its
    // re-selection, which hands the turned rectangle back to this mode.
    if (!angle.blank) {
      const tool = link();
      if (typeof tool?.rotate !== 'function') return refuse(DRAW_RECT_TEXT.pickRect);
      const turned = await tool.rotate(angle.angle);
      return turned?.ok ? { ok: true, count: 1 } : { ok: false, ...(turned?.error ? { error: turned.error } : {}) };
    }

    const mine = ++turn;
    busy = true;
    showProgressOverlay(TEXT.title, TEXT.progress);
    ui.setBusy(true, TEXT.busy);
    const tool = link();
    // Taken after the flush, which waits for the tool's running edits and would wait for this one.
    let toolTurn = null;
    try {
      await pageCore.prepareObjectEdits();
      toolTurn = tool?.beginEdit() ?? null;
      const [item] = toSavePayload([entry]);
      const deleted = await App.DeletePageObjects(item, { objects: refs(replaced) });
      if (!deleted?.filePath) throw new Error(TEXT.deleteFailed);
      const source = { ...item, ...deleted };
      let result;
      try {
        [result] = (await App.DrawPageRects([source], drawRectOptions(settings, [drawn]))) ?? [];
      } finally {
        // The delete served the redraw only; the entry an undo brings back keeps its objects.
        await Promise.resolve(App.UndoObjectEditSession(source)).catch(() => {});
      }
      if (!result?.filePath) throw new Error(TEXT.drawFailed);
      if (mine !== turn) return { ok: false };
      const next = replaceEntry(entry, result, TEXT.title);
      if (!next) throw new Error(TEXT.drawFailed);
      // The new objects become the selection, so the next apply edits what was just drawn.
      let found = [];
      try {
        found = linkedGroup((await App.InspectPageObjects(toSavePayload([next])[0], { left: -2, top: -2, right: 3, bottom: 3 }))?.objects, drawn);
      } catch {
        found = [];
      }
      if (mine !== turn) return { ok: false };
      current = { toolOn: current.toolOn, entry: next, objects: found };
      takenKey = selectionKey(found);
      const kept = normalizeRectBox({ ...drawn, appliedSources: { [next.id]: refs(found) } });
      // Left meanwhile (Escape, the tool switched off, the drawing mode opened): the panel's box
      // list is no longer this mode's.
      if (kept && on) panel.setBoxes([kept]);
      if (toolTurn !== null) tool.endEdit(toolTurn, { entry: next, objects: found });
      toolTurn = null;
      ui.setStatus(TEXT.done);
      ui.setBusy(false, TEXT.done);
      ui.showToast(TEXT.done, 'success');
      return { ok: true, count: 1 };
    } catch (err) {
      if (mine !== turn) return { ok: false };
      const message = TEXT.failed(ui.errorText(err));
      ui.setBusy(false, message, { kind: 'error' });
      ui.showToast(message, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      hideProgressOverlay();
      if (toolTurn !== null) tool.endEdit(toolTurn);
      if (mine === turn) busy = false;
    }
  }

  function keyDown(event) {
    if (event.altKey && (event.key === 'a' || event.key === 'A')) {
      event.preventDefault();
      apply();
      return true;
    }
    return false;
  }

  return {
    isOn: () => on,
    isBusy: () => busy,
    sync,
    leave,
    apply,
    keyDown,
    selection: () => current,
  };
}
