// The overlay dialog (`pageOverlayDialog`): a list of PDF files laid over the pages of the
// current tab, each from its start page, with placement settings copied into the ticked rows,
// a preview of one base page with every file that covers it, and the apply into the current tab
// or a new one. The "page-overlay-js" plug-in asks for it as a prompt (hook `overlayDialog`);
// PDFs dropped on the window while it is open join the list (hook `addOverlayPdfFiles`).

import './overlay-dialog.css';

import { $, mountMarkup } from '../lib/dom.js';
import { baseName } from '../lib/format.js';
import { hideProgressOverlay, setProgress, setStageBar, showProgressOverlay } from '../pages/progress.js';
import { chainOverlayCalls, createOverlayRun } from './overlay-run.js';
import {
  OVERLAY_DEFAULTS,
  OVERLAY_SORT_LABEL,
  lastBasePage,
  moveOverlayRow,
  nextSortDirection,
  nextStartPage,
  overlayPagesFor,
  overlayRequest,
  overlayValidationError,
  reflowFrom,
  sortOverlayRows,
} from './overlay-rules.js';
import { toSavePayload } from '../pages/save-payload.js';
import overlayDialogMarkup from './overlay-dialog.html?raw';

export const OVERLAY_ID = 'pageOverlayDialog';
export const OVERLAY_STORAGE_KEY = 'tarvex-page-overlay-last-settings';
const DEFAULT_TITLE = '페이지 오버레이';
const DEFAULT_SUBTITLE = '현재 탭을 베이스로 사용하고 체크한 PDF에 공통 설정을 적용해 겹칩니다.';
const TEXT = Object.freeze({
  noBase: '베이스로 사용할 현재 탭의 페이지가 없습니다.',
  empty: '추가된 오버레이 PDF가 없습니다.',
  noTarget: '설정 대상을 체크하세요',
  noTargetScope: '목록 앞 체크박스로 설정 대상을 선택하세요.',
  checkFailed: (name, text) => `오버레이 PDF 확인 실패: ${name} · ${text}`,
  noPages: '페이지가 없습니다.',
  pickFailed: (text) => `파일 선택 실패: ${text}`,
  changed: '설정이 변경되었습니다. 미리보기를 다시 실행하세요.',
  outOfRange: '미리보기 페이지가 현재 탭의 범위를 벗어났습니다.',
  previewFailed: '미리보기 생성에 실패했습니다.',
  previewError: (text) => `오버레이 미리보기 실패: ${text}`,
  previewEmpty: '현재 탭 페이지를 기준으로 오버레이를 미리 봅니다.',
});

export function mountOverlayDialog(doc = document) {
  mountMarkup(overlayDialogMarkup, doc);
}

const clampNumber = (value, lo, hi, fallback) => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
};

function readStored() {
  try {
    const stored = JSON.parse(globalThis.localStorage?.getItem(OVERLAY_STORAGE_KEY) ?? 'null');
    return stored && typeof stored === 'object' ? stored : {};
  } catch {
    return {};
  }
}

// The run's file and page bars under the main bar of the progress overlay.
function showRunDetails({ fileNumber, fileCount, pagesUsed, pageCount, name }) {
  const details = $('overlayProgressDetails');
  if (details) details.hidden = false;
  setStageBar(
    'overlayFileProgressBar',
    'overlayFileProgressTrack',
    'overlayFileProgressPercent',
    'overlayFileProgressLabel',
    (fileNumber / fileCount) * 100,
    `파일 ${fileNumber}/${fileCount}`,
  );
  setStageBar(
    'overlayPageProgressBar',
    'overlayPageProgressTrack',
    'overlayPageProgressPercent',
    'overlayPageProgressLabel',
    (pagesUsed / pageCount) * 100,
    `페이지 ${pagesUsed}/${pageCount}`,
  );
  const subtitle = $('saveProgressSubtitle');
  if (subtitle) subtitle.textContent = name;
}

function hideRunDetails() {
  const details = $('overlayProgressDetails');
  if (details) details.hidden = true;
}

