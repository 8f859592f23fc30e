// The file-order dialog (`fileOrderOverlay`): several files being added are shown with their
// page counts before they are combined, to be sorted by name, swapped in pairs, moved, dragged
// or removed; confirming hands the ordered list to the import. Also the notice about file
// names with runs of spaces (`fileNameNoticeOverlay`).
//
// `fileOrderState` is null while the dialog is closed. Page counts are asked for all files at
// once when it opens; their answers draw into the dialog only while it still shows the state
// they were asked for.

import { $, isOpen, mountMarkup, nextFrame } from '../lib/dom.js';
import { isDuplexAlign } from '../pages/preferences-adding.js';
import { sortPathsByFileName } from './input-paths.js';
import { clampInsertIndex } from './page-import-rules.js';
import {
  autoScrollStep,
  clickSelection,
  dropTargetAt,
  moveDraggedPaths,
  pageCell,
  removeRow,
  swapPairs,
  swapWithNeighbour,
  wheelScrollPixels,
} from './file-order-rules.js';
import fileOrderDialogMarkup from './file-order-dialog.html?raw';

// The file-order dialog and the file-name notice, mounted once at boot before anything looks its elements up.
export function mountFileOrderDialog(doc = document) {
  mountMarkup(fileOrderDialogMarkup, doc);
}

export const APPLY_ORDER_LABEL = 'PDF 파일 순서 적용';

export const FILE_ORDER_TEXT = Object.freeze({
  summary: (files, position) => `${files}개 파일 · ${position}번 위치부터 추가`,
  up: '위로 이동',
  down: '아래로 이동',
  remove: '목록에서 삭제',
  removeLabel: (name) => `${name} 목록에서 삭제`,
  allRemoved: '목록에서 파일을 모두 뺐습니다.',
  sortedAsc: '파일명을 기준으로 오름차순 정렬했습니다.',
  sortedDesc: '파일명을 기준으로 내림차순 정렬했습니다.',
  swapped: '파일 홀짝 순서를 1↔2, 3↔4 방식으로 교환했습니다.',
});

const DROP_CLASSES = ['order-drop-before', 'order-drop-after'];

