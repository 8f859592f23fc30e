// The page size dialog's apply over its target entries: scale-only changes are list edits of
// the entries' scale (baked when the document is saved); board changes go through the back
// end's PlacePageOnBoard page by page and update the entries in place. One undo step, removed
// again when nothing changed or a page failed. A failure on page k puts the pages already
// changed back as they were before the step goes, so no change is left behind beyond undo.
//
// Collaborators: App (PlacePageOnBoard), pageCore (pushEditUndo, invalidateSavedOutput,
// renderAll), ui (showToast, setBusy, setStatus, errorText), progress (start, count, hide),
// caches (clearThumbnails, clearPreviews).

import { toSavePayload } from '../pages/save-payload.js';
import { effectiveSize, itemScale } from '../pages/page-entry.js';
import { resizeComputation, sameBoard } from './resize-rules.js';

export const RESIZE_APPLY_TEXT = Object.freeze({
  title: '페이지 크기 변경',
  subtitleBoard: (n) => `${n}페이지의 대지를 바꾸고 있습니다…`,
  subtitlePlace: (n) => `${n}페이지를 대지에 올리고 있습니다…`,
  busy: (done, n) => `페이지 크기 변경 중… (${done}/${n})`,
  step: (i, n) => `대지 적용 중… (${i}/${n})`,
  failed: (text) => `크기 변경 실패: ${text}`,
  unchanged: '크기가 같아 변경하지 않았습니다.',
  doneBoard: (n) => `${n}페이지의 대지를 바꿨습니다. 내용은 가운데에 그대로입니다. (Ctrl+Z로 되돌리기)`,
  donePlace: (n) => `${n}페이지 크기·대지를 적용했습니다. (Ctrl+Z로 되돌리기)`,
  doneScale: (n) => `${n}페이지 크기를 변경했습니다. (Ctrl+Z로 되돌리기)`,
  statusBoard: (n) => `${n}페이지 대지 변경`,
  statusPlace: (n) => `${n}페이지 크기·대지 적용`,
  statusScale: (n) => `${n}페이지 크기 변경 적용`,
  undoBoard: '대지 크기 변경',
  undoScale: '페이지 크기 변경',
});

const SCALE_EPSILON = 1e-9;

function restoreEntry(entry, saved) {
  for (const key of Object.keys(entry)) delete entry[key];
  Object.assign(entry, saved);
}

function placeFromResult(entry, result) {
  entry.filePath = result.filePath;
  entry.pageNo = 1;
  entry.rotation = 0;
  entry.isBlank = Boolean(result.isBlank);
  entry.widthMM = Number(result.widthMM) || 0;
  entry.heightMM = Number(result.heightMM) || 0;
  entry.scaleX = 1;
  entry.scaleY = 1;
  entry.grayscale = false;
  for (const key of ['cropLeft', 'cropBottom', 'cropRight', 'cropTop']) delete entry[key];
}

export function createResizeApply({ App, pageCore, ui, progress, caches }) {
  // plan: {session, targets, boardOnly, mode, a, b, board ({widthMM, heightMM}) or null}.
  // Answers {ok, changed}; every page's computation was checked by the caller.
  return async function applyResizePlan(plan) {
    const { session, targets, boardOnly, mode, a, b, board } = plan;
    const usesBackEnd = boardOnly || Boolean(board);
    pageCore.pushEditUndo(boardOnly ? RESIZE_APPLY_TEXT.undoBoard : RESIZE_APPLY_TEXT.undoScale);
    const dropUndo = () => session.editUndoStack.pop();
    const touched = [];
    let changed = 0;
    if (usesBackEnd) {
      progress.start(RESIZE_APPLY_TEXT.title, boardOnly ? RESIZE_APPLY_TEXT.subtitleBoard(targets.length) : RESIZE_APPLY_TEXT.subtitlePlace(targets.length));
      ui.setBusy(true, RESIZE_APPLY_TEXT.busy(0, targets.length));
    }
    try {
      for (const entry of targets) {
        const size = effectiveSize(entry);
        const computed = resizeComputation(size, mode, a, b);
        if (boardOnly) {
          if (sameBoard(computed, size)) continue;
          progress.count(changed, targets.length, RESIZE_APPLY_TEXT.step(changed + 1, targets.length));
          touched.push([entry, { ...entry }]);
          const result = await App.PlacePageOnBoard(toSavePayload([entry])[0], computed.widthMM, computed.heightMM);
          placeFromResult(entry, result);
          changed += 1;
          continue;
        }
        const scale = itemScale(entry);
        const next = { x: scale.x * computed.fx, y: scale.y * computed.fy };
        touched.push([entry, { ...entry }]);
        entry.scaleX = next.x;
        entry.scaleY = next.y;
        if (board) {
          progress.count(changed, targets.length, RESIZE_APPLY_TEXT.step(changed + 1, targets.length));
          const result = await App.PlacePageOnBoard(toSavePayload([entry])[0], board.widthMM, board.heightMM);
          placeFromResult(entry, result);
          changed += 1;
        } else if (Math.abs(next.x - scale.x) >= SCALE_EPSILON || Math.abs(next.y - scale.y) >= SCALE_EPSILON) {
          changed += 1;
        } else {
          const [, saved] = touched.pop();
          restoreEntry(entry, saved);
        }
      }
    } catch (err) {
      for (const [entry, saved] of touched.reverse()) restoreEntry(entry, saved);
      dropUndo();
      const text = RESIZE_APPLY_TEXT.failed(ui.errorText(err));
      ui.showToast(text, 'error');
      if (usesBackEnd) ui.setBusy(false, text);
      pageCore.renderAll();
      return { ok: false, changed: 0 };
    } finally {
      if (usesBackEnd) progress.hide();
    }
    if (changed === 0) {
      dropUndo();
      ui.showToast(RESIZE_APPLY_TEXT.unchanged, 'info');
      if (usesBackEnd) ui.setBusy(false, RESIZE_APPLY_TEXT.unchanged);
      return { ok: true, changed: 0 };
    }
    pageCore.invalidateSavedOutput();
    caches.clearThumbnails();
    caches.clearPreviews();
    pageCore.renderAll();
    const kind = boardOnly ? 'Board' : board ? 'Place' : 'Scale';
    ui.showToast(RESIZE_APPLY_TEXT[`done${kind}`](changed), 'success');
    if (usesBackEnd) ui.setBusy(false, RESIZE_APPLY_TEXT[`status${kind}`](changed));
    else ui.setStatus(RESIZE_APPLY_TEXT.statusScale(changed));
    return { ok: true, changed };
  };
}
