// The custom n-up layout editor inside the n-up dialog: the front and back slot grids, each
// drawn as a scaled board of the sheet (number edit, right-click menu, drag-to-merge handles),
// duplex mirroring with automatic numbers, automatic filling, the zoom and the resizable card.
// The grids' slots live here; the dialog reads them with `readSlotGrid` and is told of every
// committed change through `onChange`.

import { $ } from '../lib/dom.js';
import {
  AUTO_FILL_TEXT,
  autoFillSlotNumbers as numberedGrids,
  canMergeSlot,
  defaultSlotGrid,
  mergeSlot,
  mirrorSlotGrid,
  normalizeSlots,
  slotGridsDiffer,
  slotPageSizes,
  sortSlots,
  unmergeSlot,
} from './custom-layout-rules.js';
import { contentSize, gridMetrics, slotCell } from './nup-metrics.js';
import { markMargin } from './nup-rules.js';

export const FRONT_GRID_ID = 'nupCustomSlotGrid';
export const BACK_GRID_ID = 'nupCustomSlotGridEven';
export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;
const ZOOM_STEP = 1.25;
const MENU_ID = 'nupSlotContextMenu';
const WINDOW_INSET_PX = 8;
const TURNS = [0, 90, 180, 270];

const TEXT = Object.freeze({
  numberTitle: '클릭하여 쪽번호 입력',
  numberLabel: (row, col, n) => `${row + 1}행 ${col + 1}열 쪽번호 ${n}`,
  numberInput: '현재 문서 쪽번호 입력',
  east: '오른쪽으로 한 칸 합치기',
  south: '아래로 한 칸 합치기',
  autoTitle: '자동 번호 설정: 홀수면 홀수 번호의 다음 짝수(n+1)가 좌우 대응 칸에 들어갑니다',
  mergeRight: '오른쪽과 합치기',
  mergeDown: '아래와 합치기',
  unmerge: '합치기 해제',
  board: (w, h) => `대지 미리보기 ${w.toFixed(1)} × ${h.toFixed(1)} mm`,
});

export const clampZoom = (z) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Number.isFinite(z) ? z : 1));