// `paths`: display paths; `ui`: {showToast}; `apply()`: the confirm command (guarded, see
// opening.js), which calls `takeConfirmed()`.
export function createFileOrderDialog({ App, paths, ui, apply, doc = globalThis.document }) {
  let fileOrderState = null;
  let selected = new Set();
  let anchor = null;
  const drag = { paths: null, fromIndex: null, dropIndex: null, lastY: null, speed: 0, frame: null };

  const list = () => $('fileOrderList');
  const rowsOf = (element) => [...(element?.querySelectorAll('.file-order-item') ?? [])];

  // ---- opening and closing ----

  function openFileOrder(given, insertIndex, tab) {
    const state = {
      paths: [...given],
      pageCounts: new Map(),
      insertIndex: clampInsertIndex(insertIndex, tab.items.length),
      targetSessionId: tab.id,
    };
    fileOrderState = state;
    selected = new Set();
    anchor = null;
    resetDrag();
    renderFileOrderList();
    const overlay = $('fileOrderOverlay');
    if (overlay) overlay.hidden = false;
    $('btnFileOrderConfirm')?.focus();
    // Keyed by the paths as asked: the list may have been reordered while the counts came.
    const asked = [...state.paths];
    Promise.allSettled(asked.map((p) => App.GetPDFPageCount(p))).then((answers) => {
      answers.forEach((answer, i) => {
        const n = Number(answer.value);
        state.pageCounts.set(asked[i], answer.status === 'fulfilled' && Number.isFinite(n) ? n : null);
      });
      if (fileOrderState === state) renderFileOrderList();
    });
    return state;
  }

  function endDialog() {
    stopAutoScroll();
    resetDrag();
    fileOrderState = null;
    selected = new Set();
    anchor = null;
    const overlay = $('fileOrderOverlay');
    if (overlay) overlay.hidden = true;
  }

  function closeFileOrder() {
    endDialog();
    $('btnAddFiles')?.focus();
  }

  // The confirmed order, taken out of the dialog (which closes); null when nothing is left.
  function takeConfirmed() {
    const state = fileOrderState;
    if (!state || state.paths.length === 0) return null;
    endDialog();
    return { paths: state.paths, insertIndex: state.insertIndex, tabId: state.targetSessionId };
  }

  // ---- drawing ----

  function renderFileOrderList() {
    const state = fileOrderState;
    const element = list();
    if (!state || !element) return;
    const summary = $('fileOrderSummary');
    if (summary) summary.textContent = FILE_ORDER_TEXT.summary(state.paths.length, state.insertIndex + 1);
    selected = new Set([...selected].filter((p) => state.paths.includes(p)));
    const duplex = isDuplexAlign();
    element.replaceChildren(...state.paths.map((path, i) => makeRow(state, path, i, duplex)));
  }

  function makeRow(state, path, index, duplex) {
    const shown = paths.displayPathOf(path);
    const name = paths.displayBaseName(path);
    const row = doc.createElement('li');
    row.className = 'file-order-item';
    row.draggable = true;
    row.dataset.index = String(index);
    row.title = shown;
    row.setAttribute('role', 'option');
    const isSelected = selected.has(path);
    row.classList.toggle('order-selected', isSelected);
    row.setAttribute('aria-selected', String(isSelected));

    const number = doc.createElement('span');
    number.className = 'file-order-number';
    number.textContent = String(index + 1);
    const label = doc.createElement('span');
    label.className = 'file-order-name';
    label.textContent = name;
    const cell = pageCell(state.pageCounts.get(path), duplex);
    const pages = doc.createElement('span');
    pages.className = 'file-order-pages';
    if (cell.className) pages.classList.add(cell.className);
    pages.textContent = cell.text;
    if (cell.title) pages.title = cell.title;

    const actions = doc.createElement('span');
    actions.className = 'file-order-actions';
    const up = orderButton('▲', FILE_ORDER_TEXT.up, index === 0, () => moveRow(index, -1));
    const down = orderButton('▼', FILE_ORDER_TEXT.down, index === state.paths.length - 1, () => moveRow(index, 1));
    const remove = orderButton('−', FILE_ORDER_TEXT.remove, false, () => removeAt(index));
    remove.classList.add('order-remove');
    remove.setAttribute('aria-label', FILE_ORDER_TEXT.removeLabel(name));
    actions.append(up, down, remove);
    row.append(number, label, pages, actions);
    return row;
  }

  function orderButton(text, title, disabled, onClick) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'order-button';
    button.textContent = text;
    button.title = title;
    button.disabled = disabled;
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      onClick();
    });
    return button;
  }

  // ---- list commands ----

  function beforeCommand() {
    stopAutoScroll();
    clearDropMarks();
  }

  function moveRow(index, delta) {
    const state = fileOrderState;
    if (!state) return;
    beforeCommand();
    const next = swapWithNeighbour(state.paths, index, delta);
    if (!next) return;
    state.paths = next;
    renderFileOrderList();
  }

  function removeAt(index) {
    const state = fileOrderState;
    if (!state) return;
    beforeCommand();
    const path = state.paths[index];
    const result = removeRow(state.paths, index, anchor);
    state.paths = result.paths;
    anchor = result.anchor;
    state.pageCounts.delete(path);
    selected.delete(path);
    if (state.paths.length === 0) {
      closeFileOrder();
      ui.showToast(FILE_ORDER_TEXT.allRemoved);
      return;
    }
    renderFileOrderList();
  }

  function sortList(descending) {
    const state = fileOrderState;
    if (!state) return;
    beforeCommand();
    state.paths = sortPathsByFileName(state.paths, descending, paths.displayPathOf);
    anchor = null;
    renderFileOrderList();
    ui.showToast(descending ? FILE_ORDER_TEXT.sortedDesc : FILE_ORDER_TEXT.sortedAsc);
  }

  function swapListPairs() {
    const state = fileOrderState;
    if (!state) return;
    beforeCommand();
    state.paths = swapPairs(state.paths);
    selected = new Set();
    anchor = null;
    renderFileOrderList();
    ui.showToast(FILE_ORDER_TEXT.swapped);
  }

  function moveDraggedTo(dropIndex) {
    const state = fileOrderState;
    if (!state || !drag.paths) return;
    const result = moveDraggedPaths(state.paths, drag.paths, dropIndex);
    state.paths = result.paths;
    selected = new Set(drag.paths);
    anchor = result.anchor;
    renderFileOrderList();
  }

  // ---- dragging rows ----

  function resetDrag() {
    drag.paths = null;
    drag.fromIndex = null;
    drag.dropIndex = null;
    drag.lastY = null;
    for (const row of rowsOf(list())) row.classList.remove('order-dragging', ...DROP_CLASSES);
  }

  function clearDropMarks() {
    for (const row of rowsOf(list())) row.classList.remove(...DROP_CLASSES);
  }

  function updateDropIndex(y) {
    const rows = rowsOf(list());
    const target = dropTargetAt(
      rows.map((r) => r.getBoundingClientRect()),
      y,
    );
    clearDropMarks();
    if (target.mark) rows[target.mark.row]?.classList.add(`order-drop-${target.mark.where}`);
    drag.dropIndex = target.index;
    return target.index;
  }

  function stopAutoScroll() {
    drag.speed = 0;
    if (drag.frame !== null) {
      (globalThis.cancelAnimationFrame ?? clearTimeout)(drag.frame);
      drag.frame = null;
    }
  }

  function updateAutoScroll(y) {
    const element = list();
    if (!element) return;
    drag.speed = autoScrollStep(y, element.getBoundingClientRect());
    if (drag.speed === 0) {
      stopAutoScroll();
      return;
    }
    if (drag.frame !== null) return;
    const schedule = globalThis.requestAnimationFrame ?? ((fn) => setTimeout(fn, 16));
    const step = () => {
      drag.frame = null;
      if (!drag.paths || drag.speed === 0) return;
      element.scrollTop += drag.speed;
      if (drag.lastY !== null) updateDropIndex(drag.lastY);
      drag.frame = schedule(step);
    };
    drag.frame = schedule(step);
  }

  const rowFrom = (event) => event.target?.closest?.('.file-order-item') ?? null;
  const rowIndex = (row) => Number(row?.dataset.index);

  function bindList(element) {
    element.addEventListener('click', (event) => {
      const row = rowFrom(event);
      const state = fileOrderState;
      if (!row || !state || event.target.closest('button')) return;
      const result = clickSelection(state.paths, selected, anchor, rowIndex(row), {
        shift: event.shiftKey,
        ctrl: event.ctrlKey || event.metaKey,
      });
      selected = result.selected;
      anchor = result.anchor;
      renderFileOrderList();
    });

    element.addEventListener('dragstart', (event) => {
      const row = rowFrom(event);
      const state = fileOrderState;
      if (!row || !state) return;
      stopAutoScroll();
      clearDropMarks();
      const index = rowIndex(row);
      const path = state.paths[index];
      if (!selected.has(path)) {
        selected = new Set([path]);
        anchor = index;
        for (const other of rowsOf(element)) {
          const on = other === row;
          other.classList.toggle('order-selected', on);
          other.setAttribute('aria-selected', String(on));
        }
      }
      drag.paths = state.paths.filter((p) => selected.has(p));
      drag.fromIndex = index;
      if (event.dataTransfer) {
        event.dataTransfer.setData('text/plain', String(index));
        event.dataTransfer.effectAllowed = 'move';
      }
      nextFrame(() => row.classList.add('order-dragging'));
    });

    element.addEventListener('dragover', (event) => {
      if (!drag.paths) return;
      event.preventDefault();
      drag.lastY = event.clientY;
      updateAutoScroll(event.clientY);
      updateDropIndex(event.clientY);
    });

    element.addEventListener('drop', (event) => {
      if (!drag.paths) return;
      event.preventDefault();
      const row = rowFrom(event);
      const fallback = row ? rowIndex(row) : (fileOrderState?.paths.length ?? 0);
      const index = drag.dropIndex ?? fallback;
      stopAutoScroll();
      moveDraggedTo(index);
      resetDrag();
    });

    element.addEventListener('dragleave', (event) => {
      if (!drag.paths) return;
      const to = event.relatedTarget;
      if (!to || !element.contains(to)) {
        clearDropMarks();
        stopAutoScroll();
      }
    });

    element.addEventListener('dragend', () => {
      stopAutoScroll();
      resetDrag();
    });
  }

  function onWheel(event) {
    const element = list();
    if (!drag.paths || !fileOrderState || !element || !isOpen('fileOrderOverlay')) return;
    element.scrollTop += wheelScrollPixels(event, element.clientHeight);
    event.preventDefault();
    updateDropIndex(drag.lastY ?? event.clientY);
  }

  // ---- the notice ----

  function showFileNameNotice(names) {
    const notice = $('fileNameNoticeList');
    if (notice) {
      notice.replaceChildren(
        ...names.map((name) => {
          const item = doc.createElement('li');
          item.textContent = name;
          return item;
        }),
      );
    }
    const overlay = $('fileNameNoticeOverlay');
    if (overlay) overlay.hidden = false;
    nextFrame(() => $('btnFileNameNoticeClose')?.focus());
  }

  function closeFileNameNotice() {
    const overlay = $('fileNameNoticeOverlay');
    if (overlay) overlay.hidden = true;
  }

  // ---- wiring ----

  let wired = false;
  function wireFileOrderDialog(registerEscapeCloser) {
    if (wired) return;
    wired = true;
    const element = list();
    if (element) bindList(element);
    doc.defaultView?.addEventListener('wheel', onWheel, { passive: false, capture: true });
    $('btnFileOrderSortAsc')?.addEventListener('click', () => sortList(false));
    $('btnFileOrderSortDesc')?.addEventListener('click', () => sortList(true));
    $('btnFileOrderSwapPairs')?.addEventListener('click', () => swapListPairs());
    $('btnFileOrderConfirm')?.addEventListener('click', () => apply());
    $('btnFileOrderCancel')?.addEventListener('click', () => closeFileOrder());
    $('btnFileOrderCloseTop')?.addEventListener('click', () => closeFileOrder());
    $('btnFileNameNoticeClose')?.addEventListener('click', () => closeFileNameNotice());
    $('btnFileNameNoticeCloseTop')?.addEventListener('click', () => closeFileNameNotice());
    registerEscapeCloser?.('fileOrderOverlay', () => closeFileOrder());
    registerEscapeCloser?.('fileNameNoticeOverlay', () => closeFileNameNotice());
  }

  return {
    openFileOrder,
    renderFileOrderList,
    closeFileOrder,
    takeConfirmed,
    showFileNameNotice,
    closeFileNameNotice,
    wireFileOrderDialog,
    state: () => fileOrderState,
    selection: () => ({ selected: new Set(selected), anchor }),
  };
}
