// The shift run: ShiftPage once per target page, then the results replace the pages in one
// step ("페이지 이동", which keeps the large preview's zoom and scroll), in the current tab or
// a new one. Nothing is committed unless every page succeeded.
//
// Collaborators: App (ShiftPage), pageCore (store, latestEntries, prepareObjectEdits,
// commitResultItems, canOpenTab), ui (showToast, setBusy), progress (show, set, hide).

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { UNDO_KIND } from '../pages/undo.js';
import { isNoMove, noTargetsText, readOffset, shiftTargets } from './shift-rules.js';

export const SHIFT_TEXT = Object.freeze({
  noPage: '이동할 페이지가 없습니다.',
  noDistance: '이동할 거리(mm)를 입력하세요.',
  title: '페이지 이동 적용 중',
  subtitle: (n) => `${n}페이지를 이동하고 있습니다…`,
  busy: (n) => `${n}페이지 이동 중…`,
  step: (i, n) => `이동 중… (${i}/${n})`,
  busyStep: (i, n) => `페이지 이동 중… (${i}/${n})`,
  refreshing: '목록을 갱신하는 중…',
  noFile: '이동된 페이지를 만들지 못했습니다.',
  doneNewTab: (n) => `${n}페이지를 이동해 새 탭에 만들었습니다.`,
  done: (n) => `${n}페이지를 이동했습니다.`,
  failed: (text) => `페이지 이동 실패: ${text}`,
  sourceName: '페이지 이동',
  undo: '페이지 이동',
  titleSuffix: '_[이동]',
});

export function createShiftRun({ App, pageCore, ui, progress }) {
  // `settings`: {scope, parity, offsetXMM, offsetYMM, resultDestination, itemId}; without them
  // a success toast is shown.
  return async function runShift(context, settings, { quiet = false, toast = false } = {}) {
    const session = context?.session ?? pageCore.store.activeSession();
    const s = settings ?? {};
    const targets = shiftTargets(session?.items ?? [], session?.selectedIds ?? new Set(), s);
    if (targets.length === 0) {
      ui.showToast(s.itemId ? SHIFT_TEXT.noPage : noTargetsText(s, session?.selectedIds?.size ?? 0), 'error');
      return { ok: false };
    }
    const dx = readOffset(s.offsetXMM);
    const dy = readOffset(s.offsetYMM);
    if (isNoMove(dx, dy)) {
      ui.showToast(SHIFT_TEXT.noDistance, 'error');
      return { ok: false };
    }
    const newTab = wantsNewTab(s, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const n = targets.length;
    if (!quiet) progress.show(SHIFT_TEXT.title, SHIFT_TEXT.subtitle(n));
    ui.setBusy(true, SHIFT_TEXT.busy(n));
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets);
      const payloads = toSavePayload(current);
      const results = [];
      for (let i = 0; i < n; i += 1) {
        if (!quiet) progress.set({ percent: (i / n) * 100, message: SHIFT_TEXT.step(i + 1, n) });
        ui.setBusy(true, SHIFT_TEXT.busyStep(i + 1, n));
        const answer = await App.ShiftPage(payloads[i], { offsetXMM: dx, offsetYMM: dy });
        if (!answer?.filePath) throw new Error(SHIFT_TEXT.noFile);
        results.push(resultPageItem(current[i], answer, SHIFT_TEXT.sourceName, { bakedContentOffset: true }));
      }
      if (!quiet) progress.set({ percent: 100, message: SHIFT_TEXT.refreshing });
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'current',
        titleSuffix: SHIFT_TEXT.titleSuffix,
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: SHIFT_TEXT.undo,
        undoKind: UNDO_KIND.pageShift,
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const text = done.newTab ? SHIFT_TEXT.doneNewTab(n) : SHIFT_TEXT.done(n);
      ui.setBusy(false, text);
      if (toast) ui.showToast(text, 'success');
      return { ok: true, count: n, allowActiveSessionChange: Boolean(done.newTab), results };
    } catch (err) {
      const text = SHIFT_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      if (!quiet) progress.hide();
    }
  };
}
