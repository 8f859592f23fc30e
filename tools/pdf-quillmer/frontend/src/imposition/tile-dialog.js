// The step-and-repeat dialog (`pageTileOverlay`), the view of the "page-repeat" feature: every
// chosen page is replaced by a sheet carrying cols × rows copies of it. Pages are grouped by the
// sheet the back end must use and each group is one NUpPageSet call with one sheet per page;
// nothing is committed unless every group succeeded.

import { $, isOpen, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { effectiveSize, resultPageItem } from '../pages/page-entry.js';
import { selectOnly } from '../pages/selection.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { lastFailingMessage, minimumSizeText, normalizeParity, scopeEntries, showRefreshVerdict } from './imposition-common.js';
import { checkedValue, createDockedDialog, enableGroup, fieldText, isChecked, setChecked, setValue } from './docked-dialog.js';
import { fieldNumber, gridNumber, tileBackEndOptions, tileGroups, tileLayout } from './tile-rules.js';
import tileMarkup from './tile-dialog.html?raw';

export const TILE_ID = 'pageTileOverlay';
const DEFAULTS = Object.freeze({
  title: '동일면 반복 배치',
  subtitle: '같은 페이지를 한 인쇄면에 가로·세로 여러 칸으로 배치합니다. (Step & Repeat)',
  sourceLabel: '동일면 반복 배치 결과',
  undoLabel: '동일면 반복 배치',
  promptUndoLabel: '동일면 반복 배치 (플러그인)',
});
export const TILE_RUN_TEXT = Object.freeze({
  noPages: '반복 배치할 페이지가 없습니다.',
  noSelection: '반복 배치할 페이지를 선택하세요.',
  checkInput: '입력을 확인하세요.',
  someTooLarge: '일부 페이지 결과가 너무 큽니다.',
  title: '동일면 반복 배치 중',
  subtitle: (n) => `${n}페이지를 각각 반복 배치하고 있습니다…`,
  status: (n) => `${n}페이지 동일면 반복 배치 중… (0/${n})`,
  progress: (done, n) => `동일면 반복 배치 중… (${done}/${n})`,
  noResult: '동일면 반복 배치 결과를 만들지 못했습니다.',
  failed: (text) => `동일면 반복 배치 실패: ${text}`,
  titleSuffix: '_[동일면 반복 배치]',
});

export function mountTileDialog(doc = document) {
  mountMarkup(tileMarkup, doc);
}

const finiteOr = (value, fallback) => (value !== '' && value !== null && Number.isFinite(Number(value)) ? Number(value) : fallback);
const oneDecimal = (n) => Number(n).toFixed(1);

// The first page that fails its own layout, or null; every page gets its layout.
export function tilePagesWithLayouts(settings, pages) {
  const laid = pages.map((entry) => {
    const size = effectiveSize(entry);
    return { entry, layout: tileLayout(settings, size.widthMM, size.heightMM) };
  });
  return { laid, failing: laid.find((p) => !p.layout.ok) ?? null };
}

// `progress`: {show, set, hide}.
export function createTileDialog({ App, pageCore, ui, hooks, progress, registerEscapeCloser }) {
  let labels = { sourceLabel: DEFAULTS.sourceLabel, undoLabel: DEFAULTS.undoLabel };
  const frame = createDockedDialog({
    id: TILE_ID,
    hooks,
    // A prompt's answer may close a modal dialog before the host applies it: its labels stay
    // for that run and are reset by the next opening.
    onClose: (cancelled) => {
      $('pageTileTitle').textContent = DEFAULTS.title;
      $('pageTileSubtitle').textContent = DEFAULTS.subtitle;
      if (cancelled) labels = { sourceLabel: DEFAULTS.sourceLabel, undoLabel: DEFAULTS.undoLabel };
    },
  });
  const session = () => pageCore.store.activeSession();

  function readTileSettings() {
    return {
      cols: gridNumber(fieldText('inpTileCols')),
      rows: gridNumber(fieldText('inpTileRows')),
      gapX: fieldNumber(fieldText('inpTileGapX')),
      gapY: fieldNumber(fieldText('inpTileGapY')),
      cropMarks: isChecked('chkTileCropMarks'),
      markGap: fieldNumber(fieldText('inpTileMarkGap')),
      markLen: fieldNumber(fieldText('inpTileMarkLen')),
      bleed: fieldNumber(fieldText('inpTileBleed')),
      fitToPage: isChecked('tileScaleFit'),
      paperMode: isChecked('tilePaperCustom') ? 'custom' : 'auto',
      paperWidth: fieldNumber(fieldText('inpTilePaperWidth')),
      paperHeight: fieldNumber(fieldText('inpTilePaperHeight')),
      scope: checkedValue('pageTileScope') === 'all' ? 'all' : 'selected',
      parity: normalizeParity(checkedValue('pageTileParity')),
      resultDestination: isChecked('pageTileResultDestNewTab') ? 'newTab' : 'current',
    };
  }

  const noPagesText = (s) => (s.scope === 'all' ? TILE_RUN_TEXT.noPages : TILE_RUN_TEXT.noSelection);

  // The message (the last failing check), the needed size and the pages in scope.
  function check(s) {
    const tab = session();
    const pages = scopeEntries(tab, s);
    const anchor = tab?.items.find((e) => e.id === tab.anchorId && tab.selectedIds.has(e.id));
    const reference = pages[0] ?? anchor ?? tab?.items.find((e) => tab.selectedIds.has(e.id)) ?? tab?.items[0] ?? null;
    const size = reference ? effectiveSize(reference) : { widthMM: 210, heightMM: 297 };
    const layout = tileLayout(s, size.widthMM, size.heightMM);
    const { failing } = tilePagesWithLayouts(s, pages);
    const message = lastFailingMessage([
      layout.ok ? '' : layout.error || TILE_RUN_TEXT.checkInput,
      s.scope === 'selected' && pages.length === 0 ? TILE_RUN_TEXT.noSelection : '',
      s.scope === 'all' && (tab?.items.length ?? 0) === 0 ? TILE_RUN_TEXT.noPages : '',
      failing ? failing.layout.error || TILE_RUN_TEXT.someTooLarge : '',
    ]);
    const needing = failing?.layout.needW ? failing.layout : layout.needW ? layout : null;
    return { message, pages, reference, size, layout, need: needing ? minimumSizeText(needing.needW, needing.needH) : '' };
  }

  function refresh() {
    if (!isOpen(TILE_ID)) return null;
    const s = readTileSettings();
    enableGroup('tileCropFields', s.cropMarks);
    enableGroup('tileCustomPaperFields', s.paperMode === 'custom');
    const view = check(s);
    $('pageTileCellSize').textContent =
      view.reference || session()?.items.length === 0 ? `${oneDecimal(view.size.widthMM)} × ${oneDecimal(view.size.heightMM)} mm` : '—';
    const { layout } = view;
    $('pageTileResultSize').textContent = layout.ok
      ? `${oneDecimal(layout.sheetW)} × ${oneDecimal(layout.sheetH)} mm` +
        (s.cropMarks ? ` (본문 ${oneDecimal(layout.contentW)}×${oneDecimal(layout.contentH)} + 재단 여유 ${oneDecimal(2 * layout.margin)})` : '')
      : '—';
    const scopeWord = s.scope === 'all' ? '모든 페이지' : '선택 페이지';
    $('pageTileLayoutSummary').textContent = `${s.cols} × ${s.rows} · ${scopeWord} ${view.pages.length}장${s.cropMarks ? ' · 재단선' : ''}`;
    const n = view.pages.length;
    const scopeText = s.scope === 'all' ? `모든 ${n}페이지` : n > 1 ? `선택 ${n}페이지` : '선택 페이지';
    const message = view.message && view.need ? `${view.message} ${view.need}` : view.message;
    showRefreshVerdict({
      hint: $('pageTileHint'),
      buttons: [$('btnPageTileApplyCurrent'), $('btnPageTileApplyNewTab')],
      message: message || (n === 0 ? noPagesText(s) : ''),
      text: `${scopeText}를 각각 ${s.cols}×${s.rows}칸으로 반복 배치합니다.${s.cropMarks ? ' 재단선을 표시합니다.' : ''}`,
    });
    return view;
  }

  function openTileDialog(options = {}) {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(TILE_RUN_TEXT.noPages, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    frame.prepare();
    if (tab.selectedIds.size === 0) {
      selectOnly(tab, tab.items[0].id);
      pageCore.renderAll();
    }
    const whole = (v) => (Math.round(Number(v)) >= 1 ? Math.round(Number(v)) : 2);
    setValue('inpTileCols', whole(options.cols));
    setValue('inpTileRows', whole(options.rows));
    setValue('inpTileGapX', finiteOr(options.gapX, 0));
    setValue('inpTileGapY', finiteOr(options.gapY, 0));
    setChecked(options.scope === 'all' ? 'pageTileScopeAll' : 'pageTileScopeSelected', true);
    const parity = normalizeParity(options.parity);
    setChecked(`pageTileParity${parity[0].toUpperCase()}${parity.slice(1)}`, true);
    setChecked(options.fitToPage === true ? 'tileScaleFit' : 'tileScaleFull', true);
    setChecked(options.paperMode === 'custom' ? 'tilePaperCustom' : 'tilePaperAuto', true);
    const positive = (v, fallback) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Number(v) : fallback);
    setValue('inpTilePaperWidth', positive(options.paperWidth, 210));
    setValue('inpTilePaperHeight', positive(options.paperHeight, 297));
    setChecked('chkTileCropMarks', options.cropMarks === true);
    const atLeastZero = (v, fallback) => (Number.isFinite(Number(v)) && Number(v) >= 0 && v !== '' && v !== null ? Number(v) : fallback);
    setValue('inpTileMarkGap', atLeastZero(options.markGap, 3));
    setValue('inpTileMarkLen', atLeastZero(options.markLen, 3) || 3);
    setValue('inpTileBleed', atLeastZero(options.bleed, 3));
    setChecked(options.resultDestination === 'newTab' ? 'pageTileResultDestNewTab' : 'pageTileResultDestCurrent', true);
    $('pageTileTitle').textContent = options.title || DEFAULTS.title;
    $('pageTileSubtitle').textContent = options.subtitle || DEFAULTS.subtitle;
    labels = {
      sourceLabel: options.sourceLabel || DEFAULTS.sourceLabel,
      undoLabel: options.undoLabel || (options.asPrompt ? DEFAULTS.promptUndoLabel : DEFAULTS.undoLabel),
    };
    return frame.show({ asPrompt: Boolean(options.asPrompt), refresh, focusId: 'inpTileCols' });
  }

  async function runTile(context, settings, { fromDialog = false } = {}) {
    const s = settings ?? readTileSettings();
    const tab = context?.session ?? session();
    const pages = scopeEntries(tab, s);
    if (pages.length === 0) {
      ui.showToast(noPagesText(s), 'info');
      return { ok: false };
    }
    const newTab = wantsNewTab(s, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const { laid, failing } = tilePagesWithLayouts(s, pages);
    if (failing) {
      ui.showToast(failing.layout.error, 'error');
      refresh();
      return { ok: false };
    }
    const { sourceLabel, undoLabel } = labels;
    frame.closeUnlessDocked();
    const n = pages.length;
    progress.show(TILE_RUN_TEXT.title, TILE_RUN_TEXT.subtitle(n));
    ui.setBusy(true, TILE_RUN_TEXT.status(n));
    try {
      const current = pageCore.latestEntries(pages);
      const byId = new Map(current.map((entry) => [entry.id, entry]));
      const groups = tileGroups(
        s,
        laid.map((p) => ({ ...p, entry: byId.get(p.entry.id) ?? p.entry })),
      );
      const made = new Map();
      let done = 0;
      for (const group of groups) {
        progress.set({ percent: (done / n) * 100, message: TILE_RUN_TEXT.progress(done, n) });
        ui.setBusy(true, TILE_RUN_TEXT.progress(done, n));
        const entries = group.pages.map((p) => p.entry);
        // The back end fills one cell per item, so each sheet lists its page once per cell.
        const cells = Number(s.cols) * Number(s.rows);
        const sheets = toSavePayload(entries).map((item) => ({ items: Array.from({ length: cells }, () => item) }));
        const answer = await App.NUpPageSet(sheets, tileBackEndOptions(s, group.sheet));
        if (!Array.isArray(answer) || answer.length !== entries.length || answer.some((item) => !item?.filePath)) {
          throw new Error(TILE_RUN_TEXT.noResult);
        }
        entries.forEach((entry, i) => made.set(entry.id, resultPageItem(entry, answer[i], sourceLabel)));
        done += entries.length;
      }
      const results = current.map((entry) => made.get(entry.id));
      const committed = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: s,
        fallback: 'current',
        titleSuffix: TILE_RUN_TEXT.titleSuffix,
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel,
      });
      if (!committed?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      ui.setBusy(false, committed.newTab ? `${n}페이지를 반복해 새 탭에 만들었습니다.` : `${n}페이지를 반복했습니다.`);
      if (fromDialog) {
        const tail = committed.newTab ? '로 반복해 새 탭에 만들었습니다.' : '로 반복했습니다.';
        ui.showToast(`${n}페이지를 ${s.cols}×${s.rows}${tail}`, 'success');
      }
      const result = { ok: true, count: n, cols: s.cols, rows: s.rows };
      if (committed.newTab) result.allowActiveSessionChange = true;
      return result;
    } catch (err) {
      const text = TILE_RUN_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      progress.hide();
    }
  }

  const runGuarded = pageCore.documentOperation((context, settings) => runTile(context, settings, { fromDialog: true }), DEFAULTS.undoLabel, {
    requiresPages: true,
  });

  // The apply buttons: a waiting prompt gets the settings once its pages check out.
  const applyTileDialog = pageCore.documentOperation(
    async (context, destination) => {
      setChecked(destination === 'newTab' ? 'pageTileResultDestNewTab' : 'pageTileResultDestCurrent', true);
      const s = readTileSettings();
      if (!frame.hasPrompt()) return runTile(context, s, { fromDialog: true });
      const pages = scopeEntries(session(), s);
      if (pages.length === 0) {
        ui.showToast(noPagesText(s), 'info');
        return undefined;
      }
      const { failing } = tilePagesWithLayouts(s, pages);
      if (failing) {
        ui.showToast(failing.layout.error, 'error');
        return undefined;
      }
      frame.answerPrompt(s);
      return s;
    },
    '동일면 반복 배치 설정',
    { requiresPages: true },
  );

  function wire() {
    frame.wire({
      registerEscapeCloser,
      refresh,
      closeIds: ['btnPageTileClose', 'btnPageTileCancel'],
      clicks: { btnPageTileApplyCurrent: () => applyTileDialog('current'), btnPageTileApplyNewTab: () => applyTileDialog('newTab') },
    });
  }

  wire();
  return { openTileDialog, closeTileDialog: frame.close, refreshTileDialog: refresh, readTileSettings, runTile, runGuarded, frame, wire };
}
