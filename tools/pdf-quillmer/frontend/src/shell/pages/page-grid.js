// The thumbnail grid of the active tab (`pageGrid`): one card per entry in list order, with its
// picture, position and effective size; the welcome notes of an empty workspace; the thumbnail
// size; the switch that shows the entries' edits in the pictures; and the lazy drawing of the
// pictures through the render queue.
//
// Cards are cheap and rebuilt on every edit; pictures are not. A card's canvas stays 1 × 1 until
// its picture is drawn, and pictures are drawn only for cards near the view (300 px margin): a
// viewport watcher queues them as they come near, so a tab of thousands of pages opens at once.
// Drawn card canvases are kept in a byte-bounded LRU (sharing the thumbnail budget with the
// picture cache): the ones near the view are pinned, the others fall back to 1 × 1 when the
// budget is spent and are redrawn (from the picture cache) when they come back into view. The
// browser also skips layout and painting of cards far from view (`content-visibility` in the
// style sheet).
//
// Pointer rules (selection, drags, the rubber band) are the page-list view's; they find cards by
// their `data-id`. The picture making is a hook (`thumbnails`, see rendering/page-rendering.js):
// without it cards are shown without pictures.

import { cacheBudgets, createByteCache, pictureBytes } from '../../lib/byte-cache.js';
import { $, nextFrame } from '../../lib/dom.js';
import { formatMM } from '../../lib/format.js';
import { fitIntoBox } from '../../rendering/page-viewport.js';
import { RENDER_PRIORITY } from '../../rendering/render-queue.js';
import { hasEdits, thumbnailKeyOf } from '../../rendering/render-keys.js';
import { BLANK_SOURCE_NAME, effectiveSize } from './page-entry.js';
import { THUMB_SIZES, readPreference, writeSetting } from '../workspace/preferences.js';

export const GRID_TEXT = Object.freeze({
  noDocument: '열린 문서가 없습니다',
  noDocumentLines: [
    'PDF·그림을 여기에 드롭하면 파일명으로 새 탭이 열립니다.',
    '새 탭(+) 또는 Ctrl+T → 빈 문서 · PDF 추가 / Ctrl+O → 파일 열기',
  ],
  emptyTab: '여기로 여러 PDF 파일을 드롭하세요',
  emptyTabLines: [
    '또는 상단의 PDF 추가 버튼을 사용하세요.',
    '같은 문서: 드래그=이동 · Ctrl+드래그=복사 · 다른 문서·창 밖: 드래그=복사/추출 · Ctrl+드래그=이동(원본 삭제)',
  ],
  dragHint:
    '창 밖으로 드래그하면 선택 페이지를 PDF로 저장합니다. Ctrl을 누른 채 놓으면 저장 뒤 원본 페이지를 삭제할지 물어봅니다.',
  editsShown: '편집 결과를 썸네일에 표시합니다.',
  editsHidden: '원본 상태로 썸네일을 표시합니다.',
  nothingToRefresh: '다시 만들 편집 페이지가 없습니다.',
  refreshing: (n) => `변경된 ${n}페이지의 썸네일을 다시 만듭니다.`,
});

const SIZE_KEY = 'tarvex-page-thumb-size';
const EDITS_KEY = 'tarvex-thumbnail-edit-preview';
const FRONT_CARDS = 8;
const NEAR_VIEW_PX = 300;
const SCROLL_MARGIN_PX = 14;
const THUMB_PADDING_PX = 14;
const MIN_THUMB_BOX_PX = 24;

export const thumbBoxOf = (size) => Math.max(MIN_THUMB_BOX_PX, size - THUMB_PADDING_PX);

export const snapThumbnailSize = (px) =>
  THUMB_SIZES.reduce((best, size) => (Math.abs(size - px) < Math.abs(best - px) ? size : best));

// "{sourceName} - {pageNo}페이지" (or "빈 페이지"), then the drag hint on a second line.
export function cardTooltip(entry) {
  const what = entry.isBlank ? BLANK_SOURCE_NAME : `${entry.sourceName ?? ''} - ${entry.pageNo}페이지`;
  return `${what}\n${GRID_TEXT.dragHint}`;
}

