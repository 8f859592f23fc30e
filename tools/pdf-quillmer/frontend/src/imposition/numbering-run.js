// Running serial numbering: the output pages of the settings go to the back end in one
// StampNumberingPages call, and the result pages are committed in place of the targets, in the
// current tab or a new one.
//
//   const runNumbering = createNumberingRun({ App, pageCore, ui, progress, panel });
//   await runNumbering(settings, { holder, session }); // OperationResult
//
// The run is bound to the tab it starts on: its result is committed there or dropped, never
// into whichever tab is active when the back end answers.

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import {
  MAX_NUMBERING_OUTPUTS,
  NUMBERING_TEXT as TEXT,
  countNumberingOutputs,
  expandNumberingJobs,
  numberingCommitMode,
  numberingJobOptions,
  numberingRange,
  numberingScope,
  numberingTargets,
} from './numbering-rules.js';

const UNDO_LABEL = '넘버링';

// Why settings cannot run on these targets, in the order the user is told: pages, boxes, font.
// `defaultFontOffered`: whether an empty font path stands for the back end's default font.
export function numberingRefusal(settings, targets, defaultFontOffered) {
  if (targets.length === 0) return { text: settings.scope === 'firstTwo' ? TEXT.noPages : TEXT.selectPages, type: 'info' };
  if (!Array.isArray(settings.boxes) || settings.boxes.length === 0) return { text: TEXT.noBoxes, type: 'info' };
  const font = settings.fontPath;
  if (typeof font !== 'string' || (font === '' && !defaultFontOffered)) return { text: TEXT.noFont, type: 'error' };
  return null;
}

// The pages the settings number in a tab.
export const targetsOfSettings = (tab, settings) =>
  numberingTargets(tab?.items ?? [], tab?.selectedIds ?? new Set(), { scope: settings.scope, duplex: settings.duplex === true });

// `ui`: showToast, setBusy, errorText; `progress`: {show(title, subtitle), hide()}; `panel`:
// {currentScope() → the panel's scope choice, defaultFontOffered() → whether an empty font
// path stands for the back end's default font, afterRun()}.
export function createNumberingRun({ App, pageCore, ui, progress, panel }) {
  function fail(err) {
    const message = ui.errorText(err);
    const text = TEXT.failed(message);
    ui.setBusy(false, text);
    ui.showToast(text, 'error');
    return { ok: false, error: message };
  }

  function malformed(answer, count) {
    return !Array.isArray(answer) || answer.length !== count || answer.some((r) => !r || typeof r.filePath !== 'string' || !r.filePath);
  }

  return async function runNumbering(given, context = {}) {
    const tab = context.session ?? pageCore.store.activeSession();
    const settings = { ...given, scope: numberingScope(given?.scope ?? panel.currentScope()) };
    const duplex = settings.duplex === true;
    const targets = targetsOfSettings(tab, settings);
    const refusal = numberingRefusal(settings, targets, panel.defaultFontOffered());
    if (refusal) {
      ui.showToast(refusal.text, refusal.type);
      return { ok: false };
    }
    const newTab = wantsNewTab(settings, 'newTab');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };

    const n = countNumberingOutputs(targets.length, settings.copies, duplex);
    if (n > MAX_NUMBERING_OUTPUTS) return fail(new Error(TEXT.tooMany(n)));
    const jobs = expandNumberingJobs(targets, settings.copies, duplex);

    progress.show(TEXT.progressTitle, TEXT.progressSubtitle(n));
    ui.setBusy(true, TEXT.busy(n));
    try {
      await pageCore.prepareObjectEdits();
      if (pageCore.store.activeSession() !== tab) throw new Error(TEXT.tabChanged);
      // Each target as it is now (an object edit may just have been committed into it).
      const byId = new Map(tab.items.map((e) => [e.id, e]));
      const current = (entry) => byId.get(entry.id) ?? entry;
      const payload = jobs.map((job) => ({
        item: toSavePayload([current(job.entry)])[0],
        opts: numberingJobOptions(settings, job),
      }));
      const answer = await App.StampNumberingPages(payload);
      if (malformed(answer, jobs.length)) throw new Error(TEXT.malformed);
      if (pageCore.store.activeSession() !== tab || !pageCore.store.sessionById(tab.id)) throw new Error(TEXT.tabChanged);

      const results = answer.map((item, i) => resultPageItem(current(jobs[i].entry), item, TEXT.sourceName));
      const commitTargets = targets.map(current);
      const done = pageCore.commitResultItems({
        holder: context.holder ?? null,
        inputs: settings,
        fallback: 'newTab',
        titleSuffix: TEXT.titleSuffix,
        sourceItem: commitTargets[0],
        targets: commitTargets,
        results,
        undoLabel: UNDO_LABEL,
        mode: numberingCommitMode(targets, results.length),
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      panel.afterRun?.();
      const range = numberingRange(settings, jobs);
      ui.setBusy(false, newTab ? TEXT.doneNewTab(n) : TEXT.done(n));
      return { ok: true, count: n, ...range, allowActiveSessionChange: Boolean(done.newTab) };
    } catch (err) {
      return fail(err);
    } finally {
      progress.hide();
    }
  };
}