// `context()`: {settings, tabItems} of the dialog right now; `onChange()`: refresh the dialog.
export function createCustomLayoutEditor({ ui, context, onChange }) {
  const grids = { [FRONT_GRID_ID]: [], [BACK_GRID_ID]: [] };
  const sizes = { [FRONT_GRID_ID]: null, [BACK_GRID_ID]: null };
  let zoom = 1;
  let drag = null;

  const settings = () => context().settings;
  const autoNumbers = () => settings().duplex && $('chkNUpAutoPageNumbers')?.checked !== false;

  // Reads only the editor's own state: the dialog's settings read the grids through here.
  const readSlotGrid = (id) => normalizeSlots(grids[id], sizes[id]?.cols ?? 1);

  function renderSlotGrid(id, cols, rows, slots) {
    grids[id] = slots && slots.length > 0 ? sortSlots(slots) : defaultSlotGrid(cols, rows);
    sizes[id] = { cols, rows };
    drawGrid(id);
  }

  function ensureSlotGrid(cols, rows, id, slots) {
    if (slots && slots.length > 0) return renderSlotGrid(id, cols, rows, normalizeSlots(slots, cols));
    const same = sizes[id]?.cols === cols && sizes[id]?.rows === rows && grids[id].length > 0;
    if (same) return drawGrid(id);
    return renderSlotGrid(id, cols, rows, []);
  }

  // One edited grid in; with duplex the other side follows (Algorithm of the mirror).
  function replaceSlotGrid(id, cols, rows, slots, { mirror = true, refresh = true } = {}) {
    grids[id] = sortSlots(slots);
    sizes[id] = { cols, rows };
    if (mirror && settings().duplex) {
      if (id === FRONT_GRID_ID) {
        grids[BACK_GRID_ID] = mirrorSlotGrid(grids[FRONT_GRID_ID], grids[BACK_GRID_ID], cols, autoNumbers());
      } else {
        grids[FRONT_GRID_ID] = mirrorSlotGrid(grids[BACK_GRID_ID], grids[FRONT_GRID_ID], cols, false);
        if (autoNumbers()) grids[BACK_GRID_ID] = mirrorSlotGrid(grids[FRONT_GRID_ID], grids[BACK_GRID_ID], cols, true);
      }
      sizes[FRONT_GRID_ID] = sizes[BACK_GRID_ID] = { cols, rows };
    }
    drawGrid(FRONT_GRID_ID);
    drawGrid(BACK_GRID_ID);
    if (refresh) onChange();
  }

  // At every refresh while duplex: the back grid derived from the front, replaced only when it
  // differs (numbers count only with automatic numbers).
  function syncEvenGrid() {
    const s = settings();
    if (!s.duplex || grids[FRONT_GRID_ID].length === 0) return;
    const derived = mirrorSlotGrid(grids[FRONT_GRID_ID], grids[BACK_GRID_ID], s.cols, autoNumbers());
    if (slotGridsDiffer(derived, grids[BACK_GRID_ID], autoNumbers())) {
      grids[BACK_GRID_ID] = derived;
      sizes[BACK_GRID_ID] = { cols: s.cols, rows: s.rows };
    }
  }

  function autoFillSlotNumbers() {
    const s = settings();
    const got = numberedGrids(grids[FRONT_GRID_ID], s.cols, s.rows, s.duplex);
    if (got.error) {
      ui.showToast(got.error, 'error');
      return;
    }
    if (s.duplex) $('chkNUpAutoPageNumbers').checked = false;
    grids[FRONT_GRID_ID] = got.front;
    if (s.duplex) grids[BACK_GRID_ID] = got.back;
    sizes[FRONT_GRID_ID] = sizes[BACK_GRID_ID] = { cols: s.cols, rows: s.rows };
    ui.showToast(s.duplex ? AUTO_FILL_TEXT.duplex : AUTO_FILL_TEXT.single, 'success');
    onChange();
  }

  // ---- drawing ----

  function drawGrid(id) {
    const element = $(id);
    const size = sizes[id];
    if (!element || !size) return;
    const board = document.createElement('div');
    board.className = 'nup-slot-board';
    board.dataset.cols = String(size.cols);
    board.dataset.rows = String(size.rows);
    const locked = id === BACK_GRID_ID && autoNumbers();
    grids[id].forEach((slot, index) => board.append(slotElement(id, slot, index, size, locked)));
    element.replaceChildren(board);
    renderSlotBoardPreview(id);
  }

  function slotElement(id, slot, index, size, locked) {
    const el = document.createElement('div');
    el.className = `nup-slot rot-${slot.rotation}`;
    el.classList.toggle('is-merged', slot.colSpan > 1 || slot.rowSpan > 1);
    el.dataset.index = String(index);
    el.dataset.grid = id;
    el.style.gridColumn = `${slot.col + 1} / span ${slot.colSpan}`;
    el.style.gridRow = `${slot.row + 1} / span ${slot.rowSpan}`;
    const number = document.createElement('button');
    number.type = 'button';
    number.className = 'nup-slot-number';
    number.textContent = String(slot.pageNo);
    number.title = locked ? TEXT.autoTitle : TEXT.numberTitle;
    number.setAttribute('aria-label', TEXT.numberLabel(slot.row, slot.col, slot.pageNo));
    number.disabled = locked;
    const arrow = document.createElement('span');
    arrow.className = 'nup-slot-arrow';
    arrow.style.transform = `rotate(${slot.rotation}deg)`;
    arrow.setAttribute('aria-hidden', 'true');
    const east = document.createElement('span');
    east.className = 'nup-slot-handle nup-slot-handle-e';
    east.title = TEXT.east;
    east.dataset.direction = 'right';
    east.hidden = slot.col + slot.colSpan >= size.cols;
    const south = document.createElement('span');
    south.className = 'nup-slot-handle nup-slot-handle-s';
    south.title = TEXT.south;
    south.dataset.direction = 'down';
    south.hidden = slot.row + slot.rowSpan >= size.rows;
    el.append(arrow, number, east, south);
    return el;
  }

  // The board as a scaled sheet: tracks by the column widths and row heights of the unit's pages.
  function renderSlotBoardPreview(id) {
    const element = $(id);
    const board = element?.querySelector('.nup-slot-board');
    const s = settings();
    if (!board || !s) return;
    const slots = grids[id];
    const metrics = gridMetrics(sizes[id].cols, sizes[id].rows, slotPageSizes(context().tabItems, slots), slots, Number(s.gapX) || 0, Number(s.gapY) || 0);
    const content = contentSize(metrics);
    if (!(content.width > 0) || !(content.height > 0)) return;
    const L = markMargin(s);
    const margins = [s.marginTop, s.marginRight, s.marginBottom, s.marginLeft].map((m) => Number(m) || 0);
    const sheetW = s.paperMode === 'custom' ? s.paperWidth : content.width + margins[1] + margins[3] + 2 * L;
    const sheetH = s.paperMode === 'custom' ? s.paperHeight : content.height + margins[0] + margins[2] + 2 * L;
    if (!(sheetW > 0) || !(sheetH > 0)) return;
    const area = element.getBoundingClientRect();
    const availW = area.width > 0 ? Math.max(180, area.width - 24) : 360;
    const availH = area.height > 0 ? Math.max(180, area.height - 24) : 390;
    const p = Math.min(availW / sheetW, availH / sheetH) * zoom;
    board.style.width = `${sheetW * p}px`;
    board.style.height = `${sheetH * p}px`;
    board.style.gridTemplateColumns = metrics.colW.map((w) => `${Math.max(0.01, w)}fr`).join(' ');
    board.style.gridTemplateRows = metrics.rowH.map((h) => `${Math.max(0.01, h)}fr`).join(' ');
    board.style.columnGap = `${Math.max(0, metrics.gapX) * p}px`;
    board.style.rowGap = `${Math.max(0, metrics.gapY) * p}px`;
    board.style.padding = margins.map((m) => `${(m + L) * p}px`).join(' ');
    board.dataset.cropMarks = String(Boolean(s.cropMarks));
    board.setAttribute('aria-label', TEXT.board(sheetW, sheetH));
    const overlapping = metrics.gapX < 0 || metrics.gapY < 0;
    board.classList.toggle('is-overlapping', overlapping);
    for (const el of board.querySelectorAll('.nup-slot')) {
      const slot = slots[Number(el.dataset.index)];
      if (!overlapping || !slot) {
        el.style.position = el.style.left = el.style.top = el.style.width = el.style.height = el.style.zIndex = '';
        continue;
      }
      const cell = slotCell(metrics, slot);
      Object.assign(el.style, {
        position: 'absolute',
        left: `${(margins[3] + L + cell.x) * p}px`,
        top: `${(margins[0] + L + cell.y) * p}px`,
        width: `${cell.w * p}px`,
        height: `${cell.h * p}px`,
        zIndex: String(Number(el.dataset.index) + 1),
      });
    }
  }

  function setNUpPreviewZoom(value) {
    zoom = clampZoom(value);
    const label = $('btnNUpZoomReset');
    if (label) label.textContent = `${Math.round(zoom * 100)}%`;
    renderSlotBoardPreview(FRONT_GRID_ID);
    renderSlotBoardPreview(BACK_GRID_ID);
  }

  // ---- editing ----

  function editNumber(button) {
    const el = button.closest('.nup-slot');
    const id = el.dataset.grid;
    const index = Number(el.dataset.index);
    const slot = grids[id][index];
    if (!slot || (id === BACK_GRID_ID && autoNumbers())) return;
    const input = document.createElement('input');
    input.type = 'number';
    input.min = '1';
    input.step = '1';
    input.value = String(slot.pageNo);
    input.className = 'nup-slot-input';
    input.setAttribute('aria-label', TEXT.numberInput);
    let cancelled = false;
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') input.blur();
      if (event.key === 'Escape') {
        event.stopPropagation();
        cancelled = true;
        input.blur();
      }
    });
    input.addEventListener('blur', () => {
      const n = Number(input.value);
      const next = grids[id].map((s) => ({ ...s }));
      if (!cancelled && Number.isFinite(n) && Math.trunc(n) >= 1) next[index].pageNo = Math.trunc(n);
      const { cols, rows } = sizes[id];
      replaceSlotGrid(id, cols, rows, next);
    });
    button.replaceWith(input);
    input.focus();
    input.select();
  }

  function closeMenu() {
    $(MENU_ID)?.remove();
  }

  function openMenu(el, x, y) {
    closeMenu();
    const id = el.dataset.grid;
    const index = Number(el.dataset.index);
    const slot = grids[id][index];
    if (!slot) return;
    const { cols, rows } = sizes[id];
    const menu = document.createElement('div');
    menu.id = MENU_ID;
    menu.className = 'nup-slot-menu';
    menu.setAttribute('role', 'menu');
    const item = (label, enabled, act, current = false) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = label;
      b.disabled = !enabled;
      b.classList.toggle('is-current', current);
      b.addEventListener('click', () => {
        closeMenu();
        act();
      });
      menu.append(b);
    };
    const edit = (next) => replaceSlotGrid(id, cols, rows, next);
    for (const turn of TURNS) {
      item(`${turn}°`, true, () => edit(grids[id].map((s, i) => (i === index ? { ...s, rotation: turn } : { ...s }))), slot.rotation === turn);
    }
    item(TEXT.mergeRight, canMergeSlot(grids[id], index, 'right', cols, rows), () => edit(mergeSlot(grids[id], index, 'right', cols, rows)));
    item(TEXT.mergeDown, canMergeSlot(grids[id], index, 'down', cols, rows), () => edit(mergeSlot(grids[id], index, 'down', cols, rows)));
    item(TEXT.unmerge, slot.colSpan > 1 || slot.rowSpan > 1, () => edit(unmergeSlot(grids[id], index)));
    document.body.append(menu);
    const box = menu.getBoundingClientRect();
    menu.style.left = `${Math.max(WINDOW_INSET_PX, Math.min(x, window.innerWidth - box.width - WINDOW_INSET_PX))}px`;
    menu.style.top = `${Math.max(WINDOW_INSET_PX, Math.min(y, window.innerHeight - box.height - WINDOW_INSET_PX))}px`;
  }

  // The target column (row) under the pointer, as if every track were equally wide.
  function trackUnder(board, event, horizontal, slot, count) {
    const box = board.getBoundingClientRect();
    const style = getComputedStyle(board);
    const start = horizontal ? box.left + (parseFloat(style.paddingLeft) || 0) : box.top + (parseFloat(style.paddingTop) || 0);
    const inner = horizontal
      ? box.width - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0)
      : box.height - (parseFloat(style.paddingTop) || 0) - (parseFloat(style.paddingBottom) || 0);
    const gap = parseFloat(horizontal ? style.columnGap : style.rowGap) || 0;
    const track = (inner - gap * (count - 1)) / count;
    const at = Math.floor(((horizontal ? event.clientX : event.clientY) - start) / Math.max(1, track + gap));
    const own = horizontal ? slot.col : slot.row;
    return Math.min(count - 1, Math.max(own, at));
  }

  function startDrag(handle, event) {
    const el = handle.closest('.nup-slot');
    const id = el.dataset.grid;
    const index = Number(el.dataset.index);
    if (!grids[id][index]) return;
    event.preventDefault();
    drag = { id, index, direction: handle.dataset.direction, original: grids[id].map((s) => ({ ...s })), shown: null, pointerId: event.pointerId };
    handle.setPointerCapture?.(event.pointerId);
  }

  function moveDrag(event) {
    if (!drag) return;
    const { id, index, direction, original } = drag;
    const { cols, rows } = sizes[id];
    const board = $(id).querySelector('.nup-slot-board');
    const slot = original[index];
    const horizontal = direction === 'right';
    const target = trackUnder(board, event, horizontal, slot, horizontal ? cols : rows);
    const end = horizontal ? slot.col + slot.colSpan - 1 : slot.row + slot.rowSpan - 1;
    const grows = target > end && canMergeSlot(original, index, direction, cols, rows);
    const next = grows ? mergeSlot(original, index, direction, cols, rows) : original;
    if (next === drag.shown || (!grows && drag.shown === null)) return;
    drag.shown = grows ? next : null;
    grids[id] = next;
    if (settings().duplex) replaceSlotGrid(id, cols, rows, next, { refresh: false });
    else drawGrid(id);
  }

  function endDrag() {
    if (!drag) return;
    const { id, shown, original } = drag;
    drag = null;
    const { cols, rows } = sizes[id];
    if (shown) replaceSlotGrid(id, cols, rows, shown);
    else {
      grids[id] = original;
      onChange();
    }
  }

  function wire() {
    for (const id of [FRONT_GRID_ID, BACK_GRID_ID]) {
      const element = $(id);
      if (!element) continue;
      element.addEventListener('click', (event) => {
        const button = event.target.closest('.nup-slot-number');
        if (button && !button.disabled) editNumber(button);
      });
      element.addEventListener('contextmenu', (event) => {
        const el = event.target.closest('.nup-slot');
        if (!el) return;
        event.preventDefault();
        openMenu(el, event.clientX, event.clientY);
      });
      element.addEventListener('pointerdown', (event) => {
        const handle = event.target.closest('.nup-slot-handle');
        if (handle && event.button === 0) startDrag(handle, event);
      });
    }
    document.addEventListener('pointermove', moveDrag);
    document.addEventListener('pointerup', endDrag);
    document.addEventListener('pointercancel', endDrag);
    document.addEventListener('pointerdown', (event) => {
      const menu = $(MENU_ID);
      if (menu && !menu.contains(event.target)) closeMenu();
    });
    $('btnNUpAutoFill')?.addEventListener('click', autoFillSlotNumbers);
    $('btnNUpZoomOut')?.addEventListener('click', () => setNUpPreviewZoom(zoom / ZOOM_STEP));
    $('btnNUpZoomIn')?.addEventListener('click', () => setNUpPreviewZoom(zoom * ZOOM_STEP));
    $('btnNUpZoomReset')?.addEventListener('click', () => setNUpPreviewZoom(1));
  }

  return {
    wire,
    readSlotGrid,
    renderSlotGrid,
    ensureSlotGrid,
    replaceSlotGrid,
    syncEvenGrid,
    drawGrid,
    renderSlotBoardPreview,
    setNUpPreviewZoom,
    zoom: () => zoom,
    closeMenu,
  };
}
