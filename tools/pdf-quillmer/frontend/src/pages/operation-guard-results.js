// Results of back-end commands into the page lists: in place (`commitResultItems`) or in a new
// tab (`openResultTab`), as the command's options choose (`wantsNewTab`).
//
// Targets are matched by id in the list as it is at commit time, never by a position taken
// before the command's awaits. Given the command's lock holder, the commit first checks that the
// holder's tab is still the active tab, so a result can only land in the tab it was made for.

import { baseName } from '../lib/format.js';
import { originalPath, withoutExtension } from './page-entry.js';
import { reconcileSelection } from './selection.js';
import { UNDO_KIND } from './undo.js';

export const RESULT_DESTINATION = Object.freeze({ newTab: 'newTab', current: 'current' });

export function wantsNewTab(options, fallback = RESULT_DESTINATION.current) {
  const chosen = options?.resultDestination;
  if (chosen === RESULT_DESTINATION.newTab) return true;
  if (chosen === RESULT_DESTINATION.current) return false;
  return fallback === RESULT_DESTINATION.newTab;
}

// The list after a commit in place, by mode, and the entries to select.
// 'spliceGroups': `targets` and `results` are lists of groups; each group's first target takes
// that group's results and its other targets leave the list.
export function placeResults(items, targets, results, mode) {
  if (mode === 'replaceAll') return { items: [...results], placed: [...results] };
  if (mode === 'spliceGroups') {
    const byFirst = new Map();
    const leaving = new Set();
    targets.forEach((group, g) => {
      if (group.length === 0) return;
      byFirst.set(group[0].id, results[g] ?? []);
      for (const t of group.slice(1)) leaving.add(t.id);
    });
    const out = [];
    for (const entry of items) {
      if (byFirst.has(entry.id)) out.push(...byFirst.get(entry.id));
      else if (!leaving.has(entry.id)) out.push(entry);
    }
    return { items: out, placed: [...byFirst.values()].flat() };
  }
  const targetIds = targets.map((t) => t.id);
  if (mode === 'splice') {
    const idSet = new Set(targetIds);
    const out = [];
    let inserted = false;
    for (const entry of items) {
      if (!idSet.has(entry.id)) {
        out.push(entry);
      } else if (!inserted) {
        out.push(...results);
        inserted = true;
      }
    }
    if (!inserted) out.push(...results);
    return { items: out, placed: [...results] };
  }
  // Each target takes the first entry of its id not replaced yet, as a search of the list being
  // changed would find it, without searching the whole list per target.
  const next = [...items];
  const placed = [];
  const waiting = new Map();
  next.forEach((entry, at) => {
    const positions = waiting.get(entry.id);
    if (positions) positions.push(at);
    else waiting.set(entry.id, [at]);
  });
  targetIds.forEach((id, i) => {
    const positions = waiting.get(id);
    if (!positions?.length || !results[i]) return;
    next[positions.shift()] = results[i];
    placed.push(results[i]);
  });
  return { items: next, placed };
}

// `core` supplies: store, lock, tabs, undo, list, view and the page's hooks.
export function createResultCommit(core) {
  const { store } = core;
  const { hooks } = core;

  function openResultTab(titleSuffix, sourceItem, results) {
    if (!core.tabs.canOpenTab()) return null;
    core.tabs.storeActiveSession();
    const sourcePath = sourceItem ? originalPath(sourceItem, sourceItem.filePath ?? '') : '';
    const baseSource = sourcePath || sourceItem?.sourceName || '문서';
    const base = withoutExtension(baseName(String(baseSource).trim())) || '문서';
    const session = core.tabs.addTab(`${base}${titleSuffix ?? ''}`);
    session.items = results.map((entry) => ({
      ...entry,
      originalFilePath: entry.originalFilePath || sourcePath || entry.filePath || '',
      saveSuggestName: entry.saveSuggestName || `${base}.pdf`,
      sourceName: entry.sourceName || base,
    }));
    session.selectedIds = new Set(session.items.map((e) => e.id));
    session.anchorId = session.items[0]?.id ?? null;
    session.dirty = true;
    core.tabs.enterSession(session, { preserveSettingsPanel: true });
    core.tabs.renderTabStrip();
    core.tabs.syncDirtyFlag();
    return session;
  }

  function commitResultItems({
    holder = null,
    inputs,
    fallback = RESULT_DESTINATION.current,
    titleSuffix = '',
    sourceItem = null,
    targets = [],
    results = [],
    undoLabel,
    undoKind,
    mode = 'replace',
  } = {}) {
    const session = holder ? core.lock.checkContextLock(holder.sessionId) : store.activeSession();
    if (!session) return { ok: false };
    if (wantsNewTab(inputs, fallback)) {
      const grouped = mode === 'spliceGroups';
      const source = sourceItem ?? (grouped ? targets.flat() : targets)[0] ?? session.items[0] ?? null;
      const tab = openResultTab(titleSuffix, source, grouped ? results.flat() : results);
      return tab ? { ok: true, newTab: true, allowActiveSessionChange: true } : { ok: false };
    }
    core.undo.pushEditUndo(undoLabel, { kind: undoKind });
    const { items, placed } = placeResults(session.items, targets, results, mode);
    session.items = items;
    if (placed.length > 0) {
      const placedIds = new Set(placed.map((e) => e.id));
      session.selectedIds = placedIds;
      session.anchorId = items.find((e) => placedIds.has(e.id))?.id ?? null;
    }
    reconcileSelection(session);
    core.list.invalidateSavedOutput();
    if (undoKind === UNDO_KIND.pageShift) hooks.call('keepPreviewView');
    hooks.call('clearObjectEditCaches');
    hooks.each('objectEditCachesDropped');
    hooks.call('clearObjectSelection', { keepStatus: true });
    core.view.renderAll();
    return { ok: true, newTab: false };
  }

  return { commitResultItems, openResultTab };
}
