// The "선택/편집" tool of the large preview: the user selects objects of the current page by a
// click or a marquee and moves, resizes, turns or deletes them with the mouse, the arrow keys,
// Delete or the properties panel. Every change is one request to the back end, which edits the
// page in its object-edit workspace and answers the page's live item; the entry is swapped for
// it, redrawn, and the edited objects are selected again.
//
// One edit runs at a time (`busy`): arrow-key moves and drags made meanwhile add up and are sent
// as one move when it ends; an edit's answer that a newer edit superseded is dropped by its
// sequence number. Picks (a click, a marquee) go through the preview tools' request runner: one
// at a time, the newest wins, a stale listing is dropped. While a request runs the preview canvas shows the expected result
// (object-canvas-preview.js) until the edited page is rendered.
//
// `env`: App (the bridge), pageCore, hooks (the stage's canvas and tools, the draw-rectangles
// hooks of OBJECT_SELECT_HOOKS), ui {showToast, setStatus, errorText}, results (object-edit-
// results.js), isDualView() and setSingleView() of the preview stage; the properties panel is
// attached later (`attachProperties`).

import './object-select.css';

import { toSavePayload } from '../pages/save-payload.js';
import { isFocusInPageGrid, isTextInput } from '../pages/focus.js';
import { effectiveSize } from '../pages/page-entry.js';
import { UNDO_KIND } from '../pages/undo.js';
import { optional } from '../pages/page-hooks.js';
import { startGesture } from '../preview-tools/gesture.js';
import { pointerAngle } from '../preview-tools/handles.js';
import { createRequestRunner } from '../preview-tools/request-runner.js';
import { drawCanvasPreview, restoreCanvas, takeCanvasCopy } from './object-canvas-preview.js';
import { drawObjectOverlay } from './object-select-overlay.js';
import { EDITS, OBJECT_TEXT } from './object-select-text.js';
import {
  OBJECT_TOOL,
  addToSelection,
  boxCentre,
  commonRotation,
  containsPoint,
  expandObjectSelection,
  groupOrient,
  mapBounds,
  moveOffsetMM,
  normalizeInspectedObjects,
  nudgeStatus,
  nudgeStep,
  objectIdentity,
  objectRef,
  objectsForEdit,
  objectsInMarquee,
  pickObjectAt,
  predictAfterEdit,
  pointInOrient,
  reselectAfterEdit,
  resizeBoundsByHandle,
  rotateOrient,
  rotatedBounds,
  sameBounds,
  shiftBounds,
  snapRotation,
  toggleIntoSelection,
  unionBounds,
  wrapDegrees,
} from './object-select-rules.js';

// The draw-rectangles panel takes over a selected rectangle; until it exists nothing does.
export const OBJECT_SELECT_HOOKS = Object.freeze({
  closeDrawRectDialog: optional('no draw-rectangles panel: nothing to close when the tool starts'),
  leaveDrawRectProperties: optional('no draw-rectangles panel: nothing to leave when the tool ends'),
  // Answers true while the panel holds the selection: this tool's own properties panel then
  // stays hidden (its inspector space kept) instead of taking the inspector back.
  syncDrawRectProperties: optional('no draw-rectangles panel: a selected rectangle stays with this tool'),
  // Parts that cache what they read of a page's objects (the measure tool's snap points).
});

const DRAWING_PANELS = ['numberingOverlay', 'pageMaskTapeOverlay', 'pageDrawRectOverlay'];
const INSPECT_RECT = Object.freeze({ left: -2, top: -2, right: 3, bottom: 3 });
const TINY_MM = 1e-6;

const zeroMove = (m) => !m || (Math.abs(m.x) < TINY_MM && Math.abs(m.y) < TINY_MM);

