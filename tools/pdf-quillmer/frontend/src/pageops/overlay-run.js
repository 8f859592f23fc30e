// The overlay run: OverlayPage once per covered base page and overlay file, one call after
// another in list order, each laid over the result of the calls before it on that page. The
// tab's pages are committed once, after every call succeeded: in the current tab the whole
// list (changed pages as results, the rest as copies), in a new tab only the changed pages.
//
// Collaborators: App (OverlayPage), pageCore (store, commitResultItems, canOpenTab,
// prepareObjectEdits), ui (showToast, setBusy, setStatus, errorText), progress (show, set, hide,
// and optionally details({fileNumber, fileCount, pagesUsed, pageCount, name}) for the file and
// page bars, hideDetails()).

import { toSavePayload } from '../pages/save-payload.js';
import { newPageId, resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { overlayPlan, overlayValidationError } from './overlay-rules.js';

export const OVERLAY_RUN_TEXT = Object.freeze({
  title: '페이지 오버레이 적용 중',
  subtitle: '오버레이 파일을 준비하고 있습니다…',
  busy: '페이지 오버레이 적용 중…',
  step: (name, page) => `${name} · 베이스 ${page}페이지`,
  noFile: (name) => `오버레이 페이지를 만들지 못했습니다: ${name}`,
  sourceName: '페이지 오버레이',
  undo: '페이지 오버레이',
  titleSuffix: '_[오버레이]',
  statusNewTab: (n) => `${n}개 베이스 페이지 오버레이를 새 탭에 만들었습니다.`,
  status: (n) => `${n}개 베이스 페이지에 오버레이를 적용했습니다.`,
  toastNewTab: (files, n) => `${files}개 파일을 ${n}개 베이스 페이지에 오버레이해 새 탭에 만들었습니다.`,
  toast: (files, n) => `${files}개 파일을 ${n}개 베이스 페이지에 오버레이했습니다.`,
  failed: (text) => `오버레이 적용 실패: ${text}`,
});

// Chains the calls of `plan` over `payloads` (changed in place); answers the changed indexes.
export async function chainOverlayCalls(App, plan, payloads, onStep = () => {}) {
  const changed = new Set();
  for (let i = 0; i < plan.length; i += 1) {
    const call = plan[i];
    const result = await App.OverlayPage(payloads[call.baseIndex], call.row.path, call.request);
    if (!result?.filePath) throw new Error(OVERLAY_RUN_TEXT.noFile(call.row.name));
    payloads[call.baseIndex] = result;
    changed.add(call.baseIndex);
    onStep(i, call);
  }
  return changed;
}

export function createOverlayRun({ App, pageCore, ui, progress }) {
  // `settings`: {files, pageGap, resultDestination}; `fromDialog` adds the success toast.
  return async function runOverlay(context, settings, { fromDialog = false } = {}) {
    const session = context?.session ?? pageCore.store.activeSession();
    const rows = settings?.files ?? [];
    const error = overlayValidationError(rows, session?.items.length ?? 0);
    if (error) {
      ui.showToast(error, 'error');
      return { ok: false, error };
    }
    const newTab = wantsNewTab(settings, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    progress.show(OVERLAY_RUN_TEXT.title, OVERLAY_RUN_TEXT.subtitle);
    ui.setBusy(true, OVERLAY_RUN_TEXT.busy);
    try {
      await pageCore.prepareObjectEdits();
      const items = session.items;
      const payloads = toSavePayload(items);
      const plan = overlayPlan(rows);
      const used = new Map(); // row index → overlay pages used so far
      const changed = await chainOverlayCalls(App, plan, payloads, (i, call) => {
        progress.set({ percent: ((i + 1) / plan.length) * 100, message: OVERLAY_RUN_TEXT.step(call.row.name, call.baseIndex + 1) });
        const pages = (used.get(call.rowIndex) ?? 0) + (call.request.overlayPageNo2 > 0 ? 2 : 1);
        used.set(call.rowIndex, pages);
        progress.details?.({
          fileNumber: call.rowIndex + 1,
          fileCount: rows.length,
          pagesUsed: Math.min(pages, Number(call.row.pageCount) || pages),
          pageCount: Number(call.row.pageCount) || pages,
          name: call.row.name,
        });
      });
      const made = (index) => resultPageItem(items[index], payloads[index], OVERLAY_RUN_TEXT.sourceName);
      const indexes = [...changed].sort((a, b) => a - b);
      const results = newTab ? indexes.map(made) : items.map((entry, index) => (changed.has(index) ? made(index) : { ...entry, id: newPageId() }));
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: settings,
        fallback: 'current',
        titleSuffix: OVERLAY_RUN_TEXT.titleSuffix,
        sourceItem: items[0],
        targets: newTab ? indexes.map((i) => items[i]) : items,
        results,
        undoLabel: OVERLAY_RUN_TEXT.undo,
        mode: newTab ? 'replace' : 'replaceAll',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const n = changed.size;
      ui.setBusy(false, newTab ? OVERLAY_RUN_TEXT.statusNewTab(n) : OVERLAY_RUN_TEXT.status(n));
      if (fromDialog) ui.showToast(newTab ? OVERLAY_RUN_TEXT.toastNewTab(rows.length, n) : OVERLAY_RUN_TEXT.toast(rows.length, n), 'success');
      return { ok: true, count: n, fileCount: rows.length, allowActiveSessionChange: newTab };
    } catch (err) {
      const text = OVERLAY_RUN_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hideDetails?.();
      progress.hide();
    }
  };
}
