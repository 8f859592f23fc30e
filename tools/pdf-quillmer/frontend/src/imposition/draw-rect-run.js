// The draw-rectangles panel's back-end round trips: a run (earlier rectangles of the boxes
// removed, the boxes drawn with DrawPageRects, the results committed), the lookup of the
// objects a run drew, and the page listing a click on the preview picks from.
//
// Earlier rectangles are removed best effort: the references a box recorded for a target are
// matched against a fresh listing of that page first (same type, overlapping where they were
// drawn), and only the matched objects are deleted, so an object edit made in between can never
// make the delete hit unrelated content. The delete is an object edit of the target's file that
// only the redraw needs: once DrawPageRects has read the page, the edit is stepped back, so the
// file an undo brings back still holds its rectangles. Finding what a run drew is best effort too.

import { toSavePayload } from '../pages/save-payload.js';
import { hideProgressOverlay, setProgress, showProgressOverlay } from '../pages/progress.js';
import { resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import {
  DRAW_RECT_TEXT,
  drawRectOptions,
  drawRectTargets,
  linkedGroup,
  matchRecordedRefs,
  normalizeRectBoxes,
  objectRef,
  recordedRefsFor,
} from './draw-rect-rules.js';

export const WHOLE_PAGE_RECT = Object.freeze({ left: -2, top: -2, right: 3, bottom: 3 });
const SOURCE_NAME = '사각형 그리기';
const TEXT = Object.freeze({
  subtitle: (n) => `${n}페이지에 사각형을 그리는 중…`,
  busy: (n) => `${n}페이지 사각형 그리는 중…`,
  drawing: (n) => `${n}페이지에 그리는 중…`,
  refreshing: '목록을 갱신하는 중…',
  doneNewTab: (n) => `${n}페이지 사각형을 새 탭에 만들었습니다.`,
  done: (n) => `${n}페이지에 사각형을 그렸습니다.`,
  failed: (text) => `사각형 그리기 실패: ${text}`,
});

// `App`: the bridge; `pageCore`: the page core; `ui`: showToast, setBusy, errorText.
export function createDrawRectRun({ App, pageCore, ui }) {
  const listObjects = async (item) => (await App.InspectPageObjects(item, WHOLE_PAGE_RECT))?.objects ?? [];

  // Each target's back-end item, with the rectangles its boxes drew before deleted when they
  // can still be found; a target whose delete fails stays as it was. `edited` collects the
  // items whose delete is to be stepped back.
  async function removeAppliedRects(targets, boxes, edited) {
    const items = toSavePayload(targets);
    for (let i = 0; i < targets.length; i += 1) {
      const recorded = recordedRefsFor(boxes, targets[i].id);
      if (recorded.length === 0) continue;
      try {
        const objects = matchRecordedRefs(recorded, await listObjects(items[i])).map(({ index, type, path }) => ({ index, type, ...(path ? { path } : {}) }));
        if (objects.length === 0) continue;
        const answer = await App.DeletePageObjects(items[i], { objects });
        if (!answer?.filePath) continue;
        items[i] = { ...items[i], ...answer };
        edited.push(items[i]);
      } catch {
        // best effort: the page is drawn on unchanged
      }
    }
    return items;
  }

  async function stepBack(items) {
    for (const item of items) {
      try {
        await App.UndoObjectEditSession(item);
      } catch {
        // the workspace keeps the edit; the result was drawn from it either way
      }
    }
  }

  // Every box records, for each result entry, the objects it drew there (with their bounds, so
  // a later delete can check them).
  async function linkDrawnRects(boxes, entries) {
    for (const entry of entries) {
      let objects;
      try {
        objects = await listObjects(toSavePayload([entry])[0]);
      } catch {
        continue;
      }
      for (const box of boxes) {
        const group = linkedGroup(objects, box);
        if (group.length === 0) continue;
        box.appliedSources = { ...(box.appliedSources ?? {}), [entry.id]: group.map(objectRef) };
      }
    }
  }

  // {ok, count, allowActiveSessionChange, results, newTab} or {ok false, error}.
  async function runDrawRect(context, settings) {
    const tab = context?.session ?? pageCore.store.activeSession();
    const currentId = tab ? pageCore.selectedItem()?.id : null;
    const targetsOf = () => drawRectTargets(tab?.items, tab?.selectedIds, currentId, settings).map((t) => t.item);
    let targets = targetsOf();
    if (targets.length === 0) {
      ui.showToast(DRAW_RECT_TEXT.noPages, 'error');
      return { ok: false };
    }
    if (normalizeRectBoxes(settings.boxes).length === 0) {
      ui.showToast(DRAW_RECT_TEXT.noBoxes, 'error');
      return { ok: false };
    }
    const newTab = wantsNewTab(settings, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const n = targets.length;
    showProgressOverlay(SOURCE_NAME, TEXT.subtitle(n));
    ui.setBusy(true, TEXT.busy(n));
    try {
      await pageCore.prepareObjectEdits();
      const boxes = normalizeRectBoxes(settings.boxes);
      if (boxes.length === 0) throw new Error(DRAW_RECT_TEXT.noBoxes);
      targets = pageCore.latestEntries(targetsOf());
      const edited = [];
      let answer;
      try {
        const items = await removeAppliedRects(targets, boxes, edited);
        setProgress({ percent: 10, message: TEXT.drawing(targets.length) });
        answer = await App.DrawPageRects(items, drawRectOptions(settings, boxes));
      } finally {
        await stepBack(edited);
      }
      if (!Array.isArray(answer) || answer.length !== targets.length || answer.some((r) => !r?.filePath)) {
        throw new Error(DRAW_RECT_TEXT.badResult);
      }
      setProgress({ percent: 100, message: TEXT.refreshing });
      const results = answer.map((item, i) => resultPageItem(targets[i], item, SOURCE_NAME));
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: settings,
        fallback: 'current',
        titleSuffix: '_[사각형]',
        sourceItem: targets[0],
        targets,
        results,
        undoLabel: SOURCE_NAME,
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const text = done.newTab ? TEXT.doneNewTab(targets.length) : TEXT.done(targets.length);
      ui.setBusy(false, text);
      ui.showToast(text, 'success');
      return { ok: true, count: targets.length, allowActiveSessionChange: Boolean(done.newTab), results, newTab: Boolean(done.newTab) };
    } catch (err) {
      const text = TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text, { kind: 'error' });
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      hideProgressOverlay();
    }
  }

  return { runDrawRect, linkDrawnRects, listObjects, stepBack };
}
