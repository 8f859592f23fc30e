// The cut-and-stack dialog (`cutStackOverlay`), the prompt of the "cut-stack-js" plug-in: the
// grid, sides, sheet and marks, a live board of the first side (and, duplex, the second) whose
// cells show the tab position of their page and turn by a right-click menu, and the apply into
// the current tab or a new one. The cell turns live here while the dialog is open and apply to
// the run started from it; they are not part of the settings.

import { $, isOpen, mountMarkup } from '../lib/dom.js';
import { effectiveSize } from '../pages/page-entry.js';
import { gridForCount, showRefreshVerdict } from './imposition-common.js';
import { checkedValue, createDockedDialog, enableGroup, fieldText, isChecked, setChecked, setValue } from './docked-dialog.js';
import { CELL_TURNS, cutStackPlacement, cutStackSheetCount, isBackSide, resizeTurns } from './cut-stack-order.js';
import { cutStackCellSize, cutStackMarkMargin, cutStackRefresh, cutStackSheetSize, gridUsable, turnsInUse } from './cut-stack-rules.js';
import { cutStackTargets } from './cut-stack-run.js';
import { fieldNumber, gridNumber } from './tile-rules.js';
import cutStackMarkup from './cut-stack-dialog.html?raw';

export const CUT_STACK_ID = 'cutStackOverlay';
const TITLE = '나누고 쌓기 (Cut & Stack)';
const SUBTITLE = '기본적으로 모든 페이지를 나눠 쌓습니다. 재단 후 포개면 한 문서가 됩니다. 대지 미리보기에서 우클릭하면 칸을 돌릴 수 있습니다.';
const BOARD_LIMIT = 50;
const ZOOM_STEP = 1.25;
const ZOOM_MIN = 0.25;
const ZOOM_MAX = 4;
const MENU_EDGE_PX = 8;
const ROOM_INSET_PX = 24;
const ROOM_MIN_PX = 180;
const ROOM_DEFAULT = Object.freeze({ width: 360, height: 390 });
const MENU_ID = 'cutStackRotationMenu';

export function mountCutStackDialog(doc = document) {
  mountMarkup(cutStackMarkup, doc);
}

const finiteOr = (value, fallback) => (value !== '' && value !== null && Number.isFinite(Number(value)) ? Number(value) : fallback);

