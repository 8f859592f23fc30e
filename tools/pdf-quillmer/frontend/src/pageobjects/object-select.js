// The "선택/편집" tool of the large preview: the user selects objects of the current page by a
// click or a marquee and moves, resizes, turns or deletes them with the mouse, the arrow keys,
// Delete or the properties panel. Every change is one request to the back end (the edit queue,
// object-edit-queue.js); the pointer's gestures are object-select-gestures.js. This file holds
// the selection, its inspection of the page and its drawing, the canvas previews, the keys,
// another panel's edit of the selection, the mode and the undo hooks, all sharing the state `s`.
//
// Picks (a click, a marquee) go through the preview tools' request runner: one at a time, the
// newest wins, a stale listing is dropped. While a request runs the preview canvas shows the
// expected result (object-canvas-preview.js) until the edited page is rendered.
//
// `env`: App (the bridge), pageCore, hooks (the stage's canvas and tools, the draw-rectangles
// hooks of OBJECT_SELECT_HOOKS), ui {showToast, setStatus, errorText}, results (object-edit-
// results.js), isDualView() and setSingleView() of the preview stage; the properties panel is
// attached later (`attachProperties`).

import './object-select.css';

import { toSavePayload } from '../pages/save-payload.js';
import { isFocusInPageGrid, isTextInput } from '../pages/focus.js';
import { effectiveSize } from '../pages/page-entry.js';
import { optional } from '../pages/page-hooks.js';
import { createRequestRunner } from '../preview-tools/request-runner.js';
import { drawCanvasPreview, restoreCanvas, takeCanvasCopy } from './object-canvas-preview.js';
import { createObjectEditQueue, zeroMove } from './object-edit-queue.js';
import { createObjectSelectGestures } from './object-select-gestures.js';
import { drawObjectOverlay } from './object-select-overlay.js';
import { OBJECT_TEXT } from './object-select-text.js';
import {
  addToSelection,
  boxCentre,
  commonRotation,
  expandObjectSelection,
  groupOrient,
  mapBounds,
  normalizeInspectedObjects,
  nudgeStep,
  objectIdentity,
  objectsForEdit,
  objectsInMarquee,
  pickObjectAt,
  rotateOrient,
  rotatedBounds,
  shiftBounds,
  toggleIntoSelection,
  unionBounds,
} from './object-select-rules.js';

// The draw-rectangles panel takes over a selected rectangle; until it exists nothing does.
export const OBJECT_SELECT_HOOKS = Object.freeze({
  closeDrawRectDialog: optional('no draw-rectangles panel: nothing to close when the tool starts'),
  leaveDrawRectProperties: optional('no draw-rectangles panel: nothing to leave when the tool ends'),
  // Answers true while the panel holds the selection: this tool's own properties panel then
  // stays hidden (its inspector space kept) instead of taking the inspector back.
  syncDrawRectProperties: optional('no draw-rectangles panel: a s.selected rectangle stays with this tool'),
  // Parts that cache what they read of a page's objects (the measure tool's snap points).
});

