// An object edit's answer into the page list: the live item of the page's workspace becomes the
// entry it was made from (same id, so the selection, the preview slot and the undo step's
// pointer stay valid), and the pictures of the old entry are forgotten.

import { thumbnailKeyOf } from '../pages/render-keys.js';
import { colorModeKey } from '../rendering/color-mode.js';
import { originalPath } from '../pages/page-entry.js';

// Labels whose result the page draws through the back end's composited preview.
const COMPOSITED_LABELS = new Set(['객체 이동', '객체 크기', '객체 삭제', '사각형 속성']);

const finiteOr = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const text = (v) => (typeof v === 'string' ? v : '');

// The new entry for `entry` after an edit answered `item`.
export function editedEntry(entry, item, label) {
  const filePath = text(item.filePath).trim();
  const live = Boolean(item.objectEditLive);
  const next = {
    ...entry,
    filePath,
    originalFilePath: originalPath(entry, text(item.originalFilePath).trim() || filePath),
    pageNo: Number.isInteger(item.pageNo) && item.pageNo > 0 ? item.pageNo : 1,
    rotation: finiteOr(item.rotation, 0),
    isBlank: Boolean(item.isBlank),
    widthMM: finiteOr(item.widthMM, entry.widthMM),
    heightMM: finiteOr(item.heightMM, entry.heightMM),
    cropLeft: item.cropLeft,
    cropBottom: item.cropBottom,
    cropRight: item.cropRight,
    cropTop: item.cropTop,
    scaleX: item.scaleX,
    scaleY: item.scaleY,
    grayscale: Boolean(item.grayscale),
    objectEditLive: live,
    objectEditRev: finiteOr(item.objectEditRev, 0),
    objectEditFromPage: finiteOr(item.objectEditFromPage, 0) || entry.pageNo,
    sourceName: label,
    forceCompositedPreview: Boolean(entry.forceCompositedPreview) || live || COMPOSITED_LABELS.has(label),
  };
  return next;
}

// `rendering`: the page's picture making (thumbnails, previews, pageImages); `forgetColorMode`.
export function createEditResults({ pageCore, hooks, rendering, forgetColorMode = () => {} }) {
  function invalidateItemRenderCaches(entry) {
    if (!entry) return;
    for (const edited of [true, false]) rendering?.thumbnails?.forgetThumbnail?.(thumbnailKeyOf(entry, edited));
    forgetColorMode(colorModeKey(entry));
    const file = entry.filePath;
    const caches = rendering?.pageImages?.caches;
    if (file && caches) {
      for (const cache of [caches.compositedNeedCache, caches.compositedPreviewCache, caches.mainImageCache]) {
        for (const key of [...cache.keys()]) if (key.startsWith(`${file}#`)) cache.delete(key);
      }
    }
    if (file) rendering?.previews?.releasePreviews?.((key) => !key.includes(`:${file}:`));
  }

  // Replaces `entry` (by id) in the active tab with the edited one; answers it, or null when
  // the entry is no longer in the list.
  function replaceSelectedItemWithEdited(entry, item, label) {
    const session = pageCore.activeSession();
    const at = session ? session.items.findIndex((e) => e.id === entry.id) : -1;
    if (at < 0) return null;
    const next = editedEntry(session.items[at], item, label);
    session.items[at] = next;
    return next;
  }

  function refreshEntryCard() {
    pageCore.renderAll();
    hooks.call('refreshButtons');
  }

  return { invalidateItemRenderCaches, replaceSelectedItemWithEdited, refreshEntryCard };
}
