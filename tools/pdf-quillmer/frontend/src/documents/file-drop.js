// Files dropped onto the window from a file manager. While they are dragged over a tab's grid
// (either pane of the split view) the card where their pages will go is marked; the drop adds
// them there through `addFilesToTab`. While the interleave dialog or the overlay dialog is
// open, dropped PDFs go to that dialog instead.
//
// The page learns the dropped files' full paths from the drop's "text/uri-list" (file: URIs)
// when the web view provides it; `handleFileDrop(x, y, paths)` is also the callback through
// which the desktop shell hands over a drop it caught itself.

import { $, isOpen, isShown } from '../lib/dom.js';
import { insertionIndexAt as indexInRects } from '../pages/insertion-index.js';
import { isPdfPath, isSupportedInputPath, uniquePaths } from './input-paths.js';
import { optional } from '../pages/page-hooks.js';

export const FILE_DROP_HOOKS = Object.freeze({
  addOverlayPdfFiles: optional('no page overlay dialog: it is never open to take dropped PDFs'),
});

export const DROP_TEXT = Object.freeze({
  addFailed: (error) => `파일 추가 실패: ${error}`,
});

const INSERT_BEFORE = 'external-insert-before';
const INSERT_AFTER = 'external-insert-after';
const CARD_SELECTOR = '.page-card, .split-peer-page-card';

const rectOf = (card) => (typeof card?.getBoundingClientRect === 'function' ? card.getBoundingClientRect() : card);

// The position among `cards` (elements or their boxes, in list order) where something dropped
// at (x, y) goes.
export function insertionIndexAt(cards, x, y) {
  return indexInRects([...(cards ?? [])].map(rectOf), x, y);
}

// The marks of the page's own card drags.
export function clearDropMarks(root = globalThis.document) {
  for (const card of root?.querySelectorAll?.(CARD_SELECTOR) ?? []) card.classList.remove('drop-before', 'drop-after');
}

export function clearExternalInsertMarks(root = globalThis.document) {
  for (const card of root?.querySelectorAll?.(`.${INSERT_BEFORE}, .${INSERT_AFTER}`) ?? []) {
    card.classList.remove(INSERT_BEFORE, INSERT_AFTER);
  }
}

export const carriesFiles = (event) => [...(event?.dataTransfer?.types ?? [])].includes('Files');

// Full paths of the file: URIs in a "text/uri-list" (comment lines skipped).
export function pathsFromUriList(text) {
  const out = [];
  for (const line of String(text ?? '').split(/\r?\n/)) {
    const entry = line.trim();
    if (entry === '' || entry.startsWith('#')) continue;
    try {
      const url = new URL(entry);
      if (url.protocol === 'file:' && (url.host === '' || url.host === 'localhost')) {
        out.push(decodeURIComponent(url.pathname));
      }
    } catch {
      // Not a URI: nothing to add.
    }
  }
  return out;
}

