// The annotation tool's calls to the back end. Edits go one at a time (`s.busy`: while one runs
// no other starts and no gesture begins), each answered by a result file that replaces the
// previewed entry with one undo step of the tab. Listings of the page go through the preview
// tools' request runner: the newest wins, an answer a newer listing overtook is dropped.
//
// `s` is the controller's state; `redraw()` and `refreshPalette()` show it.

import { createRequestRunner } from '../preview-tools/request-runner.js';
import { ADDED, TEXT } from './annotation-texts.js';
import { selectedAnnotation } from './annotation-state.js';

export function createAnnotationRequests(ctx, api, s, { redraw, refreshPalette }) {
  const listings = createRequestRunner();

  const usableEntry = () => {
    const e = ctx.selectedItem();
    return e && !e.isBlank && e.filePath ? e : null;
  };
  const payloadOf = (e) => ctx.toSavePayload([e])[0];
  const selected = () => selectedAnnotation(s);

  // ---- the list ----

  async function loadPageAnnotations() {
    const e = usableEntry();
    s.shownEntry = e ? { id: e.id, filePath: e.filePath } : null;
    if (!e || (s.cache && s.cache.entryId === e.id && s.cache.filePath === e.filePath)) {
      // A listing still on its way is of a page no longer asked for.
      listings.drop();
      s.list = e ? s.cache.list : [];
      redraw();
      return;
    }
    try {
      const answer = await listings.run(() => api.list(payloadOf(e)));
      if (answer.stale) return;
      s.list = Array.isArray(answer.value?.annotations) ? answer.value.annotations : [];
      s.cache = { entryId: e.id, filePath: e.filePath, list: s.list };
    } catch (err) {
      s.list = [];
      s.cache = null;
      ctx.showToast(TEXT.listFailed + ctx.errorText(err), 'error');
    }
    if (!s.list.some((a) => a.id === s.selectedId)) s.selectedId = '';
    refreshPalette();
    redraw();
  }

  // ---- edits ----

  async function commitAnnotationEdit(result, label, message) {
    if (!result?.filePath) throw new Error(TEXT.noResult);
    const old = ctx.selectedItem();
    ctx.pushEditUndo(label);
    ctx.invalidateItemRenderCaches?.(old);
    ctx.replaceSelectedItemWithEdited(result);
    const now = usableEntry();
    // The entry now shows the result: the stage's redraw must not take it for another page.
    s.shownEntry = now ? { id: now.id, filePath: now.filePath } : null;
    s.cache = null;
    ctx.invalidateSavedOutput();
    ctx.renderAll();
    await loadPageAnnotations();
    ctx.setStatus(message);
  }

  async function request(statusText, missingText, failText, run) {
    if (s.busy || !usableEntry()) return;
    s.busy = true;
    ctx.setStatus(statusText);
    try {
      await ctx.prepareObjectEdits?.();
      const e = usableEntry();
      if (!e) throw new Error(missingText);
      await run(payloadOf(e));
    } catch (err) {
      ctx.showToast(failText + ctx.errorText(err), 'error');
      if (failText === TEXT.updateFailed) {
        s.list = s.list.map((a) => (a.preview ? { ...a, preview: undefined } : a));
        redraw();
      }
    } finally {
      s.busy = false;
    }
  }

  function addAnnotation({ kind, contents, bounds, points, color }) {
    const c = color && !(color.r === 0 && color.g === 0 && color.b === 0) ? color : s.toolColors[kind];
    return request(TEXT.saving, TEXT.noPageAdd, TEXT.addFailed, async (item) => {
      const result = await api.add(item, { kind, contents: contents ?? '', bounds, points: points ?? [], color: { ...c } });
      await commitAnnotationEdit(result, TEXT.addLabel, ADDED[kind] ?? TEXT.addedOther);
    });
  }

  function updateAnnotation(a, { contents, bounds, points, color, label = TEXT.updateLabel } = {}) {
    return request(TEXT.updating, TEXT.noPageUpdate, TEXT.updateFailed, async (item) => {
      const draft = {
        id: a.id,
        objNr: a.objNr,
        kind: a.kind,
        contents: contents ?? a.contents ?? '',
        bounds: bounds ?? a.bounds,
        points: points ?? a.points ?? [],
        color: color ?? a.color ?? { r: 0, g: 0, b: 0 },
      };
      const result = await api.update(item, draft);
      s.selectedId = a.id;
      await commitAnnotationEdit(result, label, `${label}했습니다.`);
    });
  }

  function deleteSelectedAnnotation() {
    const a = selected();
    if (!a) return undefined;
    return request(TEXT.deleting, TEXT.noPageDelete, TEXT.deleteFailed, async (item) => {
      const result = await api.remove(item, { id: a.id, objNr: a.objNr });
      s.selectedId = '';
      await commitAnnotationEdit(result, TEXT.deleteLabel, TEXT.deleted);
    });
  }

  return { usableEntry, loadPageAnnotations, addAnnotation, updateAnnotation, deleteSelectedAnnotation };
}
