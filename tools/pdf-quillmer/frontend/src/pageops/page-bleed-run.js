// The bleed run: the pages of the chosen range grow page by page through the back end's
// AddPageBleedWithOptions, and the results replace them in one step, in the current tab or a
// new one. Pages that already reach the finished size stay as they are (in a new tab as copies).
// Nothing is committed unless every page succeeded: for "stretch" and "symmetric" a failure is
// thrown on to the caller; for "ai" the back end answers its failure inside the result and the
// run answers {ok: false}.
//
// An AI run shows the waiting block while it runs, keeps every page's usage and the last
// failure, and once the overlay is gone and the page no longer busy awaits the failure report
// (with the usages) or, without a failure, the usage card.
//
// Collaborators: App (AddPageBleedWithOptions), pageCore (store, latestEntries,
// prepareObjectEdits, commitResultItems, canOpenTab), ui (showToast, setBusy, errorText),
// progress (show, set, hide), ai (startWaiting() → stop, showFailure(failure, usages),
// showUsage(usages), redact(text); each may be absent).

import { effectiveSize, newPageId, resultPageItem } from '../pages/page-entry.js';
import { toSavePayload } from '../pages/save-payload.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { bleedRequestOf, bleedSizeLabel, isBleedTargetReached, validateBleedOptions } from './bleed-rules.js';
import { pageTargets } from '../pages/page-targets.js';

export const BLEED_RUN_TEXT = Object.freeze({
  noTargets: '도련을 만들 페이지를 선택하세요.',
  allReached: (n) => `${n}페이지 모두 완성 크기 이상이므로 그대로 유지했습니다. 확장할 페이지가 없습니다.`,
  title: '도련 확장',
  aiTitle: 'AI 도련 확장',
  subtitle: (extend, kept, label) => `${extend}페이지 확장 · ${kept}페이지 유지 / ${label}`,
  busy: '도련 확장 중…',
  progress: (i, n) => `도련 확장 중… (${i}/${n})`,
  noFile: '도련 페이지를 만들지 못했습니다.',
  summary: (done, kept) => `${done}페이지 확장 · ${kept}페이지 유지${kept > 0 ? ' (완성 크기 이상)' : ''}`,
  sourceName: '도련 확장',
  undoLabel: '도련 확장',
  titleSuffix: '_[도련]',
});

// What the AI failure report shows when the back end gave no classified failure.
export const GENERIC_AI_FAILURE = Object.freeze({
  title: 'AI 처리 중 문제가 발생했습니다',
  message: 'AI 결과를 완료하지 못했습니다.',
  action: '아래 상세 로그를 확인한 뒤 다시 실행하세요.',
  category: 'processing',
});

export function createBleedRun({ App, pageCore, ui, progress, ai = {} }) {
  const { store } = pageCore;

  return async function runPageBleed(context, options = {}) {
    const session = context?.session ?? store.activeSession();
    const targets = pageTargets(session, options).map((t) => t.item);
    if (targets.length === 0) {
      ui.showToast(BLEED_RUN_TEXT.noTargets, 'error');
      return undefined;
    }
    const amount = validateBleedOptions(options, targets.map(effectiveSize));
    const reached = (entry) => isBleedTargetReached(options, effectiveSize(entry));
    const keptCount = targets.filter(reached).length;
    const extendCount = targets.length - keptCount;
    if (extendCount === 0) {
      const message = BLEED_RUN_TEXT.allReached(targets.length);
      ui.showToast(message, 'info');
      return { ok: true, processedCount: 0, skippedCount: keptCount, message };
    }
    const newTab = wantsNewTab(options, 'current');
    if (newTab && !pageCore.canOpenTab()) return undefined;

    const withAI = options.method === 'ai';
    const sizeLabel = bleedSizeLabel(options, amount);
    progress.show(withAI ? BLEED_RUN_TEXT.aiTitle : BLEED_RUN_TEXT.title, BLEED_RUN_TEXT.subtitle(extendCount, keptCount, sizeLabel));
    const stopWaiting = withAI ? ai.startWaiting?.() : null;
    ui.setBusy(true, BLEED_RUN_TEXT.busy);
    const usages = [];
    let aiFailure = null;
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets);
      const payloads = toSavePayload(current);
      const request = bleedRequestOf(options, amount);
      const results = [];
      let processed = 0;
      let skipped = 0;
      for (let i = 0; i < current.length; i += 1) {
        const entry = current[i];
        if (reached(entry)) {
          results.push(newTab ? { ...entry, id: newPageId() } : entry);
          skipped += 1;
          continue;
        }
        progress.set({ percent: (i / current.length) * 100, message: BLEED_RUN_TEXT.progress(i + 1, current.length) });
        const answer = await App.AddPageBleedWithOptions(payloads[i], request);
        if (answer?.aiUsage) usages.push(answer.aiUsage);
        if (answer?.aiError) aiFailure = answer.aiError;
        if (answer?.error) throw new Error(answer.error);
        if (answer?.skipped) {
          results.push(newTab ? { ...entry, id: newPageId() } : entry);
          skipped += 1;
          continue;
        }
        if (!answer?.page?.filePath) throw new Error(BLEED_RUN_TEXT.noFile);
        results.push(resultPageItem(entry, answer.page, BLEED_RUN_TEXT.sourceName));
        processed += 1;
        progress.set({ percent: ((i + 1) / current.length) * 100, message: BLEED_RUN_TEXT.progress(i + 1, current.length) });
      }
      const message = BLEED_RUN_TEXT.summary(processed, skipped);
      if (processed === 0) {
        ui.showToast(message, 'info');
        return { ok: true, processedCount: 0, skippedCount: skipped, message };
      }
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: options,
        fallback: 'current',
        titleSuffix: BLEED_RUN_TEXT.titleSuffix,
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: BLEED_RUN_TEXT.undoLabel,
      });
      if (!done?.ok) return { ok: false };
      ui.showToast(`${message} / ${sizeLabel}`, 'success');
      return {
        ok: true,
        allowActiveSessionChange: Boolean(done.allowActiveSessionChange),
        processedCount: processed,
        skippedCount: skipped,
        message,
      };
    } catch (err) {
      if (!withAI) throw err;
      const text = ui.errorText(err);
      aiFailure = aiFailure ?? { ...GENERIC_AI_FAILURE, details: ai.redact ? ai.redact(text) : text };
      return { ok: false };
    } finally {
      if (typeof stopWaiting === 'function') stopWaiting();
      progress.hide();
      ui.setBusy(false);
      if (aiFailure) await ai.showFailure?.(aiFailure, usages);
      else if (usages.length > 0) await ai.showUsage?.(usages);
    }
  };
}
