// The drag-to-shift tool (toolbar button `btnPageShift`): while it is on, dragging the current
// page's content on the large preview, or nudging it with the arrow keys, shifts that page at
// once through the shift run. Moves made while an apply runs wait per page
// (shift-apply-queue.js) and land on the page the earlier move produced.
//
// The preview shows the moved picture (a copy of the preview canvas drawn at the offset) from
// the press until the shifted page is rendered: the ghost. It remembers what it shows and what
// the back end has applied of that; each time the preview draws the page afresh the applied part
// is in the new picture, so only the rest stays drawn moved. An outline at the page's place
// (`pageShiftOriginBox`) and one moved with the content (`pageShiftGhost`) stay over the
// preview while the ghost lives.

import './shift-drag.css';

import { isTextInput } from '../pages/focus.js';
import { effectiveSize } from '../pages/page-entry.js';
import { createArrowAccumulator, createShiftApplyQueue } from './shift-apply-queue.js';
import { ARROW_APPLY_DELAY_MS, NO_MOVE_MM, arrowShift, displayMM, roundTenth, snapShiftVector } from './shift-rules.js';

export const DRAG_TEXT = Object.freeze({
  hint: '이동 · 드래그 또는 방향키 · 현재 페이지만 · 가이드 고정 · Shift=45°/90°',
  on: '페이지 이동: 드래그 또는 방향키로 현재 페이지만 옮깁니다. 방향키 1mm · Ctrl+방향키 5mm · Alt+방향키 0.1mm',
  off: '페이지 이동 모드를 종료했습니다.',
  dragging: '페이지를 드래그하세요. 놓으면 현재 페이지에 바로 적용됩니다. 가이드는 고정 · Shift=45°/90°',
  idle: '페이지 이동: 드래그 또는 방향키로 현재 페이지를 옮기세요. 가이드는 고정 · Shift=45°/90°',
  moving: (dx, dy) => `이동 가로 ${displayMM(dx)} mm · 세로 ${displayMM(dy)} mm`,
  applied: (dx, dy) => `현재 페이지를 이동했습니다. 가로 ${displayMM(dx)} mm · 세로 ${displayMM(dy)} mm`,
  noPage: '이동할 페이지가 없습니다.',
});

