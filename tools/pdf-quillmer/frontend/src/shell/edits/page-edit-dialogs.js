// The dialogs of the page-list edits: page duplicates, odd/even swap, orientation fit and gray
// pages. A dialog reads its fields, shows what an apply would do (hints, a disabled apply
// button) and hands the apply to its guarded command; the edit itself is page-edits.js.
//
// These dialogs dock as settings panels when the settings area is there (the `openInspector`
// hook); without it they open as ordinary modal dialogs. A docked panel stays open after an
// apply.
//
// `env`: pageCore, run(command, ...args) → Promise, ui {showToast}, edits (page-edits.js bodies),
// hooks (the docking hooks and PAGE_EDIT_DIALOG_HOOKS).

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { countTypedPageNumbers, parsePageIndexes } from '../../lib/page-ranges.js';
import { duplicateTargets, swapPairsPlan } from './page-edit-rules.js';
import { EDIT_TEXT, ORIENT_FIT_DIR_KEY, ORIENT_FIT_MODE_KEY } from './page-edits.js';
import { ORIENT_MODES, readPreference } from '../../pages/preferences.js';
import { DOCKED_CLASS } from '../workspace/inspector-panels.js';
import { optional } from '../../pages/page-hooks.js';

export const PAGE_EDIT_DIALOG_HOOKS = Object.freeze({
  pickSpreadsheetPages: optional('no spreadsheet page lists: "엑셀에서 가져오기" stays disabled'),
});
import pageEditDialogsMarkup from './page-edit-dialogs.html?raw';

// The four dialogs, mounted once at boot before anything looks its elements up.
export function mountPageEditDialogs(doc = document) {
  mountMarkup(pageEditDialogsMarkup, doc);
}

export const DIALOG_TEXT = Object.freeze({
  duplicateTargets: (n) => `${n}페이지`,
  duplicatePlaceAfter: '고른 페이지 중 마지막 장 뒤에 추가합니다. 2·4페이지의 사본을 2부 추가하면 2·4·2·4 순서로 붙입니다.',
  duplicatePlaceEnd: '원래 순서는 그대로 두고, 고른 페이지의 사본을 지정한 부수만큼 문서 맨 뒤에 추가합니다.',
  swapAll: (n, pairs, leftover) => `전체 ${n}페이지를 1↔2, 3↔4 … 방식으로 교환합니다. (${pairs}쌍${leftover ? ', 마지막 페이지 유지' : ''})`,
  swapPair: (i, j) => `선택 ${i}페이지와 짝 ${j}페이지를 교환합니다.`,
  grayEmpty: '회색 변환할 페이지가 없습니다.',
  spreadsheetFilled: '엑셀에서 페이지 번호를 가져왔습니다.',
  spreadsheetFailed: (error) => `엑셀 가져오기 실패: ${error}`,
  grayCount: (n) => `(${n}개 페이지)`,
  grayHintEmpty: (n) => `현재 문서 ${n}페이지. 예: 1,3,5-8`,
  grayHintTargets: (n) => `${n}페이지가 변환 대상입니다.`,
});

const DIALOG_IDS = Object.freeze(['pageDuplicateOverlay', 'swapPairsOverlay', 'orientFitOverlay', 'grayPagesOverlay']);

const checkedValue = (name, fallback) => document.querySelector(`input[name="${name}"]:checked`)?.value ?? fallback;

// Sets the element's click handler (replacing an earlier one); a missing element is skipped.
export function onClickId(id, handler) {
  const element = $(id);
  if (element) element.onclick = () => handler();
}

function setHint(id, text, isError) {
  const hint = $(id);
  if (!hint) return;
  hint.textContent = text;
  hint.classList.toggle('is-error', Boolean(isError));
}

