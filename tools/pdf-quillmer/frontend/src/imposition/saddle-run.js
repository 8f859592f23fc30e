// The booklet runs: one SaddleStitchPages call per printed side, strictly one after another, in
// signature order (for the partial booklet section by section); then the sides take the
// targets' place in one step ("splice"), the pages past the last full section following as
// copies with new ids. A failure on any side commits nothing.
//
// Collaborators: App (SaddleStitchPages), pageCore (store, latestEntries, commitResultItems,
// canOpenTab), ui (showToast, setBusy, errorText), progress (show, set, hide).

import { toSavePayload } from '../pages/save-payload.js';
import { copyPageItem, firstOriginalPath, resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { scopeEntries } from './imposition-common.js';
import { saddleFacePair, sectionLayout } from './saddle-order.js';
import { SADDLE_KIND, SADDLE_TEXT, saddleBackEndOptions } from './saddle-rules.js';

export const SADDLE_RUN_TEXT = Object.freeze({
  saddle: {
    noTargets: '중철 터잡기할 페이지를 선택하세요.',
    title: '중철 터잡기 생성 중',
    subtitle: (s) => `${s}개의 대지 페이지를 만들고 있습니다…`,
    busy: (i, s) => `중철 터잡기 중… (${i}/${s})`,
    noFile: '중철 터잡기 결과를 만들지 못했습니다.',
    sourceName: '중철 터잡기',
    titleSuffix: '_[중철]',
    undo: '중철 터잡기',
    failed: (text) => `중철 터잡기 실패: ${text}`,
  },
  partial: {
    noTargets: '부분중철(접지제본)할 페이지를 선택하세요.',
    title: '부분중철(접지제본) 생성 중',
    subtitle: (sections, s) => `${sections}개 구간, ${s}개 대지를 만들고 있습니다…`,
    busy: (i, s) => `부분중철(접지제본) 중… (${i}/${s})`,
    noFile: '부분중철(접지제본) 결과를 만들지 못했습니다.',
    sourceName: '부분중철(접지제본)',
    titleSuffix: '_[부분중철]',
    undo: '부분중철(접지제본)',
    failed: (text) => `부분중철(접지제본) 실패: ${text}`,
  },
  making: (i, s) => `대지 ${i}/${s}을 만드는 중…`,
  sectionMaking: (h, sections, i, s) => `구간 ${h}/${sections} · 대지 ${i}/${s}을 만드는 중…`,
  made: (i, s) => `대지 ${i}/${s} 생성 완료`,
  preparingNewTab: '결과 문서를 새 탭으로 준비하는 중…',
  preparingCurrent: '결과 문서를 적용하는 중…',
});

// The sides of a run: for each, its section index and the pair of entries.
export function bookletSides(targets, size) {
  const sides = [];
  const sections = Math.floor(targets.length / size);
  for (let h = 0; h < sections; h += 1) {
    const slice = targets.slice(h * size, (h + 1) * size);
    for (let e = 0; e < size / 2; e += 1) sides.push({ section: h, ...saddleFacePair(slice, e) });
  }
  return sides;
}

// `closeDialog(kind)`: closes the run's dialog unless it is docked.
export function createSaddleRun({ App, pageCore, ui, progress, closeDialog = () => {} }) {
  // Checks the page counts again (the dialog's apply buttons may be bypassed by a host call);
  // answers the layout or null after its toast.
  function checkCounts(kind, settings, n) {
    const texts = SADDLE_RUN_TEXT[kind];
    if (n === 0) {
      ui.showToast(texts.noTargets, 'error');
      return null;
    }
    if (kind === SADDLE_KIND.partial) {
      const layout = sectionLayout(n, Number(settings.sectionPages));
      if (!layout.valid) ui.showToast(SADDLE_TEXT.sectionSize, 'info');
      else if (layout.sections === 0) ui.showToast(SADDLE_TEXT.noSection(layout.size), 'info');
      return layout.valid && layout.sections > 0 ? layout : null;
    }
    if (n < 4) ui.showToast(SADDLE_TEXT.fewPages, 'info');
    else if (n % 4 !== 0) ui.showToast(SADDLE_TEXT.notFour(n), 'info');
    return n >= 4 && n % 4 === 0 ? sectionLayout(n, n) : null;
  }

  return async function runBooklet(kind, context, settings) {
    const texts = SADDLE_RUN_TEXT[kind];
    const s = settings ?? {};
    const session = context?.session ?? pageCore.store.activeSession();
    const targets = scopeEntries(session, s);
    const layout = checkCounts(kind, s, targets.length);
    if (!layout) return { ok: false };
    const newTab = wantsNewTab(s, 'newTab');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    closeDialog(kind);

    const total = layout.faces;
    if (kind === SADDLE_KIND.partial) progress.show(texts.title, texts.subtitle(layout.sections, total));
    else progress.show(texts.title, texts.subtitle(total));
    ui.setBusy(true, texts.busy(0, total));
    try {
      const current = pageCore.latestEntries(targets);
      const options = saddleBackEndOptions(s);
      const sides = bookletSides(current, layout.size);
      const results = [];
      const warnings = [];
      const firstPath = firstOriginalPath(current);
      for (let i = 1; i <= sides.length; i += 1) {
        const side = sides[i - 1];
        ui.setBusy(true, texts.busy(i, total));
        const making =
          kind === SADDLE_KIND.partial ? SADDLE_RUN_TEXT.sectionMaking(side.section + 1, layout.sections, i, total) : SADDLE_RUN_TEXT.making(i, total);
        progress.set({ percent: ((i - 1) / total) * 100, message: making });
        const answer = await App.SaddleStitchPages(toSavePayload([side.left, side.right]), options);
        if (!answer?.filePath) throw new Error(texts.noFile);
        const warning = String(answer.warning ?? '').trim();
        if (warning) warnings.push(warning);
        results.push(resultPageItem(current[0], answer, texts.sourceName, { originalFilePath: firstPath || answer.filePath }));
        progress.set({ percent: (i / total) * 100, message: SADDLE_RUN_TEXT.made(i, total) });
      }
      progress.set({ percent: 100, message: newTab ? SADDLE_RUN_TEXT.preparingNewTab : SADDLE_RUN_TEXT.preparingCurrent });
      const kept = current.slice(layout.usedPages).map((entry) => copyPageItem(entry));
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'newTab',
        titleSuffix: texts.titleSuffix,
        sourceItem: current[0],
        targets: current,
        results: [...results, ...kept],
        undoLabel: texts.undo,
        mode: 'splice',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const where = done.newTab ? '새 탭에 만들었습니다.' : '현재 탭에 적용했습니다.';
      let status;
      if (kind === SADDLE_KIND.partial) {
        status = `부분중철(접지제본) ${layout.sections}개 구간(${total}면)을 ${where}`;
        if (layout.remainder > 0) status += ` 나머지 ${layout.remainder}페이지는 뒤에 그대로 두었습니다.`;
      } else {
        status = `중철 터잡기 ${total}면을 ${where}`;
      }
      ui.setBusy(false, status);
      const distinct = [...new Set(warnings)];
      if (distinct.length > 0) ui.showToast(distinct.join('\n'), 'error');
      const result = { ok: true, count: kind === SADDLE_KIND.partial ? layout.usedPages : targets.length, faces: total };
      if (kind === SADDLE_KIND.partial) result.sections = layout.sections;
      return { ...result, allowActiveSessionChange: Boolean(done.newTab) };
    } catch (err) {
      const text = texts.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  };
}
