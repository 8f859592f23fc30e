// The page numbers dialog (`pageNumOverlay`), docked as a settings panel beside the preview:
// the pages (selected or all, then a range within them), the first number, the label format,
// font and size, one of seven anchors with its offsets, single- or double-sided, an optional
// rounded bar, a sample, a live stamp on the previewed page and named presets. Applying sends
// one StampPageNumberPages call with one job per page and replaces the pages in the tab; the
// side of each page (mirrored for facing pages) is decided here, never by the back end.
// The "page-numbers-js" plug-in asks for it as a prompt (hook `pageNumbersDialog`).
//
// `fonts`: {fontFamilyList(path), loadFontPreview(path)} of the font preview loader;
// `fontSelects`: {loadSystemFontSelects()}, which fills the font select from the system fonts;
// `openPreviewPane()`: opens a collapsed preview pane without storing that.

import './page-numbers.css';

import { $, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { hideProgressOverlay, showProgressOverlay } from '../pages/progress.js';
import { effectiveSize, resultPageItem } from '../pages/page-entry.js';
import { selectOnly } from '../pages/selection.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { createPageNumPresets } from './page-number-presets.js';
import {
  DEFAULT_BAR_COLOR,
  DEFAULT_FORMAT,
  PAGE_NUM_TEXT,
  anchorHint,
  anchorOf,
  anchorParts,
  barColorText,
  barRGB,
  barTextColor,
  chooseFormat,
  formatNumberText,
  liveStampLayout,
  liveStampNumber,
  noTargetsText,
  pageNumberJobOptions,
  pageNumberRange,
  pageNumberTargets,
  rangeHint,
  sampleBarSize,
} from './page-number-rules.js';
import pageNumbersMarkup from './page-numbers.html?raw';

export const PAGE_NUM_ID = 'pageNumOverlay';
const OPEN_CLASS = 'page-num-open';
const DEFAULT_TITLE = '쪽번호 매기기';
const TEXT = Object.freeze({
  title: '쪽번호 적용 중',
  subtitle: (n) => `${n}페이지에 쪽번호를 넣고 있습니다…`,
  busy: (n) => `${n}페이지 쪽번호 적용 중…`,
  doneNewTab: (n) => `${n}페이지 쪽번호를 새 탭에 만들었습니다.`,
  done: (n) => `${n}페이지에 쪽번호를 적용했습니다.`,
});
const DEFAULTS = Object.freeze({
  scope: 'selected',
  startNumber: 1,
  fontSizePt: 10,
  offsetBottomMM: 10,
  offsetSideMM: 12,
  format: DEFAULT_FORMAT,
  duplex: false,
  oddPagesOnLeft: false,
  align: 'center',
  vAlign: 'bottom',
  drawBackground: false,
  backgroundWidthMM: 30,
  backgroundHeightMM: 9,
  backgroundColor: DEFAULT_BAR_COLOR,
});

export function mountPageNumbersDialog(doc = document) {
  mountMarkup(pageNumbersMarkup, doc);
}

const checked = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;
const numberOr = (text, fallback) => (String(text).trim() === '' || !Number.isFinite(Number(text)) ? fallback : Number(text));
const colorInputValue = (color) =>
  `#${barRGB(color)
    .map((v) => v.toString(16).padStart(2, '0'))
    .join('')}`;

export function createPageNumbers({ App, pageCore, ui, hooks, fonts, fontSelects, registerEscapeCloser, openPreviewPane }) {
  const { store } = pageCore;
  let pending = null;
  let closerRegistered = false;

  const dialog = () => $(PAGE_NUM_ID);
  const isOpen = () => Boolean(dialog()) && !dialog().hidden;
  const session = () => store.activeSession();
  const fontSelect = () => $('selPageNumFont');

  // ---- settings ----

  function readSettings() {
    const scope = checked('pageNumScope') === 'all' ? 'all' : 'selected';
    const tab = session();
    const count = pageNumberTargets(tab?.items, tab?.selectedIds, scope).length;
    const range = pageNumberRange($('inpPageNumFrom').value, $('inpPageNumTo').value, count);
    const { align, vAlign } = anchorParts(checked('pageNumAnchor'));
    const size = numberOr($('inpPageNumFontSize').value, 0);
    const positive = (id, fallback) => {
      const v = numberOr($(id).value, 0);
      return v > 0 ? Math.max(1, v) : fallback;
    };
    const select = fontSelect();
    return {
      scope,
      fromIndex: range.fromIndex,
      toIndex: range.toIndex,
      startNumber: Math.max(0, Math.floor(numberOr($('inpPageNumStart').value, 0))),
      // No chosen entry is no font; the empty path of the default entry is the back end's font.
      fontPath: select.selectedIndex >= 0 && !select.selectedOptions[0]?.disabled ? select.value : null,
      fontSizePt: size > 0 ? Math.max(4, size) : 10,
      align,
      vAlign,
      oddPagesOnLeft: $('chkPageNumOddLeft').checked,
      duplex: $('pageNumSidesDuplex').checked,
      offsetBottomMM: Math.max(0, numberOr($('inpPageNumOffsetBottom').value, 0)),
      offsetSideMM: Math.max(0, numberOr($('inpPageNumOffsetSide').value, 0)),
      format: $('inpPageNumFormat').value || DEFAULT_FORMAT,
      prefix: '',
      suffix: '',
      drawBackground: $('chkPageNumBackground').checked,
      backgroundWidthMM: positive('inpPageNumBgWidth', 30),
      backgroundHeightMM: positive('inpPageNumBgHeight', 9),
      backgroundColor: $('inpPageNumBgColor').value || DEFAULT_BAR_COLOR,
      resultDestination: $('pageNumResultDestNewTab').checked ? 'newTab' : 'current',
    };
  }

  const fontPaths = () => [...fontSelect().options].filter((o) => !o.disabled).map((o) => o.value);

  function chooseFont(path) {
    if (typeof path === 'string' && fontPaths().includes(path)) fontSelect().value = path;
  }

  function resetRange() {
    const tab = session();
    const count = pageNumberTargets(tab?.items, tab?.selectedIds, checked('pageNumScope') === 'all' ? 'all' : 'selected').length;
    $('inpPageNumFrom').value = '1';
    $('inpPageNumTo').value = String(Math.max(1, count));
  }

  // Sets the controls a patch names (a preset, the options of an opening, the reset).
  function applyPatch(patch) {
    if (patch.scope === 'all' || patch.scope === 'selected') {
      $(patch.scope === 'all' ? 'pageNumScopeAll' : 'pageNumScopeSelected').checked = true;
      resetRange();
    }
    const set = (id, key) => {
      if (patch[key] !== undefined && patch[key] !== null) $(id).value = String(patch[key]);
    };
    set('inpPageNumStart', 'startNumber');
    set('inpPageNumFontSize', 'fontSizePt');
    set('inpPageNumOffsetBottom', 'offsetBottomMM');
    set('inpPageNumOffsetSide', 'offsetSideMM');
    set('inpPageNumFormat', 'format');
    set('inpPageNumBgWidth', 'backgroundWidthMM');
    set('inpPageNumBgHeight', 'backgroundHeightMM');
    if (typeof patch.backgroundColor === 'string') $('inpPageNumBgColor').value = colorInputValue(patch.backgroundColor);
    if (patch.fontPath !== undefined) chooseFont(patch.fontPath);
    if (patch.align !== undefined || patch.vAlign !== undefined) {
      const anchor = anchorOf(patch.align, patch.vAlign);
      const radio = dialog().querySelector(`input[name="pageNumAnchor"][value="${anchor}"]`);
      if (radio) radio.checked = true;
    }
    if (patch.duplex !== undefined) $(patch.duplex ? 'pageNumSidesDuplex' : 'pageNumSidesSingle').checked = true;
    if (patch.oddPagesOnLeft !== undefined) $('chkPageNumOddLeft').checked = patch.oddPagesOnLeft === true;
    if (patch.drawBackground !== undefined) $('chkPageNumBackground').checked = patch.drawBackground === true;
    refresh();
  }

  // ---- refresh: sample, hints, fields, live stamp ----

  // The default entry (empty path) shows in the default stack; its label names no font.
  function fontFamilyOf(path) {
    if (!path) return fonts.fontFamilyList('');
    fonts.loadFontPreview(path, () => {
      if (isOpen()) refresh();
    });
    return fonts.fontFamilyList(path, fontSelect().selectedOptions[0]);
  }

  // The stamp's container (the previewed page) is measured only when the preview redraws its
  // overlays (after a render, zoom, scroll or resize) and when the dialog opens: a field's edit
  // then writes styles only and never forces a layout of the workspace, which with a long tab
  // costs most of a frame.
  let containerHeight = 0;
  const measureStampContainer = () => {
    containerHeight = $('pageNumLivePreview')?.parentElement?.clientHeight ?? 0;
  };

  function refresh() {
    if (!dialog()) return;
    const tab = session();
    const settings = readSettings();
    const targets = pageNumberTargets(tab?.items, tab?.selectedIds, settings.scope);
    for (const id of ['inpPageNumFrom', 'inpPageNumTo']) $(id).max = String(Math.max(1, targets.length));

    const sample = $('pageNumSample');
    sample.textContent = formatNumberText(settings.format, settings.startNumber);
    sample.style.fontFamily = fontFamilyOf(settings.fontPath);
    sample.classList.toggle('is-bar', settings.drawBackground);
    if (settings.drawBackground) {
      const bar = sampleBarSize(settings.backgroundWidthMM, settings.backgroundHeightMM);
      Object.assign(sample.style, {
        width: `${bar.widthPx}px`,
        height: `${bar.heightPx}px`,
        padding: '0 10px',
        borderRadius: '999px',
        background: settings.backgroundColor,
        color: barTextColor(settings.backgroundColor),
      });
    } else {
      Object.assign(sample.style, { width: '', height: '', padding: '', borderRadius: '', background: '', color: '' });
    }

    for (const id of ['inpPageNumBgWidth', 'inpPageNumBgHeight', 'inpPageNumBgColor']) $(id).disabled = !settings.drawBackground;
    $('pageNumBackgroundFields').classList.toggle('is-disabled', !settings.drawBackground);
    $('pageNumBackgroundColorValue').textContent = barColorText(settings.backgroundColor);

    $('pageNumRangeHint').textContent = rangeHint(settings, targets.length, settings);
    $('pageNumAnchorHint').textContent = anchorHint(settings.align, settings.vAlign);
    const top = settings.vAlign === 'top';
    $('pageNumEdgeLabel').textContent = top ? '위에서' : '아래에서';
    $('inpPageNumOffsetBottom').setAttribute('aria-label', top ? '위 여백' : '아래 여백');
    $('pageNumEdgeField').hidden = settings.vAlign === 'center';
    const centred = settings.align === 'center';
    $('pageNumSideField').hidden = centred;
    $('pageNumOddLeftField').hidden = centred;
    updateLiveStamp(settings);
  }

  function hideLiveStamp() {
    const stamp = $('pageNumLivePreview');
    if (!stamp) return;
    stamp.hidden = true;
    stamp.textContent = '';
  }

  function updateLiveStamp(given) {
    const stamp = $('pageNumLivePreview');
    const tab = session();
    const entry = pageCore.selectedItem();
    if (!stamp || !isOpen() || !$('chkPageNumLivePreview').checked || !tab || !entry) {
      hideLiveStamp();
      return;
    }
    const settings = given ?? readSettings();
    const targets = pageNumberTargets(tab.items, tab.selectedIds, settings.scope);
    const targetPosition = targets.findIndex((t) => t.item.id === entry.id) + 1;
    const number = liveStampNumber(settings, targetPosition, settings);
    if (number === null) {
      hideLiveStamp();
      return;
    }
    const layout = liveStampLayout(settings, effectiveSize(entry), number, tab.items.indexOf(entry) + 1);
    if (containerHeight <= 0) measureStampContainer();
    stamp.textContent = layout.label;
    stamp.classList.toggle('is-bar', layout.bar);
    stamp.style.fontSize = `${layout.fontShare * containerHeight}px`;
    stamp.style.fontFamily = fontFamilyOf(settings.fontPath);
    stamp.style.left = `${layout.leftPct}%`;
    stamp.style.top = `${layout.topPct}%`;
    stamp.style.color = layout.color;
    if (layout.bar) {
      Object.assign(stamp.style, { width: `${layout.widthPct}%`, height: `${layout.heightPct}%`, background: layout.background, transform: '' });
    } else {
      Object.assign(stamp.style, { width: '', height: '', background: 'transparent', transform: `translate(${layout.shiftPct}%, -80%)` });
    }
    stamp.hidden = false;
  }

  // ---- opening and closing ----

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  function closePageNumbersDialog(cancelled = true) {
    $('chkPageNumLivePreview').checked = false;
    hideLiveStamp();
    const wasOpen = isOpen();
    if (wasOpen) dialog().hidden = true;
    $('workspace')?.classList.remove(OPEN_CLASS);
    if (wasOpen) hooks.call('closeInspector', PAGE_NUM_ID);
    settle(cancelled ? null : readSettings());
    $('pageNumTitle').textContent = DEFAULT_TITLE;
    presets.closePresetMenu();
  }

  // Resolves once the dialog is shown (with `asPrompt`: with the settings it is applied with,
  // or null). The font list is filled first, so the options' font can be chosen from it.
  async function openPageNumbersDialog(options = {}) {
    const hasPages = () => (session()?.items.length ?? 0) > 0;
    if (!hasPages()) {
      ui.showToast(PAGE_NUM_TEXT.noPages, 'info');
      return options.asPrompt ? null : undefined;
    }
    await fontSelects.loadSystemFontSelects();
    // The tab may have been closed or emptied while the font list loaded.
    if (!hasPages()) return options.asPrompt ? null : undefined;
    const tab = session();
    settle(null);
    hooks.call('beforeDialogOpen');
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', PAGE_NUM_ID, () => closePageNumbersDialog(true));
      closerRegistered = true;
    }
    $('pageNumTitle').textContent = options.title || DEFAULT_TITLE;
    const scope = options.scope === 'all' ? 'all' : 'selected';
    if (scope === 'selected' && tab.selectedIds.size === 0) {
      selectOnly(tab, tab.items[0].id);
      pageCore.renderAll();
    }
    const count = pageNumberTargets(tab.items, tab.selectedIds, scope).length;
    const orDefault = (key, fallback) => (options[key] === undefined || options[key] === null ? fallback : options[key]);
    applyPatch({
      scope,
      startNumber: orDefault('startNumber', 1),
      fontSizePt: orDefault('fontSizePt', 10),
      offsetBottomMM: orDefault('offsetBottomMM', 10),
      offsetSideMM: orDefault('offsetSideMM', 12),
      format: chooseFormat(options),
      duplex: options.duplex === true,
      oddPagesOnLeft: options.oddPagesOnLeft === true,
      drawBackground: options.drawBackground === true,
      backgroundWidthMM: orDefault('backgroundWidthMM', 30),
      backgroundHeightMM: orDefault('backgroundHeightMM', 9),
      backgroundColor: orDefault('backgroundColor', DEFAULT_BAR_COLOR),
      align: orDefault('align', 'center'),
      vAlign: orDefault('vAlign', 'bottom'),
      fontPath: options.fontPath,
    });
    const clampIndex = (v) => Math.min(Math.max(1, count), Math.max(1, Math.floor(Number(v)) || 1));
    $('inpPageNumFrom').value = String(clampIndex(orDefault('fromIndex', 1)));
    $('inpPageNumTo').value = String(clampIndex(orDefault('toIndex', count)));
    $(options.resultDestination === 'newTab' ? 'pageNumResultDestNewTab' : 'pageNumResultDestCurrent').checked = true;
    refresh();
    openPreviewPane?.();
    hooks.call('openInspector', PAGE_NUM_ID);
    $('workspace')?.classList.add(OPEN_CLASS);
    dialog().hidden = false;
    requestAnimationFrame(() => {
      measureStampContainer();
      updateLiveStamp();
      $('inpPageNumStart').focus();
    });
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  // ---- running ----

  async function runPageNumbers(context, given) {
    const settings = given ?? readSettings();
    const tab = context?.session ?? session();
    const targets = pageNumberTargets(tab?.items, tab?.selectedIds, settings.scope);
    if (targets.length === 0) {
      ui.showToast(noTargetsText(settings.scope), 'error');
      return { ok: false };
    }
    const range = pageNumberRange(settings.fromIndex, settings.toIndex, targets.length);
    const pages = targets.slice(range.fromIndex - 1, range.toIndex);
    if (typeof settings.fontPath !== 'string') {
      ui.showToast(PAGE_NUM_TEXT.noFont, 'error');
      return { ok: false };
    }
    const newTab = wantsNewTab(settings, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const start = Math.max(0, Math.floor(Number(settings.startNumber) || 0));
    const n = pages.length;
    showProgressOverlay(TEXT.title, TEXT.subtitle(n));
    ui.setBusy(true, TEXT.busy(n));
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(pages.map((p) => p.item));
      const payload = toSavePayload(current);
      const options = pageNumberJobOptions({ ...settings, startNumber: start }, pages);
      const answer = await App.StampPageNumberPages(payload.map((item, k) => ({ item, opts: options[k] })));
      if (!Array.isArray(answer) || answer.length !== n || answer.some((r) => !r?.filePath)) throw new Error(PAGE_NUM_TEXT.badResult);
      const results = answer.map((item, i) => resultPageItem(current[i], item, '쪽번호'));
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: settings,
        fallback: 'current',
        titleSuffix: '_[쪽번호]',
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: '쪽번호 매기기',
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      const text = newTab ? TEXT.doneNewTab(n) : TEXT.done(n);
      ui.setBusy(false, text);
      if (isOpen()) refresh();
      return { ok: true, count: n, fromNumber: start, toNumber: start + n - 1, allowActiveSessionChange: Boolean(done.newTab) };
    } catch (err) {
      const text = PAGE_NUM_TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text, { kind: 'error' });
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      hideProgressOverlay();
    }
  }
  const runGuarded = pageCore.documentOperation((context, settings) => runPageNumbers(context, settings), DEFAULT_TITLE, {
    requiresPages: true,
  });

  function applyFromDialog() {
    $('pageNumResultDestCurrent').checked = true;
    const settings = readSettings();
    const tab = session();
    if (pageNumberTargets(tab?.items, tab?.selectedIds, settings.scope).length === 0) {
      ui.showToast(noTargetsText(settings.scope), 'error');
      return undefined;
    }
    if (typeof settings.fontPath !== 'string') {
      ui.showToast(PAGE_NUM_TEXT.noFont, 'error');
      return undefined;
    }
    if (pending) {
      settle(settings);
      return settings;
    }
    return runGuarded(settings);
  }

  function resetDialog() {
    presets.closePresetMenu();
    $('inpPageNumPresetName').value = '';
    $('chkPageNumLivePreview').checked = false;
    $('pageNumResultDestCurrent').checked = true;
    applyPatch({ ...DEFAULTS });
  }

  const presets = createPageNumPresets({
    App,
    ui,
    dialog: { readSettings, applyPatch, fontPaths, nameInput: () => $('inpPageNumPresetName') },
  });

  function wire() {
    const element = dialog();
    if (!element) return;
    registerEscapeCloser?.(PAGE_NUM_ID, () => closePageNumbersDialog(true));
    element.addEventListener('change', (event) => {
      if (event.target?.name === 'pageNumScope') resetRange();
      refresh();
    });
    element.addEventListener('input', (event) => {
      if (event.target?.type !== 'radio' && event.target?.type !== 'checkbox') refresh();
    });
    $('btnPageNumCloseTop').addEventListener('click', () => closePageNumbersDialog(true));
    $('btnPageNumCancel').addEventListener('click', () => closePageNumbersDialog(true));
    $('btnPageNumApplyCurrent').addEventListener('click', () => applyFromDialog());
    $('btnPageNumPresetSave').addEventListener('click', () => presets.savePreset());
    $('btnPageNumPresetList').addEventListener('click', (event) => presets.showPresetList(event.currentTarget));
    $('btnPageNumPresetOpen').addEventListener('click', () => presets.openPresetFile());
    $('btnPageNumReset').addEventListener('click', resetDialog);
  }

  wire();
  return {
    openPageNumbersDialog,
    closePageNumbersDialog,
    runPageNumbers,
    readSettings,
    refresh,
    presets,
    hooks: {
      previewOverlayRedraws: () => {
        measureStampContainer();
        updateLiveStamp();
      },
      refreshOpenPanels: () => {
        if (isOpen()) refresh();
      },
      pageNumbersDialog: {
        open: (options) => openPageNumbersDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runPageNumbers(context, settings),
        readForm: () => readSettings(),
        redrawOverlays: () => {
          measureStampContainer();
          updateLiveStamp();
        },
        reset: resetDialog,
      },
    },
  };
}
