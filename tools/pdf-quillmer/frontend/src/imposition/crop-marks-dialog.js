// The crop-marks dialog (`pageCropMarksOverlay`): every chosen page is replaced in place by a
// sheet that holds the page at its own size, enlarged by the mark margin on every side, with
// crop marks placed the bleed inside its edges. One NUpPageSet call with one 1 × 1 automatic
// sheet per page; one undo step.

import { $, isOpen, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { clearCrop, newPageId, originalPath } from '../pages/page-entry.js';
import { normalizeParity, scopeEntries, showRefreshVerdict } from './imposition-common.js';
import { checkedValue, createDockedDialog, fieldText } from './docked-dialog.js';
import { CROP_MARKS_TEXT, cropMarksBackEndOptions, cropMarksProblem, fieldNumber } from './tile-rules.js';
import cropMarksMarkup from './crop-marks-dialog.html?raw';

export const CROP_MARKS_ID = 'pageCropMarksOverlay';
const TEXT = Object.freeze({
  noPages: '재단선을 추가할 페이지가 없습니다.',
  title: '재단선 표시 추가 중',
  subtitle: (n) => `${n}페이지에 재단선을 넣고 있습니다…`,
  status: (n) => `재단선 표시 추가 중… (0/${n})`,
  noResult: '재단선 페이지를 만들지 못했습니다.',
  done: (n) => `${n}페이지에 재단선을 추가했습니다.`,
  failed: (text) => `재단선 표시 추가 실패: ${text}`,
  undo: '재단선 표시 추가',
  entryName: '재단선 표시 페이지',
});

export function mountCropMarksDialog(doc = document) {
  mountMarkup(cropMarksMarkup, doc);
}

// The entry that takes a page's place: its other list fields kept, the sheet shown whole.
export function cropMarkedEntry(entry, answer) {
  const next = {
    ...entry,
    id: newPageId(),
    filePath: answer.filePath,
    pageNo: Number.isInteger(answer.pageNo) && answer.pageNo > 0 ? answer.pageNo : 1,
    originalFilePath: originalPath(entry, answer.filePath),
    rotation: 0,
    scaleX: 1,
    scaleY: 1,
    widthMM: Number(answer.widthMM) || 0,
    heightMM: Number(answer.heightMM) || 0,
    sourceName: TEXT.entryName,
  };
  for (const field of ['objectEditLive', 'objectEditRev', 'objectEditFromPage']) delete next[field];
  clearCrop(next);
  return next;
}

// `progress`: {show, set, hide}.
export function createCropMarksDialog({ App, pageCore, ui, hooks, progress, registerEscapeCloser }) {
  const frame = createDockedDialog({ id: CROP_MARKS_ID, hooks });
  const session = () => pageCore.store.activeSession();

  function readCropMarksSettings() {
    return {
      scope: checkedValue('pageCropMarksScope') === 'all' ? 'all' : 'selected',
      parity: normalizeParity(checkedValue('pageCropMarksParity')),
      gap: fieldNumber(fieldText('inpCropMarksGap')),
      length: fieldNumber(fieldText('inpCropMarksLen')),
      bleed: fieldNumber(fieldText('inpCropMarksBleed')),
    };
  }

  function refresh() {
    if (!isOpen(CROP_MARKS_ID)) return null;
    const s = readCropMarksSettings();
    const pages = scopeEntries(session(), s);
    let message = cropMarksProblem(s);
    if (!message && pages.length === 0) message = s.scope === 'all' ? CROP_MARKS_TEXT.noPagesAll : CROP_MARKS_TEXT.noPagesSelected;
    const margin = (s.gap + s.length).toFixed(1);
    $('pageCropMarksSummary').textContent = `${pages.length}페이지 · 대지 여백 ${margin} mm`;
    showRefreshVerdict({
      hint: $('pageCropMarksHint'),
      buttons: [$('btnPageCropMarksApply')],
      message,
      text: `각 페이지에 재단선을 추가하고 대지를 ${margin} mm씩 넓힙니다.`,
    });
    return { message, pages, settings: s };
  }

  function openCropMarksDialog() {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(TEXT.noPages, 'info');
      return undefined;
    }
    frame.prepare();
    return frame.show({ refresh, focusId: 'inpCropMarksGap' });
  }

  async function runCropMarks(context) {
    const view = refresh();
    if (!view || view.message) return { ok: false };
    const { pages, settings } = view;
    frame.closeUnlessDocked();
    const n = pages.length;
    progress.show(TEXT.title, TEXT.subtitle(n));
    ui.setBusy(true, TEXT.status(n));
    try {
      const current = pageCore.latestEntries(pages);
      const sheets = toSavePayload(current).map((item) => ({ items: [item] }));
      const answer = await App.NUpPageSet(sheets, cropMarksBackEndOptions(settings));
      if (!Array.isArray(answer) || answer.length !== n || answer.some((item) => !item?.filePath)) throw new Error(TEXT.noResult);
      const results = current.map((entry, i) => cropMarkedEntry(entry, answer[i]));
      const committed = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: { resultDestination: 'current' },
        targets: current,
        results,
        undoLabel: TEXT.undo,
      });
      if (!committed?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      ui.setBusy(false, TEXT.done(n));
      ui.showToast(TEXT.done(n), 'success');
      return { ok: true, count: n };
    } catch (err) {
      const text = TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  }

  const runGuarded = pageCore.documentOperation((context) => runCropMarks(context), TEXT.undo, { requiresPages: true });

  function wire() {
    frame.wire({
      registerEscapeCloser,
      refresh,
      closeIds: ['btnPageCropMarksClose', 'btnPageCropMarksCancel'],
      clicks: { btnPageCropMarksApply: () => runGuarded() },
    });
  }

  wire();
  return { openCropMarksDialog, closeCropMarksDialog: frame.close, refreshCropMarksDialog: refresh, runCropMarks, readCropMarksSettings, frame };
}