export function createCutStackDialog({ pageCore, ui, hooks, runGuarded, registerEscapeCloser }) {
  let zoom = 1;
  let turns = { front: [], back: [] };
  const frame = createDockedDialog({ id: CUT_STACK_ID, hooks, onClose: () => closeRotationMenu() });
  const session = () => pageCore.store.activeSession();

  function readSettings() {
    const cols = gridNumber(fieldText('inpCutStackCols'));
    const rows = gridNumber(fieldText('inpCutStackRows'));
    return {
      scope: checkedValue('cutStackScope') === 'selected' ? 'selected' : 'all',
      parity: 'all',
      cols,
      rows,
      count: cols * rows,
      gapX: fieldNumber(fieldText('inpCutStackGapX')),
      gapY: fieldNumber(fieldText('inpCutStackGapY')),
      marginTop: fieldNumber(fieldText('inpCutStackMarginTop')),
      marginBottom: fieldNumber(fieldText('inpCutStackMarginBottom')),
      marginLeft: fieldNumber(fieldText('inpCutStackMarginLeft')),
      marginRight: fieldNumber(fieldText('inpCutStackMarginRight')),
      drawBorder: isChecked('chkCutStackBorder'),
      keepAspect: isChecked('chkCutStackKeepAspect'),
      fitToPage: isChecked('cutStackScaleFit'),
      duplex: isChecked('cutStackSidesDuplex'),
      paperMode: isChecked('cutStackPaperCustom') ? 'custom' : 'auto',
      paperWidth: fieldNumber(fieldText('inpCutStackPaperWidth')),
      paperHeight: fieldNumber(fieldText('inpCutStackPaperHeight')),
      cropMarks: isChecked('chkCutStackCropMarks'),
      markGap: fieldNumber(fieldText('inpCutStackMarkGap')),
      markLen: fieldNumber(fieldText('inpCutStackMarkLen')),
      bleed: fieldNumber(fieldText('inpCutStackBleed')),
      contentOffsetEnabled: isChecked('chkCutStackContentOffset'),
      contentOffsetX: fieldNumber(fieldText('inpCutStackContentOffsetX')),
      contentOffsetY: fieldNumber(fieldText('inpCutStackContentOffsetY')),
      resultDestination: isChecked('cutStackResultDestNewTab') ? 'newTab' : 'current',
    };
  }

  // The rotation lists sized to the grid (kept by index), as the run reads them.
  function currentTurns(s = readSettings()) {
    if (gridUsable(s)) {
      const cells = s.cols * s.rows;
      turns = { front: resizeTurns(turns.front, cells), back: resizeTurns(turns.back, cells) };
    }
    return turns;
  }

  // ---- board ----

  function previewCells(targets, side, s, sides) {
    const tab = session();
    const list = isBackSide(side, s.duplex) ? turns.back : turns.front;
    return cutStackPlacement(targets.length, side, s, sides).map((index, v) => ({
      position: index < 0 ? 0 : tab.items.indexOf(targets[index]) + 1,
      rotation: list[v] ?? 0,
      blank: index < 0,
    }));
  }

  function sizeBoard(board, s, targets) {
    const cell = cutStackCellSize(
      targets.map((e) => effectiveSize(e)),
      turnsInUse(turns, s.duplex),
    );
    const need = cutStackSheetSize(s, cell);
    const custom = s.paperMode === 'custom' && s.paperWidth > 0 && s.paperHeight > 0;
    const sheetW = custom ? s.paperWidth : need.width;
    const sheetH = custom ? s.paperHeight : need.height;
    const holder = board.parentElement;
    const rect = holder?.getBoundingClientRect?.() ?? { width: 0, height: 0 };
    const room =
      rect.width > 0 && rect.height > 0
        ? { width: Math.max(ROOM_MIN_PX, rect.width - ROOM_INSET_PX), height: Math.max(ROOM_MIN_PX, rect.height - ROOM_INSET_PX) }
        : ROOM_DEFAULT;
    const pxPerMM = Math.min(room.width / sheetW, room.height / sheetH) * zoom;
    const g = cutStackMarkMargin(s);
    const px = (mm) => `${Math.max(0, mm * pxPerMM)}px`;
    board.style.width = px(sheetW);
    board.style.height = px(sheetH);
    board.style.columnGap = px(Number(s.gapX) || 0);
    board.style.rowGap = px(Number(s.gapY) || 0);
    board.style.padding = `${px((Number(s.marginTop) || 0) + g)} ${px((Number(s.marginRight) || 0) + g)} ${px((Number(s.marginBottom) || 0) + g)} ${px((Number(s.marginLeft) || 0) + g)}`;
    board.style.gridTemplateColumns = `repeat(${s.cols}, ${px(cell.widthMM)})`;
    board.style.gridTemplateRows = `repeat(${s.rows}, ${px(cell.heightMM)})`;
    board.setAttribute('aria-label', `대지 미리보기 ${sheetW.toFixed(1)} × ${sheetH.toFixed(1)} mm`);
  }

  function renderBoard(board, side, s, targets, sides) {
    board.replaceChildren();
    board.classList.remove('is-note');
    if (s.cols > BOARD_LIMIT || s.rows > BOARD_LIMIT) {
      board.classList.add('is-note');
      board.removeAttribute('style');
      board.textContent = `미리보기는 가로·세로 각 ${BOARD_LIMIT}칸까지 표시합니다.`;
      return;
    }
    previewCells(targets, side, s, sides).forEach((cell, v) => {
      const element = document.createElement('div');
      const row = Math.floor(v / s.cols) + 1;
      const col = (v % s.cols) + 1;
      element.className = 'cut-stack-cell';
      element.dataset.cell = String(v);
      element.dataset.rotation = String(cell.rotation);
      element.textContent = cell.blank ? '—' : String(cell.position);
      element.title = '우클릭하여 회전';
      element.setAttribute('aria-label', `${row}행 ${col}열 ${cell.blank ? '빈 칸' : `쪽 ${cell.position}`}`);
      element.style.setProperty('--cell-turn', `${cell.rotation}deg`);
      element.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        openRotationMenu(event, side, v);
      });
      board.append(element);
    });
    sizeBoard(board, s, targets);
  }

  function refreshPreview(s) {
    const duplex = s.duplex;
    $(CUT_STACK_ID).dataset.duplex = String(duplex);
    $('cutStackSheetColumns').dataset.duplex = String(duplex);
    $('cutStackOddTitle').textContent = duplex ? '홀수면 대지 미리보기' : '단면 대지 미리보기';
    $('cutStackEvenSheet').hidden = !duplex;
    const front = $('cutStackSlotGrid');
    const back = $('cutStackSlotGridEven');
    if (!gridUsable(s)) {
      front.replaceChildren();
      back.replaceChildren();
      return;
    }
    currentTurns(s);
    const targets = cutStackTargets(session(), s);
    const sides = Math.max(1, cutStackSheetCount(targets.length, s.cols * s.rows, duplex));
    renderBoard(front, 1, s, targets, sides);
    if (duplex) renderBoard(back, 2, s, targets, sides);
    else back.replaceChildren();
  }

  // ---- rotation menu ----

  function closeRotationMenu() {
    $(MENU_ID)?.remove();
    document.removeEventListener('pointerdown', pressOutside, true);
  }

  function pressOutside(event) {
    if (!$(MENU_ID)?.contains(event.target)) closeRotationMenu();
  }

  function setCellRotation(side, cell, degrees) {
    const s = readSettings();
    currentTurns(s);
    const list = isBackSide(side, s.duplex) ? turns.back : turns.front;
    if (cell >= 0 && cell < list.length) list[cell] = CELL_TURNS.includes(degrees) ? degrees : 0;
    refresh();
  }

  function openRotationMenu(event, side, cell) {
    closeRotationMenu();
    const s = readSettings();
    const list = isBackSide(side, s.duplex) ? turns.back : turns.front;
    const menu = document.createElement('div');
    menu.id = MENU_ID;
    menu.className = 'cut-stack-rotation-menu';
    menu.setAttribute('role', 'menu');
    for (const degrees of CELL_TURNS) {
      const item = document.createElement('button');
      item.type = 'button';
      item.setAttribute('role', 'menuitem');
      item.textContent = `${degrees}°`;
      if ((list[cell] ?? 0) === degrees) item.classList.add('is-current');
      item.addEventListener('click', () => {
        closeRotationMenu();
        setCellRotation(side, cell, degrees);
      });
      menu.append(item);
    }
    document.body.append(menu);
    const rect = menu.getBoundingClientRect();
    const x = Math.min(Math.max(MENU_EDGE_PX, event.clientX), window.innerWidth - rect.width - MENU_EDGE_PX);
    const y = Math.min(Math.max(MENU_EDGE_PX, event.clientY), window.innerHeight - rect.height - MENU_EDGE_PX);
    menu.style.left = `${Math.max(MENU_EDGE_PX, x)}px`;
    menu.style.top = `${Math.max(MENU_EDGE_PX, y)}px`;
    document.addEventListener('pointerdown', pressOutside, true);
  }

  function setZoom(factor) {
    zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, factor));
    $('cutStackZoomLabel').textContent = `${Math.round(zoom * 100)}%`;
    refresh();
  }

  // ---- refresh, open, apply ----

  function refresh() {
    if (!isOpen(CUT_STACK_ID)) return null;
    const s = readSettings();
    enableGroup('cutStackCropFields', s.cropMarks);
    enableGroup('cutStackContentOffsetInputs', s.contentOffsetEnabled);
    enableGroup('cutStackCustomPaperFields', s.paperMode === 'custom');
    $('chkCutStackKeepAspect').disabled = !s.fitToPage;
    $('inpCutStackGapX').disabled = !(s.cols > 1);
    $('inpCutStackGapY').disabled = !(s.rows > 1);
    refreshPreview(s);
    const sizes = cutStackTargets(session(), s).map((e) => effectiveSize(e));
    const view = cutStackRefresh(s, sizes, turns);
    $('cutStackLayoutSummary').textContent = view.summary;
    showRefreshVerdict({
      hint: $('cutStackHint'),
      valueElement: $('cutStackHintValue'),
      buttons: [$('btnCutStackApplyCurrent'), $('btnCutStackApplyNewTab')],
      message: view.message,
      text: view.text,
      value: view.detail,
    });
    return view;
  }

  function setControls(options) {
    setChecked(options.scope === 'selected' ? 'cutStackScopeSelected' : 'cutStackScopeAll', true);
    setChecked('cutStackParityAll', true);
    const givenCols = Math.trunc(Number(options.cols)) || 0;
    const givenRows = Math.trunc(Number(options.rows)) || 0;
    const grid = givenCols && givenRows ? { cols: givenCols, rows: givenRows } : gridForCount(options.count ?? 4);
    setValue('inpCutStackCols', grid.cols);
    setValue('inpCutStackRows', grid.rows);
    setValue('inpCutStackGapX', finiteOr(options.gapX, 0));
    setValue('inpCutStackGapY', finiteOr(options.gapY, 0));
    for (const side of ['Top', 'Bottom', 'Left', 'Right']) setValue(`inpCutStackMargin${side}`, finiteOr(options[`margin${side}`], 0));
    setChecked('chkCutStackBorder', Boolean(options.drawBorder));
    setChecked('chkCutStackKeepAspect', options.keepAspect !== false);
    setChecked(options.fitToPage ? 'cutStackScaleFit' : 'cutStackScaleFull', true);
    setChecked(options.duplex ? 'cutStackSidesDuplex' : 'cutStackSidesSingle', true);
    setChecked(options.paperMode === 'custom' ? 'cutStackPaperCustom' : 'cutStackPaperAuto', true);
    setValue('inpCutStackPaperWidth', finiteOr(options.paperWidth, 210));
    setValue('inpCutStackPaperHeight', finiteOr(options.paperHeight, 297));
    setChecked('chkCutStackCropMarks', Boolean(options.cropMarks));
    setValue('inpCutStackMarkGap', finiteOr(options.markGap, 0));
    setValue('inpCutStackMarkLen', finiteOr(options.markLen, 3));
    setValue('inpCutStackBleed', finiteOr(options.bleed, 3));
    setChecked('chkCutStackContentOffset', Boolean(options.contentOffsetEnabled));
    setValue('inpCutStackContentOffsetX', finiteOr(options.contentOffsetX, 0));
    setValue('inpCutStackContentOffsetY', finiteOr(options.contentOffsetY, 0));
    setChecked(options.resultDestination === 'newTab' ? 'cutStackResultDestNewTab' : 'cutStackResultDestCurrent', true);
    $('cutStackTitle').textContent = options.title || TITLE;
    $('cutStackSubtitle').textContent = options.subtitle || SUBTITLE;
  }

  function open(options = {}) {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast('나누고 쌓기할 페이지가 없습니다.', 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    if (!frame.element()) {
      ui.showToast('나누고 쌓기 화면을 불러오지 못했습니다.', 'error');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    frame.prepare();
    setControls(options);
    zoom = 1;
    $('cutStackZoomLabel').textContent = '100%';
    turns = { front: [], back: [] };
    closeRotationMenu();
    return frame.show({ asPrompt: Boolean(options.asPrompt), refresh, focusId: 'inpCutStackCols' });
  }

  function apply(destination) {
    setChecked(destination === 'newTab' ? 'cutStackResultDestNewTab' : 'cutStackResultDestCurrent', true);
    const view = refresh();
    if (view?.message) return undefined;
    const settings = readSettings();
    if (frame.answerPrompt(settings)) return settings;
    return runGuarded(settings);
  }

  function wire() {
    frame.wire({
      registerEscapeCloser,
      refresh,
      closeIds: ['btnCutStackCloseTop', 'btnCutStackCancel'],
      clicks: {
        btnCutStackZoomOut: () => setZoom(zoom / ZOOM_STEP),
        btnCutStackZoomIn: () => setZoom(zoom * ZOOM_STEP),
        btnCutStackZoomReset: () => setZoom(1),
        btnCutStackApplyCurrent: () => apply('current'),
        btnCutStackApplyNewTab: () => apply('newTab'),
      },
    });
  }

  wire();
  return {
    open,
    close: frame.close,
    refresh,
    readSettings,
    frame,
    wire,
    // The lists the run turns the cells by: those set since the dialog last opened (a prompt's
    // answer may close a modal dialog before its run starts).
    turns: () => turns,
    setCellRotation,
  };
}