// Collaborators: pageCore, ui {showToast, errorText}, addFilesToTab, unsupportedToast(paths),
// addInterleaveDropFiles(side, pdfs) (the interleave dialog, which takes PDFs dropped on its
// sides), hooks (FILE_DROP_HOOKS: the overlay dialog, made later, takes dropped PDFs too).
export function createFileDrop({ pageCore, ui, addFilesToTab, unsupportedToast, addInterleaveDropFiles, hooks, doc = globalThis.document }) {
  if (typeof addInterleaveDropFiles !== 'function') throw new Error('createFileDrop: addInterleaveDropFiles is missing');
  const { store } = pageCore;
  let remembered = null; // {tabId, pane, index}

  function forget() {
    remembered = null;
    clearExternalInsertMarks(doc);
  }

  // The tab under the point: the split view's peer when its pane holds the point, else the
  // active tab.
  function targetAt(x, y) {
    const peerPane = $('splitPeerPane');
    const peer = store.peerSession();
    if (store.splitEnabled && peer && isShown(peerPane)) {
      const r = peerPane.getBoundingClientRect();
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return { session: peer, pane: 'right' };
    }
    const active = store.activeSession();
    return active ? { session: active, pane: 'left' } : null;
  }

  // Where the dropped pages go in the target's list. The left grid has cards only near its
  // view and answers for itself; the right pane's list is measured in the page.
  function insertionFor(target, x, y) {
    if (target.pane === 'right' && target.session.id !== store.activeSessionId) {
      const cards = [...($('splitPeerPageGrid')?.querySelectorAll('.split-peer-page-card') ?? [])];
      return {
        index: insertionIndexAt(cards, x, y),
        mark: (index) => {
          if (cards.length === 0) return;
          if (index < cards.length) cards[index].classList.add(INSERT_BEFORE);
          else cards[cards.length - 1].classList.add(INSERT_AFTER);
        },
      };
    }
    return {
      index: pageCore.grid.insertionIndexAt(x, y),
      mark: (index) => pageCore.grid.markInsertion(index, INSERT_BEFORE, INSERT_AFTER),
    };
  }

  function onDragOver(event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const target = targetAt(event.clientX, event.clientY);
    clearExternalInsertMarks(doc);
    if (!target) {
      remembered = null;
      return;
    }
    const { index, mark } = insertionFor(target, event.clientX, event.clientY);
    remembered = { tabId: target.session.id, pane: target.pane, index };
    mark(index);
  }

  function onDragLeave(event) {
    if (!event.relatedTarget) forget();
  }

  function onDrop(event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const paths = pathsFromUriList(event.dataTransfer?.getData('text/uri-list'));
    if (paths.length === 0) {
      // Without paths the page cannot open the files; the desktop shell hands over the drops it
      // catches through `handleFileDrop`.
      forget();
      return;
    }
    event.stopPropagation();
    for (const element of doc.querySelectorAll('.is-dragover')) element.classList.remove('is-dragover');
    return handleFileDrop(Math.round(event.clientX), Math.round(event.clientY), paths);
  }

  async function handleFileDrop(x, y, given) {
    const paths = uniquePaths(given);
    const supported = paths.filter(isSupportedInputPath);
    const pdfs = supported.filter(isPdfPath);

    const under = typeof doc.elementFromPoint === 'function' ? doc.elementFromPoint(x, y) : null;
    const side = under?.closest?.('[data-interleave-drop-side]');
    if (side && isShown(side)) {
      forget();
      if (pdfs.length > 0) addInterleaveDropFiles(side.dataset.interleaveDropSide, pdfs);
      return { ok: false, handedTo: 'interleave' };
    }
    if (isOpen('pageOverlayDialog')) {
      forget();
      if (pdfs.length > 0) hooks.call('addOverlayPdfFiles', pdfs);
      return { ok: false, handedTo: 'overlay' };
    }

    const here = targetAt(x, y);
    const wanted = store.sessionById(remembered?.tabId) ?? here?.session ?? store.activeSession();
    const tabId = pageCore.ensureTab(wanted?.id ?? null);
    const tab = store.sessionById(tabId);
    if (!tab) {
      forget();
      return { ok: false };
    }
    const pane = remembered?.tabId === tab.id ? remembered.pane : here?.session.id === tab.id ? here.pane : 'left';
    const index = remembered?.tabId === tab.id ? remembered.index : insertionFor({ session: tab, pane }, x, y).index;
    forget();

    if (supported.length === 0) {
      if (paths.length > 0) unsupportedToast(paths);
      return { ok: false };
    }
    pageCore.setActivePane(pane === 'right' && tab.id === store.peerSessionId ? 'right' : 'left');
    try {
      return await addFilesToTab(paths, index, tab.id);
    } catch (err) {
      ui.showToast(DROP_TEXT.addFailed(ui.errorText(err)), 'error');
      return { ok: false };
    }
  }

  let installed = false;
  function installFileDrop() {
    if (installed) return;
    installed = true;
    const view = doc.defaultView;
    view?.addEventListener('dragover', onDragOver);
    view?.addEventListener('dragleave', onDragLeave);
    view?.addEventListener('drop', onDrop, true);
  }

  return { installFileDrop, handleFileDrop, remembered: () => remembered };
}
