// The annotation tool: a mode of the large preview in which the user places notes, highlights,
// arrows and callouts on the previewed page, selects them, drags them and their handles,
// changes their colour and text and deletes them. Every change is one back-end call (the
// annotation operations) whose result file replaces the previewed entry, with one undo step of
// the tab. The inspector `annotationInspector` holds the tools and swatches; the drawing is in
// `annotationOverlay`, which the stage lays over the current page.
//
// One request at a time: while one runs (busy) no gesture starts, so two edits of one page never
// overlap; a listing whose answer comes after a newer one started is dropped.
//
// `ctx`: the page functions the tool uses ($, selectedItem, toSavePayload, prepareObjectEdits,
// clampPagePointFromClient, replaceSelectedItemWithEdited, invalidateItemRenderCaches,
// invalidateSavedOutput, pushEditUndo, renderAll, setStatus, showToast, isDualPreviewMode,
// setPreviewViewMode, PREVIEW_VIEW_SINGLE, updatePreviewPanState, setPreviewToolHint,
// refreshPreviewToolHint, enterAnnotationInspector, exitAnnotationInspector, onEnterMode,
// errorText) and `api` {list, add, update, remove} over the bridge.

import {
  DEFAULT_COLORS,
  HIGHLIGHT_THRESHOLD,
  MOVE_THRESHOLD,
  SWATCHES,
  arrowBoundsOf,
  boxChanged,
  calloutAttachPoint,
  calloutBoxAt,
  colorCss,
  colorOrDefault,
  movedAnnotationBounds,
  movedBeyond,
  normalizeTool,
  pointsDiffer,
  rectBetween,
  resizeCalloutBox,
  sameColor,
} from './annotation-geometry.js';
import { ADDED, EDIT_TITLES, KIND_NAMES, TEXT, TOOL_HINTS } from './annotation-texts.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const NOTE_ICON_PX = 22;
const MENU_MARGIN_PX = 8;
const MENU_FALLBACK = { width: 180, height: 80 };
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
  let on = false;
  let tool = 'note';
  const toolColors = Object.fromEntries(Object.entries(DEFAULT_COLORS).map(([k, c]) => [k, { ...c }]));
  let list = [];
  let cache = null; // {entryId, filePath, list}
  let selectedId = '';
  let busy = false;
  let gesture = null;
  let polyline = null; // {kind, points, hover}
  let dialog = null; // {type: 'note'|'callout'|'edit', ...}
  let requestCounter = 0;
  let shownEntry = null; // {id, filePath} the list belongs to
  let bound = false;

  const entry = () => ctx.selectedItem();
  const usableEntry = () => {
    const e = entry();
    return e && !e.isBlank && e.filePath ? e : null;
  };
  const payloadOf = (e) => ctx.toSavePayload([e])[0];
  const selected = () => list.find((a) => a.id === selectedId) ?? null;
  const kindName = (kind) => KIND_NAMES[kind] ?? TEXT.itemFallback;
  const statusHint = () => TOOL_HINTS[tool].status + TEXT.escEnd;

  // ---- the mode ----

  function setButtonState() {
    const button = $('btnAnnotate');
    if (button) {
      button.classList.toggle('active', on);
      button.setAttribute('aria-pressed', String(on));
    }
    $('menuAnnotate')?.setAttribute('aria-checked', String(on));
    $('largePreviewFrame')?.classList.toggle('annotation-mode', on);
    $('previewRulerHost')?.classList.toggle('is-annotation-mode', on);
  }

  function setMode(value) {
    const next = Boolean(value);
    if (next === on) return;
    on = next;
    setButtonState();
    if (on) {
      ctx.onEnterMode?.();
      ctx.enterAnnotationInspector?.();
      ctx.setStatus(statusHint());
      loadPageAnnotations();
    } else {
      selectedId = '';
      gesture = null;
      polyline = null;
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
    tool = normalizeTool(kind);
    polyline = null;
    refreshPalette();
    if (on) ctx.setStatus(statusHint());
    ctx.refreshPreviewToolHint?.();
    redraw();
  }

  function refreshPalette() {
    for (const button of document.querySelectorAll('[data-annotation-tool]')) {
      button.classList.toggle('active', button.dataset.annotationTool === tool);
    }
    const shown = selected()?.color ? colorOrDefault(selected().kind, selected().color) : toolColors[tool];
    for (const swatch of document.querySelectorAll('.annotation-color-btn')) {
      const c = { r: Number(swatch.dataset.annR), g: Number(swatch.dataset.annG), b: Number(swatch.dataset.annB) };
      swatch.classList.toggle('active', sameColor(c, shown));
    }
    const hint = $('annotationToolHint');
    if (hint) hint.textContent = TOOL_HINTS[tool].inspector;
    $('annotationFinishHint')?.classList.toggle('is-active', tool === 'arrow' || tool === 'callout');
  }

  // ---- the list ----

  async function loadPageAnnotations() {
    const e = usableEntry();
    shownEntry = e ? { id: e.id, filePath: e.filePath } : null;
    if (!e) {
      list = [];
      redraw();
      return;
    }
    if (cache && cache.entryId === e.id && cache.filePath === e.filePath) {
      list = cache.list;
      redraw();
      return;
    }
    requestCounter += 1;
    const asked = requestCounter;
    try {
      const answer = await api.list(payloadOf(e));
      if (asked !== requestCounter) return;
      list = Array.isArray(answer?.annotations) ? answer.annotations : [];
      cache = { entryId: e.id, filePath: e.filePath, list };
    } catch (err) {
      if (asked !== requestCounter) return;
      list = [];
      cache = null;
      ctx.showToast(TEXT.listFailed + ctx.errorText(err), 'error');
    }
    if (!list.some((a) => a.id === selectedId)) selectedId = '';
    refreshPalette();
    redraw();
  }

  function onPreviewItemChanged() {
    selectedId = '';
    polyline = null;
    cache = null;
    closeContextMenu();
    if (on) loadPageAnnotations();
    else redraw();
  }

  // The stage redraws its overlays after every render; a new previewed entry shows up there.
  function followPreviewedEntry() {
    const e = usableEntry();
    const same = e && shownEntry && e.id === shownEntry.id && e.filePath === shownEntry.filePath;
    if (same || (e == null && shownEntry == null)) return;
    if (on) {
      onPreviewItemChanged();
      return;
    }
    // Outside the mode another page shows none of the last page's annotations.
    list = [];
    selectedId = '';
    shownEntry = null;
  }

  // ---- drawing ----

  const pct = (v) => `${(v * 100).toFixed(4)}%`;
  const shownGeometry = (a) => ({ bounds: a.preview?.bounds ?? a.bounds, points: a.preview?.points ?? a.points ?? [] });

  function itemTitle(a) {
    const text = String(a.contents ?? '').trim();
    if (text) return text;
    return KIND_NAMES[a.kind] ?? TEXT.itemFallback;
  }

  // `button`: the item's button of the last drawing, kept so that a press and its release (and
  // a double click) stay on one element while the drawing follows them.
  function placeItem(a, button = document.createElement('button')) {
    const { bounds, points } = shownGeometry(a);
    const color = colorOrDefault(a.kind, a.color);
    button.type = 'button';
    button.style.cssText = '';
    button.textContent = '';
    button.className = `annotation-item is-${a.kind}`;
    if (a.id === selectedId) button.classList.add('is-selected');
    if (a.preview) button.classList.add('is-moving');
    button.dataset.annotationId = a.id;
    button.title = itemTitle(a);
    const box = a.kind === 'arrow' && points.length >= 2 ? arrowBoundsOf(points) : bounds;
    button.style.left = pct(box.left);
    button.style.top = pct(box.top);
    if (a.kind === 'note') {
      button.style.background = colorCss(color);
      button.style.borderColor = colorCss(color);
    } else {
      button.style.width = pct(Math.max(0, box.right - box.left));
      button.style.height = pct(Math.max(0, box.bottom - box.top));
      if (a.kind === 'highlight') {
        button.style.background = colorCss(color, 0.38);
        button.style.borderColor = colorCss(color, 0.7);
      } else if (a.kind === 'callout') {
        button.textContent = String(a.contents ?? '').trim() || TEXT.calloutDefault;
        button.style.color = colorCss(color);
        button.style.background = colorCss(color, 0.12);
        button.style.borderColor = colorCss(color);
      } else if (a.kind !== 'arrow') {
        button.style.borderColor = '#64748b';
      }
    }
    return button;
  }

  function svg(name, attrs) {
    const el = document.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
    return el;
  }

  function drawVectors(layer, w, h) {
    layer.setAttribute('viewBox', `0 0 ${w} ${h}`);
    const defs = svg('defs', {});
    const markers = new Map();
    const markerFor = (color) => {
      const key = `${color.r}-${color.g}-${color.b}`;
      if (!markers.has(key)) {
        const id = `annotationArrowHead-${key}`;
        const marker = svg('marker', { id, markerWidth: 8, markerHeight: 8, refX: 6, refY: 3, orient: 'auto', markerUnits: 'strokeWidth' });
        marker.append(svg('path', { d: 'M0,0 L6,3 L0,6 Z', fill: colorCss(color) }));
        defs.append(marker);
        markers.set(key, id);
      }
      return markers.get(key);
    };
    const line = (points, color, width, head) => {
      if (points.length < 2) return null;
      const attrs = {
        points: points.map((p) => `${p.x * w},${p.y * h}`).join(' '),
        fill: 'none',
        stroke: colorCss(color),
        'stroke-width': width,
        'stroke-linejoin': 'round',
      };
      if (head) attrs['marker-end'] = `url(#${markerFor(color)})`;
      return svg('polyline', attrs);
    };
    const shapes = [];
    for (const a of list) {
      const { bounds, points } = shownGeometry(a);
      const color = colorOrDefault(a.kind, a.color);
      const width = a.id === selectedId ? 3.2 : 2.5;
      if (a.kind === 'arrow') shapes.push(line(points, color, width, true));
      if (a.kind === 'callout' && points.length > 0) {
        const attach = calloutAttachPoint(bounds, points.at(-1));
        shapes.push(line([attach, ...[...points].reverse()], color, width, true));
      }
    }
    if (polyline) {
      const color = toolColors[polyline.kind];
      const pts = polyline.hover ? [...polyline.points, polyline.hover] : polyline.points;
      if (pts.length === 1) shapes.push(svg('circle', { cx: pts[0].x * w, cy: pts[0].y * h, r: 4, fill: colorCss(color) }));
      else shapes.push(line(pts, color, 2.5, polyline.kind === 'arrow'));
    }
    layer.replaceChildren(defs, ...shapes.filter(Boolean));
  }

  function placeHandles() {
    const calloutHandles = $('annotationCalloutHandles');
    const arrowHandles = $('annotationArrowHandles');
    const a = on && !polyline ? selected() : null;
    if (calloutHandles) {
      calloutHandles.hidden = !(a && a.kind === 'callout');
      if (a && a.kind === 'callout') {
        const { bounds, points } = shownGeometry(a);
        const at = {
          tip: points[0] ?? { x: bounds.left, y: bounds.top },
          nw: { x: bounds.left, y: bounds.top },
          ne: { x: bounds.right, y: bounds.top },
          sw: { x: bounds.left, y: bounds.bottom },
          se: { x: bounds.right, y: bounds.bottom },
        };
        for (const handle of calloutHandles.querySelectorAll('[data-ann-handle]')) {
          const p = at[handle.dataset.annHandle];
          handle.style.left = pct(p.x);
          handle.style.top = pct(p.y);
        }
      }
    }
    if (arrowHandles) {
      const points = a && a.kind === 'arrow' ? shownGeometry(a).points : [];
      arrowHandles.hidden = points.length === 0;
      arrowHandles.replaceChildren(
        ...points.map((p, i) => {
          const handle = document.createElement('button');
          handle.type = 'button';
          handle.className = 'annotation-handle is-vertex';
          handle.dataset.annVertex = String(i);
          handle.style.left = pct(p.x);
          handle.style.top = pct(p.y);
          const label = i === 0 ? TEXT.vertexFirst : i === points.length - 1 ? TEXT.vertexLast : TEXT.vertexNth(i + 1);
          handle.setAttribute('aria-label', label);
          handle.title = label;
          return handle;
        }),
      );
    }
  }

  function redraw() {
    const overlay = $('annotationOverlay');
    if (!overlay) return;
    overlay.hidden = !(on || list.length > 0);
    if (overlay.hidden) return;
    const marquee = $('annotationMarquee');
    if (marquee) {
      const rect = gesture?.type === 'highlight' && gesture.moved ? gesture.rect : null;
      marquee.hidden = !rect;
      if (rect) {
        const c = toolColors.highlight;
        Object.assign(marquee.style, {
          left: pct(rect.left),
          top: pct(rect.top),
          width: pct(rect.right - rect.left),
          height: pct(rect.bottom - rect.top),
          background: colorCss(c, 0.28),
          borderColor: colorCss(c),
        });
      }
    }
    const items = $('annotationItems');
    if (items) {
      const before = [...items.children];
      const byId = new Map(before.map((el) => [el.dataset.annotationId, el]));
      const placed = list.map((a) => placeItem(a, byId.get(a.id)));
      if (placed.length !== before.length || placed.some((el, i) => el !== before[i])) items.replaceChildren(...placed);
    }
    const box = overlay.getBoundingClientRect();
    const layer = $('annotationDrawLayer');
    if (layer) drawVectors(layer, box.width || 1, box.height || 1);
    placeHandles();
  }

  // ---- selection ----

  function select(id, { announce = true } = {}) {
    selectedId = id;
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

  // ---- gestures ----

  function pointOf(event) {
    return ctx.clampPagePointFromClient(event.clientX, event.clientY);
  }

  function startGestureOn(type, a, event, extra = {}) {
    const { bounds, points } = shownGeometry(a);
    gesture = {
      type,
      pointer: event.pointerId,
      id: a.id,
      start: pointOf(event),
      bounds: { ...bounds },
      points: points.map((p) => ({ ...p })),
      moved: false,
      ...extra,
    };
  }

  function startPointer(event) {
    if (!on || busy || event.button !== 0) return false;
    closeContextMenu();
    if (ctx.isDualPreviewMode?.()) ctx.setPreviewViewMode?.(ctx.PREVIEW_VIEW_SINGLE);
    if (!usableEntry()) {
      ctx.showToast(TEXT.blankPage, 'info');
      return true;
    }
    const target = event.target;
    const handle = target?.closest?.('[data-ann-handle]');
    const vertex = target?.closest?.('[data-ann-vertex]');
    const item = target?.closest?.('.annotation-item[data-annotation-id]');
    if (handle && selected()) {
      const which = handle.dataset.annHandle;
      if (which === 'tip') {
        startGestureOn('callout-tip', selected(), event);
        ctx.setStatus(TEXT.dragTip);
      } else {
        startGestureOn('callout-resize', selected(), event, { corner: which });
        ctx.setStatus(TEXT.dragResize);
      }
      return true;
    }
    if (vertex && selected()) {
      startGestureOn('arrow-vertex', selected(), event, { vertex: Number(vertex.dataset.annVertex) });
      ctx.setStatus(TEXT.dragVertex);
      return true;
    }
    if (item) {
      const a = list.find((x) => x.id === item.dataset.annotationId);
      if (!a) return false;
      select(a.id, { announce: false });
      startGestureOn('move', a, event);
      ctx.setStatus(TEXT.dragMove);
      return true;
    }
    const p = pointOf(event);
    if (tool === 'arrow' || tool === 'callout') {
      selectedId = '';
      if (!polyline || polyline.kind !== tool) {
        polyline = { kind: tool, points: [p], hover: null };
        ctx.setStatus(TEXT.polylineStart(kindName(tool)));
      } else if (pointsDiffer(polyline.points.at(-1), p)) {
        polyline.points.push(p);
        ctx.setStatus(TEXT.polylineMore(kindName(tool), polyline.points.length));
      }
      refreshPalette();
      redraw();
      return true;
    }
    gesture =
      tool === 'note'
        ? { type: 'note', pointer: event.pointerId, x: p.x, y: p.y }
        : { type: 'highlight', pointer: event.pointerId, start: p, rect: rectBetween(p, p), moved: false };
    return true;
  }

  function setPreview(id, bounds, points) {
    list = list.map((a) => (a.id === id ? { ...a, preview: { bounds, points } } : a));
  }

  function movePointer(event) {
    if (!on) return false;
    if (polyline && !gesture) {
      polyline.hover = pointOf(event);
      redraw();
      return true;
    }
    if (!gesture) return false;
    const p = pointOf(event);
    if (gesture.type === 'note') return true;
    if (gesture.type === 'highlight') {
      gesture.rect = rectBetween(gesture.start, p);
      gesture.moved = gesture.moved || movedBeyond(gesture.start, p, HIGHLIGHT_THRESHOLD);
      redraw();
      return true;
    }
    const a = list.find((x) => x.id === gesture.id);
    if (!a) return true;
    if (gesture.type === 'move') {
      gesture.moved = gesture.moved || movedBeyond(gesture.start, p, MOVE_THRESHOLD);
      if (!gesture.moved) return true;
      const moved = movedAnnotationBounds({ kind: a.kind, bounds: gesture.bounds, points: gesture.points }, p.x - gesture.start.x, p.y - gesture.start.y);
      setPreview(a.id, moved.bounds, moved.points);
    } else if (gesture.type === 'callout-tip') {
      gesture.moved = gesture.moved || movedBeyond(gesture.start, p, MOVE_THRESHOLD);
      if (!gesture.moved) return true;
      const points = gesture.points.length > 0 ? [p, ...gesture.points.slice(1)] : [p];
      setPreview(a.id, gesture.bounds, points);
    } else if (gesture.type === 'callout-resize') {
      const bounds = resizeCalloutBox(gesture.bounds, gesture.corner, p);
      gesture.moved = gesture.moved || boxChanged(bounds, gesture.bounds);
      if (!gesture.moved) return true;
      setPreview(a.id, bounds, gesture.points);
    } else if (gesture.type === 'arrow-vertex') {
      gesture.moved = gesture.moved || movedBeyond(gesture.start, p, MOVE_THRESHOLD);
      if (!gesture.moved) return true;
      const points = gesture.points.map((q, i) => (i === gesture.vertex ? p : q));
      setPreview(a.id, arrowBoundsOf(points), points);
    }
    redraw();
    return true;
  }

  const GESTURE_LABELS = { move: TEXT.moveLabel, 'callout-tip': TEXT.tipLabel, 'callout-resize': TEXT.resizeLabel, 'arrow-vertex': TEXT.vertexLabel };

  function finishPointer() {
    const g = gesture;
    gesture = null;
    if (!g) return;
    if (g.type === 'note') {
      openDialog({ type: 'note', point: { x: g.x, y: g.y } });
      return;
    }
    if (g.type === 'highlight') {
      redraw();
      if (g.moved) addAnnotation({ kind: 'highlight', contents: '', bounds: g.rect, points: [] });
      return;
    }
    const a = list.find((x) => x.id === g.id);
    if (!a) return;
    if (!g.moved || !a.preview) {
      list = list.map((x) => (x.id === a.id ? { ...x, preview: undefined } : x));
      select(a.id);
      return;
    }
    updateAnnotation(a, { bounds: a.preview.bounds, points: a.preview.points, label: GESTURE_LABELS[g.type] });
  }

  function finishAnnotationPolyline(event) {
    const line = polyline;
    if (!line) return;
    const p = event ? pointOf(event) : null;
    if (p && pointsDiffer(line.points.at(-1), p)) line.points.push(p);
    polyline = null;
    redraw();
    if (line.kind === 'arrow') {
      if (line.points.length < 2) {
        ctx.setStatus(TEXT.arrowTooFew);
        return;
      }
      addAnnotation({ kind: 'arrow', contents: '', bounds: arrowBoundsOf(line.points), points: line.points });
      return;
    }
    const last = line.points.at(-1);
    const box = calloutBoxAt(last);
    const leader = line.points.length > 1 ? line.points.slice(0, -1) : [last];
    openDialog({ type: 'callout', bounds: box, points: leader, color: { ...toolColors.callout } });
  }

  function handleContextMenu(event) {
    if (!on) return false;
    event.preventDefault();
    if (polyline) {
      finishAnnotationPolyline(event);
      return true;
    }
    const item = event.target?.closest?.('.annotation-item[data-annotation-id]');
    if (item && !busy) {
      select(item.dataset.annotationId);
      openContextMenu(event.clientX, event.clientY);
    }
    return true;
  }

  // The buttons are drawn anew after each click, so the second click of a double click may land
  // on a fresh button: the one under the pointer is the one meant.
  function itemAt(event) {
    const direct = event.target?.closest?.('.annotation-item[data-annotation-id]');
    if (direct) return direct;
    return document.elementFromPoint?.(event.clientX, event.clientY)?.closest?.('.annotation-item[data-annotation-id]') ?? null;
  }

  function handleDoubleClick(event) {
    if (!on || busy) return false;
    const item = itemAt(event);
    if (!item) return false;
    select(item.dataset.annotationId);
    openDialog({ type: 'edit', id: item.dataset.annotationId });
    return true;
  }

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

  function openDialog(context) {
    const overlay = $('annotationNoteOverlay');
    if (!overlay) {
      // Without the dialog a new note goes on without text and a callout with the default one.
      if (context.type === 'note') addNoteAt(context.point, '');
      else if (context.type === 'callout')
        addAnnotation({ kind: 'callout', contents: TEXT.calloutDefault, bounds: context.bounds, points: context.points, color: context.color });
      return;
    }
    dialog = context;
    const textArea = $('txtAnnotationNote');
    const a = context.type === 'edit' ? list.find((x) => x.id === context.id) : null;
    if (context.type === 'edit' && !a) {
      dialog = null;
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
    dialog = null;
    return wasOpen;
  }

  function cancelDialog() {
    if (closeDialog()) ctx.setStatus(TEXT.inputCancelled);
  }

  function applyDialog() {
    const context = dialog;
    const text = String($('txtAnnotationNote')?.value ?? '').trim();
    closeDialog();
    if (!context) return;
    if (context.type === 'note') addNoteAt(context.point, text);
    else if (context.type === 'callout')
      addAnnotation({ kind: 'callout', contents: text || TEXT.calloutDefault, bounds: context.bounds, points: context.points, color: context.color });
    else {
      const a = list.find((x) => x.id === context.id);
      if (a) updateAnnotation(a, { contents: text, label: TEXT.updateLabel });
    }
  }

  function addNoteAt(point, text) {
    addAnnotation({ kind: 'note', contents: text, bounds: { left: point.x, top: point.y, right: point.x, bottom: point.y }, points: [] });
  }

  // ---- requests ----

  async function commitAnnotationEdit(result, label, message) {
    if (!result?.filePath) throw new Error(TEXT.noResult);
    const old = entry();
    ctx.pushEditUndo(label);
    ctx.invalidateItemRenderCaches?.(old);
    ctx.replaceSelectedItemWithEdited(result);
    const now = usableEntry();
    // The entry now shows the result: the stage's redraw must not take it for another page.
    shownEntry = now ? { id: now.id, filePath: now.filePath } : null;
    cache = null;
    ctx.invalidateSavedOutput();
    ctx.renderAll();
    await loadPageAnnotations();
    ctx.setStatus(message);
  }

  async function request(statusText, missingText, failText, run) {
    if (busy || !usableEntry()) return;
    busy = true;
    ctx.setStatus(statusText);
    try {
      await ctx.prepareObjectEdits?.();
      const e = usableEntry();
      if (!e) throw new Error(missingText);
      await run(payloadOf(e));
    } catch (err) {
      ctx.showToast(failText + ctx.errorText(err), 'error');
      if (failText === TEXT.updateFailed) {
        list = list.map((a) => (a.preview ? { ...a, preview: undefined } : a));
        redraw();
      }
    } finally {
      busy = false;
    }
  }

  function addAnnotation({ kind, contents, bounds, points, color }) {
    const c = color && !(color.r === 0 && color.g === 0 && color.b === 0) ? color : toolColors[kind];
    return request(TEXT.saving, TEXT.noPageAdd, TEXT.addFailed, async (item) => {
      const result = await api.add(item, { kind, contents: contents ?? '', bounds, points: points ?? [], color: { ...c } });
      await commitAnnotationEdit(result, TEXT.addLabel, ADDED[kind] ?? TEXT.addedOther);
    });
  }

  function updateAnnotation(a, { contents, bounds, points, color, label = TEXT.updateLabel } = {}) {
    return request(TEXT.updating, TEXT.noPageUpdate, TEXT.updateFailed, async (item) => {
      const draft = {
        id: a.id,
        objNr: a.objNr,
        kind: a.kind,
        contents: contents ?? a.contents ?? '',
        bounds: bounds ?? a.bounds,
        points: points ?? a.points ?? [],
        color: color ?? a.color ?? { r: 0, g: 0, b: 0 },
      };
      const result = await api.update(item, draft);
      selectedId = a.id;
      await commitAnnotationEdit(result, label, `${label}했습니다.`);
    });
  }

  function deleteSelectedAnnotation() {
    const a = selected();
    if (!a) return undefined;
    return request(TEXT.deleting, TEXT.noPageDelete, TEXT.deleteFailed, async (item) => {
      const result = await api.remove(item, { id: a.id, objNr: a.objNr });
      selectedId = '';
      await commitAnnotationEdit(result, TEXT.deleteLabel, TEXT.deleted);
    });
  }

  function chooseSwatch(color) {
    toolColors[tool] = { ...color };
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
    if (!on) return false;
    if (event.key === 'Escape') {
      if (closeContextMenu()) return true;
      if (dialog || !$('annotationNoteOverlay')?.hidden) {
        cancelDialog();
        return true;
      }
      if (polyline) {
        polyline = null;
        redraw();
        ctx.setStatus(statusHint());
        return true;
      }
      if (selectedId) {
        selectedId = '';
        refreshPalette();
        redraw();
        return true;
      }
      setMode(false);
      ctx.setStatus(TEXT.modeEnded);
      return true;
    }
    if (event.key === 'Enter' && dialog && !event.shiftKey && event.target?.id === 'txtAnnotationNote') {
      applyDialog();
      return true;
    }
    if ((event.key === 'Delete' || event.key === 'Backspace') && !isTextField(event.target) && selectedId && !dialog) {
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
      if (!b || busy) return;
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
      if (action === 'edit' && selected()) openDialog({ type: 'edit', id: selectedId });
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
    hint: () => TOOL_HINTS[tool].preview,
    isOn: () => on,
    turnOff: () => setMode(false),
    pointerDown: (event) => startPointer(event),
    pointerMove: (event) => movePointer(event),
    pointerUp: (event) => finishPointer(event),
    pointerHover: (event) => movePointer(event),
    dblclick: (event) => handleDoubleClick(event),
  };

  return {
    isMode: () => on,
    setMode,
    toggle: () => setMode(!on),
    bindChrome,
    startPointer,
    movePointer,
    finishPointer,
    handleContextMenu,
    hasActivePointer: () => gesture != null,
    handleShortcut,
    redraw: () => {
      followPreviewedEntry();
      redraw();
    },
    onPreviewItemChanged,
    invalidateCache: () => {
      cache = null;
    },
    previewHint: () => TOOL_HINTS[tool].preview,
    previewTool,
    // For tests and the stage's hint.
    state: () => ({ on, tool, selectedId, busy, list, polyline, dialog }),
  };
}
