// The thumbnail grid of the active tab (`pageGrid`): one card per entry in list order, with its
// picture, position and effective size; the welcome notes of an empty workspace; the thumbnail
// size; the switch that shows the entries' edits in the pictures; and the lazy drawing of the
// pictures through the render queue.
//
// Only the rows near the view (300 px above and below it) have cards in the page; a line above
// and below them stands for the others (grid-window.js, the style sheet), so a tab of tens of
// thousands of pages costs no more to show, scroll or grow than one screenful. A grid just built
// makes the cards of its view at once and those of the rows around it once that is painted:
// they only stand ready for a scroll, and making and queueing them (a half more cards) held up
// the frame the user waits for. A card's canvas stays 1 × 1 until its
// picture is drawn: a picture the renderer holds already is painted as the card is made, any
// other is queued (the window's cards are near the view by construction); a card that leaves
// the window gives its canvas back, and its picture stays in the renderer's cache. Cards (their
// canvases included) are used again for the positions that come into the window, and a card's
// canvas is tied to the entry it shows, so that nothing queued for an earlier one reaches it.
// While the grid is flung past its cards faster than pictures can be drawn, their renders wait
// in the queue and start once it slows (scroll-motion.js).
//
// Pointer rules (selection, drags, the rubber band) are the page-list view's; for this grid they
// ask the positions of cards, points and boxes here, so that they reach cards that are not in the
// page. A card being dragged stays in the page (out of the flow) until its drag ends, so that
// the drag's end still reaches the grid. The picture making is the thumbnail renderer the core
// was handed (`pictures.thumbnails`, see rendering/page-rendering.js): without one (null) cards
// are shown without pictures.

import { $, afterNextPaint, nextFrame } from '../../lib/dom.js';
import { fitIntoBox } from '../../rendering/page-viewport.js';
import { RENDER_PRIORITY } from '../../rendering/render-queue.js';
import { hasEdits, thumbnailKeyOf } from '../../pages/render-keys.js';
import { THUMB_SIZES, readPreference, writeSetting } from '../../pages/preferences.js';
import { cardBox, gridColumns, positionsInRect, scrollToShow, windowRange, windowRoom } from './grid-window.js';
import { GRID_TEXT, bindCard, canvasOfCard, emptyNote, makeCard, setCardPosition } from './page-grid-cards.js';
import { insertionIndexAt } from '../../pages/insertion-index.js';
import { createScrollMotion } from './scroll-motion.js';

export { GRID_TEXT, cardTooltip } from './page-grid-cards.js';

const SIZE_KEY = 'tarvex-page-thumb-size';
const EDITS_KEY = 'tarvex-thumbnail-edit-preview';
const FRONT_CARDS = 8;
const NEAR_VIEW_PX = 300;
const SCROLL_MARGIN_PX = 14;
const THUMB_PADDING_PX = 14;
const MIN_THUMB_BOX_PX = 24;
// What the style sheet gives the grid and its cards; read from the computed style when there is
// one, these only stand in where there is no layout.
const DEFAULT_PADDING_PX = 10;
const DEFAULT_GAP_PX = 8;
const CARD_LABEL_PX = 22; // a card's height beyond the thumbnail size
// A grid without a height (its pane hidden, or not laid out yet) shows this many cards.
const FALLBACK_CARDS = 64;
// Cards taken out of the page wait to be used again, up to this many: a grid scrolled fast would
// otherwise make and drop hundreds of elements a second, and their collection stalls frames.
const SPARE_CARDS = 128;

export const thumbBoxOf = (size) => Math.max(MIN_THUMB_BOX_PX, size - THUMB_PADDING_PX);

export const snapThumbnailSize = (px) => THUMB_SIZES.reduce((best, size) => (Math.abs(size - px) < Math.abs(best - px) ? size : best));

