// The n-up runs: the standard run over the pages in scope (groups of cols × rows, twice that
// duplex) and the custom run that repeats the custom layout over the whole tab. Each sends every
// sheet in one NUpPageSet call and commits only after the back end answered with one item per
// sheet, so a failure leaves the tab as it was.
//
// Collaborators: App (NUpPageSet), pageCore (store, commitResultItems, canOpenTab,
// prepareObjectEdits), ui (showToast, setBusy, setStatus, errorText), progress (show, set, hide),
// beforeRun (closes the dialog unless it is docked).

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem, resultSaveName } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { customSheets, unitSize, validateCustomLayout } from './custom-layout-rules.js';
import { scopeEntries } from './imposition-common.js';
import { NUP_TEXT, gridIsValid, nupBackEndOptions, standardSheets } from './nup-rules.js';

export const NUP_RUN_TEXT = Object.freeze({
  title: 'N-up 배치 중',
  subtitle: (a) => `${a}장을 배치하고 있습니다…`,
  busy: (a) => `N-up 배치 중… (0/${a}장)`,
  noPages: 'N-up할 페이지를 선택하세요.',
  badResult: 'N-up 결과를 만들지 못했습니다.',
  done: (a) => `${a}장 배치를 마쳤습니다.`,
  newTab: (n, duplex) => `${n}페이지를 ${duplex ? '양면 N-up' : 'N-up'}으로 새 탭에 만들었습니다.`,
  current: (n, duplex) => `${n}페이지를 ${duplex ? '양면 N-up' : 'N-up'}으로 배치했습니다.`,
  failed: (text) => `N-up 배치 실패: ${text}`,
  undo: 'N-up 배치',
});

export const CUSTOM_RUN_TEXT = Object.freeze({
  title: '사용자정의 터잡기 생성 중',
  subtitle: (a) => `${a}개의 대지 페이지를 한 번에 만들고 있습니다…`,
  busy: (a) => `사용자정의 터잡기 생성 중… (${a}장)`,
  placing: (a) => `${a}개 대지를 한 번에 배치하는 중…`,
  finishingNewTab: '결과 문서를 새 탭으로 준비하는 중…',
  finishingCurrent: '결과 문서를 적용하는 중…',
  badResult: '터잡기 결과를 만들지 못했습니다.',
  name: '사용자정의 터잡기',
  newTab: (m) => `사용자정의 터잡기 ${m}페이지를 새 탭에 만들었습니다.`,
  current: (m) => `사용자정의 터잡기 ${m}페이지를 현재 탭에 적용했습니다.`,
  titleSuffix: '_[터잡기]',
});

// The page a back-end failure names ("원본 3페이지", "페이지 4"), as "원본 N페이지", or ''.
export function failedPageLabel(text) {
  const source = /원본\s*(\d+)\s*페이지/.exec(text);
  if (source) return `원본 ${source[1]}페이지`;
  const position = /페이지\s+(\d+)/.exec(text);
  return position ? `원본 ${position[1]}페이지` : '';
}

export function customFailureText(text) {
  const page = failedPageLabel(text);
  return `사용자정의 터잡기 실패${page ? ` · ${page}` : ''}: ${text}`;
}

// The distinct warnings of a result, one per line, in one error toast.
function showWarnings(ui, items) {
  const warnings = [...new Set(items.map((i) => String(i?.warning ?? '').trim()).filter(Boolean))];
  if (warnings.length > 0) ui.showToast(warnings.join('\n'), 'error');
}

function checkedResult(result, sheets, message) {
  if (!Array.isArray(result) || result.length !== sheets || result.some((item) => !String(item?.filePath ?? '').trim())) {
    throw new Error(message);
  }
  return result;
}

