// The book-cover dialog (`bookCoverOverlay`), the prompt of the "book-cover-js" plug-in: one row
// per book made of 1, 2 or 3 consecutive chosen pages, each with its print, paper, page count
// and thickness (typed or computed), batch buttons for the ticked rows, the finish values for
// all covers, and a board prediction that disables apply while the covers would not fit.
//
// Two forms of the settings: the stored one (rows without their pages, `normaliseCoverSettings`)
// and the run's (rows with their pages, `readCoverSettings`).

import { $, mountMarkup } from '../lib/dom.js';
import { pluginSettingsKey, saveBundleSettings } from '../extensions/bundle-settings.js';
import { showRefreshVerdict } from './imposition-common.js';
import { createDockedDialog, enableGroup, fieldText, isChecked, setChecked, setValue } from './docked-dialog.js';
import {
  COVER_PAPERS,
  PAGE_COUNT_MAX,
  THICKNESS_MAX_MM,
  changeCoverRow,
  clampNumber,
  coverBoardProblem,
  coverPaper,
  normaliseCoverRow,
  partsOf,
  rebuildCoverRows,
} from './cover-rules.js';
import { COVER_TEXT, coverFinishProblem, runFinishValues } from './book-cover-run.js';
import { fieldNumber } from './tile-rules.js';
import bookCoverMarkup from './book-cover-dialog.html?raw';

export const BOOK_COVER_ID = 'bookCoverOverlay';
const SETTINGS_KEY = pluginSettingsKey('book-cover-js');
const TITLE = '표지 만들기';
const SUBTITLE = '현재 탭 페이지로 표지를 만듭니다. 1p는 앞면만, 2p는 앞면·책등, 3p는 앞면·책등·뒷표지입니다.';
const PARTS_TEXT = {
  1: '원고 1페이지를 앞면에 쓰고, 책등과 뒷표지는 빈 페이지입니다.',
  2: '원고 2페이지를 앞면·책등에 쓰고, 뒷표지는 빈 페이지입니다.',
  3: '원고 3페이지를 앞면·책등·뒷표지에 모두 씁니다.',
};
const SELECT_PADDING_PX = 40;

export function mountBookCoverDialog(doc = document) {
  mountMarkup(bookCoverMarkup, doc);
}

const finiteOr = (value, fallback) => (value !== '' && value !== null && Number.isFinite(Number(value)) ? Number(value) : fallback);

// The stored form: every number finite (else its default), rows without their pages.
export function normaliseCoverSettings(s) {
  return {
    scope: s.scope === 'selected' ? 'selected' : 'all',
    partsPerCover: partsOf(s.partsPerCover),
    duplex: s.duplex !== false,
    paperKey: coverPaper(s.paperKey).key,
    cropMarks: Boolean(s.cropMarks),
    cropMarkGapMM: finiteOr(s.cropMarkGapMM, 3),
    cropMarkLenMM: finiteOr(s.cropMarkLenMM, 3),
    bleedMM: finiteOr(s.bleedMM, 0),
    boardEnabled: Boolean(s.boardEnabled),
    boardWidthMM: finiteOr(s.boardWidthMM, 420),
    boardHeightMM: finiteOr(s.boardHeightMM, 297),
    rightMarginMM: finiteOr(s.rightMarginMM, 10),
    sets: (Array.isArray(s.sets) ? s.sets : []).map(normaliseCoverRow),
    resultDestination: 'newTab',
  };
}

// Room beside the widest paper name for the select's arrow and padding.
const PAPER_SELECT_ROOM_PX = 40;

// The width in pixels of the widest of `labels` in the select's own font; null where the page
// cannot measure text.
function widestLabelPx(select, labels) {
  const context = document.createElement('canvas').getContext?.('2d');
  if (!context) return null;
  const style = getComputedStyle(select);
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  return Math.max(0, ...labels.map((label) => context.measureText(label).width));
}