const DRAWING_PANELS = ['numberingOverlay', 'pageMaskTapeOverlay', 'pageDrawRectOverlay'];
const INSPECT_RECT = Object.freeze({ left: -2, top: -2, right: 3, bottom: 3 });
export function createObjectSelect({ App = {}, pageCore, hooks, ui, results, isDualView = () => false, setSingleView = () => {}, doc = globalThis.document }) {
  const s = {
    on: false,
    selected: [],
    // The entry the selection was picked on: edits go to it even when another page is shown by
    // the time a waiting move is sent.
    selectionEntryId: null,
    busy: false,
    editKind: null,
    inspectCache: null,
    pointer: null,
    marquee: null,
    dragOffset: null, // {nx, ny}
    resizePreview: null, // {old, next}
    rotatePreview: null, // {cx, cy, degrees}
    pendingMove: { x: 0, y: 0 },
    inflightMove: null,
    editSeq: 0,
    nudgeTimer: null,
    movePreview: null, // {canvas, copy, rects, entryId, bakedXMM, bakedYMM}
    transformPreview: null, // {canvas, copy, rects, entryId, rev}
    properties: null,
  };
  const picks = createRequestRunner();

  const $ = (id) => doc.getElementById(id);
  const currentEntry = () => pageCore.selectedItem();
  const selectionEntry = () => pageCore.activeSession()?.items.find((e) => e.id === s.selectionEntryId) ?? null;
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

  const unionBox = () => unionBounds(s.selected.map((o) => o.bounds));
  function commonOrient() {
    if (s.selected.length === 0 || s.selected.some((o) => !o.orient)) return null;
    return groupOrient(
      s.selected.map((o) => o.orient),
      sizeOf(),
    );
  }
  // The box the handles sit on as shown now: the drag offset and a resize preview applied.
  function shownUnionBox() {
    const box = unionBox();
    if (!box) return null;
    if (s.resizePreview) return mapBounds(box, s.resizePreview.old, s.resizePreview.next);
    return s.dragOffset ? shiftBounds(box, s.dragOffset.nx, s.dragOffset.ny) : box;
  }
  function rotationCentre() {
    if (s.rotatePreview) return { x: s.rotatePreview.cx, y: s.rotatePreview.cy };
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
    const c = s.inspectCache;
    if (c && c.itemId === key.itemId && c.filePath === key.filePath && c.rev === key.rev && c.live === key.live) return c;
    if (typeof App.InspectPageObjects !== 'function') throw new Error(OBJECT_TEXT.checkFailed);
    if (sharesLiveWorkspace(entry)) await pageCore.prepareObjectEdits();
    const [item] = toSavePayload([entry]);
    const answer = await App.InspectPageObjects(item, INSPECT_RECT);
    const made = { ...key, objects: normalizeInspectedObjects(answer?.objects), message: answer?.message ?? '' };
    // A page changed while the listing ran must not be answered from it next time.
    const now = currentEntry();
    if (now && now.id === key.itemId && (now.objectEditRev || 0) === key.rev && now.filePath === key.filePath) s.inspectCache = made;
    return made;
  }

  function dropObjectInspectCache() {
    s.inspectCache = null;
    hooks.each('objectEditCachesDropped');
  }

  // ---- drawing ----

  function shownOrient(orient) {
    let o = orient;
    if (s.dragOffset) o = { ...o, cx: o.cx + s.dragOffset.nx, cy: o.cy + s.dragOffset.ny };
    if (s.rotatePreview) o = rotateOrient(o, s.rotatePreview.cx, s.rotatePreview.cy, s.rotatePreview.degrees, sizeOf());
    return o;
  }

  function renderObjectSelection() {
    // Another page shown: the selection was on the page left.
    if (s.selected.length > 0 && !s.busy && s.selectionEntryId !== currentEntry()?.id) {
      clearObjectSelection();
      return;
    }
    refreshObjectPreviewsAfterRender();
    const wrapper = hooks.call('currentPageWrapper');
    const page = canvas();
    const visible = Boolean(wrapper && page) && (s.on || s.selected.length > 0 || s.marquee);
    drawObjectOverlay(doc, visible ? { wrapper, canvas: page, marquee: s.marquee, items: itemShapes(), group: groupShape() } : null, wrapper);
    s.properties?.refresh();
  }

  // Where each selected object and the group box are drawn now: turned boxes while the
  // selection shares one orientation, else boxes moved, scaled or turned by the running gesture.
  function itemShapes() {
    const orient = commonOrient();
    return s.selected.map((o) => {
      if (orient) return { identity: objectIdentity(o), shape: { orient: shownOrient(o.orient) } };
      let b = o.bounds;
      if (s.resizePreview) b = mapBounds(b, s.resizePreview.old, s.resizePreview.next);
      else if (s.dragOffset) b = shiftBounds(b, s.dragOffset.nx, s.dragOffset.ny);
      if (s.rotatePreview) b = rotatedBounds(b, s.rotatePreview.cx, s.rotatePreview.cy, s.rotatePreview.degrees, sizeOf());
      return { identity: objectIdentity(o), shape: { box: b } };
    });
  }

  function groupShape() {
    if (s.selected.length === 0) return null;
    const orient = commonOrient();
    if (orient) return { orient: shownOrient(orient) };
    let b = shownUnionBox();
    if (s.rotatePreview) b = rotatedBounds(b, s.rotatePreview.cx, s.rotatePreview.cy, s.rotatePreview.degrees, sizeOf());
    return { box: b };
  }

  // ---- canvas previews ----

  function dropPreviews({ restore = false } = {}) {
    if (restore) {
      restoreCanvas(s.movePreview);
      restoreCanvas(s.transformPreview);
    }
    s.movePreview = null;
    s.transformPreview = null;
  }

  function editRects() {
    return objectsForEdit(s.selected).map((o) => o.bounds);
  }

  function ensureMovePreview() {
    const entry = currentEntry();
    const page = canvas();
    if (!entry || !page) return;
    if (s.movePreview && s.movePreview.canvas === page && s.movePreview.entryId === entry.id) return;
    const copy = takeCanvasCopy(page, editRects(), doc);
    s.movePreview = copy ? { ...copy, entryId: entry.id, bakedXMM: 0, bakedYMM: 0 } : null;
  }

  function ensureTransformPreview() {
    const entry = currentEntry();
    const page = canvas();
    if (!entry || !page) return;
    if (s.transformPreview && s.transformPreview.canvas === page) return;
    const copy = takeCanvasCopy(page, editRects(), doc);
    s.transformPreview = copy ? { ...copy, entryId: entry.id, rev: entry.objectEditRev || 0 } : null;
  }

  // After a render the canvas is a new element: a transform copy of an older revision goes with
  // its gesture state, a move copy is taken again from what is shown now.
  function refreshObjectPreviewsAfterRender() {
    const entry = currentEntry();
    const page = canvas();
    if (s.transformPreview && s.transformPreview.canvas !== page) {
      const stale = !entry || (entry.objectEditRev || 0) !== s.transformPreview.rev || entry.id !== s.transformPreview.entryId;
      s.transformPreview = null;
      if (stale && !s.pointer) {
        s.resizePreview = null;
        s.rotatePreview = null;
      } else if (s.resizePreview || s.rotatePreview) ensureTransformPreview();
    }
    if (s.movePreview && s.movePreview.canvas !== page) {
      s.movePreview = null;
      if (s.dragOffset) ensureMovePreview();
    }
    if (s.movePreview && page) {
      const size = sizeOf(entry);
      const dx = (s.dragOffset?.nx ?? 0) + (size.widthMM ? s.movePreview.bakedXMM / size.widthMM : 0);
      const dy = (s.dragOffset?.ny ?? 0) - (size.heightMM ? s.movePreview.bakedYMM / size.heightMM : 0);
      drawCanvasPreview(s.movePreview, { move: { dx, dy } });
    } else if (s.transformPreview && page) {
      if (s.resizePreview) drawCanvasPreview(s.transformPreview, { resize: s.resizePreview });
      else if (s.rotatePreview) drawCanvasPreview(s.transformPreview, { rotate: s.rotatePreview });
    }
  }

  // ---- selection ----

  function resetOffsets() {
    s.dragOffset = null;
    s.resizePreview = null;
    s.rotatePreview = null;
    s.pendingMove = { x: 0, y: 0 };
  }

  function afterSelectionChange() {
    if (hooks.call('syncDrawRectProperties') === true) s.properties?.close({ keepWorkspace: true });
    else s.properties?.sync();
    renderObjectSelection();
  }

  function announceSelection() {
    if (s.selected.length === 0) {
      setObjectStatus('');
      ui.setStatus(OBJECT_TEXT.cleared);
    } else {
      setObjectStatus(OBJECT_TEXT.count(s.selected.length));
      ui.setStatus(OBJECT_TEXT.selected(s.selected.length));
    }
  }

  function clearObjectSelection({ keepStatus = false } = {}) {
    if (!s.busy) flushNudge();
    picks.drop();
    dropPreviews();
    s.selected = [];
    s.marquee = null;
    s.pointer = null;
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
      if (s.on) reportInspectFailure(err);
      return;
    }
    if (answer.stale || !s.on) return;
    const listing = answer.value;
    const winner = pickObjectAt(listing.objects, x, y);
    if (!winner) {
      if (!shift) s.selected = [];
      setObjectStatus(shift ? OBJECT_TEXT.count(s.selected.length) : listing.message || OBJECT_TEXT.nothingHere);
      afterSelectionChange();
      return;
    }
    const group = expandObjectSelection(winner, listing.objects);
    s.selected = shift ? toggleIntoSelection(s.selected, group) : group;
    s.selectionEntryId = listing.itemId;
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
      if (!s.on) return;
      if (!shift) s.selected = [];
      reportInspectFailure(err);
      afterSelectionChange();
      return;
    }
    if (answer.stale || !s.on) return;
    const listing = answer.value;
    const found = objectsInMarquee(listing.objects, rect);
    if (found.length === 0) {
      if (!shift) s.selected = [];
      setObjectStatus(listing.message || OBJECT_TEXT.nothingInMarquee);
      ui.setStatus(listing.message || OBJECT_TEXT.nothingInMarqueeStatus);
      afterSelectionChange();
      return;
    }
    s.selected = shift ? addToSelection(s.selected, found) : found;
    s.selectionEntryId = listing.itemId;
    resetOffsets();
    announceSelection();
    afterSelectionChange();
  }

  // ---- edits and gestures ----

  const edits = createObjectEditQueue(s, {
    App,
    pageCore,
    hooks,
    ui,
    results,
    picks,
    $,
    currentEntry,
    selectionEntry,
    sizeOf,
    errorText,
    setObjectStatus,
    dropObjectInspectCache,
    inspectCurrentPageObjects,
    afterSelectionChange,
    renderObjectSelection,
    dropPreviews,
    ensureMovePreview,
    rotationCentre,
  });
  const { moveSelectedObjects, nudgeSelectedObjects, resizeSelectedObjects, rotateSelectedObjects, deleteSelectedObjects, waitForObjectEdits, flushNudge } =
    edits;
  const { pointerDown, pointerMove, pointerUp, applyPointer } = createObjectSelectGestures(s, {
    canvas,
    isDualView,
    setSingleView,
    ui,
    clearObjectSelection,
    commonOrient,
    unionBox,
    rotationCentre,
    sizeOf,
    ensureTransformPreview,
    ensureMovePreview,
    dropPreviews,
    setObjectStatus,
    renderObjectSelection,
    selectObjectAtPoint,
    selectObjectsInMarquee,
    moveSelectedObjects,
    resizeSelectedObjects,
    rotateSelectedObjects,
    syncMoveOffset: edits.syncMoveOffset,
  });

  // ---- keys ----

  // The draw-rectangles panel in property mode edits this tool's selection: no drawing panel.
  const drawingPanelOpen = () => DRAWING_PANELS.some((id) => $(id) && !$(id).hidden && !$(id).classList.contains('is-property-mode'));
  const isArrow = (key) => key === 'ArrowLeft' || key === 'ArrowRight' || key === 'ArrowUp' || key === 'ArrowDown';

  function handleObjectToolKey(event) {
    if (!s.on || isTextInput(event.target)) return false;
    if (event.key === 'Shift') {
      if (s.pointer && (s.pointer.mode === 'move' || s.pointer.mode === 'resize'))
        applyPointer(s.pointer.last.clientX, s.pointer.last.clientY, event.type !== 'keyup');
      return false;
    }
    if (event.key === 'Escape') {
      if (s.selected.length > 0 || s.marquee || s.pointer) {
        clearObjectSelection();
        ui.setStatus(OBJECT_TEXT.cleared);
      } else {
        setObjectSelectMode(false);
        ui.setStatus(OBJECT_TEXT.off);
      }
      return true;
    }
    if (isArrow(event.key)) {
      if (event.metaKey || drawingPanelOpen() || s.selected.length === 0) return false;
      if (s.pointer || (s.busy && s.editKind !== 'move')) return true;
      nudgeSelectedObjects(nudgeStep(event));
      return true;
    }
    if (event.key === 'Delete') {
      if (isFocusInPageGrid(event.target) || s.selected.length === 0) return false;
      if (!s.busy) deleteSelectedObjects();
      return true;
    }
    return false;
  }

  // ---- another panel's edit of the selection ----

  // An edit another panel runs on the selection takes this tool's turn, so a waiting move or a
  // redraw in between cannot act on objects that are being replaced. Answers the turn's number.
  function beginForeignEdit() {
    const seq = ++s.editSeq;
    s.busy = true;
    s.editKind = 'foreign';
    s.properties?.refresh();
    return seq;
  }

  // Ends that turn when it is still the current one. With `entry` and `objects` (an inspection
  // listing's records) those objects become the selection on the edited entry; the gesture
  // state and canvas copies of the old objects go.
  function endForeignEdit(seq, { entry = null, objects = null } = {}) {
    if (seq !== s.editSeq) return false;
    s.busy = false;
    s.editKind = null;
    if (entry && objects) {
      picks.drop();
      dropPreviews();
      s.pointer = null;
      s.marquee = null;
      resetOffsets();
      dropObjectInspectCache();
      s.selected = s.on ? normalizeInspectedObjects(objects) : [];
      s.selectionEntryId = s.selected.length > 0 ? entry.id : null;
      setObjectStatus(s.selected.length > 0 ? OBJECT_TEXT.count(s.selected.length) : OBJECT_TEXT.pickAgain);
    }
    renderObjectSelection();
    return true;
  }

  // What the draw-rectangles panel reads of the tool: its state and the selection with the
  // entry it was picked on.
  const drawRectLink = {
    inspect: () => inspectCurrentPageObjects(),
    rotate: (degrees) => rotateSelectedObjects(degrees),
    selection: () => ({ toolOn: s.on, entry: s.selected.length > 0 ? selectionEntry() : currentEntry(), objects: s.selected }),
    hideProperties: () => s.properties?.close({ keepWorkspace: true }),
    showProperties: () => {
      if (s.on) s.properties?.open();
    },
    turnOff: () => setObjectSelectMode(false),
    beginEdit: beginForeignEdit,
    endEdit: endForeignEdit,
  };

  // ---- the mode ----

  function setButtonState() {
    const button = $('btnObjectSelect');
    if (button) {
      button.classList.toggle('active', s.on);
      button.setAttribute('aria-pressed', String(s.on));
    }
    $('largePreviewFrame')?.classList.toggle('object-select-mode', s.on);
    $('previewRulerHost')?.classList.toggle('is-object-select-mode', s.on);
  }

  function setObjectSelectMode(value) {
    const next = Boolean(value);
    if (next === s.on) return { ok: true, on: s.on };
    if (next) {
      hooks.call('closeDrawRectDialog');
      for (const other of hooks.get('previewTools')) {
        if (other !== tool && other?.isOn?.()) other.turnOff?.();
      }
    }
    s.on = next;
    setButtonState();
    clearObjectSelection();
    dropObjectInspectCache();
    if (s.on) {
      s.properties?.open();
      ui.setStatus(OBJECT_TEXT.hint);
      inspectCurrentPageObjects().catch(() => {});
    } else {
      hooks.call('leaveDrawRectProperties');
      s.properties?.close();
    }
    hooks.call('refreshPreviewToolHint');
    return { ok: true, on: s.on };
  }

  const tool = {
    name: 'objectSelect',
    usesPointer: true,
    hint: OBJECT_TEXT.hint,
    isOn: () => s.on,
    turnOff: () => {
      if (s.on) setObjectSelectMode(false);
    },
    pointerDown,
    pointerMove,
    pointerUp,
  };

  // ---- undo ----

  function captureObjectSelection() {
    const entry = currentEntry();
    if (!entry || s.selected.length === 0) return null;
    return { entryId: entry.id, objects: s.selected.map((o) => ({ ...o, bounds: { ...o.bounds } })) };
  }

  function restoreObjectSelection(snapshot) {
    picks.drop();
    dropPreviews();
    resetOffsets();
    const entry = currentEntry();
    s.selected = s.on && snapshot && entry?.id === snapshot.entryId ? snapshot.objects.map((o) => ({ ...o })) : [];
    s.selectionEntryId = s.selected.length > 0 ? snapshot.entryId : null;
    setObjectStatus(s.selected.length > 0 ? OBJECT_TEXT.count(s.selected.length) : '');
    afterSelectionChange();
  }

  function clearObjectEditCaches() {
    dropObjectInspectCache();
    dropPreviews();
  }

  return {
    tool,
    setObjectSelectMode,
    toggleObjectSelectMode: () => setObjectSelectMode(!s.on),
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
      s.properties = panel;
    },
    // What the properties panel reads.
    view: {
      isOn: () => s.on,
      isBusy: () => s.busy,
      selected: () => s.selected,
      unionBox,
      commonRotation: () => commonRotation(s.selected),
      rotatePreviewDegrees: () => s.rotatePreview?.degrees ?? 0,
      entry: currentEntry,
      selectionKey: () => `${currentEntry()?.id ?? ''}|${s.selected.map(objectIdentity).join(',')}`,
    },
    hooks: {
      previewTools: tool,
      previewOverlayRedraws: renderObjectSelection,
      objectToolLink: drawRectLink,
      objectEditState: { isRunning: () => s.busy, hasPendingNudge: () => s.nudgeTimer !== null || !zeroMove(s.pendingMove), flushNudge },
      objectToolCaptureKeydown: handleObjectToolKey,
      objectToolClaims: (event) => s.on && s.selected.length > 0 && (isArrow(event.key) || event.key === 'Delete'),
      objectToolShiftUp: () => {
        if (s.on && s.pointer && (s.pointer.mode === 'move' || s.pointer.mode === 'resize'))
          applyPointer(s.pointer.last.clientX, s.pointer.last.clientY, false);
      },
      objectToolHasSelection: () => s.on && s.selected.length > 0,
      captureObjectSelection,
      restoreObjectSelection,
      clearObjectEditCaches,
      clearObjectSelection: (options) => clearObjectSelection(options),
    },
    commands: { objectSelectTool: () => setObjectSelectMode(!s.on), setObjectSelectMode: (value) => setObjectSelectMode(value) },
  };
}