export function createNUpRun({ App, pageCore, ui, progress, beforeRun = () => {} }) {
  const sessionOf = (context) => context?.session ?? pageCore.store.activeSession();

  async function runStandard(context, s) {
    if (!gridIsValid(s)) {
      ui.showToast(NUP_TEXT.runGrid(), 'error');
      return { ok: false, error: NUP_TEXT.runGrid() };
    }
    const session = sessionOf(context);
    const entries = scopeEntries(session, s);
    if (entries.length === 0) {
      ui.showToast(NUP_RUN_TEXT.noPages, 'error');
      return { ok: false, error: NUP_RUN_TEXT.noPages };
    }
    const newTab = wantsNewTab(s, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const groups = standardSheets(entries, s);
    const a = groups.reduce((n, g) => n + g.sheets.length, 0);
    beforeRun();
    progress.show(NUP_RUN_TEXT.title, NUP_RUN_TEXT.subtitle(a));
    ui.setBusy(true, NUP_RUN_TEXT.busy(a));
    try {
      await pageCore.prepareObjectEdits?.();
      const request = groups.flatMap((g) => g.sheets.map((items) => ({ items: toSavePayload(items), slots: [] })));
      const result = checkedResult(await App.NUpPageSet(request, nupBackEndOptions(s)), a, NUP_RUN_TEXT.badResult);
      const sourceName = s.duplex ? 'N-up 양면' : 'N-up 페이지';
      const label = s.duplex ? 'N-up 양면' : 'N-up';
      let at = 0;
      const made = groups.map((g) =>
        g.sheets.map(() => {
          const item = result[at];
          at += 1;
          return resultPageItem(g.group[0], item, sourceName, { saveSuggestName: resultSaveName(g.group[0], label) });
        }),
      );
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'current',
        titleSuffix: s.duplex ? '_[N-up 양면]' : '_[N-up]',
        sourceItem: entries[0],
        targets: groups.map((g) => g.group),
        results: made,
        undoLabel: NUP_RUN_TEXT.undo,
        mode: 'spliceGroups',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const n = entries.length;
      progress.set({ percent: 100, message: NUP_RUN_TEXT.done(a) });
      ui.setBusy(false, newTab ? NUP_RUN_TEXT.newTab(n, s.duplex) : NUP_RUN_TEXT.current(n, s.duplex));
      showWarnings(ui, result);
      return newTab ? { ok: true, count: n, allowActiveSessionChange: true } : { ok: true, count: n };
    } catch (err) {
      const text = NUP_RUN_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  }

  async function runCustomNUp(context, s) {
    const message = validateCustomLayout({ ...s, customLayout: true });
    if (message) {
      ui.showToast(message, 'error');
      return { ok: false, error: message };
    }
    const session = sessionOf(context);
    const entries = session?.items ?? [];
    const u = unitSize(s);
    if (u === 0 || entries.length === 0) return { ok: false };
    const newTab = wantsNewTab(s, 'newTab');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const sheets = customSheets(entries, s);
    const a = sheets.length;
    beforeRun();
    ui.setBusy(true, CUSTOM_RUN_TEXT.busy(a));
    progress.show(CUSTOM_RUN_TEXT.title, CUSTOM_RUN_TEXT.subtitle(a));
    try {
      await pageCore.prepareObjectEdits?.();
      progress.set({ percent: 10, message: CUSTOM_RUN_TEXT.placing(a) });
      const request = sheets.map((sheet) => ({ items: toSavePayload(sheet.items), slots: sheet.slots }));
      const result = checkedResult(await App.NUpPageSet(request, nupBackEndOptions(s)), a, CUSTOM_RUN_TEXT.badResult);
      progress.set({ percent: 100, message: newTab ? CUSTOM_RUN_TEXT.finishingNewTab : CUSTOM_RUN_TEXT.finishingCurrent });
      const results = result.map((item) => resultPageItem(entries[0], item, CUSTOM_RUN_TEXT.name));
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'newTab',
        titleSuffix: CUSTOM_RUN_TEXT.titleSuffix,
        sourceItem: entries[0],
        targets: entries,
        results,
        undoLabel: CUSTOM_RUN_TEXT.name,
        mode: 'replaceAll',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const m = results.length;
      ui.setBusy(false, newTab ? CUSTOM_RUN_TEXT.newTab(m) : CUSTOM_RUN_TEXT.current(m));
      showWarnings(ui, result);
      return newTab ? { ok: true, count: m, allowActiveSessionChange: true } : { ok: true, count: m };
    } catch (err) {
      const text = customFailureText(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  }

  // `runNUp`: custom layouts go to the custom run.
  const runNUp = (context, settings) => (settings?.customLayout ? runCustomNUp(context, settings) : runStandard(context, settings));
  return { runNUp, runCustomNUp };
}
