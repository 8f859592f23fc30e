// The measure tool ("거리 측정", toolbar button `btnMeasure`): a drag on a preview canvas
// measures the distance and the angle between two page points in millimetres of the entry's
// effective size. Both ends snap to the page's path points within 3 px (loaded once per entry
// from the back end's `ListPagePathSnapPoints`), a free end to the ruler guides within 10 px,
// and with Shift the second point stays on the horizontal or vertical through the first.
//
// It measures on the large preview's canvas, the second canvas of a two-page view and the split
// peer's canvas, each with its own SVG overlay and label. Nothing is ever sent to the back end
// but the snap-point request. The page is single-threaded; the only wait is that request, and a
// release that happens during it is held and completed once the points are there, so a quick
// drag still snaps.
//
// `env`: pageCore (its store), ui {setStatus}, hooks (MEASURE_HOOKS, the stage's tool list and
// canvas, `snapToGuides`), App (the bridge).

import './measure.css';

import { toSavePayload } from '../pages/save-payload.js';
import { effectiveSize } from '../pages/page-entry.js';
import { selectedItem } from '../pages/selection.js';
import { optional } from '../pages/page-hooks.js';
import { startGesture } from '../preview-tools/gesture.js';
import { MEASURE_TEXT, measureAngleDegrees, measureLabelText, measureText, nearestSnapPoint, snapMeasurePoint } from './measure-rules.js';

export const MEASURE_HOOKS = Object.freeze({
  refreshStraightenButton: optional('no straightening control: a measurement offers no turn'),
  straightenAngle: optional('no straightening: the status names no correction'),
});

const SVG_NS = 'http://www.w3.org/2000/svg';
const SAME_POINT = 1e-6;
const SAMPLE_CLASS = 'is-eyedropper-sample';

// The canvases the tool measures on, with the ids of their overlay and label.
const KINDS = Object.freeze({
  primary: { canvas: 'largePreview', overlay: 'measureOverlay', label: 'measureLabel' },
  secondary: { canvas: 'largePreviewSecondary', overlay: 'measureOverlaySecondary', label: 'measureLabelSecondary' },
  peer: { canvas: 'splitPeerPreviewCanvas', overlay: 'splitPeerMeasureOverlay', label: 'splitPeerMeasureLabel' },
});
const FRAME_IDS = ['largePreviewFrame', 'splitPeerPreviewFrame'];

