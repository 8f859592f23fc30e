// Turning, scaling and moving pages through the back end's TransformPage, one call per target
// page; the results replace the targets in place, in one undo step, only once every page
// succeeded. The host offers it to extensions as applyPageTransform and applyPageRotation.
//
// Collaborators: App (TransformPage), pageCore (store, latestEntries, prepareObjectEdits,
// commitResultItems), ui (showToast, setBusy, errorText), progress (show, set, hide).

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem } from '../pages/page-entry.js';
import { pageTargets } from '../pages/page-targets.js';
import { TRANSFORM_TEXT, changesNothing, normalizeTransformInput } from './transform-rules.js';

export const TRANSFORM_RUN_TEXT = Object.freeze({
  noSelection: '변형할 페이지를 선택하세요.',
  noMatch: '조건에 맞는 페이지가 없습니다.',
  rotate: '페이지 회전',
  transform: '페이지 변형',
  title: (name) => `${name} 적용 중`,
  subtitle: (n) => `${n}페이지를 처리하고 있습니다…`,
  busy: (n, name) => `${n}페이지 ${name} 중…`,
  step: (i, n) => `처리 중… (${i}/${n})`,
  refreshing: '목록을 갱신하는 중…',
  noFile: '변형된 페이지를 만들지 못했습니다.',
  status: (n) => `${n}페이지를 처리했습니다.`,
  done: (n, name) => `${n}페이지에 ${name}을 적용했습니다.`,
  failed: (name, text) => `${name} 실패: ${text}`,
});

export function createTransformRun({ App, pageCore, ui, progress }) {
  async function runPageTransform(context, options = {}) {
    const session = context?.session ?? pageCore.store.activeSession();
    let targets;
    let transform;
    try {
      targets = pageTargets(session, options);
      transform = normalizeTransformInput(options);
    } catch (err) {
      const error = ui.errorText(err);
      ui.showToast(error, 'error');
      return { ok: false, error };
    }
    if (changesNothing(transform)) {
      ui.showToast(TRANSFORM_TEXT.nothing, 'error');
      return { ok: false, error: TRANSFORM_TEXT.nothing };
    }
    if (targets.length === 0) {
      const selectedScope = !Array.isArray(options.pageNumbers) && options.scope !== 'all' && options.scope !== 'range';
      const error = selectedScope && (session?.selectedIds?.size ?? 0) === 0 ? TRANSFORM_RUN_TEXT.noSelection : TRANSFORM_RUN_TEXT.noMatch;
      ui.showToast(error, 'error');
      return { ok: false, error };
    }
    const name = options.operationName || (transform.angleDegrees !== 0 ? TRANSFORM_RUN_TEXT.rotate : TRANSFORM_RUN_TEXT.transform);
    const n = targets.length;
    progress.show(TRANSFORM_RUN_TEXT.title(name), TRANSFORM_RUN_TEXT.subtitle(n));
    ui.setBusy(true, TRANSFORM_RUN_TEXT.busy(n, name));
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets.map((t) => t.item));
      const payloads = toSavePayload(current);
      const results = [];
      for (let i = 0; i < n; i += 1) {
        progress.set({ percent: (i / n) * 100, message: TRANSFORM_RUN_TEXT.step(i + 1, n) });
        const answer = await App.TransformPage(payloads[i], transform);
        if (!answer?.filePath) throw new Error(TRANSFORM_RUN_TEXT.noFile);
        results.push(resultPageItem(current[i], answer, name));
      }
      progress.set({ percent: 100, message: TRANSFORM_RUN_TEXT.refreshing });
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: { resultDestination: 'current' },
        targets: current,
        results,
        undoLabel: name,
      });
      if (!done?.ok) {
        // Refused (the tab went, a lock was lost): the run still ends, its progress line with it.
        ui.setBusy(false);
        return { ok: false };
      }
      ui.setBusy(false, TRANSFORM_RUN_TEXT.status(n));
      ui.showToast(TRANSFORM_RUN_TEXT.done(n, name), 'success');
      return { ok: true, count: n, pageNumbers: targets.map((t) => t.pageNumber) };
    } catch (err) {
      const error = ui.errorText(err);
      const text = TRANSFORM_RUN_TEXT.failed(name, error);
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error };
    } finally {
      progress.hide();
    }
  }

  function runPageRotation(context, options = {}) {
    return runPageTransform(context, {
      pageNumbers: options.pageNumbers,
      scope: options.scope,
      range: options.range,
      parity: options.parity,
      canvasMode: options.canvasMode,
      angleDegrees: options.angleDegrees ?? options.angle ?? 0,
      scaleX: 1,
      scaleY: 1,
      offsetXMM: 0,
      offsetYMM: 0,
      operationName: TRANSFORM_RUN_TEXT.rotate,
    });
  }

  return { runPageTransform, runPageRotation };
}
