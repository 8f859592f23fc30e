// Commits pending object edits before a command or a save reads the page lists: afterwards every
// entry of every tab points at a real file.
//
// A live entry's content lives in an object-edit workspace of the back end. The back end commits
// every workspace at once and answers one item per workspace; the page matches them to its live
// entries by source file and page, never by position, and re-walks the tabs after the await so
// that a tab closed or edited meanwhile is simply what it is then.

import { originalPath } from './page-entry.js';

export const OBJECT_EDIT_TEXT = Object.freeze({
  stillRunning: '객체 편집이 아직 끝나지 않았습니다. 잠시 후 다시 저장하세요.',
  notCommitted: '객체 편집 결과를 저장 파일로 확정하지 못했습니다.',
});

export const OBJECT_EDIT_WAIT_MS = 30_000;
export const OBJECT_EDIT_POLL_MS = 20;

// "{path}#{page}": the source file (the original path, else the file) and the source page (the
// page the edit was taken from, else the page number). Paths compare exactly: two files whose
// names differ only in case are two files here.
export function objectEditKey(item) {
  const path = String(item?.originalFilePath || item?.filePath || '').trim();
  return `${path}#${sourcePage(item)}`;
}

const sourcePage = (item) => item?.objectEditFromPage || item?.pageNo || 0;

// The keys a live entry's commit may come under. The back end names a workspace's source by the
// item that first opened that page, which may have carried no original path (then its file
// stands in) while this entry carries one: both name the same workspace, whose key is the file.
function liveEntryKeys(entry) {
  return [objectEditKey(entry), `${String(entry?.filePath || '').trim()}#${sourcePage(entry)}`];
}

const finiteOr = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

// A live entry rewritten from the item of its committed file. The file holds the page as it was
// shown (turned and gray already), so the entry takes the item's rotation and size, not its own.
export function committedEntry(entry, item) {
  const filePath = String(item.filePath).trim();
  entry.originalFilePath = originalPath(entry, String(item.originalFilePath ?? '').trim() || filePath);
  entry.filePath = filePath;
  entry.pageNo = Number.isInteger(item.pageNo) && item.pageNo > 0 ? item.pageNo : 1;
  entry.rotation = finiteOr(item.rotation, 0);
  entry.widthMM = finiteOr(item.widthMM, entry.widthMM);
  entry.heightMM = finiteOr(item.heightMM, entry.heightMM);
  for (const field of ['cropLeft', 'cropBottom', 'cropRight', 'cropTop', 'scaleX', 'scaleY']) {
    if (typeof item[field] === 'number') entry[field] = item[field];
  }
  entry.grayscale = Boolean(item.grayscale);
  entry.objectEditLive = false;
  entry.objectEditRev = finiteOr(item.objectEditRev, finiteOr(entry.objectEditRev, 0));
  entry.objectEditFromPage = finiteOr(item.objectEditFromPage, 0) || entry.objectEditFromPage || entry.pageNo;
  return entry;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `core` supplies: store, App, tabs.storeActiveSession and, from the object tool when it exists,
// hooks.objectEditState {isRunning(), hasPendingNudge(), flushNudge()}.
export function createObjectEditCommit(core, { waitMs = OBJECT_EDIT_WAIT_MS, pollMs = OBJECT_EDIT_POLL_MS } = {}) {
  async function waitForObjectTool() {
    const state = core.hooks.get('objectEditState');
    if (!state) return;
    const deadline = Date.now() + waitMs;
    for (;;) {
      const running = Boolean(state.isRunning?.());
      const nudge = Boolean(state.hasPendingNudge?.());
      if (!running && !nudge) return;
      if (!running && nudge) state.flushNudge?.();
      if (Date.now() >= deadline) throw new Error(OBJECT_EDIT_TEXT.stillRunning);
      await sleep(pollMs);
    }
  }

  function liveKeys() {
    const keys = new Set();
    for (const session of core.store.tabList()) {
      for (const entry of session.items) if (entry.objectEditLive) keys.add(objectEditKey(entry));
    }
    return keys;
  }

  async function prepareObjectEdits() {
    await waitForObjectTool();
    core.tabs.storeActiveSession();
    if (liveKeys().size === 0) return;
    if (typeof core.App?.FlushObjectEditSession !== 'function') throw new Error(OBJECT_EDIT_TEXT.notCommitted);
    const answered = (await core.App.FlushObjectEditSession()) ?? [];
    const byKey = new Map();
    for (const item of answered) if (item?.filePath) byKey.set(objectEditKey(item), item);
    for (const session of core.store.tabList()) {
      for (const entry of session.items) {
        if (!entry.objectEditLive) continue;
        const item = liveEntryKeys(entry)
          .map((key) => byKey.get(key))
          .find(Boolean);
        if (!item) throw new Error(OBJECT_EDIT_TEXT.notCommitted);
        committedEntry(entry, item);
      }
    }
    core.tabs.storeActiveSession();
  }

  return { prepareObjectEdits };
}