export function createMeasureTool({ pageCore, ui, hooks, App = {}, doc = document }) {
  const { store } = pageCore;
  let on = false;
  let start = null;
  let end = null; // the final second point
  let live = null; // the second point while dragging
  let hover = null;
  let orthogonal = false;
  let gesture = null; // the preview tools' gesture, with {press, awaitingSnap, heldRelease}
  let target = null; // {kind, itemId}
  let cache = null; // {itemId, filePath, points}
  let loading = null; // {itemId, filePath, promise}
  // Raised when the cache is dropped, so a request asked before it does not fill it again.
  let cacheGeneration = 0;

  const byId = (id) => doc.getElementById(id);

  // ---- targets ---------------------------------------------------------------------------

  function findEntry(id) {
    if (id == null) return null;
    for (const session of [store.activeSession?.(), store.peerSession?.()]) {
      const entry = session?.items.find((e) => String(e.id) === String(id));
      if (entry) return entry;
    }
    return null;
  }

  const shown = (canvas) => Boolean(canvas?.isConnected && !canvas.hidden && !canvas.closest('[hidden]'));

  // The canvas of `kind` when it is shown, with its page wrapper and entry.
  function resolve(kind) {
    const canvas = byId(KINDS[kind].canvas);
    if (!shown(canvas)) return null;
    const wrapper = canvas.closest('.preview-page-wrapper');
    const entry = findEntry(wrapper?.dataset.itemId);
    return entry ? { kind, canvas, wrapper, entry } : null;
  }

  function measureTargetOf(element) {
    const wrapper = element?.closest?.('.preview-page-wrapper');
    if (!wrapper) return null;
    for (const kind of ['primary', 'secondary']) {
      const t = resolve(kind);
      if (t && t.wrapper === wrapper) return t;
    }
    return null;
  }

  function splitPeerMeasureTarget() {
    return resolve('peer');
  }

  // The target measured on, as it is on screen now (the preview may have drawn a new canvas).
  function currentTarget() {
    if (!target) return null;
    const t = resolve(target.kind);
    return t && String(t.entry.id) === String(target.itemId) ? t : null;
  }

  // The overlay and label of a target, made and moved into its wrapper where the stage does
  // not keep them (the second canvas and the split peer).
  function overlayOf(t) {
    const ids = KINDS[t.kind];
    let overlay = byId(ids.overlay);
    if (!overlay) {
      overlay = doc.createElementNS(SVG_NS, 'svg');
      overlay.id = ids.overlay;
      overlay.setAttribute('class', 'measure-overlay');
      overlay.setAttribute('aria-hidden', 'true');
    }
    let label = byId(ids.label);
    if (!label) {
      label = doc.createElement('div');
      label.id = ids.label;
      label.className = 'measure-label';
      label.hidden = true;
    }
    if (overlay.parentElement !== t.wrapper) t.wrapper.append(overlay);
    if (label.parentElement !== t.wrapper) t.wrapper.append(label);
    return { overlay, label };
  }

  // ---- points ----------------------------------------------------------------------------

  function pagePointFromClient(clientX, clientY, canvas) {
    const r = canvas?.getBoundingClientRect?.();
    if (!r || !(r.width >= 1) || !(r.height >= 1)) return null;
    const nx = (clientX - r.left) / r.width;
    const ny = (clientY - r.top) / r.height;
    if (nx < 0 || nx > 1 || ny < 0 || ny > 1) return null;
    return { nx, ny };
  }

  function measurePointFromClient(clientX, clientY, canvas) {
    const r = canvas?.getBoundingClientRect?.();
    if (!r || !(r.width >= 1) || !(r.height >= 1)) return null;
    const clamp = (v) => Math.min(1, Math.max(0, v));
    return { nx: clamp((clientX - r.left) / r.width), ny: clamp((clientY - r.top) / r.height) };
  }

  const canvasSize = (canvas) => {
    const r = canvas.getBoundingClientRect();
    return { width: r.width, height: r.height };
  };

  // ---- snap points -----------------------------------------------------------------------

  function cachedPoints(entry) {
    return cache && entry && cache.itemId === entry.id && cache.filePath === entry.filePath ? cache.points : [];
  }

  function dropSnapCache() {
    cache = null;
    loading = null;
    cacheGeneration += 1;
  }

  async function loadSnapPoints(entry) {
    if (!entry || entry.isBlank || !entry.filePath) return [];
    if (cache && cache.itemId === entry.id && cache.filePath === entry.filePath) return cache.points;
    if (loading && loading.itemId === entry.id && loading.filePath === entry.filePath) return loading.promise;
    const asked = cacheGeneration;
    const promise = (async () => {
      try {
        const [item] = toSavePayload([entry]);
        const answer = await App.ListPagePathSnapPoints(item);
        return (Array.isArray(answer) ? answer : []).filter((p) => Number.isFinite(p?.x) && Number.isFinite(p?.y));
      } catch {
        // Without points the tool measures unsnapped; this is no error for the user.
        return [];
      }
    })();
    loading = { itemId: entry.id, filePath: entry.filePath, promise };
    const points = await promise;
    if (asked === cacheGeneration) {
      loading = null;
      if (on) cache = { itemId: entry.id, filePath: entry.filePath, points };
    }
    return points;
  }

  function nearestOn(t, point) {
    return nearestSnapPoint(point.nx, point.ny, cachedPoints(t.entry), canvasSize(t.canvas));
  }

  // Ruler guides belong to the current page of the large preview.
  function guidesOn(t) {
    if (t.kind !== 'primary') return (p) => p;
    return (p) => {
      const moved = hooks.call('snapToGuides', { x: p.nx, y: p.ny }, t.canvas.getBoundingClientRect());
      return moved ? { nx: moved.x, ny: moved.y } : p;
    };
  }

  function snapOn(t, point, options = {}) {
    return snapMeasurePoint(point, {
      ...options,
      canvas: canvasSize(t.canvas),
      snapPoint: (p) => nearestOn(t, p),
      snapGuides: guidesOn(t),
    });
  }

  // ---- showing ---------------------------------------------------------------------------

  function setMeasureResult(text) {
    const field = byId('previewMeasureResult');
    if (field) {
      field.classList.remove(SAMPLE_CLASS);
      field.title = '';
      field.textContent = text;
      field.hidden = !text;
    }
    hooks.call('refreshStraightenButton');
  }

  function notesOf(a, b) {
    return { snapNote: Boolean(a?.lineEnd && b?.lineEnd), orthoNote: orthogonal };
  }

  function circle(point) {
    const c = doc.createElementNS(SVG_NS, 'circle');
    c.setAttribute('class', point.lineEnd ? 'measure-point is-line-end' : 'measure-point');
    c.setAttribute('cx', `${point.nx * 100}%`);
    c.setAttribute('cy', `${point.ny * 100}%`);
    c.setAttribute('r', point.lineEnd ? '5' : '4');
    return c;
  }

  function clearKind(kind) {
    const overlay = byId(KINDS[kind].overlay);
    overlay?.replaceChildren();
    const label = byId(KINDS[kind].label);
    if (label) label.hidden = true;
  }

  function drawMeasureOverlay() {
    for (const kind of Object.keys(KINDS)) clearKind(kind);
    const t = currentTarget();
    if (!on || !t) return;
    const { overlay, label } = overlayOf(t);
    if (!start) {
      if (hover) overlay.append(circle(hover));
      return;
    }
    const second = end ?? live;
    if (second) {
      const line = doc.createElementNS(SVG_NS, 'line');
      line.setAttribute('class', end ? 'measure-line final' : 'measure-line');
      line.setAttribute('x1', `${start.nx * 100}%`);
      line.setAttribute('y1', `${start.ny * 100}%`);
      line.setAttribute('x2', `${second.nx * 100}%`);
      line.setAttribute('y2', `${second.ny * 100}%`);
      overlay.append(line);
    }
    overlay.append(circle(start));
    if (second) {
      overlay.append(circle(second));
      label.textContent = measureLabelText(start, second, effectiveSize(t.entry), orthogonal);
      label.style.left = `${((start.nx + second.nx) / 2) * 100}%`;
      label.style.top = `${((start.ny + second.ny) / 2) * 100}%`;
      label.hidden = false;
    }
    if (end && hover) overlay.append(circle(hover));
  }

  // ---- state -----------------------------------------------------------------------------

  function releaseCapture() {
    gesture?.release();
  }

  function forgetPoints() {
    releaseCapture();
    start = null;
    end = null;
    live = null;
    hover = null;
    orthogonal = false;
    gesture = null;
  }

  function resetMeasure() {
    forgetPoints();
    drawMeasureOverlay();
    setMeasureResult(on ? MEASURE_TEXT.idle : '');
  }

  function setButtonState() {
    const button = byId('btnMeasure');
    if (button) {
      button.classList.toggle('active', on);
      button.setAttribute('aria-pressed', String(on));
    }
    byId('menuMeasure')?.setAttribute('aria-checked', String(on));
    for (const id of FRAME_IDS) byId(id)?.classList.toggle('measure-mode', on);
  }

  function setMeasureMode(value) {
    const next = Boolean(value);
    if (next) {
      // One preview tool at a time.
      for (const other of hooks.get('previewTools')) {
        if (other !== tool && other?.isOn?.()) other.turnOff?.();
      }
    }
    on = next;
    forgetPoints();
    target = null;
    setButtonState();
    hooks.call('refreshPreviewToolHint');
    if (on) {
      setMeasureResult(MEASURE_TEXT.idle);
      ui.setStatus(MEASURE_TEXT.on);
      const session = store.activeSession?.();
      const entry = session ? selectedItem(session) : null;
      if (entry) loadSnapPoints(entry);
    } else {
      dropSnapCache();
      setMeasureResult('');
    }
    drawMeasureOverlay();
    return { ok: true, on };
  }

  // ---- the gesture -----------------------------------------------------------------------

  function measurePointerDown(event, given) {
    if (!on || event.button !== 0) return false;
    const t = given ?? measureTargetOf(event.target);
    if (!t) return false;
    const press = pagePointFromClient(event.clientX, event.clientY, t.canvas);
    if (!press) return false;
    if (target && (target.kind !== t.kind || String(target.itemId) !== String(t.entry.id))) forgetPoints();
    else releaseCapture();
    target = { kind: t.kind, itemId: t.entry.id };
    // The split peer's canvas takes the pointer itself; the stage holds it for its own canvases.
    const g = startGesture(event, { capture: given?.capture ?? null, press, awaitingSnap: true, heldRelease: null });
    start = snapOn(t, press);
    end = null;
    live = null;
    hover = null;
    orthogonal = false;
    gesture = g;
    setMeasureResult(MEASURE_TEXT.pressResult);
    ui.setStatus(MEASURE_TEXT.pressStatus);
    drawMeasureOverlay();
    loadSnapPoints(t.entry).then(() => {
      if (gesture !== g) return;
      g.awaitingSnap = false;
      const now = currentTarget();
      if (now) start = snapOn(now, press);
      drawMeasureOverlay();
      if (g.heldRelease) finishRelease(g.heldRelease);
    });
    return true;
  }

  function hoverAt(event, t) {
    if (!t || (start && !end) || gesture) return;
    if (start && end && (t.kind !== target?.kind || String(t.entry.id) !== String(target?.itemId))) return;
    const point = pagePointFromClient(event.clientX, event.clientY, t.canvas);
    if (!start) target = { kind: t.kind, itemId: t.entry.id };
    hover = point ? nearestOn(t, point) : null;
    drawMeasureOverlay();
  }

  function measurePointerMove(event, given) {
    if (!on) return;
    if (!gesture) {
      hoverAt(event, given ?? measureTargetOf(event.target));
      return;
    }
    if (!gesture.owns(event)) return;
    gesture.track(event.clientX, event.clientY, event.shiftKey);
    const t = currentTarget();
    if (!start || end || !t) return;
    const point = measurePointFromClient(event.clientX, event.clientY, t.canvas);
    if (!point) return;
    orthogonal = Boolean(event.shiftKey);
    live = snapOn(t, point, { start, orthogonal });
    drawMeasureOverlay();
    const text = measureText(start, live, effectiveSize(t.entry), notesOf(start, live));
    setMeasureResult(text);
    ui.setStatus(text);
  }

  function measurePointerUp(event) {
    if (!gesture?.owns(event)) return;
    const release = {
      clientX: event.clientX,
      clientY: event.clientY,
      shiftKey: Boolean(event.shiftKey),
      cancelled: event.type === 'pointercancel',
    };
    if (gesture.awaitingSnap) {
      gesture.heldRelease = release;
      return;
    }
    finishRelease(release);
  }

  function finishRelease(release) {
    const g = gesture;
    releaseCapture();
    gesture = null;
    const t = currentTarget();
    if (!start || release.cancelled || !t) {
      forgetPoints();
      drawMeasureOverlay();
      setMeasureResult(MEASURE_TEXT.idle);
      ui.setStatus(MEASURE_TEXT.help);
      return;
    }
    const point = measurePointFromClient(release.clientX, release.clientY, t.canvas);
    let second = live;
    if (point) {
      orthogonal = release.shiftKey;
      second = snapOn(t, point, { start, orthogonal });
    }
    const same = second && Math.abs(second.nx - start.nx) < SAME_POINT && Math.abs(second.ny - start.ny) < SAME_POINT;
    if (!g.moved || !second || same) {
      start = null;
      end = null;
      live = null;
      orthogonal = false;
      const at = pagePointFromClient(release.clientX, release.clientY, t.canvas);
      hover = at ? nearestOn(t, at) : null;
      drawMeasureOverlay();
      setMeasureResult(MEASURE_TEXT.idle);
      ui.setStatus(MEASURE_TEXT.help);
      return;
    }
    end = second;
    live = null;
    drawMeasureOverlay();
    const size = effectiveSize(t.entry);
    const text = measureText(start, end, size, notesOf(start, end));
    setMeasureResult(text);
    const correction = hooks.call('straightenAngle', measureAngleDegrees(start, end, size));
    ui.setStatus(correction != null ? `${text}${MEASURE_TEXT.canStraighten}` : text);
  }

  // The split peer's frame is not the stage's: its presses come here directly.
  function bindSplitPeer() {
    const peerTarget = (event) => {
      if (!on || !event.target?.closest?.('#splitPeerPreviewFrame')) return null;
      const t = splitPeerMeasureTarget();
      return t ? { ...t, capture: t.canvas } : null;
    };
    doc.addEventListener('pointerdown', (event) => {
      const t = peerTarget(event);
      if (t && measurePointerDown(event, t)) event.preventDefault();
    });
    doc.addEventListener('pointermove', (event) => {
      if (gesture ? target?.kind === 'peer' : peerTarget(event)) measurePointerMove(event, gesture ? null : peerTarget(event));
    });
    const up = (event) => {
      if (gesture && target?.kind === 'peer') measurePointerUp(event);
    };
    doc.addEventListener('pointerup', up);
    doc.addEventListener('pointercancel', up);
  }
  bindSplitPeer();

  // ---- the measured line, for the straightening control ----------------------------------

  function measured() {
    if (!on || !start || !end || !target) return null;
    const entry = findEntry(target.itemId);
    if (!entry) return { start, end, entryId: target.itemId, entry: null, angle: null };
    return { start, end, entryId: target.itemId, entry, angle: measureAngleDegrees(start, end, effectiveSize(entry)) };
  }

  function escape() {
    if (start || end) {
      resetMeasure();
      ui.setStatus(MEASURE_TEXT.help);
      return;
    }
    setMeasureMode(false);
    ui.setStatus(MEASURE_TEXT.off);
  }

  const tool = {
    name: 'measure',
    usesPointer: true,
    hint: MEASURE_TEXT.hint,
    isOn: () => on,
    turnOff: () => {
      if (on) setMeasureMode(false);
    },
    pointerDown: (event) => measurePointerDown(event),
    pointerMove: (event) => measurePointerMove(event),
    pointerUp: (event) => measurePointerUp(event),
    pointerHover: (event) => measurePointerMove(event),
    pointerLeave: () => {
      if (!hover || gesture) return;
      hover = null;
      drawMeasureOverlay();
    },
  };

  return {
    tool,
    setMeasureMode,
    setMeasureResult,
    resetMeasure,
    measurePointerDown,
    measurePointerMove,
    measurePointerUp,
    measureTargetOf,
    splitPeerMeasureTarget,
    loadSnapPoints,
    dropSnapCache,
    pagePointFromClient,
    measurePointFromClient,
    drawMeasureOverlay,
    measured,
    isOn: () => on,
    commands: { measureTool: () => setMeasureMode(!on), setMeasureMode: (value) => setMeasureMode(value) },
    hooks: {
      previewTools: tool,
      previewOverlayRedraws: drawMeasureOverlay,
      measureTool: { isOn: () => on, escape, measured, reset: resetMeasure },
      objectEditCachesDropped: dropSnapCache,
    },
  };
}
