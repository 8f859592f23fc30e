// The book-cover run: one MakeBookCover call per cover row, one after another; the covers take
// the place of every page they were made of ("splice") in a new tab or the current one. A
// failed cover stops the run and nothing is committed.
//
// Collaborators: App (MakeBookCover), pageCore (store, latestEntries, commitResultItems,
// canOpenTab), ui (showToast, setBusy, errorText), progress (show, set, hide).

import { toSavePayload } from '../pages/save-payload.js';
import { resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';

export const COVER_TEXT = Object.freeze({
  noPagesAll: '표지로 쓸 페이지가 없습니다.',
  noPagesSelected: '표지로 쓸 페이지를 선택하세요.',
  noSets: '표지로 쓸 면지 페이지가 없습니다.',
  bleed: '도련은 0~20mm로 입력하세요.',
  marks: '재단선 간격·길이를 확인하세요.',
  board: '대지 크기는 10~2000mm로 입력하세요.',
  margin: '오른쪽 여백은 0~200mm로 입력하세요.',
  noFile: '표지를 만들지 못했습니다.',
  failed: (text) => `표지 만들기 실패: ${text}`,
  title: '표지 만들기',
});

const MARK_LEN_MAX_MM = 50;

// The finish values as a run takes them: a gap or bleed that is no number counts as 0; a
// length or board side that is no number or 0 as 3, 420 or 297; a right margin that is not
// finite as 10.
export function runFinishValues(s) {
  const num = (v) => (v === '' || v === null || v === undefined ? Number.NaN : Number(v));
  const orZero = (v) => (Number.isNaN(num(v)) ? 0 : num(v));
  const orDefault = (v, fallback) => (Number.isNaN(num(v)) || num(v) === 0 ? fallback : num(v));
  return {
    cropMarks: Boolean(s.cropMarks),
    cropMarkGapMM: orZero(s.cropMarkGapMM),
    cropMarkLenMM: orDefault(s.cropMarkLenMM, 3),
    bleedMM: orZero(s.bleedMM),
    boardEnabled: Boolean(s.boardEnabled),
    boardWidthMM: orDefault(s.boardWidthMM, 420),
    boardHeightMM: orDefault(s.boardHeightMM, 297),
    rightMarginMM: Number.isFinite(num(s.rightMarginMM)) ? num(s.rightMarginMM) : 10,
  };
}

// The range checks of an apply and of a run, in order; '' when they pass.
export function coverFinishProblem(f) {
  const inRange = (n, lo, hi) => Number.isFinite(n) && n >= lo && n <= hi;
  if (!inRange(f.bleedMM, 0, 20)) return COVER_TEXT.bleed;
  if (f.cropMarks && !(f.cropMarkGapMM >= 0 && f.cropMarkLenMM > 0 && f.cropMarkLenMM <= MARK_LEN_MAX_MM)) return COVER_TEXT.marks;
  if (f.boardEnabled && !(inRange(f.boardWidthMM, 10, 2000) && inRange(f.boardHeightMM, 10, 2000))) return COVER_TEXT.board;
  if (f.boardEnabled && !inRange(f.rightMarginMM, 0, 200)) return COVER_TEXT.margin;
  return '';
}

// The distinct entries (by id) of all sets' fronts, spines and backs, in set order.
export function coverTargets(sets) {
  const seen = new Map();
  for (const set of sets) {
    for (const entry of [set.front, set.spine, set.back]) if (entry && !seen.has(entry.id)) seen.set(entry.id, entry);
  }
  return [...seen.values()];
}

const EMPTY_FACE = Object.freeze({ filePath: '', pageNo: 1, isBlank: false });

// `boardProblem(sets, finish)`: the dialog's board prediction; `closeDialog()`: closes the
// dialog unless it is docked.
export function createBookCoverRun({ App, pageCore, ui, progress, boardProblem, closeDialog = () => {} }) {
  return async function runBookCover(context, settings) {
    const s = settings ?? {};
    const sets = (Array.isArray(s.sets) ? s.sets : []).filter((set) => set?.front);
    if (sets.length === 0) {
      ui.showToast(COVER_TEXT.noSets, 'error');
      return { ok: false };
    }
    if (wantsNewTab(s, 'newTab') && !pageCore.canOpenTab()) return { ok: false };
    const finish = runFinishValues(s);
    const problem = coverFinishProblem(finish) || boardProblem(sets, { ...finish, partsPerCover: s.partsPerCover });
    if (problem) {
      ui.showToast(problem, 'error');
      return { ok: false };
    }
    closeDialog();
    const n = sets.length;
    ui.setBusy(true, `표지 만드는 중… (0/${n})`);
    progress.show(COVER_TEXT.title, `${n}권의 표지를 만들고 있습니다…`);
    try {
      const targets = pageCore.latestEntries(coverTargets(sets));
      const latest = new Map(targets.map((entry) => [entry.id, entry]));
      const face = (entry) => (entry ? toSavePayload([latest.get(entry.id) ?? entry])[0] : { ...EMPTY_FACE });
      const first = latest.get(sets[0].front.id) ?? sets[0].front;
      const results = [];
      for (let i = 1; i <= n; i += 1) {
        const set = sets[i - 1];
        ui.setBusy(true, `표지 만드는 중… (${i}/${n})`);
        progress.set({ percent: ((i - 1) / n) * 100, message: `표지 ${i}/${n}을 만드는 중…` });
        const thickness = Number(set.thicknessMm);
        const answer = await App.MakeBookCover({
          partsPerCover: Number(s.partsPerCover) || 3,
          thicknessMm: Number.isFinite(thickness) ? thickness : 0,
          front: face(set.front),
          spine: face(set.spine),
          back: face(set.back),
          cropMarks: finish.cropMarks,
          cropMarkGapMM: finish.cropMarks ? finish.cropMarkGapMM : 0,
          cropMarkLenMM: finish.cropMarks ? finish.cropMarkLenMM : 3,
          bleedMM: finish.bleedMM,
          boardEnabled: finish.boardEnabled,
          boardWidthMM: finish.boardEnabled ? finish.boardWidthMM : 0,
          boardHeightMM: finish.boardEnabled ? finish.boardHeightMM : 0,
          rightMarginMM: finish.boardEnabled ? finish.rightMarginMM : 0,
        });
        if (!answer?.filePath) throw new Error(COVER_TEXT.noFile);
        results.push(resultPageItem(first, answer, '표지'));
        progress.set({ percent: (i / n) * 100, message: `표지 ${i}/${n} 생성 완료` });
      }
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'newTab',
        titleSuffix: '_[표지]',
        sourceItem: first,
        targets,
        results,
        undoLabel: '표지 만들기',
        mode: 'splice',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      ui.setBusy(false, done.newTab ? `표지 ${n}권을 새 탭에 만들었습니다.` : `표지 ${n}권을 현재 탭에 적용했습니다.`);
      const firstThickness = Number(sets[0].thicknessMm);
      return {
        ok: true,
        count: n,
        thickness: Number.isFinite(firstThickness) ? `${firstThickness.toFixed(1)}mm` : '',
        allowActiveSessionChange: Boolean(done.newTab),
      };
    } catch (err) {
      const text = COVER_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: text };
    } finally {
      progress.hide();
    }
  };
}
