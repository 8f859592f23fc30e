// The masking-tape panel (`pageMaskTapeOverlay`): while it is open the large preview is a
// drawing surface for up to 16 boxes (draw on empty page, press a box to select and move it),
// listed with their position and size in mm of the page as it shows. Applying whites the boxes
// out on every target page in one MaskPageRegions call and replaces the targets, in the current
// tab or a new one; after an apply the panel stays open with an empty list. The
// "masking-tape-js" plug-in asks for it as a prompt (hook `maskTapeDialog`).

import './mask-tape.css';

import { $, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { alignBoxes, boxStyle, moveBoxes, pickBoxIndex } from '../lib/boxes.js';
import { createTapeGestures } from './mask-tape-gestures.js';
import { hideProgressOverlay, setProgress, showProgressOverlay } from '../pages/progress.js';
import { resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { MASK_TAPE_MAX_BOXES, boxInMM, boxRowText, boxWithField, maskTapeHint, maskTapePageSize, maskTapeRegions, maskTapeTargets } from './mask-tape-rules.js';
import maskTapeMarkup from './mask-tape.html?raw';
import { startGesture } from '../preview-tools/gesture.js';
import { RESIZE_HANDLES } from '../preview-tools/handles.js';
import { nudgeStep } from '../preview-tools/nudges.js';

export const MASK_TAPE_ID = 'pageMaskTapeOverlay';

const DEFAULT_TITLE = '마스킹 테이프';
const DEFAULT_SUBTITLE = '가운데 미리보기에서 드래그해 여러 영역을 그리고 선택해 옮깁니다.';
const TEXT = Object.freeze({
  noPages: '마스킹할 페이지가 없습니다.',
  select: '마스킹할 페이지를 선택하세요.',
  drawFirst: '미리보기에서 마스킹 영역을 하나 이상 그리세요.',
  drawFirstToast: '먼저 마스킹 테이프 영역을 그리세요.',
  noRegions: '마스킹 테이프 영역을 지정하세요.',
  limit: `영역은 ${MASK_TAPE_MAX_BOXES}개까지 지정할 수 있습니다.`,
  drawing: '가운데 미리보기에서 드래그해 마스킹 영역을 그리세요. (Alt+A=현재 탭에 적용 · Esc=닫기)',
  title: '마스킹 테이프 적용 중',
  subtitle: (n) => `${n}페이지에 마스킹하고 있습니다…`,
  busy: (n) => `${n}페이지 마스킹 중…`,
  noFiles: '마스킹된 페이지를 만들지 못했습니다.',
  refreshing: '목록을 갱신하는 중…',
  doneNewTab: (n) => `${n}페이지 마스킹 테이프를 새 탭에 만들었습니다.`,
  done: (n) => `${n}페이지에 마스킹 테이프를 적용했습니다.`,
  againNewTab: '새 탭에 만들었습니다. 설정창에서 이어서 수정할 수 있습니다.',
  again: '적용했습니다. 다음 마스킹 영역을 그리세요. (Alt+A=현재 탭에 적용)',
  failed: (text) => `마스킹 테이프 실패: ${text}`,
});

export function mountMaskTapePanel(doc = document) {
  mountMarkup(maskTapeMarkup, doc);
}

const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;

// `prepareDrawingPreview()` opens the preview pane for this session only and shows one page at a
// time; without a workspace layout the preview is drawn on as it is shown.
export function createMaskTape({ App, pageCore, ui, hooks, registerEscapeCloser, prepareDrawingPreview = () => {} }) {
  const { store } = pageCore;
  let boxes = [];
  let selection = [];
  // The press under way, as the preview tools read it; the tape gestures hold what it does.
  let pointer = null;
  const gestures = createTapeGestures();
  let pending = null;
  let appliedCount = 0;
  let tabMayChange = false;
  let closerRegistered = false;

  const panel = () => $(MASK_TAPE_ID);
  const isMaskTapeOpen = () => Boolean(panel()) && !panel().hidden;
  const isDocked = () => Boolean(panel()?.classList.contains('numbering-inspector'));
  const session = () => store.activeSession();
  const primary = () => selection.at(-1) ?? -1;

  function readSettings() {
    const regions = maskTapeRegions(boxes);
    return {
      scope: checkedValue('pageMaskTapeScope') === 'all' ? 'all' : 'selected',
      parity: checkedValue('pageMaskTapeParity') ?? 'all',
      regions,
      region: regions[0] ?? null,
      resultDestination: $('pageMaskTapeResultDestNewTab').checked ? 'newTab' : 'current',
    };
  }

  const targetsOf = (settings) => maskTapeTargets(session()?.items ?? [], session()?.selectedIds ?? new Set(), settings);
  // The reference page: the selected one, else the first target, else the first page.
  function referenceSize() {
    const tab = session();
    const entry = tab?.items.find((e) => tab.selectedIds.has(e.id)) ?? targetsOf(readSettings())[0] ?? tab?.items[0];
    return maskTapePageSize(entry);
  }

  function renderMaskTapeBoxes() {
    if (!isMaskTapeOpen()) return;
    const size = referenceSize();
    const place = (el, b) => Object.assign(el.style, boxStyle(b));
    const canvas = hooks.call('previewCanvas');
    const canvasBox = canvas?.getBoundingClientRect?.();
    const drawable = !canvas || (canvasBox.width >= 8 && canvasBox.height >= 8);
    const shownBoxes = drawable ? boxes : [];
    const layer = $('maskTapeSelectBoxes');
    const elements = shownBoxes.map((b, i) => {
      const selected = selection.includes(i);
      const el = document.createElement('div');
      el.className = `numbering-box mask-tape-box${selected ? ' is-selected' : ''}`;
      el.dataset.index = String(i);
      place(el, b);
      el.append(Object.assign(document.createElement('span'), { className: 'numbering-box-index-badge', textContent: String(i + 1) }));
      if (selected) {
        for (const handle of RESIZE_HANDLES) {
          const grip = document.createElement('span');
          grip.className = `numbering-handle numbering-handle-${handle}`;
          grip.dataset.handle = handle;
          el.append(grip);
        }
      }
      return el;
    });
    const draft = drawable ? gestures.draft() : null;
    if (draft) {
      const el = document.createElement('div');
      el.className = 'numbering-box mask-tape-box is-draft';
      place(el, draft);
      elements.push(el);
    }
    layer.replaceChildren(...elements);
    const marquee = $('maskTapeMarquee');
    const rect = drawable ? gestures.marquee() : null;
    marquee.hidden = !rect;
    if (rect) {
      marquee.className = 'mask-tape-marquee';
      place(marquee, rect);
    }
    $('maskTapeBoxCount').textContent = `영역 ${boxes.length}/${MASK_TAPE_MAX_BOXES} (mm)`;
    $('maskTapeBoxList').replaceChildren(
      ...boxes.map((b, i) => {
        const row = document.createElement('div');
        row.className = `numbering-box-row${selection.includes(i) ? ' is-selected' : ''}`;
        row.setAttribute('role', 'option');
        row.dataset.index = String(i);
        row.textContent = boxRowText(b, i, size);
        return row;
      }),
    );
    const fields = { inpMaskTapeX: 'x', inpMaskTapeY: 'y', inpMaskTapeW: 'width', inpMaskTapeH: 'height' };
    for (const [id, key] of Object.entries(fields)) {
      const input = $(id);
      input.disabled = selection.length === 0;
      if (document.activeElement === input) continue;
      const values = selection.map((i) => boxInMM(boxes[i], size)[key]);
      input.value = values.length > 0 && values.every((v) => v === values[0]) ? String(values[0]) : '';
    }
    const settings = readSettings();
    const hint = maskTapeHint(settings, targetsOf(settings).length, boxes.length);
    $('pageMaskTapeHint').textContent = hint.text;
    $('pageMaskTapeHint').classList.toggle('is-error', hint.error);
  }

  // ---- drawing on the preview ----

  function pointOf(event) {
    const rect = $('maskTapeSelectOverlay').getBoundingClientRect();
    if (rect.width < 8 || rect.height < 8) return null;
    return { x: (event.clientX - rect.left) / rect.width, y: (event.clientY - rect.top) / rect.height };
  }
  const clamp01 = (v) => Math.min(1, Math.max(0, v));

  const tool = {
    name: 'maskTape',
    usesPointer: true,
    hint: '마스킹 테이프 · 드래그로 영역 그리기',
    isOn: () => isMaskTapeOpen(),
    turnOff: () => {},
    pointerDown: (event) => {
      if (!isMaskTapeOpen() || event.button !== 0) return false;
      const p = pointOf(event);
      if (!p || p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) return false;
      const box = event.target?.closest?.('.mask-tape-box');
      const hit = box ? { index: Number(box.dataset.index), handle: event.target.closest('.numbering-handle')?.dataset.handle ?? null } : null;
      pointer = startGesture(event);
      ({ boxes, selection } = gestures.down({ boxes, selection }, p, { hit, shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey }));
      $('largePreviewFrame')?.classList.add('mask-tape-selecting', 'numbering-selecting');
      renderMaskTapeBoxes();
      return true;
    },
    pointerMove: (event) => {
      if (!gestures.active() || !pointer?.owns(event)) return;
      const moved = pointer.track(event.clientX, event.clientY, event.shiftKey);
      const p = pointOf(event);
      if (!p) return;
      ({ boxes, selection } = gestures.move({ boxes, selection }, { x: clamp01(p.x), y: clamp01(p.y) }, { shift: event.shiftKey, moved }));
      renderMaskTapeBoxes();
    },
    pointerUp: (event) => {
      if (!gestures.active() || (event && pointer && !pointer.owns(event))) return;
      pointer = null;
      ({ boxes, selection } = gestures.up({ boxes, selection }));
      $('largePreviewFrame')?.classList.remove('mask-tape-selecting', 'numbering-selecting');
      renderMaskTapeBoxes();
    },
  };

  // ---- buttons and keys ----

  function addBox() {
    if (boxes.length >= MASK_TAPE_MAX_BOXES) {
      ui.showToast(TEXT.limit, 'info');
      return;
    }
    const size = referenceSize();
    const n = boxes.length;
    const left = 0.08 + 0.02 * n;
    const top = 0.08 + 0.02 * n;
    boxes.push({ left, top, right: Math.min(1, left + 40 / size.widthMM), bottom: Math.min(1, top + 16 / size.heightMM) });
    selection = [boxes.length - 1];
    renderMaskTapeBoxes();
  }

  function deleteSelected() {
    if (selection.length === 0) return;
    const p = primary();
    const gone = new Set(selection);
    boxes = boxes.filter((_, i) => !gone.has(i));
    selection = boxes.length > 0 ? [Math.min(p, boxes.length - 1)] : [];
    renderMaskTapeBoxes();
  }

  function moveInList(step) {
    const p = primary();
    const q = p + step;
    if (p < 0 || !boxes[q]) return;
    [boxes[p], boxes[q]] = [boxes[q], boxes[p]];
    selection = [q];
    renderMaskTapeBoxes();
  }

  function maskTapeKeyDown(event) {
    if (!isMaskTapeOpen()) return false;
    if (event.altKey && (event.key === 'a' || event.key === 'A')) {
      event.preventDefault();
      applyFromPanel('current');
      return true;
    }
    if (['INPUT', 'TEXTAREA', 'SELECT'].includes(event.target?.tagName)) return false;
    if (event.key === 'Delete' || event.key === 'Backspace') {
      deleteSelected();
      return true;
    }
    // The preview tools' arrow steps, Cmd counting as Ctrl; boxes are y down, the steps y up.
    const step = nudgeStep({ key: event.key, ctrlKey: event.ctrlKey || event.metaKey, altKey: event.altKey, shiftKey: event.shiftKey });
    if (step && selection.length > 0) {
      const size = referenceSize();
      boxes = moveBoxes(boxes, selection, step.x / size.widthMM, -step.y / size.heightMM);
      renderMaskTapeBoxes();
      event.preventDefault();
      return true;
    }
    if ((event.ctrlKey || event.metaKey) && (event.key === 'a' || event.key === 'A')) {
      selection = boxes.map((_, i) => i);
      renderMaskTapeBoxes();
      event.preventDefault();
      return true;
    }
    return false;
  }

  // ---- opening, closing, applying ----

  function enterDrawing() {
    for (const other of hooks.get('previewTools')) {
      if (other !== tool && other?.isOn?.()) other.turnOff?.();
    }
    prepareDrawingPreview();
    const overlay = $('maskTapeSelectOverlay');
    overlay.hidden = false;
    $('workspace')?.classList.add('mask-tape-open');
    $('app')?.classList.add('mask-tape-interactive');
    $('largePreviewFrame')?.classList.add('mask-tape-drawing', 'numbering-drawing');
    requestAnimationFrame(() => {
      renderMaskTapeBoxes();
      ui.setStatus(TEXT.drawing);
    });
  }

  function leaveDrawing() {
    gestures.cancel();
    pointer = null;
    $('maskTapeMarquee').hidden = true;
    $('maskTapeSelectOverlay').hidden = true;
    $('maskTapeSelectBoxes').replaceChildren();
    $('largePreviewFrame')?.classList.remove('mask-tape-drawing', 'numbering-drawing', 'mask-tape-selecting', 'numbering-selecting');
    $('workspace')?.classList.remove('mask-tape-open');
    $('app')?.classList.remove('mask-tape-interactive');
  }

  function settle(answer) {
    const resolve = pending;
    pending = null;
    resolve?.(answer);
  }

  function closeMaskTapeDialog(clearBoxes = true) {
    if (!isMaskTapeOpen()) return;
    leaveDrawing();
    panel().hidden = true;
    if (isDocked()) hooks.call('closeInspector', MASK_TAPE_ID);
    const settings = readSettings();
    if (clearBoxes) {
      boxes = [];
      selection = [];
    }
    settle(clearBoxes && appliedCount === 0 ? null : { ...settings, applied: appliedCount > 0, appliedCount, allowActiveSessionChange: tabMayChange });
    $('pageMaskTapeTitle').textContent = DEFAULT_TITLE;
    $('pageMaskTapeSubtitle').textContent = DEFAULT_SUBTITLE;
  }

  function openMaskTapeDialog(options = {}) {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(TEXT.noPages, 'info');
      return options.asPrompt ? Promise.resolve(null) : undefined;
    }
    settle(null);
    hooks.call('beforeDialogOpen');
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', MASK_TAPE_ID, () => closeMaskTapeDialog(true));
      closerRegistered = true;
    }
    appliedCount = 0;
    tabMayChange = false;
    if (options.title) $('pageMaskTapeTitle').textContent = options.title;
    if (options.subtitle) $('pageMaskTapeSubtitle').textContent = options.subtitle;
    const scope = options.scope === 'all' ? 'all' : 'selected';
    $(scope === 'all' ? 'pageMaskTapeScopeAll' : 'pageMaskTapeScopeSelected').checked = true;
    if (scope === 'selected' && tab.selectedIds.size === 0) {
      tab.selectedIds = new Set([tab.items[0].id]);
      tab.anchorId = tab.items[0].id;
      pageCore.renderAll();
    }
    const parity = options.parity === 'odd' || options.parity === 'even' ? options.parity : 'all';
    $(`pageMaskTapeParity${parity[0].toUpperCase()}${parity.slice(1)}`).checked = true;
    $(options.resultDestination === 'newTab' ? 'pageMaskTapeResultDestNewTab' : 'pageMaskTapeResultDestCurrent').checked = true;
    const given = Array.isArray(options.regions) ? options.regions : options.region ? [options.region] : boxes;
    boxes = maskTapeRegions(given);
    selection = boxes.length > 0 ? [0] : [];
    hooks.call('openInspector', MASK_TAPE_ID);
    panel().hidden = false;
    enterDrawing();
    if (!options.asPrompt) return undefined;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  async function runMaskTape(context, given) {
    const settings = given ?? readSettings();
    const tab = context?.session ?? session();
    const targets = maskTapeTargets(tab?.items ?? [], tab?.selectedIds ?? new Set(), settings);
    if (targets.length === 0) {
      ui.showToast(TEXT.noPages, 'error');
      return { ok: false };
    }
    const regions = maskTapeRegions(settings.regions ?? (settings.region ? [settings.region] : []));
    if (regions.length === 0) {
      ui.showToast(TEXT.noRegions, 'error');
      return { ok: false };
    }
    const newTab = wantsNewTab(settings, 'current');
    if (newTab && !pageCore.canOpenTab()) return { ok: false };
    const n = targets.length;
    showProgressOverlay(TEXT.title, TEXT.subtitle(n));
    ui.setBusy(true, TEXT.busy(n));
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets);
      setProgress({ percent: 0, message: `${n}페이지를 마스킹하고 있습니다…` });
      const answer = await App.MaskPageRegions(toSavePayload(current), regions);
      if (!Array.isArray(answer) || answer.length !== n || answer.some((r) => !r?.filePath)) throw new Error(TEXT.noFiles);
      setProgress({ percent: 100, message: TEXT.refreshing });
      const results = answer.map((item, i) => resultPageItem(current[i], item, DEFAULT_TITLE));
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: settings,
        fallback: 'current',
        titleSuffix: '_[마스킹]',
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: DEFAULT_TITLE,
      });
      if (!done?.ok) {
        ui.setBusy(false);
        return { ok: false };
      }
      appliedCount += 1;
      tabMayChange = true;
      boxes = [];
      selection = [];
      if (isMaskTapeOpen()) {
        enterDrawing();
        ui.setStatus(newTab ? TEXT.againNewTab : TEXT.again);
      }
      const text = newTab ? TEXT.doneNewTab(n) : TEXT.done(n);
      ui.setBusy(false, text);
      ui.showToast(text, 'success');
      if (newTab && isMaskTapeOpen() && pending) settle({ applied: true, appliedCount, allowActiveSessionChange: true });
      return { ok: true, count: n, allowActiveSessionChange: newTab };
    } catch (err) {
      const text = TEXT.failed(ui.errorText(err));
      ui.setBusy(false, text);
      ui.showToast(text, 'error');
      return { ok: false, error: ui.errorText(err) };
    } finally {
      hideProgressOverlay();
    }
  }
  const runGuarded = pageCore.documentOperation((context, settings) => runMaskTape(context, settings), '마스킹 테이프 설정', {
    requiresPages: true,
  });

  function applyFromPanel(destination) {
    $(destination === 'newTab' ? 'pageMaskTapeResultDestNewTab' : 'pageMaskTapeResultDestCurrent').checked = true;
    const settings = readSettings();
    if (targetsOf(settings).length === 0) {
      const text = settings.scope === 'selected' && (session()?.selectedIds.size ?? 0) === 0 ? TEXT.select : maskTapeHint(settings, 0, 0).text;
      $('pageMaskTapeHint').textContent = text;
      ui.showToast(text, 'error');
      return undefined;
    }
    if (settings.regions.length === 0) {
      $('pageMaskTapeHint').textContent = TEXT.drawFirst;
      ui.showToast(TEXT.drawFirstToast, 'error');
      return undefined;
    }
    return runGuarded(settings);
  }

  function wire() {
    if (!panel()) return;
    registerEscapeCloser?.(MASK_TAPE_ID, () => closeMaskTapeDialog(true));
    panel().addEventListener('change', (event) => {
      if (event.target.name) renderMaskTapeBoxes();
    });
    const fields = { inpMaskTapeX: 'x', inpMaskTapeY: 'y', inpMaskTapeW: 'width', inpMaskTapeH: 'height' };
    for (const [id, key] of Object.entries(fields)) {
      $(id).addEventListener('input', (event) => {
        if (event.target.value === '') return;
        const size = referenceSize();
        boxes = boxes.map((b, i) => (selection.includes(i) ? boxWithField(b, key, event.target.value, size) : b));
        renderMaskTapeBoxes();
      });
    }
    $('maskTapeBoxList').addEventListener('click', (event) => {
      const index = Number(event.target.closest('[data-index]')?.dataset.index);
      if (!boxes[index]) return;
      selection = pickBoxIndex(selection, index, { toggle: event.ctrlKey || event.metaKey, add: event.shiftKey });
      renderMaskTapeBoxes();
    });
    $('btnMaskTapeAddBox').addEventListener('click', addBox);
    $('btnMaskTapeDeleteBox').addEventListener('click', deleteSelected);
    $('btnMaskTapeBoxUp').addEventListener('click', () => moveInList(-1));
    $('btnMaskTapeBoxDown').addEventListener('click', () => moveInList(1));
    for (const button of panel().querySelectorAll('[data-align]')) {
      button.addEventListener('click', () => {
        if (selection.length < 2) return;
        boxes = alignBoxes(boxes, selection, button.dataset.align, primary());
        renderMaskTapeBoxes();
      });
    }
    $('btnPageMaskTapeCloseTop').addEventListener('click', () => closeMaskTapeDialog(true));
    $('btnPageMaskTapeCancel').addEventListener('click', () => closeMaskTapeDialog(true));
    $('btnPageMaskTapeApplyCurrent').addEventListener('click', () => applyFromPanel('current'));
    $('btnPageMaskTapeApplyNewTab').addEventListener('click', () => applyFromPanel('newTab'));
    document.addEventListener(
      'keydown',
      (event) => {
        if (maskTapeKeyDown(event)) event.stopPropagation();
      },
      true,
    );
  }

  wire();
  return {
    isMaskTapeOpen,
    openMaskTapeDialog,
    closeMaskTapeDialog,
    runMaskTape,
    renderMaskTapeBoxes,
    maskTapeKeyDown,
    hooks: {
      previewTools: tool,
      previewOverlayRedraws: () => renderMaskTapeBoxes(),
      // Another tool may have been used while the area was folded: drawing starts again.
      inspectorReopened: (id) => {
        if (id === MASK_TAPE_ID && isMaskTapeOpen()) enterDrawing();
      },
      maskTapeDialog: {
        open: (options) => openMaskTapeDialog({ ...options, asPrompt: true }),
        apply: (settings, context) => runMaskTape(context, settings),
        readForm: () => readSettings(),
        redrawOverlays: () => renderMaskTapeBoxes(),
      },
    },
  };
}
