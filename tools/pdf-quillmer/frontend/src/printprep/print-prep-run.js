// The print-preparation panel's two page functions: the preflight of the pages in scope
// (InspectPrintPrep, one call) and the chosen fixes applied page by page (ApplyPrintPrep, one
// call per page, waiting for each). Changed pages are replaced in one step, in the current tab
// (one undo step) or in a new tab; a run that changed nothing leaves the tab and its undo list
// alone. An error from the back end on any page ends the run before anything is committed.
//
// Collaborators: App (InspectPrintPrep, ApplyPrintPrep), pageCore (store, latestEntries,
// prepareObjectEdits, commitResultItems, canOpenTab), ui (showToast, setBusy), progress (show,
// set, hide), fontsDialog (isOpen, reread: the document font dialog, whose report no longer
// holds the fonts of outlined text).

import { toSavePayload } from '../pages/save-payload.js';
import { pageTargets } from '../pages/page-targets.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { newPageId, resultPageItem } from '../pages/page-entry.js';

export const PRINT_PREP_TEXT = Object.freeze({
  noInspectTargets: '검사할 페이지를 선택하세요.',
  inspectTitle: '인쇄 준비 검사',
  inspectSubtitle: (n) => `${n}페이지를 검사합니다…`,
  inspectBusy: '인쇄 준비 검사 중…',
  noTargets: '인쇄 준비를 적용할 페이지를 선택하세요.',
  noFix: '적용할 항목을 하나 이상 선택하세요.',
  title: '인쇄 준비',
  subtitle: (n) => `${n}페이지를 처리합니다…`,
  busy: '인쇄 준비 중…',
  progress: (i, n) => `인쇄 준비 중… (${i}/${n})`,
  note: (pageNumber, message) => `${pageNumber}쪽: ${message}`,
  summary: (changed, kept) => `${changed}페이지 수정 · ${kept}페이지 유지`,
  sourceName: '인쇄 준비',
  undoLabel: '인쇄 준비',
  titleSuffix: '_[인쇄준비]',
});

const MAX_TOAST_NOTES = 4;

export function printPrepSwitches(options = {}) {
  return {
    clearWhiteOverprint: Boolean(options.clearWhiteOverprint),
    outlineFonts: Boolean(options.outlineFonts),
    spotToCMYK: Boolean(options.spotToCMYK),
  };
}

export function createPrintPrepRun({ App, pageCore, ui, progress, fontsDialog = null }) {
  const { store } = pageCore;
  const sessionOf = (context) => context?.session ?? store.activeSession();

  async function inspectPrintPrepPages(context, options = {}) {
    const targets = pageTargets(sessionOf(context), options);
    if (targets.length === 0) {
      ui.showToast(PRINT_PREP_TEXT.noInspectTargets, 'error');
      return { ok: false };
    }
    progress.show(PRINT_PREP_TEXT.inspectTitle, PRINT_PREP_TEXT.inspectSubtitle(targets.length));
    ui.setBusy(true, PRINT_PREP_TEXT.inspectBusy);
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets.map((t) => t.item));
      const report = await App.InspectPrintPrep(
        toSavePayload(current),
        targets.map((t) => t.pageNumber),
      );
      return { ...report, ok: Boolean(report?.success) };
    } finally {
      progress.hide();
      ui.setBusy(false);
    }
  }

  async function runPrintPrep(context, options = {}) {
    const targets = pageTargets(sessionOf(context), options);
    if (targets.length === 0) {
      ui.showToast(PRINT_PREP_TEXT.noTargets, 'error');
      return { ok: false };
    }
    const switches = printPrepSwitches(options);
    if (!switches.clearWhiteOverprint && !switches.outlineFonts && !switches.spotToCMYK) {
      ui.showToast(PRINT_PREP_TEXT.noFix, 'error');
      return { ok: false };
    }
    const inputs = { ...options, resultDestination: options.resultDestination ?? 'current' };
    const newTab = wantsNewTab(inputs, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };

    progress.show(PRINT_PREP_TEXT.title, PRINT_PREP_TEXT.subtitle(targets.length));
    ui.setBusy(true, PRINT_PREP_TEXT.busy);
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets.map((t) => t.item));
      const payloads = toSavePayload(current);
      const results = [];
      const notes = [];
      let changed = 0;
      let kept = 0;
      let outlined = 0;
      for (let i = 0; i < current.length; i += 1) {
        progress.set({ percent: (i / current.length) * 100, message: PRINT_PREP_TEXT.progress(i + 1, current.length) });
        const answer = await App.ApplyPrintPrep(payloads[i], switches);
        const message = String(answer?.message ?? '').trim();
        if (message) notes.push(PRINT_PREP_TEXT.note(targets[i].pageNumber, message));
        if (answer?.unchanged || !answer?.page?.filePath) {
          results.push(newTab ? { ...current[i], id: newPageId() } : current[i]);
          kept += 1;
        } else {
          results.push(resultPageItem(current[i], answer.page, PRINT_PREP_TEXT.sourceName));
          changed += 1;
          outlined += Number(answer.outlinedRuns) > 0 ? 1 : 0;
        }
      }
      const summary = PRINT_PREP_TEXT.summary(changed, kept);
      if (changed === 0) {
        ui.showToast([summary, ...notes.slice(0, MAX_TOAST_NOTES)].join('\n'), 'info');
        return { ok: true, processedCount: 0, skippedCount: kept, message: summary, notes };
      }
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs,
        fallback: 'current',
        titleSuffix: PRINT_PREP_TEXT.titleSuffix,
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: PRINT_PREP_TEXT.undoLabel,
      });
      if (!done?.ok) return { ok: false };
      ui.showToast(summary, 'success');
      if (outlined > 0 && fontsDialog?.isOpen()) void fontsDialog.reread();
      const answer = { ok: true, processedCount: changed, skippedCount: kept, message: summary, notes };
      if (done.allowActiveSessionChange) answer.allowActiveSessionChange = true;
      return answer;
    } finally {
      progress.hide();
      ui.setBusy(false);
    }
  }

  return { inspectPrintPrepPages, runPrintPrep };
}
