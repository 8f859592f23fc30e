// The page-list edits that need no back-end work: quarter turns, resetting the rotation,
// deleting, blank pages, duplicates, the page clipboard, swapping odd and even pages,
// orientation fit and gray marking.
//
// Each function here is the body of a guarded command (the command registry wraps it under the
// label of COMMAND_GUARDS), called with the guard's context first; inside the guard the tab that
// receives the operation is the active tab. Every edit keeps the one order of list edits: push
// the undo step, change the list, fix selection and anchor, invalidate the saved output, redraw,
// then the success toast and the status line (the edit's own, else cleared, so that no earlier
// step's text stays beside the changed list). A refusal is a toast that changes nothing.
//
// The picture caches and the grid are the page core's; the colour answers the preview stage's.

import { baseName } from '../../lib/format.js';
import { blankPageItem, insertCopiesAfter, normalizeRotation } from '../../pages/page-entry.js';
import {
  applySwaps,
  duplicateCount,
  duplicateTargets,
  duplicateTotalError,
  EDIT_RULE_TEXT,
  grayTargets,
  orientFitTargets,
  placeDuplicates,
  removeSelected,
  resetEntryRotation,
  rotateEntry,
  swapPairsPlan,
} from './page-edit-rules.js';
import { writeSetting } from '../../pages/preferences.js';
import { reconcileSelection, selectedEntries, selectOnly } from '../../pages/selection.js';

export const EDIT_TEXT = Object.freeze({
  rotateNothing: '회전할 페이지를 선택하세요.',
  rotated: (n, side) => `선택한 ${n}페이지를 ${side}으로 90° 회전했습니다.`,
  rotatedStatus: (n, side) => `${n}페이지 ${side} 90° 회전`,
  resetNothing: '회전을 초기화할 페이지를 선택하세요.',
  resetAlready: '이미 회전이 0°인 페이지만 선택되어 있습니다.',
  reset: (n) => `선택한 ${n}페이지의 회전을 0°로 초기화했습니다.`,
  deleteNothing: '삭제할 페이지를 선택하세요.',
  deleted: (n) => `${n}페이지를 삭제했습니다.`,
  blankBefore: '선택 페이지 앞에 같은 크기의 빈 페이지를 추가했습니다.',
  blankAfterEach: (n) => `선택한 각 페이지 뒤에 빈 페이지 ${n}장을 추가했습니다.`,
  blankAfter: '선택 페이지 뒤에 같은 크기의 빈 페이지를 추가했습니다.',
  duplicateNothing: '사본을 추가할 페이지를 선택하세요.',
  duplicatedSelected: (n) => `선택 페이지의 사본 ${n}장을 추가했습니다.`,
  duplicated: (pages, count, where, total) => `${pages}페이지의 사본을 ${count}부씩 만들어 ${where}에 총 ${total}장을 추가했습니다.`,
  copyNothing: '복사할 페이지를 선택하세요.',
  copied: (n) => `선택한 ${n}페이지를 복사했습니다.`,
  cutNothing: '오려낼 페이지를 선택하세요.',
  cut: (n) => `선택한 ${n}페이지를 오려냈습니다.`,
  pasteEmpty: '붙여넣을 페이지가 없습니다.',
  pasted: (n) => `${n}페이지를 붙여넣었습니다.`,
  pasteSourceGone: (name) => `붙여넣을 페이지의 원본 파일을 찾을 수 없습니다: ${name}`,
  swapTooFew: '홀짝 순서를 교환하려면 페이지가 2개 이상 필요합니다.',
  swapNoPairs: '교환할 페이지 쌍이 없습니다.',
  swapped: (scope, pairs, leftover) =>
    `${scope === 'all' ? '전체' : '선택'} ${pairs}개 페이지 쌍의 홀짝 순서를 교환했습니다.` + (leftover ? ' 마지막 페이지는 그대로 유지했습니다.' : ''),
  orientEmpty: '방향 맞춤할 페이지가 없습니다.',
  orientNone: (mode) => (mode === 'portrait-to-landscape' ? '세로 페이지가 없어 회전하지 않았습니다.' : '가로 페이지가 없어 회전하지 않았습니다.'),
  orientDone: (mode, n, dir) => `${orientName(mode)} ${n}페이지를 ${dirName(dir)} 90° 회전했습니다.`,
  orientStatus: (mode, n, dir) => `${orientName(mode)} ${n}페이지 ${dirName(dir)} 90° 회전`,
  grayAlreadyAll: '이미 모든 페이지가 회색이거나 빈 페이지입니다.',
  grayAlreadyChosen: '지정한 페이지는 이미 회색이거나 빈 페이지입니다.',
  grayDone: (n, scope) => `${n}페이지를 회색 변환했습니다. (${GRAY_SCOPE_NAME[scope]}) · Ctrl+Z로 되돌리기`,
  grayStatus: (n) => `${n}페이지 회색 변환 적용 · 저장 시 PDF에 반영됩니다`,
  // What the save will leave in colour, in the save's own words (the back end's details).
  grayLeft: (notes) =>
    `회색으로 지정한 ${notes.map((n) => n.position).join(', ')}번 페이지는 일부 또는 전부가 컬러로 남습니다.` +
    `\n회색 변환 상세: ${notes.map((n) => `${n.position}번: ${n.detail}`).join(' / ')}`,
});

