// The pointer rules of the two panes' page lists (click, Ctrl, Shift, right-click, the rubber
// band, arrow keys, drags) and the plain cards of the right pane. The left pane's cards are the
// thumbnail grid's (page-grid.js); the rules here find any card by its `data-id`.
//
// Listeners are bound once per pane container and find the card by its `data-id`, so a redraw of
// the cards never leaves a stale handler behind. The left grid has cards only near its view:
// positions, boxes and scrolling there are the grid's (page-grid.js), which reach every entry;
// the right pane's list has a card for every entry and is measured in the page.

import { entryCaption, entrySource, snapshotPageItem } from '../../pages/page-entry.js';
import { applyClick, applyRubberBand, arrowTarget, reconcileSelection, selectOnly, selectedEntries } from '../../pages/selection.js';
import { dropIsCopy } from './tabs-drop.js';
import { insertionIndexAt } from '../../pages/insertion-index.js';

export const PAGE_DRAG_TYPE = 'application/x-tarvex-pages';

const SCROLL_MARGIN_PX = 14;

// `core` supplies: store, ui, lock, tabs, split, drop and the page's hooks.
export function createPageListView(core) {
  const { store } = core;
  const { hooks } = core;
  const containers = { left: null, right: null };

  const paneSession = (pane) => (pane === 'right' ? store.peerSession() : store.activeSession());
  const paneTarget = (pane) => (pane === 'right' ? core.split.peerTarget() : store.activeSession());
  const cardClass = (pane) => (pane === 'right' ? 'split-peer-page-card' : 'page-card');

  function renderAll({ syncMirroredPeer = true } = {}) {
    renderCards();
    renderAroundCards({ syncMirroredPeer });
  }

  // The two halves of `renderAll`: the active tab's cards (its files named to the back end as
  // shown), and what shows the tab beside them (the summary, the preview, the buttons, a right
  // pane showing the same tab, the layer views). A tab whose first pages just came in shows its
  // cards first and the rest once they are painted (documents/page-import.js).
  function renderCards() {
    if (store.renderSuspend > 0) return;
    core.tabs.nameShownPaths();
    renderGrid();
  }

  function renderAroundCards({ syncMirroredPeer = true } = {}) {
    if (store.renderSuspend > 0) return;
    hooks.call('refreshPageSummary');
    hooks.call('renderPreview');
    hooks.call('refreshButtons');
    if (syncMirroredPeer && store.peerIsShared()) core.split.renderPeerPane();
    hooks.call('refreshLayersIfFileChanged');
  }

  const renderGrid = () => core.grid.renderGrid();

  // The right pane's cards (the left pane's are the thumbnail grid's).
  function fillCards(container, pane, items, selectedIds) {
    const cards = items.map((entry, i) => makePeerCard(entry, i + 1, selectedIds.has(entry.id)));
    container.replaceChildren(...cards);
  }

  function makePeerCard(entry, position, selected) {
    const doc = core.doc;
    const card = doc.createElement('div');
    card.className = cardClass('right');
    card.classList.toggle('selected', selected);
    card.dataset.id = entry.id;
    card.draggable = true;
    card.tabIndex = -1;
    card.setAttribute('role', 'option');
    card.setAttribute('aria-selected', String(selected));
    card.title = entryCaption(entry);
    const line = doc.createElement('span');
    line.className = 'split-peer-page-line';
    line.textContent = core.split.peerCardLine(entry, position);
    const source = doc.createElement('span');
    source.className = 'page-source';
    source.textContent = entrySource(entry);
    card.append(line, source);
    return card;
  }

  const cardsOf = (container) => [...container.children].filter((n) => n.dataset?.id);
  const cardOf = (container, id) => cardsOf(container).find((n) => n.dataset.id === id) ?? null;

  function refreshSelectionMarks(pane, scrollToId) {
    const container = containers[pane];
    const target = paneTarget(pane);
    if (!container || !target) return;
    for (const card of cardsOf(container)) {
      const on = target.selectedIds.has(card.dataset.id);
      card.classList.toggle('selected', on);
      card.setAttribute('aria-selected', String(on));
    }
    if (scrollToId) scrollPaneToCard(pane, scrollToId);
  }

  function scrollPaneToCard(pane, id) {
    if (pane === 'left') core.grid.scrollCardIntoView(id);
    else if (containers[pane]) scrollCardIntoView(containers[pane], cardOf(containers[pane], id));
  }

  // Just enough scrolling that the card lies 14 px inside the list's edges.
  function scrollCardIntoView(container, card) {
    if (!card) return;
    const box = container.getBoundingClientRect();
    const r = card.getBoundingClientRect();
    if (r.top < box.top + SCROLL_MARGIN_PX) container.scrollTop -= box.top + SCROLL_MARGIN_PX - r.top;
    else if (r.bottom > box.bottom - SCROLL_MARGIN_PX) {
      container.scrollTop += r.bottom - (box.bottom - SCROLL_MARGIN_PX);
    }
  }

  // What follows every selection rule of a pane.
  function selectionChanged(pane, scrollToId) {
    if (pane === 'right') {
      core.split.setActivePane('right');
      core.split.renderPeerPane();
      if (scrollToId) scrollPaneToCard('right', scrollToId);
      return;
    }
    refreshSelectionMarks('left', scrollToId);
    hooks.call('refreshPageSummary');
    hooks.call('renderPreview');
    hooks.call('refreshButtons');
    // The current page's picture and its neighbours' come first, whatever rule picked it.
    core.grid.queueSelection(scrollToId);
  }

  // An arrow key on the active tab's list (also called by the keyboard wiring).
  function moveSelectionByArrow(key) {
    if (core.lock.isContextLocked() || hooks.call('objectToolHasSelection')) return false;
    const session = store.activeSession();
    if (!session || !containers.left) return false;
    const id = arrowTarget(session, key, core.grid.cardCenters());
    if (!id) return false;
    selectOnly(session, id);
    reconcileSelection(session);
    selectionChanged('left', id);
    return true;
  }

  function insertionIndexFor(container, event) {
    const left = container === containers.left;
    const card = event.target.closest?.('[data-id]');
    const cards = left ? null : cardsOf(container);
    const position = card ? (left ? core.grid.cardPosition(card) : cards.indexOf(card)) : -1;
    if (card && position >= 0 && container.contains(card)) {
      const r = card.getBoundingClientRect();
      return position + (event.clientX > (r.left + r.right) / 2 ? 1 : 0);
    }
    if (left) return core.grid.insertionIndexAt(event.clientX, event.clientY);
    return insertionIndexAt(
      cards.map((c) => c.getBoundingClientRect()),
      event.clientX,
      event.clientY,
    );
  }

  function clearDropMarks(container) {
    for (const card of cardsOf(container)) card.classList.remove('drop-before', 'drop-after');
  }

  function markDrop(container, index) {
    clearDropMarks(container);
    if (container === containers.left) {
      core.grid.markInsertion(index, 'drop-before', 'drop-after');
      return;
    }
    const cards = cardsOf(container);
    if (cards.length === 0) return;
    if (index < cards.length) cards[index].classList.add('drop-before');
    else cards[cards.length - 1].classList.add('drop-after');
  }

  // A small picture under the pointer: the card's thumbnail and "{n}페이지 복사" or "… 이동" (by
  // Ctrl or Meta at the start). It only has to exist while the drag starts.
  function setDragImage(event, card, count) {
    const transfer = event.dataTransfer;
    if (typeof transfer?.setDragImage !== 'function') return;
    const doc = core.doc;
    const preview = doc.createElement('div');
    preview.className = 'page-drag-preview';
    const canvas = card.querySelector('canvas');
    if (canvas?.dataset.thumbnailReady === '1') {
      try {
        const img = doc.createElement('img');
        img.src = canvas.toDataURL('image/png');
        img.alt = '';
        preview.append(img);
      } catch {
        // Without a picture the label alone is shown.
      }
    }
    const label = doc.createElement('span');
    label.textContent = `${count}페이지 ${event.ctrlKey || event.metaKey ? '복사' : '이동'}`;
    preview.append(label);
    doc.body.append(preview);
    const width = preview.getBoundingClientRect().width;
    transfer.setDragImage(preview, Math.max(16, width / 2), 24);
    setTimeout(() => preview.remove(), 0);
  }

  function bindPane(pane, container) {
    containers[pane] = container;
    const cardFrom = (event) => {
      const card = event.target.closest?.('[data-id]');
      return card && container.contains(card) ? card : null;
    };

    container.addEventListener('click', (event) => {
      const card = cardFrom(event);
      const target = paneTarget(pane);
      if (!card || !target) return;
      card.focus?.({ preventScroll: true });
      applyClick(target, card.dataset.id, { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey });
      selectionChanged(pane, card.dataset.id);
    });

    container.addEventListener('dblclick', () => {
      if (pane === 'right') core.split.setActivePane('right');
    });

    container.addEventListener('contextmenu', (event) => {
      const card = cardFrom(event);
      const target = paneTarget(pane);
      if (!card || !target) return;
      const id = card.dataset.id;
      if (pane === 'right') {
        applyClick(target, id, { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey });
        selectionChanged('right', id);
      } else if (!target.selectedIds.has(id)) {
        selectOnly(target, id);
        selectionChanged('left', id);
      }
      const openMenu = hooks.get('openPageContextMenu');
      if (openMenu) {
        event.preventDefault();
        openMenu(event, { pane, sessionId: paneSession(pane)?.id ?? null });
      }
    });

    container.addEventListener('dragstart', (event) => {
      const card = cardFrom(event);
      const session = paneSession(pane);
      const target = paneTarget(pane);
      if (!card || !session || !target) return;
      if (!target.selectedIds.has(card.dataset.id)) {
        selectOnly(target, card.dataset.id);
        refreshSelectionMarks(pane);
      }
      const dragged = selectedEntries(target);
      const ids = dragged.map((e) => e.id);
      core.tabs.storeActiveSession();
      // The snapshots are what a drag out of the window saves, whatever the list does meanwhile.
      store.drag = { sourceSessionId: session.id, sourcePane: pane, ids, snapshots: dragged.map(snapshotPageItem) };
      core.dragOut?.beginPageDrag(store.drag.snapshots, session.id);
      event.dataTransfer?.setData(PAGE_DRAG_TYPE, JSON.stringify({ sessionId: session.id, ids }));
      event.dataTransfer?.setData('text/plain', ids.join(','));
      if (event.dataTransfer) event.dataTransfer.effectAllowed = 'copyMove';
      if (pane === 'left') setDragImage(event, card, ids.length);
      const idSet = new Set(ids);
      for (const c of cardsOf(container)) c.classList.toggle('dragging', idSet.has(c.dataset.id));
    });

    container.addEventListener('dragover', (event) => {
      // Only page drags of this page; dragged files are the file drop's business.
      if (!store.drag) return;
      event.preventDefault();
      markDrop(container, insertionIndexFor(container, event));
      if (event.dataTransfer) {
        const copy = dropIsCopy(store.drag.sourcePane, pane, event.ctrlKey || event.metaKey);
        event.dataTransfer.dropEffect = copy ? 'copy' : 'move';
      }
    });

    container.addEventListener('dragleave', (event) => {
      if (!container.contains(event.relatedTarget)) clearDropMarks(container);
    });

    container.addEventListener('drop', (event) => {
      if (!store.drag) return;
      event.preventDefault();
      const index = insertionIndexFor(container, event);
      clearDropMarks(container);
      const session = paneSession(pane);
      if (!session) {
        store.drag = null;
        return;
      }
      const copy = dropIsCopy(store.drag.sourcePane, pane, event.ctrlKey || event.metaKey);
      core.drop.dropPagesOnTab(session.id, index, copy);
    });

    container.addEventListener('dragend', (event) => {
      for (const c of cardsOf(container)) c.classList.remove('dragging', 'drop-before', 'drop-after');
      store.drag = null;
      core.dragOut?.onPageDragEnd(event);
    });

    if (pane === 'left') {
      container.addEventListener('keydown', (event) => {
        if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(event.key)) return;
        if (event.ctrlKey || event.metaKey || event.altKey) return;
        if (moveSelectionByArrow(event.key)) event.preventDefault();
      });
      bindRubberBand(container);
    }
  }

  function bindRubberBand(container) {
    container.addEventListener('pointerdown', (event) => {
      const session = store.activeSession();
      if (event.button !== 0 || !session || session.items.length === 0 || core.ui.isBusy()) return;
      if (event.target.closest?.('[data-id]')) return;
      event.preventDefault();
      const additive = event.ctrlKey || event.metaKey || event.shiftKey;
      const range = event.shiftKey;
      const initialIds = [...session.selectedIds];
      const origin = container.getBoundingClientRect();
      const start = { x: event.clientX, y: event.clientY };
      const box = core.doc.createElement('div');
      box.className = 'page-rubber-band';
      container.append(box);
      container.setPointerCapture?.(event.pointerId);

      const move = (e) => {
        const left = Math.min(start.x, e.clientX);
        const top = Math.min(start.y, e.clientY);
        const right = Math.max(start.x, e.clientX);
        const bottom = Math.max(start.y, e.clientY);
        box.style.left = `${left - origin.left + container.scrollLeft}px`;
        box.style.top = `${top - origin.top + container.scrollTop}px`;
        box.style.width = `${right - left}px`;
        box.style.height = `${bottom - top}px`;
        // Cards outside the page count too: the band may reach past the cards near the view.
        const hits = core.grid.idsInClientRect({ left, top, right, bottom });
        const current = store.activeSession();
        if (current !== session) return;
        applyRubberBand(session, initialIds, hits, { additive, range });
        refreshSelectionMarks('left');
      };
      const end = () => {
        container.removeEventListener('pointermove', move);
        container.removeEventListener('pointerup', end);
        container.removeEventListener('pointercancel', end);
        box.remove();
        if (store.activeSession() !== session) return;
        reconcileSelection(session);
        selectionChanged('left', null);
      };
      container.addEventListener('pointermove', move);
      container.addEventListener('pointerup', end);
      container.addEventListener('pointercancel', end);
    });
  }

  return {
    renderAll,
    renderCards,
    renderAroundCards,
    renderGrid,
    fillCards,
    bindPane,
    refreshSelectionMarks,
    selectionChanged,
    moveSelectionByArrow,
  };
}
