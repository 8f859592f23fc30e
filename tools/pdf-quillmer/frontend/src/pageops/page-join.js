// Joining pages into one through the back end (JoinPagesHorizontal / JoinPagesVertical): which
// pages are joined, the check that the joined page fits a PDF, and the one-step replacement of
// the joined pages by the result where the first of them stood. The split dialog's join mode
// and the "page-join" feature reach it through the `joinSelectedPages` hook.
//
// Collaborators: App, pageCore (store, pushEditUndo, invalidateSavedOutput, renderAll),
// ui (showToast, setBusy), progress (start, count, hide).

import { formatMM } from '../lib/format.js';
import { toSavePayload } from '../pages/save-payload.js';
import { effectiveSize, firstOriginalPath, newPageId } from '../pages/page-entry.js';
import { selectOnly } from '../pages/selection.js';
import { MAX_PAGE_MM } from './bleed-rules.js';

const WORD = Object.freeze({ horizontal: '좌우', vertical: '상하' });

export const JOIN_TEXT = Object.freeze({
  none: '합칠 페이지를 선택하세요.',
  needMore: (n) => `다음에 합칠 페이지가 ${n}장 더 필요합니다.`,
  exact: (n) => `합칠 페이지 수를 ${n}개로 설정했으므로 페이지도 정확히 ${n}개 선택하세요.`,
  tooLarge: (w, h) => `합친 페이지 크기(${formatMM(w)} × ${formatMM(h)} mm)가 PDF 최대 허용 크기(${formatMM(MAX_PAGE_MM)} mm)를 초과합니다.`,
  title: '페이지 합치기',
  subtitle: (n, d) => `${n}페이지를 ${WORD[d]}로 합치고 있습니다…`,
  busy: (n, d) => `${n}페이지를 ${WORD[d]}로 합치는 중…`,
  step: (done, n) => `합치는 중… (${done}/${n})`,
  noFile: '합친 페이지를 만들지 못했습니다.',
  undo: (d) => (d === 'vertical' ? '페이지 상하 합치기' : '페이지 좌우 합치기'),
  sourceName: (d) => (d === 'vertical' ? '상하 합친 페이지' : '좌우 합친 페이지'),
  done: (n, d) => `${n}페이지를 ${WORD[d]}로 합쳤습니다.`,
  failed: (text) => `페이지 합치기 실패: ${text}`,
});

// (the tab's entries, the selected ids, count) → {indexes, pages} or {error}.
export function pickJoinPages(items, selectedIds, count) {
  const indexes = items.map((e, i) => (selectedIds.has(e.id) ? i : -1)).filter((i) => i >= 0);
  if (indexes.length === 0) return { error: JOIN_TEXT.none };
  if (indexes.length === 1) {
    const start = indexes[0];
    if (start + count > items.length) return { error: JOIN_TEXT.needMore(count - 1) };
    const run = Array.from({ length: count }, (_, k) => start + k);
    return { indexes: run, pages: run.map((i) => items[i]) };
  }
  if (indexes.length !== count) return { error: JOIN_TEXT.exact(count) };
  return { indexes, pages: indexes.map((i) => items[i]) };
}

// The joined page's size from the pages' effective sizes.
export function joinedSize(pages, direction) {
  const sizes = pages.map(effectiveSize);
  const sum = (key) => sizes.reduce((n, s) => n + s[key], 0);
  const max = (key) => Math.max(...sizes.map((s) => s[key]));
  return direction === 'vertical' ? { widthMM: max('widthMM'), heightMM: sum('heightMM') } : { widthMM: sum('widthMM'), heightMM: max('heightMM') };
}

export function createPageJoin({ App, pageCore, ui, progress }) {
  return async function joinSelectedPages(direction = 'horizontal', count = 2) {
    const d = direction === 'vertical' ? 'vertical' : 'horizontal';
    const session = pageCore.store.activeSession();
    if (!session) return { ok: false };
    const picked = pickJoinPages(session.items, session.selectedIds, count);
    if (picked.error) {
      ui.showToast(picked.error, 'error');
      return { ok: false };
    }
    const size = joinedSize(picked.pages, d);
    if (size.widthMM > MAX_PAGE_MM || size.heightMM > MAX_PAGE_MM) {
      ui.showToast(JOIN_TEXT.tooLarge(size.widthMM, size.heightMM), 'error');
      return { ok: false };
    }
    const n = picked.pages.length;
    progress.start(JOIN_TEXT.title, JOIN_TEXT.subtitle(n, d));
    ui.setBusy(true, JOIN_TEXT.busy(n, d));
    progress.count(0, n, JOIN_TEXT.step(0, n));
    try {
      const items = toSavePayload(picked.pages);
      const result = d === 'vertical' ? await App.JoinPagesVertical(items) : await App.JoinPagesHorizontal(items);
      if (!result?.filePath) throw new Error(JOIN_TEXT.noFile);
      const joined = {
        id: newPageId(),
        filePath: result.filePath,
        originalFilePath: firstOriginalPath(picked.pages, result.filePath),
        pageNo: Number.isInteger(result.pageNo) && result.pageNo > 0 ? result.pageNo : 1,
        rotation: 0,
        isBlank: false,
        widthMM: Number(result.widthMM) || 0,
        heightMM: Number(result.heightMM) || 0,
        sourceName: JOIN_TEXT.sourceName(d),
      };
      pageCore.pushEditUndo(JOIN_TEXT.undo(d));
      // Matched by id in the list as it stands now, never by the positions picked before the call.
      const ids = new Set(picked.pages.map((e) => e.id));
      const firstId = picked.pages[0].id;
      session.items = session.items.flatMap((e) => (e.id === firstId ? [joined] : ids.has(e.id) ? [] : [e]));
      selectOnly(session, joined.id);
      pageCore.invalidateSavedOutput();
      pageCore.renderAll();
      const done = JOIN_TEXT.done(n, d);
      ui.setBusy(false, done);
      ui.showToast(`${done} (${formatMM(joined.widthMM)} × ${formatMM(joined.heightMM)} mm)`, 'success');
      return { ok: true, count: n };
    } catch (err) {
      const text = JOIN_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  };
}