export function createOverlayDialog({ App, pageCore, ui, hooks, previews, registerEscapeCloser }) {
  const { store } = pageCore;
  const runOverlay = createOverlayRun({
    App,
    pageCore,
    ui,
    progress: { show: showProgressOverlay, set: setProgress, hide: hideProgressOverlay, details: showRunDetails, hideDetails: hideRunDetails },
  });
  const runGuarded = pageCore.documentOperation((context, settings) => runOverlay(context, settings, { fromDialog: true }), 'PDF 오버레이', {
    requiresPages: true,
  });
  let rows = [];
  let selected = -1;
  let nextId = 1;
  let pending = null;
  let previewGeneration = 0;
  let closerRegistered = false;
  let sortDirection = 'none';
  let dragged = -1;

  const dialog = () => $(OVERLAY_ID);
  const isDocked = () => Boolean(dialog()?.classList.contains('numbering-inspector'));
  const pageCount = () => store.activeSession()?.items.length ?? 0;
  const gap = () => Math.max(0, Math.floor(Number($('inpOverlayInterFileGap').value) || 0));

  function readControls() {
    return {
      pageMode: $('pageOverlayMapFirst').checked ? 'first' : 'all',
      marginTopMM: clampNumber($('inpOverlayMarginTop').value, 0, 500, 0),
      marginBottomMM: clampNumber($('inpOverlayMarginBottom').value, 0, 500, 0),
      marginLeftMM: clampNumber($('inpOverlayMarginLeft').value, 0, 500, 0),
      marginRightMM: clampNumber($('inpOverlayMarginRight').value, 0, 500, 0),
      gapMM: $('inpOverlayGap').value === '' ? 5 : clampNumber($('inpOverlayGap').value, 0, 500, 5),
      preserveRatio: $('chkOverlayPreserveRatio').checked,
      drawBorder: $('chkOverlayBorder').checked,
      anchor: $('selOverlayAnchor').value === 'topLeft' ? 'topLeft' : 'center',
      scalePercent: clampNumber($('inpOverlayScalePercent').value, 10, 1000, 100),
      offsetXMM: clampNumber($('inpOverlayOffsetX').value, -1000, 1000, 0),
      offsetYMM: clampNumber($('inpOverlayOffsetY').value, -1000, 1000, 0),
      zOrder: $('pageOverlayZUnder').checked ? 'under' : 'over',
    };
  }

  function writeControls(s) {
    $('pageOverlayMapFirst').checked = s.pageMode === 'first';
    $('pageOverlayMapAll').checked = s.pageMode !== 'first';
    $('inpOverlayMarginTop').value = String(s.marginTopMM);
    $('inpOverlayMarginBottom').value = String(s.marginBottomMM);
    $('inpOverlayMarginLeft').value = String(s.marginLeftMM);
    $('inpOverlayMarginRight').value = String(s.marginRightMM);
    $('inpOverlayGap').value = String(s.gapMM);
    $('chkOverlayPreserveRatio').checked = Boolean(s.preserveRatio);
    $('chkOverlayBorder').checked = Boolean(s.drawBorder);
    $('selOverlayAnchor').value = s.anchor;
    $('inpOverlayScalePercent').value = String(s.scalePercent);
    $('inpOverlayOffsetX').value = String(s.offsetXMM);
    $('inpOverlayOffsetY').value = String(s.offsetYMM);
    $('pageOverlayZUnder').checked = s.zOrder === 'under';
    $('pageOverlayZOver').checked = s.zOrder !== 'under';
  }

  const settingsOf = (row) => Object.fromEntries(Object.keys(OVERLAY_DEFAULTS).map((k) => [k, row[k]]));
  const storedSettings = () => ({ ...OVERLAY_DEFAULTS, ...(readStored().settings ?? {}) });
  const source = () => (rows[selected]?.settingsChecked ? rows[selected] : rows.find((r) => r.settingsChecked)) ?? null;

  function remember(settings) {
    try {
      globalThis.localStorage?.setItem(OVERLAY_STORAGE_KEY, JSON.stringify({ settings, pageGap: gap() }));
    } catch {
      // Not remembered; the dialog works on.
    }
  }

  // The controls into every ticked row.
  function copyControls() {
    const settings = readControls();
    rows = rows.map((r) => (r.settingsChecked ? { ...r, ...settings, twoUp: settings.pageMode === 'first' ? false : r.twoUp } : r));
    remember(settings);
    rows = reflowFrom(rows, 0, gap());
  }

  function renderRows() {
    const body = $('pageOverlayFileRows');
    const count = pageCount();
    if (rows.length === 0) {
      const tr = document.createElement('tr');
      const td = Object.assign(document.createElement('td'), { textContent: TEXT.empty, colSpan: 7 });
      tr.append(td);
      body.replaceChildren(tr);
    } else {
      body.replaceChildren(
        ...rows.map((row, index) => {
          const tr = document.createElement('tr');
          tr.dataset.index = String(index);
          tr.draggable = true;
          tr.classList.toggle('is-selected', index === selected);
          tr.classList.toggle('is-warning', lastBasePage(row) > count);
          const cell = (child) => {
            const td = document.createElement('td');
            td.append(child);
            return td;
          };
          const tick = Object.assign(document.createElement('input'), {
            type: 'checkbox',
            checked: row.settingsChecked,
            title: '오른쪽 공통 설정을 이 파일에 적용',
          });
          tick.dataset.role = 'tick';
          const name = Object.assign(document.createElement('span'), { textContent: row.name, title: row.path });
          const pages = Object.assign(document.createElement('span'), {
            textContent: String(row.pageCount),
            title: row.pageMode === 'first' ? '첫 페이지를 파일 페이지 수만큼 반복 사용' : '모든 페이지를 순서대로 사용',
          });
          const twoUp = Object.assign(document.createElement('input'), { type: 'checkbox', checked: Boolean(row.twoUp), disabled: row.pageMode === 'first' });
          twoUp.dataset.role = 'twoUp';
          twoUp.title = row.pageMode === 'first' ? '첫 페이지 반복 방식에서는 모아찍기를 사용하지 않습니다.' : '두 페이지를 위·아래로 한 베이스 페이지에 배치';
          const start = Object.assign(document.createElement('input'), { type: 'number', min: '1', step: '1', value: String(row.startPage) });
          start.dataset.role = 'start';
          const last = Object.assign(document.createElement('span'), { textContent: String(lastBasePage(row)) });
          const remove = Object.assign(document.createElement('button'), {
            type: 'button',
            textContent: '−',
            title: `${row.name} 목록에서 제거`,
            className: 'button',
          });
          remove.dataset.role = 'remove';
          tr.append(cell(tick), cell(name), cell(pages), cell(twoUp), cell(start), cell(last), cell(remove));
          return tr;
        }),
      );
    }
    const warned = rows.some((r) => lastBasePage(r) > count);
    $('pageOverlayListHint').textContent = warned
      ? `현재 탭은 ${count}페이지입니다. 빨간 행의 마지막 페이지가 베이스 범위를 넘습니다.`
      : `현재 탭 ${count}페이지가 베이스로 사용됩니다. 행 선택 후 Delete로도 삭제할 수 있습니다.`;
    $('btnOverlayMoveUp').disabled = selected <= 0;
    $('btnOverlayMoveDown').disabled = selected < 0 || selected >= rows.length - 1;
    $('btnOverlayRemove').disabled = selected < 0;
    $('btnOverlayClearAll').disabled = rows.length === 0;
    const sort = $('btnOverlaySort');
    sort.disabled = rows.length < 2;
    sort.textContent = OVERLAY_SORT_LABEL[sortDirection] ?? OVERLAY_SORT_LABEL.none;
    const twoUpAll = $('chkOverlayTwoUpAll');
    const able = rows.filter((r) => r.pageMode !== 'first');
    twoUpAll.disabled = able.length === 0;
    twoUpAll.checked = able.length > 0 && able.every((r) => r.twoUp);
    twoUpAll.indeterminate = able.some((r) => r.twoUp) && !twoUpAll.checked;
    $('chkOverlaySelectAll').checked = rows.length > 0 && rows.every((r) => r.settingsChecked);
    const src = source();
    const ticked = rows.filter((r) => r.settingsChecked).length;
    for (const control of dialog().querySelectorAll('.page-overlay-settings input, .page-overlay-settings select')) control.disabled = !src;
    $('pageOverlaySettingsScope').textContent = src ? `설정 대상 ${ticked}개 파일` : TEXT.noTarget;
    $('pageOverlaySelectedName').textContent = src ? `선택 파일: ${rows[selected]?.name ?? src.name}` : TEXT.noTargetScope;
    writeControls(src ? settingsOf(src) : storedSettings());
    $('pageOverlayPreviewTotal').textContent = String(Math.max(1, pageCount()));
  }

  function resetPreview(label = TEXT.previewEmpty) {
    previewGeneration += 1;
    const canvas = $('pageOverlayPreviewCanvas');
    canvas.width = 1;
    canvas.height = 1;
    $('pageOverlayPreviewLabel').textContent = label;
  }

  function select(index, { movePreview = true } = {}) {
    selected = index;
    if (movePreview && rows[index]) $('inpPageOverlayPreviewPage').value = String(rows[index].startPage);
    renderRows();
  }

  async function addOverlayFiles(paths) {
    sortDirection = 'none';
    const known = new Set(rows.map((r) => r.path.toLowerCase()));
    for (const raw of paths ?? []) {
      const path = String(raw ?? '').trim();
      if (!path || !path.toLowerCase().endsWith('.pdf') || known.has(path.toLowerCase())) continue;
      let count = 0;
      try {
        count = Number(await App.GetPDFPageCount(path));
        if (!(count > 0)) throw new Error(TEXT.noPages);
      } catch (err) {
        ui.showToast(TEXT.checkFailed(baseName(path), ui.errorText(err)), 'error');
        continue;
      }
      known.add(path.toLowerCase());
      const group = source() ? settingsOf(source()) : storedSettings();
      const start = rows.length === 0 ? 1 : nextStartPage(rows[rows.length - 1], gap());
      rows.push({ id: `overlay-${nextId++}`, path, name: baseName(path), pageCount: count, startPage: start, settingsChecked: true, twoUp: false, ...group });
    }
    if (rows.length > 0) select(rows.length - 1);
    return { ok: true, count: rows.length };
  }

  async function browse() {
    try {
      const chosen = await App.SelectOverlayPDFs();
      if (Array.isArray(chosen) && chosen.length > 0) await addOverlayFiles(chosen);
    } catch (err) {
      ui.showToast(TEXT.pickFailed(ui.errorText(err)), 'error');
    }
  }

  function readSettings() {
    copyControls();
    return {
      files: rows.map((r) => ({ ...r })),
      pageGap: gap(),
      resultDestination: $('pageOverlayResultDestNewTab').checked ? 'newTab' : 'current',
    };
  }

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  function closeOverlayDialog(cancel = true) {
    const element = dialog();
    const answer = cancel ? null : readSettings();
    if (element && !element.hidden) {
      if (isDocked()) hooks.call('closeInspector', OVERLAY_ID);
      element.hidden = true;
    }
    previewGeneration += 1;
    settle(answer);
    $('pageOverlayTitle').textContent = DEFAULT_TITLE;
    $('pageOverlaySubtitle').textContent = DEFAULT_SUBTITLE;
  }

  function openOverlayDialog(options = {}) {
    if (pageCount() === 0) {
      ui.showToast(TEXT.noBase, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    settle(null);
    hooks.call('beforeDialogOpen');
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', OVERLAY_ID, () => closeOverlayDialog(true));
      closerRegistered = true;
    }
    if (options.title) $('pageOverlayTitle').textContent = options.title;
    if (options.subtitle) $('pageOverlaySubtitle').textContent = options.subtitle;
    const stored = readStored();
    $('inpOverlayInterFileGap').value = String(Math.max(0, Math.floor(Number(options.pageGap ?? stored.pageGap) || 0)));
    rows = Array.isArray(options.files)
      ? options.files.map((f) => ({ ...OVERLAY_DEFAULTS, ...f, id: f.id ?? `overlay-${nextId++}`, settingsChecked: f.settingsChecked !== false }))
      : [];
    selected = rows.length > 0 ? 0 : -1;
    $(options.resultDestination === 'newTab' ? 'pageOverlayResultDestNewTab' : 'pageOverlayResultDestCurrent').checked = true;
    const session = store.activeSession();
    const anchor = session.items.findIndex((e) => e.id === session.anchorId);
    $('inpPageOverlayPreviewPage').value = String(anchor >= 0 ? anchor + 1 : 1);
    renderRows();
    resetPreview();
    hooks.call('openInspector', OVERLAY_ID);
    dialog().hidden = false;
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  // The stage less 44 px, within 240 × 180 and 760 × 700 px.
  function previewBox(canvas) {
    const stage = canvas.parentElement;
    const fit = (size, lo, hi) => Math.min(hi, Math.max(lo, (Number(size) || 0) - 44));
    return { width: fit(stage?.clientWidth, 240, 760), height: fit(stage?.clientHeight, 180, 700) };
  }

  async function refreshPreview() {
    copyControls();
    renderRows();
    const session = store.activeSession();
    const count = session?.items.length ?? 0;
    const page = Math.min(Math.max(1, Math.floor(Number($('inpPageOverlayPreviewPage').value) || 1)), Math.max(1, count));
    $('inpPageOverlayPreviewPage').value = String(page);
    const entry = session?.items[page - 1];
    if (!entry) {
      ui.showToast(TEXT.outOfRange, 'error');
      return;
    }
    const mine = ++previewGeneration;
    const covering = rows.filter((r) => overlayPagesFor(r, page));
    const label = covering.length > 0 ? `베이스 ${page}쪽 · 오버레이 ${covering.length}개` : `베이스 ${page}쪽 · 오버레이 없음`;
    $('pageOverlayPreviewLabel').textContent = `${label} 생성 중`;
    try {
      const payloads = toSavePayload([entry]);
      const plan = covering.map((row) => ({ row, baseIndex: 0, request: overlayRequest(row, overlayPagesFor(row, page)) }));
      await chainOverlayCalls(App, plan, payloads);
      if (mine !== previewGeneration) return;
      const shown = plan.length > 0 ? { ...entry, ...payloads[0], id: `${entry.id}-overlay-preview`, rotation: entry.rotation } : entry;
      const canvas = $('pageOverlayPreviewCanvas');
      // The page's picture comes through the preview chain: the back end's page image first,
      // the display library when there is none.
      await previews.showPagePreview(canvas, shown, { session: null, position: -1, box: previewBox(canvas), group: 'dialog' });
      if (mine !== previewGeneration) return;
      $('pageOverlayPreviewLabel').textContent = label;
    } catch (err) {
      if (mine !== previewGeneration) return;
      resetPreview(TEXT.previewFailed);
      ui.showToast(TEXT.previewError(ui.errorText(err)), 'error');
    }
  }

  function apply(destination) {
    $(destination === 'newTab' ? 'pageOverlayResultDestNewTab' : 'pageOverlayResultDestCurrent').checked = true;
    const settings = readSettings();
    const error = overlayValidationError(settings.files, pageCount());
    if (error) {
      ui.showToast(error, 'error');
      return undefined;
    }
    if (pending) {
      const docked = isDocked();
      settle(settings);
      if (!docked) closeOverlayDialog(true);
      return settings;
    }
    return runGuarded(settings);
  }

  function resetOverlaySettings() {
    rows = rows.map((r) => ({ ...r, ...OVERLAY_DEFAULTS }));
    $('inpOverlayInterFileGap').value = '0';
    try {
      globalThis.localStorage?.removeItem(OVERLAY_STORAGE_KEY);
    } catch {
      // Nothing stored to remove.
    }
    rows = reflowFrom(rows, 0, 0);
    renderRows();
    resetPreview('설정을 기본값으로 초기화했습니다.');
  }

  function wire() {
    const element = dialog();
    if (!element) return;
    registerEscapeCloser?.(OVERLAY_ID, () => closeOverlayDialog(true));
    element.querySelector('.page-overlay-settings').addEventListener('change', () => {
      copyControls();
      renderRows();
      $('pageOverlayPreviewLabel').textContent = TEXT.changed;
    });
    const body = $('pageOverlayFileRows');
    body.addEventListener('change', (event) => {
      const tr = event.target.closest('tr');
      const index = Number(tr?.dataset.index);
      if (!rows[index]) return;
      const role = event.target.dataset.role;
      if (role === 'tick') rows[index] = { ...rows[index], settingsChecked: event.target.checked };
      if (role === 'twoUp')
        rows = reflowFrom(
          rows.map((r, i) => (i === index ? { ...r, twoUp: event.target.checked } : r)),
          index,
          gap(),
        );
      if (role === 'start') {
        rows[index] = { ...rows[index], startPage: Math.max(1, Math.floor(Number(event.target.value) || 1)) };
        rows = reflowFrom(rows, index, gap());
      }
      select(index);
    });
    body.addEventListener('click', (event) => {
      const tr = event.target.closest('tr');
      const index = Number(tr?.dataset.index);
      if (!rows[index]) return;
      if (event.target.dataset.role === 'remove') {
        removeRow(index);
        return;
      }
      if (event.target.tagName !== 'INPUT') {
        select(index);
        body.closest('table')?.focus({ preventScroll: true });
      }
    });
    $('chkOverlaySelectAll').addEventListener('change', (event) => {
      rows = rows.map((r) => ({ ...r, settingsChecked: event.target.checked }));
      renderRows();
    });
    $('chkOverlayTwoUpAll').addEventListener('change', (event) => {
      rows = reflowFrom(
        rows.map((r) => (r.pageMode === 'first' ? r : { ...r, twoUp: event.target.checked })),
        0,
        gap(),
      );
      renderRows();
    });
    $('inpOverlayInterFileGap').addEventListener('change', () => {
      rows = reflowFrom(rows, 0, gap());
      remember(readControls());
      renderRows();
      resetPreview();
    });
    $('btnOverlaySort').addEventListener('click', () => {
      if (rows.length < 2) return;
      sortDirection = nextSortDirection(sortDirection);
      const kept = rows[selected];
      rows = sortOverlayRows(rows, sortDirection, gap());
      select(
        Math.max(
          0,
          rows.findIndex((r) => r.id === kept?.id),
        ),
        { movePreview: false },
      );
    });
    wireRowDrags(body);
    // Tab in a start page commits it and goes to the next row's start page (Shift+Tab: the
    // previous one); past the last row to the gap between files.
    body.addEventListener('keydown', (event) => {
      if (event.key !== 'Tab' || event.target.dataset.role !== 'start') return;
      const index = Number(event.target.closest('tr')?.dataset.index);
      if (!rows[index]) return;
      event.preventDefault();
      const typed = Math.max(1, Math.floor(Number(event.target.value) || 1));
      if (typed !== rows[index].startPage) {
        rows[index] = { ...rows[index], startPage: typed };
        rows = reflowFrom(rows, index, gap());
      }
      const next = index + (event.shiftKey ? -1 : 1);
      select(index);
      const target = rows[next]
        ? body.querySelector(`tr[data-index="${next}"] input[data-role="start"]`)
        : next >= rows.length
          ? $('inpOverlayInterFileGap')
          : null;
      target?.focus();
      target?.select?.();
    });
    // Delete outside a field removes the selected row.
    element.addEventListener('keydown', (event) => {
      if (event.key !== 'Delete' || ['INPUT', 'TEXTAREA', 'SELECT'].includes(event.target?.tagName) || !rows[selected]) return;
      event.preventDefault();
      event.stopPropagation();
      removeRow(selected);
    });
    $('btnPageOverlayBrowse').addEventListener('click', browse);
    $('btnOverlayClearAll').addEventListener('click', () => {
      rows = [];
      selected = -1;
      renderRows();
      resetPreview();
    });
    $('btnOverlayMoveUp').addEventListener('click', () => swap(selected, selected - 1));
    $('btnOverlayMoveDown').addEventListener('click', () => swap(selected, selected + 1));
    $('btnOverlayRemove').addEventListener('click', () => removeRow(selected));
    $('btnPageOverlayPreview').addEventListener('click', refreshPreview);
    $('inpPageOverlayPreviewPage').addEventListener('change', refreshPreview);
    $('btnPageOverlayPreviewPrev').addEventListener('click', () => {
      $('inpPageOverlayPreviewPage').value = String(Math.max(1, Number($('inpPageOverlayPreviewPage').value) - 1));
      refreshPreview();
    });
    $('btnPageOverlayPreviewNext').addEventListener('click', () => {
      $('inpPageOverlayPreviewPage').value = String(Number($('inpPageOverlayPreviewPage').value) + 1);
      refreshPreview();
    });
    $('btnPageOverlayCloseTop').addEventListener('click', () => closeOverlayDialog(true));
    $('btnPageOverlayCancel').addEventListener('click', () => closeOverlayDialog(true));
    $('btnPageOverlayApplyCurrent').addEventListener('click', () => apply('current'));
    $('btnPageOverlayApplyNewTab').addEventListener('click', () => apply('newTab'));
  }

  // Rows dragged onto another row land before or after it, by the half of the row the pointer
  // is over.
  function wireRowDrags(body) {
    const clearMarks = () => {
      for (const tr of body.querySelectorAll('.drop-before, .drop-after')) tr.classList.remove('drop-before', 'drop-after');
    };
    const placeOf = (event, tr) => {
      const r = tr.getBoundingClientRect();
      return event.clientY < r.top + r.height / 2 ? 'before' : 'after';
    };
    body.addEventListener('dragstart', (event) => {
      const tr = event.target.closest?.('tr[data-index]');
      if (!tr) return;
      dragged = Number(tr.dataset.index);
      event.dataTransfer?.setData('text/plain', tr.dataset.index);
      if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
    });
    body.addEventListener('dragover', (event) => {
      const tr = event.target.closest?.('tr[data-index]');
      if (dragged < 0 || !tr) return;
      event.preventDefault();
      clearMarks();
      tr.classList.add(placeOf(event, tr) === 'before' ? 'drop-before' : 'drop-after');
    });
    body.addEventListener('dragleave', (event) => {
      if (!body.contains(event.relatedTarget)) clearMarks();
    });
    body.addEventListener('drop', (event) => {
      const tr = event.target.closest?.('tr[data-index]');
      const from = dragged;
      dragged = -1;
      clearMarks();
      if (from < 0 || !tr) return;
      event.preventDefault();
      const to = Number(tr.dataset.index);
      const moving = rows[from];
      sortDirection = 'none';
      rows = moveOverlayRow(rows, from, to, placeOf(event, tr), gap());
      select(rows.indexOf(rows.find((r) => r.id === moving?.id)), { movePreview: false });
    });
    body.addEventListener('dragend', () => {
      dragged = -1;
      clearMarks();
    });
  }

  // The earlier position keeps the smaller start page of the two.
  function swap(a, b) {
    if (!rows[a] || !rows[b]) return;
    const first = Math.min(rows[a].startPage, rows[b].startPage);
    [rows[a], rows[b]] = [rows[b], rows[a]];
    const lo = Math.min(a, b);
    rows[lo] = { ...rows[lo], startPage: first };
    rows = reflowFrom(rows, lo, gap());
    select(b);
  }

  // The row that moves into the removed one's place takes its start page.
  function removeRow(index) {
    if (!rows[index]) return;
    const start = rows[index].startPage;
    rows.splice(index, 1);
    if (rows[index]) {
      rows[index] = { ...rows[index], startPage: start };
      rows = reflowFrom(rows, index, gap());
    }
    select(Math.min(index, rows.length - 1), { movePreview: false });
  }

  wire();
  return {
    openOverlayDialog,
    closeOverlayDialog,
    addOverlayFiles,
    resetOverlaySettings,
    runOverlay,
    hooks: {
      overlayDialog: {
        open: (options) => openOverlayDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runOverlay(context, settings),
        readForm: () => readSettings(),
        reset: () => resetOverlaySettings(),
      },
      addOverlayPdfFiles: (paths) => addOverlayFiles(paths),
    },
  };
}