// `runShiftQuiet(settings)` → the shift run's answer (its results carry the new entries).
// `groups`: the render groups, whose running preview renders a press cancels.
export function createShiftDrag({ pageCore, hooks, ui, runShiftQuiet, groups, doc = document }) {
  let on = false;
  let drag = null; // {pointerId, entryId, x0, y0, rect, dx, dy, baseDx, baseDy, moved}
  let frame = 0;
  // {entryId, dx, dy (shown), appliedDx, appliedDy, canvas, snapshot, size}
  let ghost = null;
  // The shift each entry's page carries from this tool: the sum of the moves applied to it and
  // its sources. A result entry takes its source's sum and the move, so the status tells the
  // shift the page will be saved with, not the last move alone; an undo brings back an entry
  // whose sum is still its own.
  const totals = new Map();
  const totalOf = (entryId) => totals.get(entryId) ?? { dx: 0, dy: 0 };
  // The status while moving: the page's sum and what is shown but not yet applied.
  const movingText = (entryId, restDx, restDy) => {
    const total = totalOf(entryId);
    return DRAG_TEXT.moving(roundTenth(total.dx + restDx), roundTenth(total.dy + restDy));
  };

  const queue = createShiftApplyQueue({
    run: async ({ entryId, dx, dy, notify }) => {
      const result = await runShiftQuiet({ itemId: entryId, offsetXMM: dx, offsetYMM: dy, resultDestination: 'current' });
      if (!result?.ok) {
        hooks.call('renderPreview');
        return { ok: false };
      }
      const newEntryId = result.results?.[0]?.id ?? null;
      const before = totalOf(entryId);
      const total = { dx: roundTenth(before.dx + dx), dy: roundTenth(before.dy + dy) };
      if (newEntryId) totals.set(newEntryId, total);
      const text = DRAG_TEXT.applied(total.dx, total.dy);
      ui.setStatus(text);
      if (notify) ui.showToast(text, 'success');
      arrows.retarget(entryId, newEntryId);
      ghostApplied(entryId, newEntryId, dx, dy);
      return { ok: true, newEntryId };
    },
  });
  const arrows = createArrowAccumulator({
    delayMs: ARROW_APPLY_DELAY_MS,
    apply: (entryId, dx, dy) => queue.apply(entryId, dx, dy, { notify: false }),
  });

  const currentEntry = () => pageCore.selectedItem();

  // The preview canvas copied, and drawn moved by (dx, dy) mm of a page of `size`.
  function snapshotOf(canvas) {
    const copy = doc.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    copy.getContext('2d')?.drawImage(canvas, 0, 0);
    return copy;
  }
  function drawMoved(canvas, snapshot, size, dx, dy) {
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(snapshot, (dx / size.widthMM) * canvas.width, (-dy / size.heightMM) * canvas.height);
  }

  // ---- the ghost ----

  function showBoxes(dx, dy, size) {
    const origin = doc.getElementById('pageShiftOriginBox');
    const moved = doc.getElementById('pageShiftGhost');
    if (origin) origin.hidden = false;
    if (moved) {
      moved.hidden = false;
      moved.style.transform = `translate(${(dx / size.widthMM) * 100}%, ${(-dy / size.heightMM) * 100}%)`;
    }
  }
  function hideBoxes() {
    for (const id of ['pageShiftOriginBox', 'pageShiftGhost']) {
      const el = doc.getElementById(id);
      if (el) el.hidden = true;
    }
  }

  // The ghost of `entry` on `canvas`, kept when it already follows that entry.
  function ghostFor(entry, canvas) {
    if (ghost && ghost.entryId === entry.id && ghost.canvas === canvas) return ghost;
    if (ghost && ghost.entryId === entry.id) {
      ghost.canvas = canvas;
      ghost.snapshot = snapshotOf(canvas);
      return ghost;
    }
    ghost = { entryId: entry.id, dx: 0, dy: 0, appliedDx: 0, appliedDy: 0, canvas, snapshot: snapshotOf(canvas), size: effectiveSize(entry) };
    return ghost;
  }

  function drawGhost(dx = ghost.dx, dy = ghost.dy) {
    drawMoved(ghost.canvas, ghost.snapshot, ghost.size, dx, dy);
    showBoxes(dx, dy, ghost.size);
  }

  function endGhost() {
    ghost = null;
    hideBoxes();
  }

  const ghostWaits = (entryId) => Boolean(arrows.pending()?.entryId === entryId || queue.pendingFor(entryId) || drag);

  // The back end moved `entryId` by (dx, dy); the moved page now stands as `newEntryId`.
  function ghostApplied(entryId, newEntryId, dx, dy) {
    if (!ghost || ghost.entryId !== entryId) return;
    if (newEntryId) ghost.entryId = newEntryId;
    ghost.appliedDx += dx;
    ghost.appliedDy += dy;
    // The new page may be drawn already.
    if (on) previewDrawn();
  }

  // After every preview draw: a fresh picture of the ghost's page holds what was applied; the
  // rest of the shown offset is drawn moved on it, and with no rest the ghost ends.
  function previewDrawn() {
    if (!ghost || drag) return;
    const canvas = hooks.call('previewCanvas');
    if (!canvas || canvas === ghost.canvas) return;
    const wrapper = canvas.closest?.('.preview-page-wrapper');
    if (String(wrapper?.dataset.itemId) !== String(ghost.entryId)) return;
    ghost.dx = roundTenth(ghost.dx - ghost.appliedDx);
    ghost.dy = roundTenth(ghost.dy - ghost.appliedDy);
    ghost.appliedDx = 0;
    ghost.appliedDy = 0;
    ghost.canvas = canvas;
    ghost.snapshot = snapshotOf(canvas);
    const entry = pageCore.store.activeSession?.()?.items.find((e) => e.id === ghost.entryId);
    if (entry) ghost.size = effectiveSize(entry);
    if (Math.abs(ghost.dx) < NO_MOVE_MM && Math.abs(ghost.dy) < NO_MOVE_MM && !ghostWaits(ghost.entryId)) {
      endGhost();
      return;
    }
    drawGhost();
  }

  // Back to the page as it is: the ghost ends unless moves of it still wait.
  function restorePreview() {
    if (ghost && ghostWaits(ghost.entryId)) {
      drawGhost();
      return;
    }
    endGhost();
    hooks.call('renderPreview');
  }

  function onKey(event) {
    if (!on || drag || event.metaKey || isTextInput(event.target)) return;
    const step = arrowShift(event);
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const entry = currentEntry();
    if (!entry) {
      ui.showToast(DRAG_TEXT.noPage, 'error');
      return;
    }
    const canvas = hooks.call('previewCanvas');
    if (!canvas) {
      queue.apply(entry.id, step.dx, step.dy, { notify: false });
      return;
    }
    const g = ghostFor(entry, canvas);
    g.dx = roundTenth(g.dx + step.dx);
    g.dy = roundTenth(g.dy + step.dy);
    arrows.add(entry.id, step.dx, step.dy);
    drawGhost();
    ui.setStatus(movingText(entry.id, g.dx - g.appliedDx, g.dy - g.appliedDy));
  }

  function setShiftDragMode(value) {
    const next = Boolean(value);
    if (next === on) return { ok: true, on };
    if (next) {
      for (const other of hooks.get('previewTools')) {
        if (other !== tool && other?.isOn?.()) other.turnOff?.();
      }
    }
    on = next;
    arrows.drop();
    drag = null;
    endGhost();
    const button = doc.getElementById('btnPageShift');
    button?.classList.toggle('active', on);
    button?.setAttribute('aria-pressed', String(on));
    doc.getElementById('largePreviewFrame')?.classList.toggle('shift-mode', on);
    if (on) doc.addEventListener('keydown', onKey, true);
    else doc.removeEventListener('keydown', onKey, true);
    hooks.call('refreshPreviewToolHint');
    ui.setStatus(on ? DRAG_TEXT.on : DRAG_TEXT.off);
    if (!on) hooks.call('renderPreview');
    return { ok: true, on };
  }

  const tool = {
    name: 'pageShift',
    usesPointer: true,
    hint: DRAG_TEXT.hint,
    isOn: () => on,
    turnOff: () => {
      if (on) setShiftDragMode(false);
    },
    pointerDown: (event) => {
      if (!on || event.button !== 0) return false;
      const entry = currentEntry();
      const canvas = hooks.call('previewCanvas');
      if (!entry || !canvas) return false;
      const rect = canvas.getBoundingClientRect();
      const x = (event.clientX - rect.left) / rect.width;
      const y = (event.clientY - rect.top) / rect.height;
      if (x < 0 || x > 1 || y < 0 || y > 1) return false;
      groups?.cancelRenderGroup('primary');
      groups?.cancelRenderGroup('continuous');
      const g = ghostFor(entry, canvas);
      drag = { pointerId: event.pointerId, entryId: entry.id, x0: x, y0: y, rect, dx: 0, dy: 0, baseDx: g.dx, baseDy: g.dy, moved: false };
      showBoxes(g.dx, g.dy, g.size);
      event.target?.setPointerCapture?.(event.pointerId);
      ui.setStatus(DRAG_TEXT.dragging);
      return true;
    },
    pointerMove: (event) => {
      if (!drag || event.pointerId !== drag.pointerId) return;
      const x = (event.clientX - drag.rect.left) / drag.rect.width;
      const y = (event.clientY - drag.rect.top) / drag.rect.height;
      let dx = (x - drag.x0) * ghost.size.widthMM;
      let dy = (drag.y0 - y) * ghost.size.heightMM;
      if (event.shiftKey) ({ dx, dy } = snapShiftVector(dx, dy));
      drag.dx = dx;
      drag.dy = dy;
      if (Math.hypot(dx, dy) > NO_MOVE_MM) drag.moved = true;
      if (!frame) {
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (drag && ghost) drawGhost(drag.baseDx + drag.dx, drag.baseDy + drag.dy);
        });
      }
      const rest = { dx: drag.baseDx + dx - (ghost?.appliedDx ?? 0), dy: drag.baseDy + dy - (ghost?.appliedDy ?? 0) };
      ui.setStatus(`${movingText(drag.entryId, rest.dx, rest.dy)}${event.shiftKey ? ' · Shift 45°/90°' : ''} · 가이드 고정`);
    },
    pointerUp: (event) => {
      if (!drag || (event && event.pointerId !== drag.pointerId)) return;
      const done = drag;
      drag = null;
      const dx = roundTenth(done.dx);
      const dy = roundTenth(done.dy);
      if (!ghost || !done.moved || (Math.abs(dx) < NO_MOVE_MM && Math.abs(dy) < NO_MOVE_MM)) {
        restorePreview();
        ui.setStatus(DRAG_TEXT.idle);
        return;
      }
      ghost.dx = roundTenth(done.baseDx + dx);
      ghost.dy = roundTenth(done.baseDy + dy);
      drawGhost();
      queue.apply(done.entryId, dx, dy, { notify: true });
    },
  };

  return {
    tool,
    setShiftDragMode,
    queue,
    commands: { pageShiftTool: () => setShiftDragMode(!on), setShiftDragMode: (value) => setShiftDragMode(value) },
    ghost: () => (ghost ? { entryId: ghost.entryId, dx: ghost.dx, dy: ghost.dy, appliedDx: ghost.appliedDx, appliedDy: ghost.appliedDy } : null),
    hooks: { previewTools: tool, previewOverlayRedraws: previewDrawn },
  };
}