const GRAY_SCOPE_NAME = Object.freeze({ all: '전체', pages: '특정', selected: '선택' });
const GRAY_UNDO_LABEL = Object.freeze({
  all: '전체 회색 변환',
  pages: '특정 페이지 회색 변환',
  selected: '선택 페이지 회색 변환',
});
const DUPLICATE_WHERE = Object.freeze({ end: '문서 맨 끝', after: '선택 페이지 뒤' });

export const ORIENT_FIT_MODE_KEY = 'pdf-merge-orient-fit-mode';
export const ORIENT_FIT_DIR_KEY = 'pdf-merge-orient-fit-dir';

const orientName = (mode) => (mode === 'portrait-to-landscape' ? '세로→가로' : '가로→세로');
const dirName = (dir) => (Number(dir) === 270 ? '반시계' : '시계');

const NOT_DONE = Object.freeze({ ok: false });
const DONE = Object.freeze({ ok: true });

// `pageCore`: the page core's interface (activeSession, pushEditUndo, invalidateSavedOutput,
// renderAll, clipboard, openNewTab, its grid and pictures). `App`: the bridge, for the paste's
// file check. `forgetColorMode(key)`: the page summary's colour answer of a page, which a
// gray-marked page makes stale.
export function createPageEdits({ pageCore, App = {}, ui, forgetColorMode }) {
  const session = () => pageCore.activeSession();

  function refuse(text, type) {
    ui.showToast(text, type);
    return NOT_DONE;
  }

  function finish(target, toast, status = '') {
    reconcileSelection(target);
    pageCore.invalidateSavedOutput();
    pageCore.renderAll();
    if (toast) ui.showToast(toast, 'success');
    ui.setStatus(status);
    return DONE;
  }

  // The copies (or blanks) an edit made become the selection, the first one the anchor.
  function selectMade(target, made) {
    target.selectedIds = new Set(made.map((e) => e.id));
    target.anchorId = made[0]?.id ?? null;
  }

  function rotate(_context, angle) {
    const target = session();
    const chosen = selectedEntries(target);
    if (chosen.length === 0) return refuse(EDIT_TEXT.rotateNothing);
    const right = angle > 0;
    pageCore.pushEditUndo(right ? '오른쪽 회전' : '왼쪽 회전');
    for (const entry of chosen) rotateEntry(entry, right ? 90 : -90);
    const side = right ? '오른쪽' : '왼쪽';
    return finish(target, EDIT_TEXT.rotated(chosen.length, side), EDIT_TEXT.rotatedStatus(chosen.length, side));
  }

  function resetRotation() {
    const target = session();
    const chosen = selectedEntries(target);
    if (chosen.length === 0) return refuse(EDIT_TEXT.resetNothing);
    const turned = chosen.filter((e) => normalizeRotation(e.rotation) !== 0);
    if (turned.length === 0) return refuse(EDIT_TEXT.resetAlready);
    pageCore.pushEditUndo('회전 초기화');
    for (const entry of turned) resetEntryRotation(entry);
    return finish(target, EDIT_TEXT.reset(turned.length));
  }

  function deletePages() {
    const target = session();
    const { items, selectId, removed } = removeSelected(target.items, target.selectedIds);
    if (removed === 0) return refuse(EDIT_TEXT.deleteNothing);
    pageCore.pushEditUndo('페이지 삭제');
    target.items = items;
    target.selectedIds = new Set(selectId ? [selectId] : []);
    target.anchorId = selectId;
    pageCore.pictures.clearPreviewRenders();
    return finish(target, EDIT_TEXT.deleted(removed));
  }

  function blank(_context, where = 'after') {
    const target = session();
    pageCore.pushEditUndo('빈 페이지 추가');
    const positions = target.items.map((e, i) => (target.selectedIds.has(e.id) ? i : -1)).filter((i) => i >= 0);
    let made;
    if (positions.length === 0) {
      made = [blankPageItem()];
      target.items.push(made[0]);
    } else if (where === 'before') {
      made = [blankPageItem(target.items[positions[0]])];
      target.items.splice(positions[0], 0, made[0]);
    } else {
      made = insertCopiesAfter(target.items, positions, (entry) => blankPageItem(entry));
    }
    selectOnly(target, made[0].id);
    pageCore.grid.centerCard(made[0].id);
    let toast = EDIT_TEXT.blankAfter;
    if (where === 'before') toast = EDIT_TEXT.blankBefore;
    else if (made.length > 1) toast = EDIT_TEXT.blankAfterEach(made.length);
    return finish(target, toast);
  }

  function duplicateSelected() {
    const target = session();
    const { positions, error } = duplicateTargets({ scope: 'selected' }, target.items, target.selectedIds);
    if (error) return refuse(EDIT_TEXT.duplicateNothing);
    const { items, copies } = placeDuplicates(target.items, positions, 1, 'after');
    pageCore.pushEditUndo('페이지 사본 추가');
    target.items = items;
    selectMade(target, copies);
    return finish(target, EDIT_TEXT.duplicatedSelected(copies.length));
  }

  // The duplicate dialog's apply. `options`: {scope, rangeText, parity, countText, place}.
  // Answers {ok, field} where field names the input to select after a refusal.
  function applyDuplicate(_context, options = {}) {
    const target = session();
    const count = duplicateCount(options.countText);
    if (count === null) {
      ui.showToast(EDIT_RULE_TEXT.duplicateCount, 'error');
      return { ok: false, field: 'count' };
    }
    const { positions, error } = duplicateTargets(options, target.items, target.selectedIds);
    if (error) return refuse(error, 'error');
    const tooMany = duplicateTotalError(positions.length, count);
    if (tooMany) {
      ui.showToast(tooMany, 'error');
      return { ok: false, field: 'count' };
    }
    const place = options.place === 'end' ? 'end' : 'after';
    const { items, copies } = placeDuplicates(target.items, positions, count, place);
    pageCore.pushEditUndo('페이지 사본 추가');
    target.items = items;
    selectMade(target, copies);
    pageCore.grid.centerCard(copies[0].id);
    return finish(target, EDIT_TEXT.duplicated(positions.length, count, DUPLICATE_WHERE[place], copies.length));
  }

  // ---- Clipboard ----

  function copyPages() {
    const chosen = selectedEntries(session());
    if (chosen.length === 0) return refuse(EDIT_TEXT.copyNothing);
    pageCore.clipboard.set(chosen);
    ui.showToast(EDIT_TEXT.copied(chosen.length), 'success');
    return DONE;
  }

  function cutPages() {
    const target = session();
    const chosen = selectedEntries(target);
    if (chosen.length === 0) return refuse(EDIT_TEXT.cutNothing);
    pageCore.clipboard.set(chosen);
    const { items, selectId } = removeSelected(target.items, target.selectedIds);
    pageCore.pushEditUndo('페이지 잘라내기');
    target.items = items;
    target.selectedIds = new Set(selectId ? [selectId] : []);
    target.anchorId = selectId;
    return finish(target, EDIT_TEXT.cut(chosen.length));
  }

  // The clipboard outlives the tabs its pages came from: a file of one of them may have been
  // deleted or replaced since. Such pages would enter the list as entries that show nothing and
  // fail the next save, so the paste is refused as a whole while any source is unreadable.
  async function unreadableSource(entries) {
    if (typeof App.GetPDFPageCount !== 'function') return null;
    const highestPage = new Map();
    for (const entry of entries) {
      if (entry.isBlank || !entry.filePath) continue;
      highestPage.set(entry.filePath, Math.max(highestPage.get(entry.filePath) ?? 0, Number(entry.pageNo) || 1));
    }
    const answers = await Promise.all(
      [...highestPage].map(async ([path, highest]) => {
        try {
          return Number(await App.GetPDFPageCount(path)) >= highest ? null : path;
        } catch {
          return path;
        }
      }),
    );
    return answers.find(Boolean) ?? null;
  }

  async function pastePages(context) {
    if (pageCore.clipboard.isEmpty()) return refuse(EDIT_TEXT.pasteEmpty);
    const gone = await unreadableSource(pageCore.clipboard.entries());
    if (gone) {
      const entry = pageCore.clipboard.entries().find((e) => e.filePath === gone);
      throw new Error(EDIT_TEXT.pasteSourceGone(entry?.sourceName || baseName(gone)));
    }
    let target = context?.session ? session() : null;
    if (!target) {
      // Without a tab the paste opens one (outside the lock: there was no tab to hold it on).
      target = pageCore.activeSession() ?? pageCore.openNewTab('left');
      if (!target) return NOT_DONE;
    }
    const copies = pageCore.clipboard.takeCopies();
    let at = target.items.length;
    for (let i = target.items.length - 1; i >= 0; i -= 1) {
      if (target.selectedIds.has(target.items[i].id)) {
        at = i + 1;
        break;
      }
    }
    pageCore.pushEditUndo('페이지 붙여넣기');
    target.items = [...target.items.slice(0, at), ...copies, ...target.items.slice(at)];
    selectMade(target, copies);
    return finish(target, EDIT_TEXT.pasted(copies.length));
  }

  // ---- Odd and even pairs ----

  function applySwapPairs(_context, scope) {
    const target = session();
    const plan = swapPairsPlan(target.items, target.selectedIds, scope);
    if (plan.error) return refuse(plan.error);
    if (plan.pairs.length === 0) return refuse(EDIT_TEXT.swapNoPairs);
    pageCore.pushEditUndo('홀짝 교환');
    target.items = applySwaps(target.items, plan.pairs);
    return finish(target, EDIT_TEXT.swapped(scope, plan.pairs.length, plan.leftover));
  }

  // ---- Orientation fit ----

  // Answers {ok, rotated}: rotated is false when nothing had the orientation to turn.
  function applyOrientFit(_context, mode, dir) {
    const target = session();
    const direction = Number(dir) === 270 ? 270 : 90;
    writeSetting(ORIENT_FIT_MODE_KEY, mode);
    writeSetting(ORIENT_FIT_DIR_KEY, String(direction));
    if (target.items.length === 0) return refuse(EDIT_TEXT.orientEmpty);
    const chosen = orientFitTargets(target.items, mode);
    if (chosen.length === 0) {
      ui.showToast(EDIT_TEXT.orientNone(mode));
      return { ok: true, rotated: false };
    }
    pageCore.pushEditUndo('방향 맞춤');
    for (const entry of chosen) rotateEntry(entry, direction === 270 ? -90 : 90);
    pageCore.pictures.clearThumbnailCanvases();
    finish(target, EDIT_TEXT.orientDone(mode, chosen.length, direction), EDIT_TEXT.orientStatus(mode, chosen.length, direction));
    return { ok: true, rotated: true };
  }

  // ---- Gray marking ----

  function markGray(_context, scope = 'selected', text = '') {
    const target = session();
    const { targets, error, parseError } = grayTargets(target.items, target.selectedIds, scope, text);
    if (error) return refuse(error, parseError ? 'error' : undefined);
    if (targets.length === 0) return refuse(scope === 'all' ? EDIT_TEXT.grayAlreadyAll : EDIT_TEXT.grayAlreadyChosen);
    pageCore.pushEditUndo(GRAY_UNDO_LABEL[scope] ?? GRAY_UNDO_LABEL.selected);
    for (const entry of targets) {
      entry.grayscale = true;
      forgetColorMode(`${entry.filePath}#${entry.pageNo}`);
    }
    pageCore.pictures.clearThumbnailCanvases();
    finish(target, EDIT_TEXT.grayDone(targets.length, GRAY_SCOPE_NAME[scope] ? scope : 'selected'), EDIT_TEXT.grayStatus(targets.length));
    const checked = noteGrayLeftovers(target, targets);
    return { ...DONE, checked };
  }

  // Asks the back end what the save cannot turn gray on the marked pages (one call per file) and
  // says so now, in the words the save will use; the list shows them gray meanwhile. A page
  // unmarked or gone by the time the answer comes is not named; a failed check says nothing.
  async function noteGrayLeftovers(target, marked) {
    if (typeof App.CheckGrayConversion !== 'function') return [];
    const byFile = new Map();
    for (const entry of marked) {
      if (!entry.filePath) continue;
      if (!byFile.has(entry.filePath)) byFile.set(entry.filePath, []);
      byFile.get(entry.filePath).push(entry);
    }
    const found = [];
    for (const [path, entries] of byFile) {
      let details;
      try {
        details = await App.CheckGrayConversion(
          path,
          entries.map((entry) => entry.pageNo || 1),
        );
      } catch {
        continue;
      }
      entries.forEach((entry, i) => {
        if (Array.isArray(details) && details[i]) found.push({ entry, detail: details[i] });
      });
    }
    const notes = found
      .map(({ entry, detail }) => ({ position: target.items.indexOf(entry) + 1, detail, entry }))
      .filter((note) => note.position > 0 && note.entry.grayscale)
      .sort((a, b) => a.position - b.position)
      .map(({ position, detail }) => ({ position, detail }));
    if (notes.length > 0) ui.showToast(EDIT_TEXT.grayLeft(notes), 'info');
    return notes;
  }

  return {
    rotate,
    resetRotation,
    deletePages,
    blank,
    duplicateSelected,
    applyDuplicate,
    copyPages,
    cutPages,
    pastePages,
    applySwapPairs,
    applyOrientFit,
    markGray,
  };
}