export function createObjectSelect({ App = {}, pageCore, hooks, ui, results, isDualView = () => false, setSingleView = () => {}, doc = globalThis.document }) {
  let on = false;
  let selected = [];
  // The entry the selection was picked on: edits go to it even when another page is shown by
  // the time a waiting move is sent.
  let selectionEntryId = null;
  let busy = false;
  let editKind = null;
  let inspectCache = null;
  let pointer = null;
  let marquee = null;
  let dragOffset = null; // {nx, ny}
  let resizePreview = null; // {old, next}
  let rotatePreview = null; // {cx, cy, degrees}
  let pendingMove = { x: 0, y: 0 };
  let inflightMove = null;
  const picks = createRequestRunner();
  let editSeq = 0;
  let nudgeTimer = null;
  let movePreview = null; // {canvas, copy, rects, entryId, bakedXMM, bakedYMM}
  let transformPreview = null; // {canvas, copy, rects, entryId, rev}
  let properties = null;

  const $ = (id) => doc.getElementById(id);
  const currentEntry = () => pageCore.selectedItem();
  const selectionEntry = () => pageCore.activeSession()?.items.find((e) => e.id === selectionEntryId) ?? null;
  const canvas = () => hooks.call('previewCanvas') ?? null;
  const sizeOf = (entry = currentEntry()) => effectiveSize(entry);
  const errorText = (err) => ui.errorText?.(err) ?? String(err?.message ?? err);

  function setObjectStatus(text) {
    const chip = $('objectSelectStatus');
    if (!chip) return;
    chip.textContent = text ?? '';
    chip.hidden = !text;
  }

  // ---- the selection's shape ----

  const unionBox = () => unionBounds(selected.map((o) => o.bounds));
  function commonOrient() {
    if (selected.length === 0 || selected.some((o) => !o.orient)) return null;
    return groupOrient(
      selected.map((o) => o.orient),
      sizeOf(),
    );
  }
  // The box the handles sit on as shown now: the drag offset and a resize preview applied.
  function shownUnionBox() {
    const box = unionBox();
    if (!box) return null;
    if (resizePreview) return mapBounds(box, resizePreview.old, resizePreview.next);
    return dragOffset ? shiftBounds(box, dragOffset.nx, dragOffset.ny) : box;
  }
  function rotationCentre() {
    if (rotatePreview) return { x: rotatePreview.cx, y: rotatePreview.cy };
    const orient = commonOrient();
    if (orient) return { x: orient.cx, y: orient.cy };
    const box = unionBox();
    return box ? boxCentre(box) : null;
  }

  // ---- inspection ----

  function cacheKeyOf(entry) {
    return { itemId: entry.id, filePath: entry.filePath, rev: entry.objectEditRev || 0, live: entry.objectEditLive ? 1 : 0 };
  }

  // The back end keeps one object-edit workspace per page of a file and answers every item of
  // that page from it, so an entry that is not live (the same file opened in another tab, a
  // copy) would be listed with the edits another entry made there. Those edits are committed to
  // their own file first; the entry's page then lists as the file holds it.
  function sharesLiveWorkspace(entry) {
    if (entry.objectEditLive || typeof pageCore.prepareObjectEdits !== 'function') return false;
    const page = (e) => `${String(e.filePath ?? '').trim()}#${e.objectEditFromPage || e.pageNo || 0}`;
    const own = page(entry);
    return (pageCore.store?.tabList() ?? []).some((tab) => tab.items.some((e) => e.objectEditLive && e.id !== entry.id && page(e) === own));
  }

  async function inspectCurrentPageObjects() {
    const entry = currentEntry();
    if (!entry || entry.isBlank || !entry.filePath) return { objects: [], message: '' };
    const key = cacheKeyOf(entry);
    const c = inspectCache;
    if (c && c.itemId === key.itemId && c.filePath === key.filePath && c.rev === key.rev && c.live === key.live) return c;
    if (typeof App.InspectPageObjects !== 'function') throw new Error(OBJECT_TEXT.checkFailed);
    if (sharesLiveWorkspace(entry)) await pageCore.prepareObjectEdits();
    const [item] = toSavePayload([entry]);
    const answer = await App.InspectPageObjects(item, INSPECT_RECT);
    const made = { ...key, objects: normalizeInspectedObjects(answer?.objects), message: answer?.message ?? '' };
    // A page changed while the listing ran must not be answered from it next time.
    const now = currentEntry();
    if (now && now.id === key.itemId && (now.objectEditRev || 0) === key.rev && now.filePath === key.filePath) inspectCache = made;
    return made;
  }

  function dropObjectInspectCache() {
    inspectCache = null;
    hooks.each('objectEditCachesDropped');
  }

  // ---- drawing ----

  function shownOrient(orient) {
    let o = orient;
    if (dragOffset) o = { ...o, cx: o.cx + dragOffset.nx, cy: o.cy + dragOffset.ny };
    if (rotatePreview) o = rotateOrient(o, rotatePreview.cx, rotatePreview.cy, rotatePreview.degrees, sizeOf());
    return o;
  }

  function renderObjectSelection() {
    // Another page shown: the selection was on the page left.
    if (selected.length > 0 && !busy && selectionEntryId !== currentEntry()?.id) {
      clearObjectSelection();
      return;
    }
    refreshObjectPreviewsAfterRender();
    const wrapper = hooks.call('currentPageWrapper');
    const page = canvas();
    const visible = Boolean(wrapper && page) && (on || selected.length > 0 || marquee);
    drawObjectOverlay(doc, visible ? { wrapper, canvas: page, marquee, items: itemShapes(), group: groupShape() } : null, wrapper);
    properties?.refresh();
  }

  // Where each selected object and the group box are drawn now: turned boxes while the
  // selection shares one orientation, else boxes moved, scaled or turned by the running gesture.
  function itemShapes() {
    const orient = commonOrient();
    return selected.map((o) => {
      if (orient) return { identity: objectIdentity(o), shape: { orient: shownOrient(o.orient) } };
      let b = o.bounds;
      if (resizePreview) b = mapBounds(b, resizePreview.old, resizePreview.next);
      else if (dragOffset) b = shiftBounds(b, dragOffset.nx, dragOffset.ny);
      if (rotatePreview) b = rotatedBounds(b, rotatePreview.cx, rotatePreview.cy, rotatePreview.degrees, sizeOf());
      return { identity: objectIdentity(o), shape: { box: b } };
    });
  }

  function groupShape() {
    if (selected.length === 0) return null;
    const orient = commonOrient();
    if (orient) return { orient: shownOrient(orient) };
    let b = shownUnionBox();
    if (rotatePreview) b = rotatedBounds(b, rotatePreview.cx, rotatePreview.cy, rotatePreview.degrees, sizeOf());
    return { box: b };
  }

  // ---- canvas previews ----

  function dropPreviews({ restore = false } = {}) {
    if (restore) {
      restoreCanvas(movePreview);
      restoreCanvas(transformPreview);
    }
    movePreview = null;
    transformPreview = null;
  }

  function editRects() {
    return objectsForEdit(selected).map((o) => o.bounds);
  }

  function ensureMovePreview() {
    const entry = currentEntry();
    const page = canvas();
    if (!entry || !page) return;
    if (movePreview && movePreview.canvas === page && movePreview.entryId === entry.id) return;
    const copy = takeCanvasCopy(page, editRects(), doc);
    movePreview = copy ? { ...copy, entryId: entry.id, bakedXMM: 0, bakedYMM: 0 } : null;
  }

  function ensureTransformPreview() {
    const entry = currentEntry();
    const page = canvas();
    if (!entry || !page) return;
    if (transformPreview && transformPreview.canvas === page) return;
    const copy = takeCanvasCopy(page, editRects(), doc);
    transformPreview = copy ? { ...copy, entryId: entry.id, rev: entry.objectEditRev || 0 } : null;
  }

  // After a render the canvas is a new element: a transform copy of an older revision goes with
  // its gesture state, a move copy is taken again from what is shown now.
  function refreshObjectPreviewsAfterRender() {
    const entry = currentEntry();
    const page = canvas();
    if (transformPreview && transformPreview.canvas !== page) {
      const stale = !entry || (entry.objectEditRev || 0) !== transformPreview.rev || entry.id !== transformPreview.entryId;
      transformPreview = null;
      if (stale && !pointer) {
        resizePreview = null;
        rotatePreview = null;
      } else if (resizePreview || rotatePreview) ensureTransformPreview();
    }
    if (movePreview && movePreview.canvas !== page) {
      movePreview = null;
      if (dragOffset) ensureMovePreview();
    }
    if (movePreview && page) {
      const size = sizeOf(entry);
      const dx = (dragOffset?.nx ?? 0) + (size.widthMM ? movePreview.bakedXMM / size.widthMM : 0);
      const dy = (dragOffset?.ny ?? 0) - (size.heightMM ? movePreview.bakedYMM / size.heightMM : 0);
      drawCanvasPreview(movePreview, { move: { dx, dy } });
    } else if (transformPreview && page) {
      if (resizePreview) drawCanvasPreview(transformPreview, { resize: resizePreview });
      else if (rotatePreview) drawCanvasPreview(transformPreview, { rotate: rotatePreview });
    }
  }

  // ---- selection ----

  function resetOffsets() {
    dragOffset = null;
    resizePreview = null;
    rotatePreview = null;
    pendingMove = { x: 0, y: 0 };
  }

  function afterSelectionChange() {
    if (hooks.call('syncDrawRectProperties') === true) properties?.close({ keepWorkspace: true });
    else properties?.sync();
    renderObjectSelection();
  }

  function announceSelection() {
    if (selected.length === 0) {
      setObjectStatus('');
      ui.setStatus(OBJECT_TEXT.cleared);
    } else {
      setObjectStatus(OBJECT_TEXT.count(selected.length));
      ui.setStatus(OBJECT_TEXT.selected(selected.length));
    }
  }

  function clearObjectSelection({ keepStatus = false } = {}) {
    if (!busy) flushNudge();
    picks.drop();
    dropPreviews();
    selected = [];
    marquee = null;
    pointer = null;
    resetOffsets();
    if (!keepStatus) setObjectStatus('');
    afterSelectionChange();
  }

  function reportInspectFailure(err) {
    setObjectStatus(OBJECT_TEXT.checkFailed);
    ui.showToast(`${OBJECT_TEXT.checkFailed}: ${errorText(err)}`, 'error');
  }

  async function selectObjectAtPoint(x, y, shift) {
    setObjectStatus(OBJECT_TEXT.checking);
    let answer;
    try {
      answer = await picks.run(inspectCurrentPageObjects);
    } catch (err) {
      if (on) reportInspectFailure(err);
      return;
    }
    if (answer.stale || !on) return;
    const listing = answer.value;
    const winner = pickObjectAt(listing.objects, x, y);
    if (!winner) {
      if (!shift) selected = [];
      setObjectStatus(shift ? OBJECT_TEXT.count(selected.length) : listing.message || OBJECT_TEXT.nothingHere);
      afterSelectionChange();
      return;
    }
    const group = expandObjectSelection(winner, listing.objects);
    selected = shift ? toggleIntoSelection(selected, group) : group;
    selectionEntryId = listing.itemId;
    resetOffsets();
    announceSelection();
    afterSelectionChange();
  }

  async function selectObjectsInMarquee(rect, shift) {
    setObjectStatus(OBJECT_TEXT.checking);
    let answer;
    try {
      answer = await picks.run(inspectCurrentPageObjects);
    } catch (err) {
      if (!on) return;
      if (!shift) selected = [];
      reportInspectFailure(err);
      afterSelectionChange();
      return;
    }
    if (answer.stale || !on) return;
    const listing = answer.value;
    const found = objectsInMarquee(listing.objects, rect);
    if (found.length === 0) {
      if (!shift) selected = [];
      setObjectStatus(listing.message || OBJECT_TEXT.nothingInMarquee);
      ui.setStatus(listing.message || OBJECT_TEXT.nothingInMarqueeStatus);
      afterSelectionChange();
      return;
    }
    selected = shift ? addToSelection(selected, found) : found;
    selectionEntryId = listing.itemId;
    resetOffsets();
    announceSelection();
    afterSelectionChange();
  }

  // ---- edits ----

  async function reselect(predicted) {
    if (predicted.length === 0) return;
    let listing;
    try {
      listing = await inspectCurrentPageObjects();
    } catch {
      selected = [];
      return;
    }
    selected = reselectAfterEdit(predicted, listing.objects);
  }

  // One edit request of the selection. Answers {ok, error}.
  async function runEdit(kind, options, detail) {
    const spec = EDITS[kind];
    const entry = selectionEntry();
    if (!entry || selected.length === 0) return { ok: false, error: '' };
    const seq = ++editSeq;
    busy = true;
    editKind = kind;
    setObjectStatus(spec.busy);
    properties?.refresh();
    const before = selected;
    // A selection cleared or picked anew while the edit ran is the user's; it is not replaced.
    const picked = picks.newest();
    const refs = objectsForEdit(selected).map(objectRef);
    const [item] = toSavePayload([entry]);
    try {
      if (typeof App[spec.method] !== 'function') throw new Error(spec.missing);
      const answer = await App[spec.method](item, { objects: refs, ...options });
      if (seq !== editSeq) return { ok: false, error: '' };
      if (!answer?.filePath) throw new Error(spec.missing);
      pageCore.pushEditUndo(spec.label, { kind: UNDO_KIND.objectEdit, objectEditItemId: entry.id });
      results.invalidateItemRenderCaches(entry);
      const next = results.replaceSelectedItemWithEdited(entry, answer, spec.label);
      dropObjectInspectCache();
      pageCore.invalidateSavedOutput();
      if (kind === 'move') {
        inflightMove = null;
        if (movePreview) {
          movePreview.bakedXMM += detail.x;
          movePreview.bakedYMM += detail.y;
        }
        syncMoveOffset();
      } else {
        resizePreview = null;
        rotatePreview = null;
      }
      if (next) results.refreshEntryCard(next);
      if (kind === 'delete') {
        dropPreviews();
        if (picked === picks.newest()) selected = [];
        setObjectStatus(OBJECT_TEXT.deleted);
        ui.setStatus(spec.done);
        afterSelectionChange();
        return { ok: true };
      }
      if (picked === picks.newest() && currentEntry()?.id === entry.id) await reselect(predictAfterEdit(kind, before, detail, sizeOf()));
      if (kind === 'rotate') {
        const input = $('inpDrawRectRotate');
        if (input) input.value = '';
        ui.setStatus(OBJECT_TEXT.rotated(detail.degrees));
        ui.showToast(OBJECT_TEXT.rotated(detail.degrees), 'success');
      } else {
        ui.setStatus(spec.done);
      }
      setObjectStatus(selected.length > 0 ? OBJECT_TEXT.count(selected.length) : '');
      afterSelectionChange();
      return { ok: true };
    } catch (err) {
      if (seq !== editSeq) return { ok: false, error: '' };
      dropPreviews({ restore: true });
      if (kind === 'move') {
        inflightMove = null;
        pendingMove = { x: 0, y: 0 };
        hooks.call('renderPreview');
      }
      dragOffset = null;
      resizePreview = null;
      rotatePreview = null;
      setObjectStatus(OBJECT_TEXT.count(selected.length));
      const message = errorText(err);
      ui.showToast(`${spec.failed}${message}`, 'error');
      renderObjectSelection();
      return { ok: false, error: message };
    } finally {
      if (seq === editSeq) {
        busy = false;
        editKind = null;
        properties?.refresh();
        if (!zeroMove(pendingMove) && nudgeTimer === null) sendPendingMove();
      }
    }
  }

  // The drawn offset of a move on its way: what is waiting plus what is being sent.
  function syncMoveOffset() {
    const size = sizeOf();
    const x = pendingMove.x + (inflightMove?.x ?? 0);
    const y = pendingMove.y + (inflightMove?.y ?? 0);
    dragOffset = zeroMove({ x, y }) ? null : { nx: size.widthMM ? x / size.widthMM : 0, ny: size.heightMM ? -y / size.heightMM : 0 };
  }

  function sendMove(x, y) {
    inflightMove = { x, y };
    syncMoveOffset();
    if (dragOffset) ensureMovePreview();
    // Started before drawing: the request takes the selection as it is now.
    const running = runEdit('move', { offsetXMM: x, offsetYMM: y }, { x, y });
    renderObjectSelection();
    return running;
  }

  function sendPendingMove() {
    if (busy || zeroMove(pendingMove)) return null;
    const { x, y } = pendingMove;
    pendingMove = { x: 0, y: 0 };
    return sendMove(x, y);
  }

  function moveSelectedObjects(x, y) {
    if (zeroMove({ x, y })) return null;
    if (busy) {
      pendingMove = { x: pendingMove.x + x, y: pendingMove.y + y };
      syncMoveOffset();
      return null;
    }
    return sendMove(x, y);
  }

  function flushNudge() {
    if (nudgeTimer !== null) {
      clearTimeout(nudgeTimer);
      nudgeTimer = null;
    }
    return sendPendingMove();
  }

  function nudgeSelectedObjects(step) {
    if (selected.length === 0 || (busy && editKind !== 'move')) return false;
    pendingMove = { x: pendingMove.x + step.x, y: pendingMove.y + step.y };
    syncMoveOffset();
    ensureMovePreview();
    renderObjectSelection();
    ui.setStatus(nudgeStatus(pendingMove.x + (inflightMove?.x ?? 0), pendingMove.y + (inflightMove?.y ?? 0)));
    if (nudgeTimer !== null) clearTimeout(nudgeTimer);
    nudgeTimer = setTimeout(() => {
      nudgeTimer = null;
      sendPendingMove();
    }, OBJECT_TOOL.nudgeDelayMs);
    return true;
  }

  async function resizeSelectedObjects(oldBox, newBox) {
    if (sameBounds(oldBox, newBox)) return { ok: true };
    if (newBox.right - newBox.left < 1e-6 || newBox.bottom - newBox.top < 1e-6) return { ok: false, error: '' };
    if (busy) return { ok: false, error: '' };
    return runEdit('resize', { old: oldBox, new: newBox }, { old: oldBox, next: newBox });
  }

  async function rotateSelectedObjects(degrees) {
    if (busy) return { ok: false, error: '' };
    const c = rotationCentre();
    if (!c) return { ok: false, error: '' };
    return runEdit('rotate', { angleDegrees: degrees }, { cx: c.x, cy: c.y, degrees });
  }

  function deleteSelectedObjects() {
    if (busy || selected.length === 0) return null;
    return runEdit('delete', {}, null);
  }

  // Step 1 of committing: running edits and waiting nudges end first.
  async function waitForObjectEdits({ waitMs = 30_000, pollMs = 20 } = {}) {
    const deadline = Date.now() + waitMs;
    while (busy || nudgeTimer !== null || !zeroMove(pendingMove)) {
      if (!busy) flushNudge();
      if (Date.now() >= deadline) throw new Error('객체 편집이 아직 끝나지 않았습니다. 잠시 후 다시 저장하세요.');
      await new Promise((resolve) => setTimeout(resolve, pollMs));
    }
  }

  // ---- pointer gestures ----

  function pagePoint(event) {
    const page = canvas();
    if (!page) return null;
    const r = page.getBoundingClientRect();
    if (!(r.width > 0) || !(r.height > 0)) return null;
    const x = (event.clientX - r.left) / r.width;
    const y = (event.clientY - r.top) / r.height;
    const inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
    return { x: Math.min(1, Math.max(0, x)), y: Math.min(1, Math.max(0, y)), inside, rect: r };
  }

  function insideSelection(x, y) {
    if (selected.length === 0) return false;
    const orient = commonOrient();
    if (orient) return pointInOrient(x, y, orient, sizeOf());
    const box = unionBox();
    return Boolean(box) && containsPoint(box, x, y);
  }

  function pointerDown(event) {
    if (!on || event.button !== 0) return false;
    if (busy) return true;
    const target = event.target;
    const onGroup = Boolean(target?.closest?.('#objectSelectGroup'));
    if (target?.closest?.('.preview-guide') && !onGroup) return false;
    if (isDualView()) setSingleView();
    const p = pagePoint(event);
    if (!p) return false;
    const rotateHandle = target?.closest?.('[data-rotate]');
    const resizeHandle = target?.closest?.('[data-resize]');
    if (!p.inside && !onGroup && !rotateHandle && !resizeHandle) {
      clearObjectSelection();
      ui.setStatus(OBJECT_TEXT.cleared);
      return true;
    }
    const base = startGesture(event, { start: { x: p.x, y: p.y }, rect: p.rect });
    if (rotateHandle && selected.length > 0) {
      const centre = rotationCentre();
      pointer = { ...base, mode: 'rotate', centre, lastAngle: pointerAngle(event, centre, p.rect), rawDegrees: 0 };
      rotatePreview = { cx: centre.x, cy: centre.y, degrees: 0 };
      ensureTransformPreview();
    } else if (resizeHandle && selected.length > 0) {
      const origin = unionBox();
      pointer = { ...base, mode: 'resize', handle: resizeHandle.dataset.resize, originBounds: origin };
      resizePreview = { old: origin, next: origin };
      ensureTransformPreview();
    } else if (insideSelection(p.x, p.y)) {
      pointer = { ...base, mode: 'move', originOffset: dragOffset ? { ...dragOffset } : { nx: 0, ny: 0 } };
    } else {
      if (!event.shiftKey) clearObjectSelection();
      pointer = { ...base, mode: 'marquee' };
      setObjectStatus(event.shiftKey ? OBJECT_TEXT.marqueeShift : OBJECT_TEXT.marquee);
    }
    event.preventDefault?.();
    return true;
  }

  function applyPointer(clientX, clientY, shift) {
    const g = pointer;
    if (!g) return;
    g.track(clientX, clientY, shift);
    const r = g.rect;
    const x = (clientX - r.left) / r.width;
    const y = (clientY - r.top) / r.height;
    if (g.mode === 'marquee') {
      const cx = Math.min(1, Math.max(0, x));
      const cy = Math.min(1, Math.max(0, y));
      marquee = { left: Math.min(g.start.x, cx), top: Math.min(g.start.y, cy), right: Math.max(g.start.x, cx), bottom: Math.max(g.start.y, cy) };
    } else if (g.mode === 'move') {
      let dx = x - g.start.x;
      let dy = y - g.start.y;
      if (shift) {
        if (Math.abs(dx * r.width) >= Math.abs(dy * r.height)) dy = 0;
        else dx = 0;
      }
      dragOffset = g.moved ? { nx: g.originOffset.nx + dx, ny: g.originOffset.ny + dy } : null;
      if (dragOffset) ensureMovePreview();
    } else if (g.mode === 'resize') {
      const next = resizeBoundsByHandle(g.originBounds, g.handle, x, y, { keepAspect: shift });
      resizePreview = { old: g.originBounds, next };
      const size = sizeOf();
      setObjectStatus(OBJECT_TEXT.resizing((next.right - next.left) * size.widthMM, (next.bottom - next.top) * size.heightMM, shift));
    } else if (g.mode === 'rotate') {
      const angle = pointerAngle({ clientX, clientY }, g.centre, r);
      g.rawDegrees += wrapDegrees(angle - g.lastAngle);
      g.lastAngle = angle;
      const degrees = snapRotation(g.rawDegrees, shift);
      rotatePreview = { cx: g.centre.x, cy: g.centre.y, degrees };
      setObjectStatus(OBJECT_TEXT.rotating(degrees, shift));
    }
    renderObjectSelection();
  }

  function pointerMove(event) {
    if (!pointer?.owns(event)) return;
    applyPointer(event.clientX, event.clientY, event.shiftKey);
  }

  function undoGesturePreviews() {
    dragOffset = null;
    resizePreview = null;
    rotatePreview = null;
    dropPreviews({ restore: true });
    syncMoveOffset();
    setObjectStatus(selected.length > 0 ? OBJECT_TEXT.count(selected.length) : '');
    renderObjectSelection();
  }

  function pointerUp(event) {
    const g = pointer;
    if (!g || (event && !g.owns(event))) return;
    pointer = null;
    if (event?.type === 'pointercancel') {
      marquee = null;
      undoGesturePreviews();
      return;
    }
    if (g.mode === 'marquee') {
      const rect = marquee;
      marquee = null;
      if (!g.moved || !rect) selectObjectAtPoint(g.start.x, g.start.y, g.shift);
      else selectObjectsInMarquee(rect, g.shift);
      renderObjectSelection();
      return;
    }
    if (g.mode === 'move') {
      const offset = dragOffset;
      if (!g.moved) {
        undoGesturePreviews();
        selectObjectAtPoint(g.start.x, g.start.y, g.shift);
        return;
      }
      const mm = moveOffsetMM((offset?.nx ?? 0) - g.originOffset.nx, (offset?.ny ?? 0) - g.originOffset.ny, sizeOf());
      if (zeroMove(mm)) {
        undoGesturePreviews();
        return;
      }
      moveSelectedObjects(mm.x, mm.y);
      return;
    }
    if (g.mode === 'resize') {
      const next = resizePreview?.next;
      if (!g.moved || !next) {
        undoGesturePreviews();
        return;
      }
      resizeSelectedObjects(g.originBounds, next);
      return;
    }
    const degrees = rotatePreview?.degrees ?? 0;
    if (!g.moved || Math.abs(degrees) < OBJECT_TOOL.minRotateDeg) {
      undoGesturePreviews();
      return;
    }
    rotateSelectedObjects(degrees);
  }

  // ---- keys ----

  // The draw-rectangles panel in property mode edits this tool's selection: no drawing panel.
  const drawingPanelOpen = () => DRAWING_PANELS.some((id) => $(id) && !$(id).hidden && !$(id).classList.contains('is-property-mode'));
  const isArrow = (key) => key === 'ArrowLeft' || key === 'ArrowRight' || key === 'ArrowUp' || key === 'ArrowDown';

  function handleObjectToolKey(event) {
    if (!on || isTextInput(event.target)) return false;
    if (event.key === 'Shift') {
      if (pointer && (pointer.mode === 'move' || pointer.mode === 'resize')) applyPointer(pointer.last.clientX, pointer.last.clientY, event.type !== 'keyup');
      return false;
    }
    if (event.key === 'Escape') {
      if (selected.length > 0 || marquee || pointer) {
        clearObjectSelection();
        ui.setStatus(OBJECT_TEXT.cleared);
      } else {
        setObjectSelectMode(false);
        ui.setStatus(OBJECT_TEXT.off);
      }
      return true;
    }
    if (isArrow(event.key)) {
      if (event.metaKey || drawingPanelOpen() || selected.length === 0) return false;
      if (pointer || (busy && editKind !== 'move')) return true;
      nudgeSelectedObjects(nudgeStep(event));
      return true;
    }
    if (event.key === 'Delete') {
      if (isFocusInPageGrid(event.target) || selected.length === 0) return false;
      if (!busy) deleteSelectedObjects();
      return true;
    }
    return false;
  }

  // ---- another panel's edit of the selection ----

  // An edit another panel runs on the selection takes this tool's turn, so a waiting move or a
  // redraw in between cannot act on objects that are being replaced. Answers the turn's number.
  function beginForeignEdit() {
    const seq = ++editSeq;
    busy = true;
    editKind = 'foreign';
    properties?.refresh();
    return seq;
  }

  // Ends that turn when it is still the current one. With `entry` and `objects` (an inspection
  // listing's records) those objects become the selection on the edited entry; the gesture
  // state and canvas copies of the old objects go.
  function endForeignEdit(seq, { entry = null, objects = null } = {}) {
    if (seq !== editSeq) return false;
    busy = false;
    editKind = null;
    if (entry && objects) {
      picks.drop();
      dropPreviews();
      pointer = null;
      marquee = null;
      resetOffsets();
      dropObjectInspectCache();
      selected = on ? normalizeInspectedObjects(objects) : [];
      selectionEntryId = selected.length > 0 ? entry.id : null;
      setObjectStatus(selected.length > 0 ? OBJECT_TEXT.count(selected.length) : OBJECT_TEXT.pickAgain);
    }
    renderObjectSelection();
    return true;
  }

  // What the draw-rectangles panel reads of the tool: its state and the selection with the
  // entry it was picked on.
  const drawRectLink = {
    inspect: () => inspectCurrentPageObjects(),
    rotate: (degrees) => rotateSelectedObjects(degrees),
    selection: () => ({ toolOn: on, entry: selected.length > 0 ? selectionEntry() : currentEntry(), objects: selected }),
    hideProperties: () => properties?.close({ keepWorkspace: true }),
    showProperties: () => {
      if (on) properties?.open();
    },
    turnOff: () => setObjectSelectMode(false),
    beginEdit: beginForeignEdit,
    endEdit: endForeignEdit,
  };

  // ---- the mode ----

  function setButtonState() {
    const button = $('btnObjectSelect');
    if (button) {
      button.classList.toggle('active', on);
      button.setAttribute('aria-pressed', String(on));
    }
    $('largePreviewFrame')?.classList.toggle('object-select-mode', on);
    $('previewRulerHost')?.classList.toggle('is-object-select-mode', on);
  }

  function setObjectSelectMode(value) {
    const next = Boolean(value);
    if (next === on) return { ok: true, on };
    if (next) {
      hooks.call('closeDrawRectDialog');
      for (const other of hooks.get('previewTools')) {
        if (other !== tool && other?.isOn?.()) other.turnOff?.();
      }
    }
    on = next;
    setButtonState();
    clearObjectSelection();
    dropObjectInspectCache();
    if (on) {
      properties?.open();
      ui.setStatus(OBJECT_TEXT.hint);
      inspectCurrentPageObjects().catch(() => {});
    } else {
      hooks.call('leaveDrawRectProperties');
      properties?.close();
    }
    hooks.call('refreshPreviewToolHint');
    return { ok: true, on };
  }

  const tool = {
    name: 'objectSelect',
    usesPointer: true,
    hint: OBJECT_TEXT.hint,
    isOn: () => on,
    turnOff: () => {
      if (on) setObjectSelectMode(false);
    },
    pointerDown,
    pointerMove,
    pointerUp,
  };

  // ---- undo ----

  function captureObjectSelection() {
    const entry = currentEntry();
    if (!entry || selected.length === 0) return null;
    return { entryId: entry.id, objects: selected.map((o) => ({ ...o, bounds: { ...o.bounds } })) };
  }

  function restoreObjectSelection(snapshot) {
    picks.drop();
    dropPreviews();
    resetOffsets();
    const entry = currentEntry();
    selected = on && snapshot && entry?.id === snapshot.entryId ? snapshot.objects.map((o) => ({ ...o })) : [];
    selectionEntryId = selected.length > 0 ? snapshot.entryId : null;
    setObjectStatus(selected.length > 0 ? OBJECT_TEXT.count(selected.length) : '');
    afterSelectionChange();
  }

  function clearObjectEditCaches() {
    dropObjectInspectCache();
    dropPreviews();
  }

  return {
    tool,
    setObjectSelectMode,
    toggleObjectSelectMode: () => setObjectSelectMode(!on),
    inspectCurrentPageObjects,
    dropObjectInspectCache,
    clearObjectSelection,
    renderObjectSelection,
    setObjectStatus,
    handleObjectToolKey,
    moveSelectedObjects,
    nudgeSelectedObjects,
    resizeSelectedObjects,
    rotateSelectedObjects,
    deleteSelectedObjects,
    waitForObjectEdits,
    selectObjectAtPoint,
    selectObjectsInMarquee,
    attachProperties: (panel) => {
      properties = panel;
    },
    // What the properties panel reads.
    view: {
      isOn: () => on,
      isBusy: () => busy,
      selected: () => selected,
      unionBox,
      commonRotation: () => commonRotation(selected),
      rotatePreviewDegrees: () => rotatePreview?.degrees ?? 0,
      entry: currentEntry,
      selectionKey: () => `${currentEntry()?.id ?? ''}|${selected.map(objectIdentity).join(',')}`,
    },
    hooks: {
      previewTools: tool,
      previewOverlayRedraws: renderObjectSelection,
      objectToolLink: drawRectLink,
      objectEditState: { isRunning: () => busy, hasPendingNudge: () => nudgeTimer !== null || !zeroMove(pendingMove), flushNudge },
      objectToolCaptureKeydown: handleObjectToolKey,
      objectToolClaims: (event) => on && selected.length > 0 && (isArrow(event.key) || event.key === 'Delete'),
      objectToolShiftUp: () => {
        if (on && pointer && (pointer.mode === 'move' || pointer.mode === 'resize')) applyPointer(pointer.last.clientX, pointer.last.clientY, false);
      },
      objectToolHasSelection: () => on && selected.length > 0,
      captureObjectSelection,
      restoreObjectSelection,
      clearObjectEditCaches,
      clearObjectSelection: (options) => clearObjectSelection(options),
    },
    commands: { objectSelectTool: () => setObjectSelectMode(!on), setObjectSelectMode: (value) => setObjectSelectMode(value) },
  };
}