export function createBookCoverDialog({ pageCore, ui, hooks, runGuarded, registerEscapeCloser }) {
  let rows = [];
  let storedRows = [];
  let signature = '';
  const frame = createDockedDialog({
    id: BOOK_COVER_ID,
    hooks,
    onClose: () => {
      $('bookCoverTitle').textContent = TITLE;
      $('bookCoverSubtitle').textContent = SUBTITLE;
    },
  });
  const session = () => pageCore.store.activeSession();
  const scope = () => (isChecked('bookCoverScopeSelected') ? 'selected' : 'all');
  const parts = () => partsOf(document.querySelector('input[name="bookCoverParts"]:checked')?.value);
  const batchDuplex = () => $('selBookCoverBatchPrint').value !== 'simplex';
  const batchPaper = () => coverPaper($('selBookCoverBatchPaper').value).key;

  function sources() {
    const tab = session();
    if (!tab) return [];
    return scope() === 'selected' ? tab.items.filter((e) => tab.selectedIds.has(e.id)) : [...tab.items];
  }

  function sourceSignature() {
    const tab = session();
    const ids = sources().map((e) => `${e.id}:${e.filePath}#${e.pageNo}`);
    return `${tab?.id ?? ''}|${parts()}|${ids.join(',')}`;
  }

  function finishValues() {
    return {
      partsPerCover: parts(),
      bleedMM: fieldNumber(fieldText('inpBookCoverBleed')),
      cropMarks: isChecked('chkBookCoverCropMarks'),
      cropMarkGapMM: fieldNumber(fieldText('inpBookCoverMarkGap')),
      cropMarkLenMM: fieldNumber(fieldText('inpBookCoverMarkLen')),
      boardEnabled: isChecked('chkBookCoverBoard'),
      boardWidthMM: fieldNumber(fieldText('inpBookCoverBoardW')),
      boardHeightMM: fieldNumber(fieldText('inpBookCoverBoardH')),
      rightMarginMM: fieldNumber(fieldText('inpBookCoverRightMargin')),
    };
  }

  // The run's form: the finish values with the rows and their pages.
  function readCoverSettings() {
    return {
      scope: scope(),
      duplex: batchDuplex(),
      paperKey: batchPaper(),
      ...finishValues(),
      sets: rows.map((row) => ({ ...row })),
      resultDestination: 'newTab',
    };
  }

  function rebuild() {
    const tab = session();
    rows = rebuildCoverRows({
      sources: sources(),
      parts: parts(),
      current: rows,
      stored: storedRows,
      defaults: { duplex: batchDuplex(), paperKey: batchPaper(), pageCount: tab?.items.length ?? 0 },
    });
    signature = sourceSignature();
    renderRows();
  }

  // ---- rows ----

  function positionText(entry) {
    const index = entry ? session()?.items.indexOf(entry) : -1;
    return index >= 0 ? String(index + 1) : '—';
  }

  function moveFocus(field, index, step) {
    const next = $('bookCoverList').querySelector(`[data-row="${index + step}"] [data-field="${field}"]`);
    next?.focus();
    return Boolean(next);
  }

  function numberField(field, value, index, { min, max, step, unit }) {
    const input = document.createElement('input');
    input.type = 'number';
    input.min = String(min);
    input.max = String(max);
    input.step = String(step);
    input.value = field === 'thicknessMm' ? Number(value).toFixed(1) : String(value);
    input.dataset.field = field;
    input.addEventListener('focus', () => input.select());
    input.addEventListener('keydown', (event) => {
      if (event.key !== 'Tab' && event.key !== 'Enter') return;
      const moved = moveFocus(field, index, event.shiftKey ? -1 : 1);
      if (moved || event.key === 'Enter') event.preventDefault();
    });
    const label = document.createElement('label');
    label.append(input, ` ${unit}`);
    return { label, input };
  }

  function renderRows() {
    const list = $('bookCoverList');
    list.replaceChildren();
    const p = parts();
    for (const head of document.querySelectorAll('[data-book-cover-col]')) {
      head.hidden = head.dataset.bookCoverCol === 'back' ? p !== 3 : p < 2;
    }
    if (rows.length === 0) {
      const empty = document.createElement('p');
      empty.className = 'cover-empty';
      empty.textContent = scope() === 'selected' ? '선택한 페이지가 없습니다. 페이지를 선택하거나 모든 페이지를 사용하세요.' : '표지로 쓸 페이지가 없습니다.';
      list.append(empty);
    }
    rows.forEach((row, index) => {
      const element = document.createElement('div');
      element.className = 'cover-row';
      element.dataset.row = String(index);
      const tick = document.createElement('input');
      tick.type = 'checkbox';
      tick.checked = row.checked;
      tick.setAttribute('aria-label', `표지 ${index + 1} 선택`);
      tick.addEventListener('change', () => {
        rows[index] = { ...rows[index], checked: tick.checked };
        refreshCount();
      });
      const title = document.createElement('span');
      title.textContent = `표지 ${index + 1}`;
      const cell = (entry, hidden) => {
        const span = document.createElement('span');
        span.textContent = positionText(entry);
        span.hidden = hidden;
        return span;
      };
      const print = document.createElement('select');
      print.dataset.field = 'duplex';
      for (const [value, label] of [
        ['duplex', '양면'],
        ['simplex', '단면'],
      ])
        print.append(new Option(label, value));
      print.value = row.duplex ? 'duplex' : 'simplex';
      const paper = document.createElement('select');
      paper.dataset.field = 'paperKey';
      for (const item of COVER_PAPERS) paper.append(new Option(item.label, item.key));
      paper.value = row.paperKey;
      const pages = numberField('pageCount', row.pageCount, index, { min: 0, max: PAGE_COUNT_MAX, step: 1, unit: '쪽' });
      const thickness = numberField('thicknessMm', row.thicknessMm, index, { min: 0, max: THICKNESS_MAX_MM, step: 0.1, unit: 'mm' });
      const showThickness = () => {
        thickness.input.value = Number(rows[index].thicknessMm).toFixed(1);
        refreshHint();
      };
      print.addEventListener('change', () => {
        rows[index] = changeCoverRow(rows[index], { duplex: print.value !== 'simplex' });
        showThickness();
      });
      paper.addEventListener('change', () => {
        rows[index] = changeCoverRow(rows[index], { paperKey: coverPaper(paper.value).key });
        showThickness();
      });
      pages.input.addEventListener('input', () => {
        rows[index] = changeCoverRow(rows[index], { pageCount: clampNumber(fieldNumber(pages.input.value), 0, PAGE_COUNT_MAX, 0) });
        showThickness();
      });
      thickness.input.addEventListener('input', () => {
        rows[index] = { ...rows[index], thicknessMm: clampNumber(fieldNumber(thickness.input.value), 0, THICKNESS_MAX_MM, 0), thicknessManual: true };
        refreshHint();
      });
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'button';
      remove.textContent = '−';
      remove.addEventListener('click', () => {
        rows.splice(index, 1);
        renderRows();
      });
      element.append(tick, title, cell(row.back, p !== 3), cell(row.spine, p < 2), cell(row.front, false), print, paper, pages.label, thickness.label, remove);
      list.append(element);
    });
    refreshCount();
    refreshHint();
  }

  function refreshCount() {
    const ticked = rows.filter((row) => row.checked).length;
    $('bookCoverSelectedCount').textContent = `${ticked}개 선택`;
    const all = $('chkBookCoverSelectAll');
    all.checked = rows.length > 0 && ticked === rows.length;
    all.indeterminate = ticked > 0 && ticked < rows.length;
  }

  // ---- batch ----

  function applyToTicked(change) {
    rows = rows.map((row) => (row.checked ? changeCoverRow(row, change) : row));
    renderRows();
  }

  function useDocumentPageCount() {
    const count = session()?.items.length ?? 0;
    const anyTicked = rows.some((row) => row.checked);
    rows = rows.map((row) => (!anyTicked || row.checked ? changeCoverRow(row, { pageCount: count }) : row));
    renderRows();
  }

  // ---- hint and finish fields ----

  function boardProblem() {
    return coverBoardProblem(rows, finishValues());
  }

  function refreshHint() {
    const problem = boardProblem();
    const f = finishValues();
    const bleed = f.bleedMM > 0 ? ` 도련 ${f.bleedMM}mm는 책등 쪽만 자릅니다.` : ' 도련 0mm이면 원본 폭 그대로 붙입니다.';
    const shown = (v, fallback) => (Number.isFinite(v) ? v : fallback);
    const board = f.boardEnabled
      ? ` 대지는 ${shown(f.boardWidthMM, 420)}×${shown(f.boardHeightMM, 297)}mm이고 오른쪽 여백 ${shown(f.rightMarginMM, 10)}mm, 위·아래는 가운데입니다.`
      : ' 대지를 쓰지 않으면 표지 크기 그대로 만듭니다.';
    showRefreshVerdict({
      hint: $('bookCoverHint'),
      buttons: [$('btnBookCoverApplyNewTab')],
      message: problem,
      text: `한 권마다 ${PARTS_TEXT[parts()]} 펼친 순서는 뒷표지 · 책등 · 앞면입니다.${bleed}${board}`,
    });
    return problem;
  }

  function storeSettings() {
    const stored = normaliseCoverSettings(readCoverSettings());
    storedRows = stored.sets;
    saveBundleSettings(SETTINGS_KEY, stored);
  }

  function refreshFinishFields() {
    const f = finishValues();
    enableGroup('bookCoverCropFields', f.cropMarks);
    enableGroup('bookCoverBoardFields', f.boardEnabled);
    refreshHint();
    if (frame.isVisible()) storeSettings();
  }

  // ---- open, apply, close ----

  function fillPaperSelect(select) {
    if (select.options.length > 0) return;
    for (const item of COVER_PAPERS) select.append(new Option(item.label, item.key));
    const widest = widestLabelPx(
      select,
      COVER_PAPERS.map((item) => item.label),
    );
    if (widest !== null) select.style.width = `${Math.ceil(widest) + PAPER_SELECT_ROOM_PX}px`;
  }

  function open(options = {}) {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(COVER_TEXT.noPagesAll, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    frame.prepare();
    if (options.title) $('bookCoverTitle').textContent = options.title;
    if (options.subtitle) $('bookCoverSubtitle').textContent = options.subtitle;
    const paperSelect = $('selBookCoverBatchPaper');
    fillPaperSelect(paperSelect);
    paperSelect.value = coverPaper(options.paperKey).key;
    $('selBookCoverBatchPrint').value = options.duplex === false ? 'simplex' : 'duplex';
    setChecked(options.scope === 'selected' ? 'bookCoverScopeSelected' : 'bookCoverScopeAll', true);
    setChecked(`bookCoverParts${partsOf(options.partsPerCover)}`, true);
    setChecked('chkBookCoverCropMarks', options.cropMarks === true);
    setValue('inpBookCoverMarkGap', finiteOr(options.cropMarkGapMM, 3));
    setValue('inpBookCoverMarkLen', finiteOr(options.cropMarkLenMM, 3));
    setValue('inpBookCoverBleed', finiteOr(options.bleedMM, 0));
    setChecked('chkBookCoverBoard', options.boardEnabled === true);
    setValue('inpBookCoverBoardW', finiteOr(options.boardWidthMM, 420));
    setValue('inpBookCoverBoardH', finiteOr(options.boardHeightMM, 297));
    setValue('inpBookCoverRightMargin', finiteOr(options.rightMarginMM, 10));
    setChecked('bookCoverResultDestNewTab', true);
    storedRows = Array.isArray(options.sets) ? options.sets : [];
    rows = [];
    // The plug-in's stored settings (merged into the options) are this dialog's memory, rows
    // included; the page's form memory would set the rows' fields behind their records' back.
    frame.element()._preservePopupInputsOnce = true;
    const promise = frame.show({ asPrompt: Boolean(options.asPrompt), refresh: () => {} });
    rebuild();
    refreshFinishFields();
    return promise;
  }

  function close(cancelled = true) {
    if (frame.isVisible()) storeSettings();
    frame.close(cancelled, cancelled ? null : readCoverSettings());
  }

  function apply() {
    if (frame.isDocked() && sourceSignature() !== signature) rebuild();
    if (rows.length === 0) {
      ui.showToast(scope() === 'selected' ? COVER_TEXT.noPagesSelected : COVER_TEXT.noPagesAll, 'error');
      return undefined;
    }
    const problem = coverFinishProblem(runFinishValues(finishValues())) || refreshHint();
    if (problem) {
      ui.showToast(problem, 'error');
      return undefined;
    }
    const settings = readCoverSettings();
    if (frame.hasPrompt()) {
      storeSettings();
      frame.answerPrompt(settings);
      return settings;
    }
    return runGuarded(settings);
  }

  function wire() {
    const root = frame.element();
    if (!root || root.dataset.wired === 'true') return;
    frame.wire({
      registerEscapeCloser,
      cancel: () => close(true),
      closeIds: ['btnBookCoverCloseTop', 'btnBookCoverCancel'],
      clicks: {
        btnBookCoverApplyBatch: () => applyToTicked({ duplex: batchDuplex(), paperKey: batchPaper() }),
        btnBookCoverUseDocPages: useDocumentPageCount,
        btnBookCoverApplyNewTab: () => apply(),
      },
    });
    for (const name of ['bookCoverScope', 'bookCoverParts']) {
      for (const radio of root.querySelectorAll(`input[name="${name}"]`)) radio.addEventListener('change', () => rebuild());
    }
    for (const id of [
      'inpBookCoverBleed',
      'inpBookCoverMarkGap',
      'inpBookCoverMarkLen',
      'inpBookCoverBoardW',
      'inpBookCoverBoardH',
      'inpBookCoverRightMargin',
      'chkBookCoverCropMarks',
      'chkBookCoverBoard',
    ]) {
      $(id).addEventListener('input', refreshFinishFields);
      $(id).addEventListener('change', refreshFinishFields);
    }
    $('chkBookCoverSelectAll').addEventListener('change', () => {
      const on = $('chkBookCoverSelectAll').checked;
      rows = rows.map((row) => ({ ...row, checked: on }));
      renderRows();
    });
    $('selBookCoverBatchPrint').addEventListener('change', () => applyToTicked({ duplex: batchDuplex() }));
    $('selBookCoverBatchPaper').addEventListener('change', () => applyToTicked({ paperKey: batchPaper() }));
  }

  wire();
  return {
    open,
    close,
    apply,
    readCoverSettings,
    finishValues,
    frame,
    wire,
    rows: () => rows,
    boardProblem: (sets, finish) => coverBoardProblem(sets, finish),
  };
}