// `core` supplies: store, doc, ui and the page hook `thumbnails`.
export function createPageGrid(core) {
  const { store } = core;
  const renderer = () => core.hooks.get('thumbnails') ?? null;
  const gridElement = () => $('pageGrid');

  let thumbSize = readPreference(SIZE_KEY);
  let showEdits = readPreference(EDITS_KEY);
  const near = new Set(); // canvases within the margin of the visible grid area
  // Cards are watched rather than their canvases: the contents of a card far from view are not
  // laid out (content-visibility), the card itself always is.
  let observer = null;
  let scrollPassPending = false;
  const entryOf = new WeakMap(); // canvas → entry

  // Drawn card canvases; the ones near the view are pinned. Every picture on a card is also held
  // by the renderer's picture cache, so the two share one budget: the cards get what that cache
  // leaves over, and a card far from view that gives its canvas back is redrawn from the cache.
  const liveCanvases = createByteCache({
    budget: () => Math.max(0, cacheBudgets().thumbnails - (renderer()?.cachedBytes?.() ?? 0)),
    isPinned: (canvas) => near.has(canvas),
    release: (canvas) => {
      canvas.width = 1;
      canvas.height = 1;
      canvas.style.removeProperty('width');
      canvas.style.removeProperty('height');
      delete canvas.dataset.thumbnailReady;
      delete canvas.dataset.thumbnailKey;
    },
  });

  const cardsOf = (grid) => [...grid.children].filter((n) => n.dataset?.id);
  const canvasOf = (card) => card?.querySelector('.page-thumb canvas') ?? null;
  const cardById = (id) => {
    const grid = gridElement();
    return grid ? (cardsOf(grid).find((c) => c.dataset.id === id) ?? null) : null;
  };
  const showsKey = (canvas, key) => canvas.dataset.thumbnailReady === '1' && canvas.dataset.thumbnailKey === key;
  const isLarge = (entry) => !entry.isBlank && Boolean(renderer()?.isLargeFile(entry.filePath));

  // ---- the viewport watcher ----

  function watcher(grid) {
    if (observer?.root === grid) return observer;
    observer?.disconnect();
    near.clear();
    if (typeof IntersectionObserver !== 'function') return null;
    observer = new IntersectionObserver(
      (changes) => {
        for (const change of changes) {
          const canvas = canvasOf(change.target);
          if (!canvas) continue;
          if (change.isIntersecting) {
            near.add(canvas);
            const entry = entryOf.get(canvas);
            if (entry) queueThumbnailRender(canvas, entry, { priority: RENDER_PRIORITY.viewport });
          } else {
            near.delete(canvas);
          }
        }
      },
      { root: grid, rootMargin: `${NEAR_VIEW_PX}px 0px` },
    );
    return observer;
  }

  // On scroll and resize, once a frame: cards near the view that are not drawn (their canvas
  // was released, or their key changed) are queued again.
  function scheduleScrollPass() {
    if (scrollPassPending) return;
    scrollPassPending = true;
    const run = () => {
      scrollPassPending = false;
      for (const canvas of near) {
        const entry = entryOf.get(canvas);
        if (entry && canvas.isConnected) queueThumbnailRender(canvas, entry, { priority: RENDER_PRIORITY.viewport });
      }
    };
    nextFrame(run);
  }

  // Pixels between the canvas and the visible grid area (0 when it is inside).
  function distanceFromView(canvas) {
    const grid = gridElement();
    const card = canvas.closest?.('.page-card');
    if (!grid || !card || !canvas.isConnected) return Number.POSITIVE_INFINITY;
    const view = grid.getBoundingClientRect();
    const r = card.getBoundingClientRect();
    if (r.bottom < view.top) return view.top - r.bottom;
    if (r.top > view.bottom) return r.top - view.bottom;
    return 0;
  }

  // ---- drawing ----

  // Shows a drawn canvas at the current thumbnail box, keeping its aspect.
  function fitCanvas(canvas) {
    if (canvas.dataset.thumbnailReady !== '1') return;
    const box = thumbBoxOf(thumbSize);
    const width = Number(canvas.dataset.baseWidth) || canvas.width;
    const height = Number(canvas.dataset.baseHeight) || canvas.height;
    const shown = fitIntoBox(width, height, box, box);
    canvas.style.width = `${shown.width}px`;
    canvas.style.height = `${shown.height}px`;
  }

  function queueThumbnailRender(canvas, entry, { priority = RENDER_PRIORITY.background, forceRedraw = false } = {}) {
    const r = renderer();
    if (!r || !canvas) return;
    const edited = showEdits;
    const key = thumbnailKeyOf(entry, edited);
    if (!forceRedraw && showsKey(canvas, key)) return;
    r.queue.enqueue({
      kind: 'thumbnail',
      target: canvas,
      priority,
      file: entry.isBlank ? '' : entry.filePath,
      distance: () => distanceFromView(canvas),
      isStale: () => !canvas.isConnected || showEdits !== edited || (!forceRedraw && showsKey(canvas, key)),
      // A large file draws only near the view; the watcher queues it again when it comes near.
      skip: () => isLarge(entry) && observer !== null && !near.has(canvas),
      render: () => r.renderThumbnail(entry, { edited, forced: forceRedraw }),
      commit: (result) => {
        if (!result) return;
        r.paintThumbnail(canvas, result, entry);
        fitCanvas(canvas);
        liveCanvases.set(canvas, canvas, pictureBytes(canvas.width, canvas.height));
      },
    });
  }

  // ---- cards ----

  function makeCard(entry, position, selected) {
    const doc = core.doc;
    const card = doc.createElement('div');
    card.className = 'page-card';
    card.classList.toggle('selected', selected);
    card.dataset.id = entry.id;
    card.draggable = true;
    card.tabIndex = -1;
    card.setAttribute('role', 'option');
    card.setAttribute('aria-selected', String(selected));
    card.title = cardTooltip(entry);

    const thumb = doc.createElement('div');
    thumb.className = 'page-thumb';
    thumb.classList.toggle('is-grayscale', showEdits && Boolean(entry.grayscale));
    const canvas = doc.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    thumb.append(canvas);
    entryOf.set(canvas, entry);

    const label = doc.createElement('div');
    label.className = 'page-label';
    const number = doc.createElement('span');
    number.className = 'page-number';
    number.textContent = String(position);
    const size = effectiveSize(entry);
    const sizeText = doc.createElement('span');
    sizeText.className = 'page-size';
    sizeText.textContent = `${formatMM(size.widthMM)} × ${formatMM(size.heightMM)}`;
    label.append(number, sizeText);
    card.append(thumb, label);
    return card;
  }

  function emptyNote(title, lines) {
    const doc = core.doc;
    const note = doc.createElement('div');
    note.className = 'page-grid-empty';
    const head = doc.createElement('p');
    head.className = 'page-grid-empty-title';
    head.textContent = title;
    note.append(head);
    for (const line of lines) {
      const p = doc.createElement('p');
      p.className = 'page-grid-empty-line';
      p.textContent = line;
      note.append(p);
    }
    return note;
  }

  // Queues the fresh cards: the first (with a large file) or the first eight by priority, every
  // card watched so that it is drawn when it comes near the view.
  function queueFreshCards(cards, items, { front = true } = {}) {
    const obs = watcher(gridElement());
    const large = items.some(isLarge);
    cards.forEach((card, i) => {
      const canvas = canvasOf(card);
      if (front && i === 0 && large) {
        queueThumbnailRender(canvas, items[i], { priority: RENDER_PRIORITY.selection });
      } else if (front && !large && i < FRONT_CARDS) {
        queueThumbnailRender(canvas, items[i], { priority: RENDER_PRIORITY.front });
      } else if (!obs) {
        // Without a viewport watcher every card is queued, in list order.
        queueThumbnailRender(canvas, items[i]);
      }
      obs?.observe(card);
    });
  }

  function renderGrid() {
    if (store.renderSuspend > 0) return;
    const grid = gridElement();
    if (!grid) return;
    bindGrid(grid);
    // The menu item is made by the menus, possibly after the grid started.
    applyEditsSwitch();
    liveCanvases.clear();
    observer?.disconnect();
    near.clear();
    const session = store.activeSession();
    if (!session || session.items.length === 0) {
      const note = session
        ? emptyNote(GRID_TEXT.emptyTab, GRID_TEXT.emptyTabLines)
        : emptyNote(GRID_TEXT.noDocument, GRID_TEXT.noDocumentLines);
      grid.replaceChildren(note);
      return;
    }
    const cards = session.items.map((entry, i) => makeCard(entry, i + 1, session.selectedIds.has(entry.id)));
    grid.replaceChildren(...cards);
    queueFreshCards(cards, session.items);
  }

  // Pages added in chunks: when the grid shows exactly `oldCount` cards, cards for the new
  // entries are appended and queued without front priority; else false (the caller rebuilds).
  function appendGridCards(newEntries, oldCount) {
    const grid = gridElement();
    const session = store.activeSession();
    if (!grid || !session || store.renderSuspend > 0 || oldCount === 0) return false;
    if (cardsOf(grid).length !== oldCount) return false;
    const cards = newEntries.map((entry, i) => makeCard(entry, oldCount + i + 1, session.selectedIds.has(entry.id)));
    grid.append(...cards);
    queueFreshCards(cards, newEntries, { front: false });
    return true;
  }

  // The clicked page first, then the two pages before and after it (not for a large file).
  function queueSelection(id) {
    const session = store.activeSession();
    if (!session || id == null) return;
    const at = session.items.findIndex((e) => e.id === id);
    if (at < 0) return;
    const entry = session.items[at];
    queueThumbnailRender(canvasOf(cardById(id)), entry, { priority: RENDER_PRIORITY.selection });
    if (isLarge(entry)) return;
    for (const step of [-2, -1, 1, 2]) {
      const other = session.items[at + step];
      if (other) queueThumbnailRender(canvasOf(cardById(other.id)), other, { priority: RENDER_PRIORITY.selectionNear });
    }
  }

  // ---- scrolling to cards ----

  function scrollCardIntoView(id) {
    const grid = gridElement();
    const card = cardById(id);
    if (!grid || !card) return;
    const box = grid.getBoundingClientRect();
    const r = card.getBoundingClientRect();
    if (r.top < box.top + SCROLL_MARGIN_PX) grid.scrollTop -= box.top + SCROLL_MARGIN_PX - r.top;
    else if (r.bottom > box.bottom - SCROLL_MARGIN_PX) grid.scrollTop += r.bottom - (box.bottom - SCROLL_MARGIN_PX);
  }

  function revealCard(id, { toEnd = false } = {}) {
    const step = () => {
      const grid = gridElement();
      if (toEnd && grid) grid.scrollTop = grid.scrollHeight;
      scrollCardIntoView(id);
    };
    nextFrame(() => {
      step();
      nextFrame(step);
    });
  }

  function centerCard(id) {
    const grid = gridElement();
    const card = cardById(id);
    if (!grid || !card) return;
    const box = grid.getBoundingClientRect();
    const r = card.getBoundingClientRect();
    grid.scrollTop += (r.top + r.bottom) / 2 - (box.top + box.bottom) / 2;
  }

  // ---- thumbnail size ----

  function applySizeControls() {
    const out = $('btnPageThumbZoomOut');
    const zoomIn = $('btnPageThumbZoomIn');
    if (out) out.disabled = thumbSize === THUMB_SIZES[0];
    if (zoomIn) zoomIn.disabled = thumbSize === THUMB_SIZES[THUMB_SIZES.length - 1];
    const label = $('pageThumbZoomLabel');
    if (label) label.textContent = `${Math.round((thumbSize / THUMB_SIZES[0]) * 100)}%`;
  }

  function setThumbnailSize(px, { persist = true, rerender = true } = {}) {
    const next = snapThumbnailSize(Number(px) || THUMB_SIZES[0]);
    const changed = next !== thumbSize;
    thumbSize = next;
    core.doc?.documentElement?.style.setProperty('--page-thumb-size', `${next}px`);
    applySizeControls();
    if (persist) writeSetting(SIZE_KEY, String(next));
    if (changed && rerender) {
      const grid = gridElement();
      if (grid) for (const card of cardsOf(grid)) fitCanvas(canvasOf(card));
      scheduleScrollPass();
    }
    return next;
  }

  function stepThumbnailSize(direction) {
    const at = THUMB_SIZES.indexOf(thumbSize);
    const to = Math.min(THUMB_SIZES.length - 1, Math.max(0, at + (direction > 0 ? 1 : -1)));
    return setThumbnailSize(THUMB_SIZES[to]);
  }

  // ---- the show-edits switch ----

  function applyEditsSwitch() {
    $('menuToggleEditedThumbnails')?.setAttribute('aria-checked', String(showEdits));
  }

  function setShowEditsInThumbnails(on) {
    showEdits = Boolean(on);
    writeSetting(EDITS_KEY, showEdits ? '1' : '0');
    applyEditsSwitch();
    renderGrid();
    core.ui.showToast(showEdits ? GRID_TEXT.editsShown : GRID_TEXT.editsHidden, 'info');
  }

  function refreshEditedThumbnails({ force = false, enable = false } = {}) {
    if (enable && !showEdits) {
      showEdits = true;
      writeSetting(EDITS_KEY, '1');
      applyEditsSwitch();
    }
    const session = store.activeSession();
    const edited = (session?.items ?? []).filter(hasEdits);
    if (edited.length === 0) {
      core.ui.showToast(GRID_TEXT.nothingToRefresh, 'info');
      return 0;
    }
    for (const entry of edited) {
      const card = cardById(entry.id);
      const canvas = canvasOf(card);
      if (!canvas) continue;
      if (force) {
        renderer()?.forgetThumbnail(thumbnailKeyOf(entry, true));
        delete canvas.dataset.thumbnailReady;
      }
      card.querySelector('.page-thumb')?.classList.toggle('is-grayscale', showEdits && Boolean(entry.grayscale));
      queueThumbnailRender(canvas, entry, { priority: RENDER_PRIORITY.selection });
    }
    core.ui.showToast(GRID_TEXT.refreshing(edited.length), 'info');
    return edited.length;
  }

  // ---- binding ----

  const bound = new WeakSet();
  function bindGrid(grid) {
    if (bound.has(grid)) return;
    bound.add(grid);
    grid.addEventListener('scroll', scheduleScrollPass, { passive: true });
    globalThis.addEventListener?.('resize', scheduleScrollPass);
    grid.addEventListener(
      'wheel',
      (event) => {
        if (!(event.ctrlKey || event.metaKey) || event.deltaY === 0) return;
        event.preventDefault();
        stepThumbnailSize(event.deltaY < 0 ? 1 : -1);
      },
      { passive: false },
    );
  }

  function start() {
    setThumbnailSize(thumbSize, { persist: false, rerender: false });
    applyEditsSwitch();
    $('btnPageThumbZoomOut')?.addEventListener('click', () => stepThumbnailSize(-1));
    $('btnPageThumbZoomIn')?.addEventListener('click', () => stepThumbnailSize(1));
  }

  start();

  return {
    renderGrid,
    appendGridCards,
    queueThumbnailRender,
    queueSelection,
    scrollCardIntoView,
    revealCard,
    centerCard,
    setThumbnailSize,
    stepThumbnailSize,
    thumbnailSize: () => thumbSize,
    showsEdits: () => showEdits,
    setShowEditsInThumbnails,
    refreshEditedThumbnails,
  };
}