// `core` supplies: store, doc, ui and the thumbnail renderer (`pictures.thumbnails`).
export function createPageGrid(core) {
  const { store } = core;
  const renderer = () => core.pictures.thumbnails ?? null;
  const gridElement = () => $('pageGrid');

  let thumbSize = readPreference(SIZE_KEY);
  let showEdits = readPreference(EDITS_KEY);

  // What the grid shows: the tab, how many of its entries it was drawn for, and the cards of
  // positions [start, end).
  const shown = { session: null, count: 0, start: 0, end: 0, cards: [], large: false };
  const cardOfId = new Map();
  const entryOf = new WeakMap(); // canvas → entry
  let room = { top: 0, bottom: 0 };
  // The style's paddings, gaps and the card size; measured again when the size changes.
  let geometry = null;
  // Columns counted in the page for a width where the arithmetic and the layout disagree, and
  // the width last counted at (counting lays the page out, so it is done once per width).
  let countedColumns = null;
  let countedAt = null;
  let dragSource = null;
  let holder = null;
  const spareCards = [];
  let scrollPassPending = false;
  // While the view is flung past its cards their pictures wait (scroll-motion.js); the queue is
  // pumped again once it slows.
  const motion = createScrollMotion();
  let settleTimer = null;

  const showsKey = (canvas, key) => canvas.dataset.thumbnailReady === '1' && canvas.dataset.thumbnailKey === key;
  const isLarge = (entry) => !entry.isBlank && Boolean(renderer()?.isLargeFile(entry.filePath));
  // Whole-tab checks ask the back end nothing: a tab of results holds a file per page, and the
  // import has asked about every file it brought.
  const knownLarge = (entry) => !entry.isBlank && Boolean(renderer()?.knownLargeFile(entry.filePath));
  const near = (canvas) => canvas.isConnected && canvas.parentElement?.parentElement?.parentElement === gridElement();

  // ---- geometry ----

  function styleGeometry(grid) {
    if (geometry) return geometry;
    const style = globalThis.getComputedStyle?.(grid);
    const px = (value, fallback) => {
      const n = Number.parseFloat(value);
      return Number.isFinite(n) ? n : fallback;
    };
    const sample = shown.cards[0]?.getBoundingClientRect?.();
    const measured = sample?.width > 0 && sample?.height > 0;
    geometry = {
      padTop: px(style?.paddingTop, DEFAULT_PADDING_PX),
      padBottom: px(style?.paddingBottom, DEFAULT_PADDING_PX),
      padLeft: px(style?.paddingLeft, DEFAULT_PADDING_PX),
      padRight: px(style?.paddingRight, DEFAULT_PADDING_PX),
      gapX: px(style?.columnGap, DEFAULT_GAP_PX),
      gapY: px(style?.rowGap, DEFAULT_GAP_PX),
      cardWidth: measured ? sample.width : thumbSize,
      cardHeight: measured ? sample.height : thumbSize + CARD_LABEL_PX,
      measured,
    };
    return geometry;
  }

  // The view's size and scroll position as last read. Reading them lays the page out; pages
  // added in chunks change neither, and the scroll, resize and size handlers read them anew.
  let view = null;

  function metricsOf(grid, { cached = false } = {}) {
    if (!cached || !view) view = { viewWidth: grid.clientWidth, viewHeight: grid.clientHeight, scrollTop: grid.scrollTop };
    return { ...styleGeometry(grid), ...view };
  }

  function columnsOf(m) {
    if (countedColumns && countedColumns.viewWidth === m.viewWidth && countedColumns.cardWidth === m.cardWidth) {
      return countedColumns.columns;
    }
    return gridColumns(m);
  }

  // The lines standing for the rows without cards: each brings a row gap of its own.
  function setRoom(grid, next, gapY) {
    if (next.top === room.top && next.bottom === room.bottom) return;
    room = next;
    grid.classList.toggle('page-grid-room-above', next.top > 0);
    grid.classList.toggle('page-grid-room-below', next.bottom > 0);
    grid.style.setProperty('--page-grid-room-top', `${Math.max(0, next.top - gapY)}px`);
    grid.style.setProperty('--page-grid-room-bottom', `${Math.max(0, next.bottom - gapY)}px`);
  }

  // After the cards are in: the card size the layout gave (when it was only estimated) and the
  // columns it made. Answers true when either differs from what the window was made with.
  function checkLayout(m, columns) {
    const cards = shown.cards;
    if (cards.length === 0) return false;
    if (!geometry.measured) {
      const r = cards[0].getBoundingClientRect?.();
      if (r?.width > 0 && r?.height > 0) {
        geometry = { ...geometry, cardWidth: r.width, cardHeight: r.height, measured: true };
        if (Math.abs(r.width - m.cardWidth) > 0.01 || Math.abs(r.height - m.cardHeight) > 0.01) return true;
      }
    }
    if (!geometry.measured || cards.length <= 1 || !(m.viewHeight > 0)) return false;
    if (countedAt?.viewWidth === m.viewWidth && countedAt?.cardWidth === m.cardWidth) return false;
    countedAt = { viewWidth: m.viewWidth, cardWidth: m.cardWidth };
    const top = cards[0].offsetTop;
    let counted = 1;
    while (counted < cards.length && cards[counted].offsetTop === top) counted += 1;
    // A first row that ends inside the window tells the columns; one that holds every card only
    // that there are at least that many.
    const wrong = counted < cards.length ? counted !== columns : counted > columns;
    if (!wrong) return false;
    countedColumns = { viewWidth: m.viewWidth, cardWidth: m.cardWidth, columns: counted };
    return true;
  }

  // ---- the window of cards ----

  function dragIds() {
    const drag = store.drag;
    if (!drag || drag.sourcePane !== 'left' || drag.sourceSessionId !== shown.session?.id) return null;
    return new Set(drag.ids);
  }

  function cardFor(entry, position, dragging) {
    const session = shown.session;
    let card = null;
    if (dragSource?.parentElement === holder && dragSource.dataset.id === entry.id) {
      const canvas = canvasOfCard(dragSource);
      if (canvas && entryOf.get(canvas) === entry) {
        card = dragSource;
        setCardPosition(card, position + 1);
      }
    }
    if (!card) {
      const flags = {
        selected: session.selectedIds.has(entry.id),
        dragging: Boolean(dragging?.has(entry.id)),
        grayscale: showEdits && Boolean(entry.grayscale),
      };
      const spare = spareCards.pop();
      card = spare ? bindCard(core.doc, spare, entry, position + 1, flags) : makeCard(core.doc, entry, position + 1, flags);
    }
    const canvas = canvasOfCard(card);
    entryOf.set(canvas, entry);
    cardOfId.set(entry.id, card);
    return card;
  }

  function heldCards() {
    if (!holder) {
      holder = core.doc.createElement('div');
      holder.className = 'page-grid-held';
      holder.setAttribute('aria-hidden', 'true');
    }
    if (holder.parentElement !== gridElement()) gridElement()?.append(holder);
    return holder;
  }

  // The focus of a card that goes moves to the grid once the window is in place (asking for the
  // focus lays the page out, which must not happen while the grid is half emptied).
  let focusLost = false;

  function discardCard(card) {
    if (cardOfId.get(card.dataset.id) === card) cardOfId.delete(card.dataset.id);
    if (card === dragSource) {
      heldCards().append(card);
      return;
    }
    if (card.contains(core.doc.activeElement)) focusLost = true;
    card.remove();
    const canvas = canvasOfCard(card);
    if (canvas) {
      // The picture stays in the renderer's cache; the card's copy of it goes now.
      canvas.width = 1;
      canvas.height = 1;
    }
    if (spareCards.length < SPARE_CARDS) spareCards.push(card);
  }

  // Cards of the window are painted from the renderer's cache when it holds their picture, and
  // queued otherwise.
  function drawOrQueue(card, entry, position, { fresh }) {
    const canvas = canvasOfCard(card);
    const r = renderer();
    if (!r || !canvas) return;
    const key = thumbnailKeyOf(entry, showEdits);
    if (showsKey(canvas, key)) return;
    const hit = r.cachedThumbnail?.(entry, { edited: showEdits });
    if (hit) {
      commitPicture(canvas, hit, entry);
      return;
    }
    let priority = RENDER_PRIORITY.viewport;
    if (fresh && shown.large && position === 0) priority = RENDER_PRIORITY.selection;
    else if (fresh && !shown.large && position < FRONT_CARDS) priority = RENDER_PRIORITY.front;
    // The first screen of a file just opened: its pictures are on their way from the back end
    // (no render of the page's for them to wait for); a card whose picture does not come is
    // queued as any other.
    const ahead = r.aheadThumbnail?.(entry, { edited: showEdits });
    if (ahead) {
      const edited = showEdits;
      const stillWanted = () => canvas.isConnected && entryOf.get(canvas) === entry && showEdits === edited;
      const otherwise = () => {
        if (stillWanted()) queueThumbnailRender(canvas, entry, { priority });
      };
      ahead.then((result) => {
        if (!result) otherwise();
        else if (stillWanted() && !showsKey(canvas, result.key)) commitPicture(canvas, result, entry);
      }, otherwise);
      return;
    }
    queueThumbnailRender(canvas, entry, { priority });
  }

  // Puts cards in the page for the rows near the view. Cards of positions from `from` on show
  // other entries than before (entries were inserted there) and are made again; `fresh` is a
  // grid just built (its first cards come first).
  // `metrics`: read before the caller emptied the grid, when it did. `near`: with the rows
  // around the view, not only those in it.
  function applyWindow(grid, { from = Number.POSITIVE_INFINITY, fresh = false, scrollToPosition = null, metrics = null, checked = false, near = true } = {}) {
    const session = shown.session;
    if (!session) return;
    const m = metrics ?? metricsOf(grid);
    const columns = columnsOf(m);
    if (scrollToPosition !== null) m.scrollTop = Math.max(0, cardBox(m, columns, scrollToPosition).top - m.padTop);
    const { start, end } = windowRange(m, shown.count, columns, {
      marginPx: near ? NEAR_VIEW_PX : 0,
      fallbackCards: FALLBACK_CARDS,
    });
    const validEnd = Math.min(shown.end, from);
    if (start === shown.start && end === shown.end && validEnd === end && scrollToPosition === null) {
      setRoom(grid, windowRoom(m, shown.count, columns, start, end), m.gapY);
      return;
    }
    const keepStart = Math.max(shown.start, start);
    const keepEnd = Math.min(validEnd, end);
    const dragging = dragIds();
    const items = session.items;

    let kept = [];
    if (keepStart < keepEnd) {
      kept = shown.cards.slice(keepStart - shown.start, keepEnd - shown.start);
      for (const card of shown.cards.slice(0, keepStart - shown.start)) discardCard(card);
      for (const card of shown.cards.slice(keepEnd - shown.start)) discardCard(card);
    } else {
      for (const card of shown.cards) discardCard(card);
    }
    const [headStart, headEnd] = kept.length > 0 ? [start, keepStart] : [start, end];
    const head = [];
    for (let i = headStart; i < headEnd; i += 1) head.push(cardFor(items[i], i, dragging));
    const tail = [];
    if (kept.length > 0) for (let i = keepEnd; i < end; i += 1) tail.push(cardFor(items[i], i, dragging));

    if (kept.length > 0) {
      if (head.length > 0) kept[0].before(...head);
      if (tail.length > 0) kept[kept.length - 1].after(...tail);
    } else if (head.length > 0) {
      const firstOther = [...grid.children].find((n) => !n.dataset?.id) ?? null;
      for (const card of head) grid.insertBefore(card, firstOther);
    }
    shown.cards = [...head, ...kept, ...tail];
    shown.start = start;
    shown.end = end;
    setRoom(grid, windowRoom(m, shown.count, columns, start, end), m.gapY);
    if (scrollToPosition !== null) grid.scrollTop = m.scrollTop;

    // The cards in the view are queued before those of the rows around it: the queue starts
    // jobs of one priority in the order they came, and a grid scrolled far down would otherwise
    // draw the rows above the view first while the cards on screen wait for a slot.
    const inView = windowRange(m, shown.count, columns);
    const made = [...head.map((card, i) => [card, headStart + i]), ...tail.map((card, i) => [card, keepEnd + i])];
    const seen = ([, position]) => position >= inView.start && position < inView.end;
    for (const [card, position] of [...made.filter(seen), ...made.filter((c) => !seen(c))]) {
      drawOrQueue(card, items[position], position, { fresh });
    }

    if (focusLost) {
      focusLost = false;
      const active = core.doc.activeElement;
      if (!active || active === core.doc.body) grid.focus?.({ preventScroll: true });
    }
    if (!checked && checkLayout(m, columns)) applyWindow(grid, { scrollToPosition, checked: true, near });
  }

  // On scroll and resize, once a frame: cards in the window that are neither drawn nor waiting
  // for their picture are queued again. (Their keys change only with a rebuilt grid, so a drawn
  // card needs no key worked out here.)
  function scheduleScrollPass() {
    if (scrollPassPending) return;
    scrollPassPending = true;
    nextFrame(() => {
      scrollPassPending = false;
      const queue = renderer()?.queue;
      for (const card of shown.cards) {
        const canvas = canvasOfCard(card);
        const entry = canvas && entryOf.get(canvas);
        if (!entry || !canvas.isConnected || canvas.dataset.thumbnailReady === '1') continue;
        if (queue?.isQueued?.(canvas)) continue;
        queueThumbnailRender(canvas, entry, { priority: RENDER_PRIORITY.viewport });
      }
    });
  }

  const flying = () => motion.flying(Math.max(1, view?.viewHeight ?? 0));

  // Once a span passed without a scroll, the view is at rest. (While it slows down but still
  // moves, the cards it brings in pump the queue themselves.)
  function pumpWhenSettled() {
    if (settleTimer === null && !flying()) return;
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => {
      settleTimer = null;
      if (flying()) pumpWhenSettled();
      else renderer()?.queue?.pump?.();
    }, motion.spanMs);
  }

  function onViewChange() {
    const grid = gridElement();
    const showsActive = shown.session && shown.session === store.activeSession();
    if (grid) motion.record(grid.scrollTop);
    if (grid && showsActive && store.renderSuspend === 0) applyWindow(grid);
    pumpWhenSettled();
    scheduleScrollPass();
  }

  // Pixels between the card and the visible grid area (0 when it is inside).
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
    if (canvas?.dataset.thumbnailReady !== '1') return;
    const box = thumbBoxOf(thumbSize);
    const width = Number(canvas.dataset.baseWidth) || canvas.width;
    const height = Number(canvas.dataset.baseHeight) || canvas.height;
    const fitted = fitIntoBox(width, height, box, box);
    canvas.style.width = `${fitted.width}px`;
    canvas.style.height = `${fitted.height}px`;
  }

  function commitPicture(canvas, result, entry) {
    renderer()?.paintThumbnail(canvas, result, entry);
    fitCanvas(canvas);
  }

  function queueThumbnailRender(canvas, entry, { priority = RENDER_PRIORITY.background, forceRedraw = false } = {}) {
    const r = renderer();
    if (!r || !canvas) return;
    const edited = showEdits;
    const key = thumbnailKeyOf(entry, edited);
    if (!forceRedraw && showsKey(canvas, key)) return;
    // A card's canvas is used again for other entries as the grid scrolls: work queued for the
    // entry it showed then is stale once it shows another.
    const boundTo = entryOf.get(canvas);
    const rebound = () => entryOf.get(canvas) !== boundTo;
    r.queue.enqueue({
      kind: 'thumbnail',
      target: canvas,
      priority,
      file: entry.isBlank ? '' : entry.filePath,
      distance: () => distanceFromView(canvas),
      isStale: () => !canvas.isConnected || rebound() || showEdits !== edited || (!forceRedraw && showsKey(canvas, key)),
      // A large file draws only near the view; the window queues it again when it comes near.
      skip: () => isLarge(entry) && !near(canvas),
      held: flying,
      // A card that leaves the page stops its picture at the library's next pause.
      render: ({ park } = {}) => r.renderThumbnail(entry, { edited, forced: forceRedraw, wanted: () => canvas.isConnected && !rebound(), park }),
      commit: (result) => {
        if (result) commitPicture(canvas, result, entry);
      },
    });
  }

  // How many cards the grid shows at once from its top (whole rows, the last one perhaps cut):
  // the first screen of a tab that is just being filled.
  function firstScreenCount() {
    const grid = gridElement();
    if (!grid) return 0;
    const m = { ...metricsOf(grid), scrollTop: 0 };
    return windowRange(m, Number.MAX_SAFE_INTEGER, columnsOf(m), { fallbackCards: FRONT_CARDS }).end;
  }

  // ---- building ----

  function clearGrid(grid) {
    for (const card of shown.cards) discardCard(card);
    for (const node of [...grid.children]) if (node.classList?.contains('page-grid-empty')) node.remove();
    shown.cards = [];
    shown.start = 0;
    shown.end = 0;
    cardOfId.clear();
  }

  function renderGrid() {
    if (store.renderSuspend > 0) return;
    const grid = gridElement();
    if (!grid) return;
    bindGrid(grid);
    // The menu item is made by the menus, possibly after the grid started.
    applyEditsSwitch();
    const session = store.activeSession();
    // The scroll position is read before the cards go, or the emptied grid would take it.
    const metrics = session?.items.length ? metricsOf(grid) : null;
    clearGrid(grid);
    if (shown.session !== (session ?? null)) motion.reset();
    shown.session = session ?? null;
    shown.count = session?.items.length ?? 0;
    if (!session || shown.count === 0) {
      setRoom(grid, { top: 0, bottom: 0 }, 0);
      grid.append(
        session ? emptyNote(core.doc, GRID_TEXT.emptyTab, GRID_TEXT.emptyTabLines) : emptyNote(core.doc, GRID_TEXT.noDocument, GRID_TEXT.noDocumentLines),
      );
      return;
    }
    shown.large = session.items.some(knownLarge);
    applyWindow(grid, { fresh: true, metrics, near: false });
    afterNextPaint(() => {
      if (shown.session === session && store.renderSuspend === 0 && grid.isConnected) applyWindow(grid);
    });
  }

  // Entries inserted into the shown tab at position `at` while pages are added in chunks: when
  // the grid shows exactly `oldCount` entries of the active tab, only the cards from `at` on are
  // made again (none when `at` lies past the window) and the new ones are queued without front
  // priority; else false (the caller rebuilds).
  function insertGridCards(at, newEntries, oldCount) {
    const grid = gridElement();
    const session = store.activeSession();
    if (!grid || !session || store.renderSuspend > 0 || oldCount === 0) return false;
    if (shown.session !== session || shown.count !== oldCount) return false;
    if (session.items.length !== oldCount + newEntries.length) return false;
    shown.count = session.items.length;
    if (!shown.large && newEntries.some(knownLarge)) shown.large = true;
    applyWindow(grid, { from: at, metrics: metricsOf(grid, { cached: true }) });
    return true;
  }

  const appendGridCards = (newEntries, oldCount) => insertGridCards(oldCount, newEntries, oldCount);

  // ---- positions ----

  const positionOfId = (id) => (shown.session ? shown.session.items.findIndex((e) => e.id === id) : -1);

  // The list position of a card in the page, or -1.
  function cardPosition(card) {
    const at = shown.cards.indexOf(card);
    return at < 0 ? -1 : shown.start + at;
  }

  const cardById = (id) => cardOfId.get(id) ?? null;

  // The insertion position for a point over the grid (client coordinates). The window holds the
  // rows around the view, and a point over the grid is in the view, so its cards decide.
  function insertionIndexAtPoint(x, y) {
    if (shown.count === 0) return 0;
    if (shown.cards.length === 0) return shown.count;
    return (
      shown.start +
      insertionIndexAt(
        shown.cards.map((c) => c.getBoundingClientRect()),
        x,
        y,
      )
    );
  }

  // Marks the card at an insertion position: `before` on the card there, `after` on the last
  // card when the position is past the end. A card not in the page is not in view either.
  function markInsertion(index, before, after) {
    if (index < shown.count) cardById(shown.session.items[index]?.id)?.classList.add(before);
    else if (shown.end === shown.count) shown.cards.at(-1)?.classList.add(after);
  }

  function clientToContent(grid) {
    const box = grid.getBoundingClientRect();
    return {
      x: (clientX) => clientX - box.left - (grid.clientLeft || 0) + grid.scrollLeft,
      y: (clientY) => clientY - box.top - (grid.clientTop || 0) + grid.scrollTop,
      left: box.left + (grid.clientLeft || 0) - grid.scrollLeft,
      top: box.top + (grid.clientTop || 0) - grid.scrollTop,
    };
  }

  // Ids of the entries whose cards meet a box in client coordinates, in list order.
  function idsInClientRect(rect) {
    const grid = gridElement();
    if (!grid || !shown.session) return [];
    const m = metricsOf(grid);
    const to = clientToContent(grid);
    const box = { left: to.x(rect.left), right: to.x(rect.right), top: to.y(rect.top), bottom: to.y(rect.bottom) };
    return positionsInRect(m, shown.count, columnsOf(m), box).map((i) => shown.session.items[i].id);
  }

  // Card centres in client coordinates for every entry, cards in the page or not: a function of
  // the id (null for an entry the grid does not show).
  function cardCenters() {
    const grid = gridElement();
    if (!grid || !shown.session) return () => null;
    const m = metricsOf(grid);
    const columns = columnsOf(m);
    const origin = clientToContent(grid);
    const at = new Map(shown.session.items.map((e, i) => [e.id, i]));
    return (id) => {
      const i = at.get(id);
      if (i === undefined || i >= shown.count) return null;
      const b = cardBox(m, columns, i);
      return { x: origin.left + (b.left + b.right) / 2, y: origin.top + (b.top + b.bottom) / 2 };
    };
  }

  // ---- scrolling to cards ----

  function scrollTo(grid, top) {
    if (Math.abs(grid.scrollTop - top) < 0.5) return;
    grid.scrollTop = top;
    // The scroll event comes later; the card must be in the page now.
    applyWindow(grid);
  }

  // Scrolls the grid just enough that the card lies 14 px inside its edges.
  function scrollCardIntoView(id) {
    const grid = gridElement();
    const position = positionOfId(id);
    if (!grid || position < 0 || position >= shown.count) return;
    const m = metricsOf(grid);
    if (!(m.viewHeight > 0)) return;
    scrollTo(grid, scrollToShow(m, columnsOf(m), position, SCROLL_MARGIN_PX));
  }

  function revealCard(id, { toEnd = false } = {}) {
    const step = () => {
      const grid = gridElement();
      if (toEnd && grid) scrollTo(grid, grid.scrollHeight);
      scrollCardIntoView(id);
    };
    nextFrame(() => {
      step();
      nextFrame(step);
    });
  }

  function centerCard(id) {
    const grid = gridElement();
    const position = positionOfId(id);
    if (!grid || position < 0 || position >= shown.count) return;
    const m = metricsOf(grid);
    const box = cardBox(m, columnsOf(m), position);
    scrollTo(grid, Math.max(0, (box.top + box.bottom) / 2 - m.viewHeight / 2));
  }

  // The clicked page first, then the two pages before and after it (not for a large file).
  function queueSelection(id) {
    const session = store.activeSession();
    if (!session || id == null || shown.session !== session) return;
    const at = positionOfId(id);
    if (at < 0) return;
    const entry = session.items[at];
    queueThumbnailRender(canvasOfCard(cardById(id)), entry, { priority: RENDER_PRIORITY.selection });
    if (isLarge(entry)) return;
    for (const step of [-2, -1, 1, 2]) {
      const other = session.items[at + step];
      if (!other) continue;
      queueThumbnailRender(canvasOfCard(cardById(other.id)), other, { priority: RENDER_PRIORITY.selectionNear });
    }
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

  // The first position the view shows.
  function firstShownPosition(grid) {
    const m = metricsOf(grid);
    const columns = columnsOf(m);
    const row = Math.max(0, Math.floor((m.scrollTop - m.padTop + m.gapY) / (m.cardHeight + m.gapY)));
    return Math.min(Math.max(0, shown.count - 1), row * columns);
  }

  function setThumbnailSize(px, { persist = true, rerender = true } = {}) {
    const next = snapThumbnailSize(Number(px) || THUMB_SIZES[0]);
    const changed = next !== thumbSize;
    const grid = gridElement();
    // The page the view starts with stays in view across the change.
    const first = changed && grid && shown.count > 0 ? firstShownPosition(grid) : null;
    thumbSize = next;
    core.doc?.documentElement?.style.setProperty('--page-thumb-size', `${next}px`);
    applySizeControls();
    if (persist) writeSetting(SIZE_KEY, String(next));
    if (changed) {
      geometry = null;
      countedColumns = null;
      countedAt = null;
    }
    if (changed && rerender && grid) {
      for (const card of shown.cards) fitCanvas(canvasOfCard(card));
      if (first !== null && shown.session === store.activeSession()) applyWindow(grid, { scrollToPosition: first });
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

  // Cards not in the page lose their cached picture (with `force`) and are drawn anew when
  // they come into view.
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
      if (force) renderer()?.forgetThumbnail(thumbnailKeyOf(entry, true));
      const card = cardById(entry.id);
      const canvas = canvasOfCard(card);
      if (!canvas) continue;
      if (force) delete canvas.dataset.thumbnailReady;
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
    grid.addEventListener('scroll', onViewChange, { passive: true });
    globalThis.addEventListener?.('resize', onViewChange);
    if (typeof ResizeObserver === 'function') new ResizeObserver(onViewChange).observe(grid);
    grid.addEventListener(
      'wheel',
      (event) => {
        if (!(event.ctrlKey || event.metaKey) || event.deltaY === 0) return;
        event.preventDefault();
        stepThumbnailSize(event.deltaY < 0 ? 1 : -1);
      },
      { passive: false },
    );
    // The dragged card is kept in the page while the drag lasts (see discardCard).
    grid.addEventListener('dragstart', (event) => {
      dragSource = event.target.closest?.('.page-card') ?? null;
    });
    grid.addEventListener('dragend', () => {
      const held = dragSource?.parentElement === holder ? dragSource : null;
      dragSource = null;
      if (held) discardCard(held);
      if (holder && holder.childElementCount === 0) holder.remove();
    });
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
    insertGridCards,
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
    // Positions for the pointer rules and the file drop (cards in the page or not).
    cardById,
    cardPosition,
    insertionIndexAt: insertionIndexAtPoint,
    markInsertion,
    idsInClientRect,
    cardCenters,
    firstScreenCount,
    // The cards in the page: positions [start, end) of the list.
    shownRange: () => ({ start: shown.start, end: shown.end, count: shown.count }),
  };
}