export function createPageEditDialogs(env) {
  const { pageCore, run, ui, edits } = env;
  const { hooks } = env;
  const session = () => pageCore.activeSession();

  const isDocked = (id) => Boolean($(id)?.classList.contains(DOCKED_CLASS));

  function showDialog(id) {
    const dialog = $(id);
    if (!dialog) return false;
    hooks.call('beforeDialogOpen');
    hooks.call('openInspector', id);
    dialog.hidden = false;
    return true;
  }

  function closeDialog(id) {
    const dialog = $(id);
    if (!dialog || dialog.hidden) return;
    const docked = isDocked(id);
    dialog.hidden = true;
    if (docked) hooks.call('closeInspector', id);
  }

  const closeUnlessDocked = (id) => {
    if (!isDocked(id)) closeDialog(id);
  };

  // ---- Page duplicates ----

  function duplicateOptions() {
    return {
      scope: checkedValue('pageDuplicateScope', 'selected'),
      rangeText: $('inpPageDuplicateRange')?.value ?? '',
      parity: checkedValue('pageDuplicateParity', 'all'),
      countText: $('inpPageDuplicateCount')?.value ?? '',
      place: checkedValue('pageDuplicatePlace', 'after'),
    };
  }

  function refreshDuplicate() {
    const target = session();
    if (!target || !isOpen('pageDuplicateOverlay')) return;
    const options = duplicateOptions();
    const range = $('inpPageDuplicateRange');
    if (range) range.disabled = options.scope !== 'range';
    const { positions, error } = duplicateTargets(options, target.items, target.selectedIds);
    setHint('pageDuplicateRangeHint', error || DIALOG_TEXT.duplicateTargets(positions.length), error);
    setHint('pageDuplicatePlaceHint', options.place === 'end' ? DIALOG_TEXT.duplicatePlaceEnd : DIALOG_TEXT.duplicatePlaceAfter, false);
    const apply = $('btnPageDuplicateApply');
    if (apply) apply.disabled = Boolean(error);
  }

  function openDuplicateDialog() {
    const count = $('inpPageDuplicateCount');
    if (count && !(Number(count.value) >= 1)) count.value = '1';
    if (!showDialog('pageDuplicateOverlay')) return { ok: false };
    refreshDuplicate();
    nextFrame(() => $('inpPageDuplicateCount')?.focus());
    return { ok: true };
  }

  async function applyDuplicateDialog() {
    const result = await run('applyPageDuplicate', duplicateOptions());
    if (result?.ok) {
      closeUnlessDocked('pageDuplicateOverlay');
      return;
    }
    if (result?.field === 'count') $('inpPageDuplicateCount')?.select?.();
  }

  // ---- Odd and even pages ----

  function swapScope() {
    return $('swapPairsScopeAll')?.checked ? 'all' : 'selected-pair';
  }

  function refreshSwap() {
    const target = session();
    if (!target || !isOpen('swapPairsOverlay')) return;
    const scope = swapScope();
    const plan = swapPairsPlan(target.items, target.selectedIds, scope);
    let text = plan.error;
    if (!plan.error) {
      text =
        scope === 'all' ? DIALOG_TEXT.swapAll(target.items.length, plan.pairs.length, plan.leftover) : DIALOG_TEXT.swapPair(plan.first + 1, plan.partner + 1);
    }
    setHint('swapPairsHint', text, plan.error);
    const apply = $('btnSwapPairsApply');
    if (apply) apply.disabled = Boolean(plan.error);
  }

  // The menu's command: two or more selected pages are swapped at once, otherwise the dialog
  // asks which pairs.
  function swapPairs(context) {
    const target = session();
    if (target.items.length < 2) {
      ui.showToast(EDIT_TEXT.swapTooFew);
      return { ok: false };
    }
    if (target.items.filter((e) => target.selectedIds.has(e.id)).length >= 2) {
      return edits.applySwapPairs(context, 'selected');
    }
    const selected = $('swapPairsScopeSelected');
    if (selected) selected.checked = true;
    if (!showDialog('swapPairsOverlay')) return { ok: false };
    refreshSwap();
    nextFrame(() => $('btnSwapPairsApply')?.focus());
    return { ok: true };
  }

  async function applySwapDialog() {
    const result = await run('applySwapPairs', swapScope());
    if (result?.ok) closeDialog('swapPairsOverlay');
  }

  // ---- Orientation fit ----

  function openOrientFit() {
    if (session().items.length === 0) {
      ui.showToast(EDIT_TEXT.orientEmpty);
      return { ok: false };
    }
    const mode = $('selOrientFitMode');
    const dir = $('selOrientFitDir');
    if (mode) mode.value = readPreference(ORIENT_FIT_MODE_KEY);
    if (dir) dir.value = String(readPreference(ORIENT_FIT_DIR_KEY));
    if (!showDialog('orientFitOverlay')) return { ok: false };
    nextFrame(() => $('btnOrientFitApply')?.focus());
    return { ok: true };
  }

  async function applyOrientFitDialog() {
    const chosen = $('selOrientFitMode')?.value;
    const mode = ORIENT_MODES.includes(chosen) ? chosen : ORIENT_MODES[0];
    const dir = Number($('selOrientFitDir')?.value) === 270 ? 270 : 90;
    const result = await run('applyOrientFit', mode, dir);
    if (result?.ok) closeUnlessDocked('orientFitOverlay');
  }

  // ---- Gray pages ----

  function grayState() {
    const target = session();
    const text = $('inpGrayPages')?.value ?? '';
    const count = target?.items.length ?? 0;
    if (text.trim() === '') return { text, count, empty: true, error: '', indexes: [] };
    const { indexes, error } = parsePageIndexes(text, count);
    return { text, count, empty: false, error, indexes };
  }

  function refreshGray() {
    if (!isOpen('grayPagesOverlay')) return;
    const state = grayState();
    const counter = $('grayPagesCount');
    if (counter) counter.textContent = DIALOG_TEXT.grayCount(countTypedPageNumbers(state.text, state.count));
    if (state.empty) setHint('grayPagesHint', DIALOG_TEXT.grayHintEmpty(state.count), false);
    else if (state.error) setHint('grayPagesHint', state.error, true);
    else setHint('grayPagesHint', DIALOG_TEXT.grayHintTargets(state.indexes.length), false);
  }

  function openGrayPages() {
    const target = session();
    if (!target || target.items.length === 0) {
      ui.showToast(DIALOG_TEXT.grayEmpty);
      return { ok: false };
    }
    const field = $('inpGrayPages');
    if (field && field.value.trim() === '') field.value = '';
    if (!showDialog('grayPagesOverlay')) return { ok: false };
    refreshGray();
    nextFrame(() => $('inpGrayPages')?.focus());
    return { ok: true };
  }

  function applyGrayPages() {
    refreshGray();
    const state = grayState();
    const error = state.empty ? parsePageIndexes('', state.count).error : state.error;
    if (error) {
      setHint('grayPagesHint', error, true);
      ui.showToast(error, 'error');
      return;
    }
    closeUnlessDocked('grayPagesOverlay');
    run('markGray', 'pages', state.text);
  }

  // A cancelled pick answers "" and ends silently; a failure leaves the field as it was.
  async function fillGrayPagesFromSpreadsheet() {
    let text;
    try {
      text = await hooks.call('pickSpreadsheetPages');
    } catch (err) {
      ui.showToast(DIALOG_TEXT.spreadsheetFailed(ui.errorText?.(err) ?? String(err?.message ?? err)), 'error');
      return;
    }
    const field = $('inpGrayPages');
    if (typeof text !== 'string' || text === '' || !field) return;
    field.value = text;
    refreshGray();
    ui.showToast(DIALOG_TEXT.spreadsheetFilled, 'success');
  }

  // ---- Wiring ----

  function onEnter(id, action) {
    $(id)?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      action();
    });
  }

  function wireDialogs(registerEscapeCloser) {
    for (const id of DIALOG_IDS) registerEscapeCloser?.(id, () => closeDialog(id));

    const duplicate = $('pageDuplicateOverlay');
    duplicate?.addEventListener('input', refreshDuplicate);
    duplicate?.addEventListener('change', (event) => {
      refreshDuplicate();
      if (event.target.name === 'pageDuplicateScope' && event.target.value === 'range') {
        $('inpPageDuplicateRange')?.focus();
      }
    });
    onClickId('btnPageDuplicateApply', applyDuplicateDialog);
    onClickId('btnPageDuplicateCancel', () => closeDialog('pageDuplicateOverlay'));
    onClickId('btnPageDuplicateCloseTop', () => closeDialog('pageDuplicateOverlay'));
    onEnter('inpPageDuplicateCount', applyDuplicateDialog);

    $('swapPairsOverlay')?.addEventListener('change', refreshSwap);
    onClickId('btnSwapPairsApply', applySwapDialog);
    onClickId('btnSwapPairsCancel', () => closeDialog('swapPairsOverlay'));

    onClickId('btnOrientFitApply', applyOrientFitDialog);
    onClickId('btnOrientFitCancel', () => closeDialog('orientFitOverlay'));

    $('inpGrayPages')?.addEventListener('input', refreshGray);
    onEnter('inpGrayPages', applyGrayPages);
    onClickId('btnGrayPagesApply', applyGrayPages);
    onClickId('btnGrayPagesCancel', () => closeDialog('grayPagesOverlay'));
    const excel = $('btnGrayPagesExcel');
    if (excel) {
      // The spreadsheet reader belongs to the page-list import; without it the button cannot work.
      excel.disabled = !hooks.has('pickSpreadsheetPages');
      excel.addEventListener('click', fillGrayPagesFromSpreadsheet);
    }
  }

  // The open dialogs follow the list and its selection.
  function refreshOpenDialogs() {
    refreshDuplicate();
    refreshSwap();
    refreshGray();
  }

  return {
    openDuplicateDialog,
    swapPairs,
    openOrientFit,
    openGrayPages,
    wireDialogs,
    refreshOpenDialogs,
    closeDialog,
  };
}
