// The recent-files list: at most five PDF paths of the user, newest first, kept in local
// storage so that it survives restarts, and its submenu under "최근 파일…".
//
// Paths are compared without regard to letter case when the list is merged (a path re-opened in
// another spelling moves to the front instead of appearing twice); the spelling kept is the one
// last given.

import { baseName } from '../lib/format.js';
import { readSetting, writeJSONSetting } from '../pages/preferences.js';
import { isPdfPath } from './input-paths.js';

export const RECENT_FILES_KEY = 'tarvex-pdf-recent-files-v1';
export const RECENT_FILES_LIMIT = 5;

export const RECENT_TEXT = Object.freeze({
  empty: '최근 파일 없음',
  openFailed: (error) => `최근 파일 불러오기 실패: ${error}`,
});

export function readRecentFiles() {
  const text = readSetting(RECENT_FILES_KEY, null);
  if (text === null) return [];
  let list;
  try {
    list = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((v) => typeof v === 'string')
    .map((v) => v.trim())
    .filter((v) => v !== '')
    .slice(0, RECENT_FILES_LIMIT);
}

// The new list: the given PDF paths first (each at its first position, in its last spelling),
// then the stored ones not among them, cut to the limit.
export function mergedRecentFiles(paths, stored) {
  const order = [];
  const spelling = new Map();
  for (const raw of paths ?? []) {
    const path = typeof raw === 'string' ? raw.trim() : '';
    if (!isPdfPath(path)) continue;
    const key = path.toLowerCase();
    if (!spelling.has(key)) order.push(key);
    spelling.set(key, path);
  }
  const merged = order.map((key) => spelling.get(key));
  for (const path of stored ?? []) {
    const key = path.toLowerCase();
    if (!spelling.has(key)) {
      spelling.set(key, path);
      merged.push(path);
    }
  }
  return merged.slice(0, RECENT_FILES_LIMIT);
}

// `open(path)`: adds the file to the active tab (`addPdfPaths`); `displayPathOf`: the path as
// the user sees it; `ui`: {showToast, errorText}.
export function createRecentFiles({ open, displayPathOf = (p) => p, ui, doc = globalThis.document }) {
  function rememberRecentFiles(paths) {
    writeJSONSetting(RECENT_FILES_KEY, mergedRecentFiles(paths, readRecentFiles()));
    renderRecentFilesMenu();
  }

  function renderRecentFilesMenu() {
    const list = doc.getElementById('menuRecentFilesList');
    if (!list) return;
    const paths = readRecentFiles();
    // The host looks and announces disabled only while there is nothing to list.
    const host = doc.getElementById('menuRecentFiles');
    if (host) {
      host.classList.toggle('is-empty', paths.length === 0);
      host.classList.toggle('disabled', paths.length === 0);
      host.setAttribute('aria-disabled', String(paths.length === 0));
    }
    if (paths.length === 0) {
      const item = doc.createElement('button');
      item.type = 'button';
      item.className = 'dropdown-item is-empty';
      item.setAttribute('role', 'menuitem');
      item.setAttribute('aria-disabled', 'true');
      item.textContent = RECENT_TEXT.empty;
      list.replaceChildren(item);
      return;
    }
    list.replaceChildren(
      ...paths.map((path) => {
        const shown = displayPathOf(path);
        const item = doc.createElement('button');
        item.type = 'button';
        item.className = 'dropdown-item';
        item.setAttribute('role', 'menuitem');
        item.dataset.recentPath = path;
        item.title = shown;
        item.textContent = baseName(shown);
        // The menu bar closes the menu of a chosen item.
        item.addEventListener('click', () => openRecentFile(path));
        return item;
      }),
    );
  }

  async function openRecentFile(path) {
    rememberRecentFiles([path]);
    try {
      await open(path);
    } catch (err) {
      ui.showToast(RECENT_TEXT.openFailed(ui.errorText(err)), 'error');
    }
  }

  return { readRecentFiles, rememberRecentFiles, renderRecentFilesMenu, openRecentFile };
}
