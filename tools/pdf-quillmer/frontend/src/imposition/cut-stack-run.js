// The cut-and-stack run: one NUpPages call per side, one after another, each side's entries in
// visual order (backs mirrored, cells turned by their side's list); then the sides take the
// targets' place in one step ("splice"). A failure on any side commits nothing.
//
// Collaborators: App (NUpPages), pageCore (store, latestEntries, commitResultItems,
// canOpenTab), ui (showToast, setBusy, errorText), progress (start, count, hide).

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem, resultSaveName } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { scopeEntries } from './imposition-common.js';
import { cutStackSheetCount, cutStackSheetEntries, resizeTurns } from './cut-stack-order.js';
import { CUT_STACK_TEXT, cutStackBackEndOptions, gridUsable } from './cut-stack-rules.js';

export const CUT_STACK_RUN_TEXT = Object.freeze({
  noTargets: '나누고 쌓기할 페이지를 선택하세요.',
  title: '나누고 쌓기 중',
  subtitle: (s) => `${s}장을 배치하고 있습니다…`,
  busy: (k, s) => `나누고 쌓기 중… (${k}/${s})`,
  noFile: '나누고 쌓기 결과를 만들지 못했습니다.',
  failed: (text) => `나누고 쌓기 실패: ${text}`,
  undo: '나누고 쌓기',
});

// The targets of a run: the scope over the tab, parity as given (the dialog always sends "all").
export const cutStackTargets = (session, settings) => scopeEntries(session, settings);

// `turns()`: the dialog's rotation lists {front, back} (empty when run without the dialog);
// `closeDialog()`: closes the dialog unless it is docked.
export function createCutStackRun({ App, pageCore, ui, progress, turns = () => ({ front: [], back: [] }), closeDialog = () => {} }) {
  return async function runCutStack(context, settings) {
    const s = settings ?? {};
    if (!gridUsable(s)) {
      ui.showToast(CUT_STACK_TEXT.runGrid(), 'error');
      return { ok: false };
    }
    const session = context?.session ?? pageCore.store.activeSession();
    const targets = cutStackTargets(session, s);
    if (targets.length === 0) {
      ui.showToast(CUT_STACK_RUN_TEXT.noTargets, 'error');
      return { ok: false };
    }
    const cells = s.cols * s.rows;
    const lists = turns();
    const rotations = { front: resizeTurns(lists.front, cells), back: resizeTurns(lists.back, cells) };
    const sides = cutStackSheetCount(targets.length, cells, s.duplex);
    const newTab = wantsNewTab(s, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    closeDialog();

    progress.start(CUT_STACK_RUN_TEXT.title, CUT_STACK_RUN_TEXT.subtitle(sides));
    ui.setBusy(true, CUT_STACK_RUN_TEXT.busy(0, sides));
    try {
      const current = pageCore.latestEntries(targets);
      const options = cutStackBackEndOptions(s);
      const label = s.duplex ? '나누고 쌓기 양면' : '나누고 쌓기';
      const sourceName = s.duplex ? 'Cut & Stack 양면' : 'Cut & Stack';
      const saveSuggestName = resultSaveName(current, label);
      const results = [];
      for (let k = 1; k <= sides; k += 1) {
        progress.count(k - 1, sides);
        ui.setBusy(true, CUT_STACK_RUN_TEXT.busy(k, sides));
        const entries = cutStackSheetEntries(current, k, s, sides, rotations);
        const answer = await App.NUpPages(toSavePayload(entries), options);
        if (!answer?.filePath) throw new Error(CUT_STACK_RUN_TEXT.noFile);
        results.push(resultPageItem(current[0], answer, sourceName, { saveSuggestName }));
      }
      progress.count(sides, sides);
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'current',
        titleSuffix: `_[${label}]`,
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: CUT_STACK_RUN_TEXT.undo,
        mode: 'splice',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const head = `${targets.length}페이지를 ${s.duplex ? '양면 ' : ''}Cut & Stack ${sides}장으로`;
      ui.setBusy(false, done.newTab ? `${head} 새 탭에 만들었습니다.` : `${head} 배치했습니다.`);
      return { ok: true, count: targets.length, plates: sides, allowActiveSessionChange: Boolean(done.newTab) };
    } catch (err) {
      const text = CUT_STACK_RUN_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  };
}
