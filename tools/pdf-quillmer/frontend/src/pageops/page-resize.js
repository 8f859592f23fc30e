// The page size dialog (`pageResizeOverlay`): scale pages with their content (a list edit),
// scale and place them on a board, or change only the board around the content. The rules are
// in resize-rules.js, the apply in resize-apply.js; this module holds the form.
//
//   mountPageResizeDialog();                                     // once, at boot
//   const resize = createResizeDialog({ pageCore, App, ui, hooks, registerEscapeCloser });
//   controls.provide({ pageResize: () => resize.openResizeDialog() });

import { $, mountMarkup } from '../lib/dom.js';
import { formatMM } from '../lib/format.js';
import { parsePageIndexes } from '../lib/page-ranges.js';
import { hideProgressOverlay, setProgressCount, startProgress } from '../pages/progress.js';
import { effectiveSize } from '../pages/page-entry.js';
import { selectOnly } from '../pages/selection.js';
import { createResizeApply } from './resize-apply.js';
import { RESIZE_TEXT, boardError, linkedValue, resizeComputation, resizeHint, resultSizeText, round2 } from './resize-rules.js';
import pageResizeMarkup from './page-resize.html?raw';

export const RESIZE_ID = 'pageResizeOverlay';
const TEXT = Object.freeze({
  noPages: '크기 변경할 페이지가 없습니다.',
  noTargets: '적용할 페이지가 없습니다.',
  linkOff: '대지 크기만 변경에서는 가로와 세로를 각각 입력합니다.',
  noteBoard: '내용은 그대로 두고, 입력한 가로·세로만큼 대지를 가운데 기준으로 바꿉니다. 대지가 내용보다 작으면 넘치는 부분이 잘립니다.',
  noteContent: '가로·세로 값만큼 페이지 내용도 함께 커지거나 작아집니다.',
  labelBoard: '변경 후 대지',
  labelContent: '변경 후 크기',
});

export function mountPageResizeDialog(doc = document) {
  mountMarkup(pageResizeMarkup, doc);
}

const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;

export function createResizeDialog({ pageCore, App, ui, hooks, registerEscapeCloser }) {
  const { store } = pageCore;
  let linkRemembered = true;
  let closerRegistered = false;

  const applyPlan = createResizeApply({
    App,
    pageCore,
    ui,
    progress: { start: startProgress, count: setProgressCount, hide: hideProgressOverlay },
    caches: { clearThumbnails: () => pageCore.pictures.clearThumbnailCanvases(), clearPreviews: () => pageCore.pictures.clearPreviewRenders() },
  });

  const dialog = () => $(RESIZE_ID);
  const isOpen = () => Boolean(dialog()) && !dialog().hidden;
  const isDocked = () => Boolean(dialog()?.classList.contains('numbering-inspector'));
  const session = () => store.activeSession();
  const reference = () => pageCore.selectedItem() ?? session()?.items[0] ?? null;
  const baseSize = () => (reference() ? effectiveSize(reference()) : null);

  const state = () => ({
    boardOnly: checkedValue('pageResizeTarget') === 'board',
    mode: checkedValue('pageResizeMode') === 'mm' ? 'mm' : 'pct',
    a: $('inpResizeWidth').value,
    b: $('inpResizeHeight').value,
    linked: $('chkResizeLink').checked,
    board: $('chkResizeBoard').checked && checkedValue('pageResizeTarget') !== 'board',
    boardW: $('inpResizeBoardW').value,
    boardH: $('inpResizeBoardH').value,
    scope: checkedValue('pageResizeScope') ?? 'current',
  });

  // {targets, error}
  function targetsOf(s) {
    const tab = session();
    const items = tab?.items ?? [];
    if (s.scope === 'all') return { targets: [...items], error: '' };
    if (s.scope === 'pages') {
      const parsed = parsePageIndexes($('inpResizePages').value, items.length);
      return parsed.error ? { targets: [], error: parsed.error } : { targets: parsed.indexes.map((i) => items[i]), error: '' };
    }
    const selected = items.filter((e) => tab.selectedIds.has(e.id));
    return selected.length > 0 ? { targets: selected, error: '' } : { targets: [], error: RESIZE_TEXT.noCurrent };
  }

  function applyTarget(boardOnly) {
    const link = $('chkResizeLink');
    if (boardOnly) {
      if (!link.disabled) linkRemembered = link.checked;
      link.checked = false;
      link.disabled = true;
      link.title = TEXT.linkOff;
    } else {
      link.disabled = false;
      link.title = '';
      link.checked = linkRemembered;
      if (link.checked) follow(true);
    }
    $('pageResizeBoardBox').hidden = boardOnly;
    $('pageResizeTargetNote').textContent = boardOnly ? TEXT.noteBoard : TEXT.noteContent;
    $('pageResizeResultLabel').textContent = boardOnly ? TEXT.labelBoard : TEXT.labelContent;
  }

  function applyMode(mode) {
    for (const unit of dialog().querySelectorAll('.page-resize-unit')) unit.textContent = mode === 'mm' ? 'mm' : '%';
    const base = baseSize() ?? { widthMM: 210, heightMM: 297 };
    $('inpResizeWidth').value = mode === 'mm' ? String(round2(base.widthMM)) : '100';
    $('inpResizeHeight').value = mode === 'mm' ? String(round2(base.heightMM)) : '100';
  }

  // The linked input follows the one typed.
  function follow(fromWidth) {
    const s = state();
    if (!s.linked || s.boardOnly) return;
    const base = baseSize();
    if (!base) return;
    const typed = fromWidth ? s.a : s.b;
    const other = linkedValue(s.mode, typed, base, { fromWidth });
    if (other === null) return;
    $(fromWidth ? 'inpResizeHeight' : 'inpResizeWidth').value = other;
  }

  function refresh() {
    if (!isOpen()) return;
    const s = state();
    $('pageResizePagesField').hidden = s.scope !== 'pages';
    const base = baseSize();
    $('pageResizeCurrentSize').textContent = base ? `${formatMM(base.widthMM)} × ${formatMM(base.heightMM)} mm` : '—';
    const computed = resizeComputation(base, s.mode, s.a, s.b);
    const { targets, error: targetError } = targetsOf(s);
    const boardProblem = s.board ? boardError(s.boardW, s.boardH) : '';
    const error = (computed.ok ? '' : computed.error) || targetError || boardProblem;
    $('pageResizeResultSize').textContent = resultSizeText(computed, s);
    $('resizeBoardFields').hidden = !s.board;
    $('pageResizeBoardResultRow').hidden = !s.board;
    $('pageResizeBoardSize').textContent = s.board && !boardProblem ? `${formatMM(Number(s.boardW))} × ${formatMM(Number(s.boardH))} mm` : '—';
    $('btnPageResizeApply').disabled = Boolean(error) || targets.length === 0;
    const hint = $('pageResizeHint');
    hint.textContent = error || resizeHint({ scope: s.scope, count: targets.length, boardOnly: s.boardOnly, linked: s.linked, board: s.board });
    hint.classList.toggle('is-error', Boolean(error));
  }

  function closeResizeDialog() {
    const element = dialog();
    if (!element || element.hidden) return;
    element.hidden = true;
    if (isDocked()) hooks.call('closeInspector', RESIZE_ID);
  }

  function openResizeDialog() {
    const tab = session();
    if (!tab || tab.items.length === 0) {
      ui.showToast(TEXT.noPages, 'info');
      return;
    }
    hooks.call('beforeDialogOpen');
    if (tab.selectedIds.size === 0) {
      selectOnly(tab, tab.items[0].id);
      pageCore.renderAll();
    }
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', RESIZE_ID, () => closeResizeDialog());
      closerRegistered = true;
    }
    $('resizeTargetContent').checked = true;
    $('resizeModePct').checked = true;
    $('resizeScopeCurrent').checked = true;
    $('chkResizeLink').checked = true;
    $('chkResizeLink').disabled = false;
    linkRemembered = true;
    $('inpResizePages').value = '';
    $('chkResizeBoard').checked = false;
    const base = baseSize() ?? { widthMM: 210, heightMM: 297 };
    $('inpResizeBoardW').value = String(round2(base.widthMM));
    $('inpResizeBoardH').value = String(round2(base.heightMM));
    applyMode('pct');
    applyTarget(false);
    hooks.call('openInspector', RESIZE_ID);
    dialog().hidden = false;
    refresh();
    $('inpResizeWidth').focus();
  }

  async function runApply() {
    refresh();
    const base = baseSize();
    if (!base) {
      ui.showToast(TEXT.noPages, 'info');
      return { ok: false };
    }
    const s = state();
    const computed = resizeComputation(base, s.mode, s.a, s.b);
    const boardProblem = s.board ? boardError(s.boardW, s.boardH) : '';
    if (!computed.ok || boardProblem) {
      ui.showToast(computed.ok ? boardProblem : computed.error, 'error');
      return { ok: false };
    }
    const { targets, error } = targetsOf(s);
    if (error || targets.length === 0) {
      ui.showToast(error || TEXT.noTargets, 'error');
      return { ok: false };
    }
    for (const entry of targets) {
      const each = resizeComputation(effectiveSize(entry), s.mode, s.a, s.b);
      if (!each.ok) {
        ui.showToast(each.error, 'error');
        return { ok: false };
      }
    }
    const result = await applyPlan({
      session: session(),
      targets,
      boardOnly: s.boardOnly,
      mode: s.mode,
      a: s.a,
      b: s.b,
      board: s.board ? { widthMM: Number(s.boardW), heightMM: Number(s.boardH) } : null,
    });
    if (!isDocked()) closeResizeDialog();
    refresh();
    return result;
  }
  const applyResize = pageCore.documentOperation(() => runApply(), '페이지 크기 변경', { requiresPages: true });

  function wire() {
    const element = dialog();
    if (!element) return;
    registerEscapeCloser?.(RESIZE_ID, () => closeResizeDialog());
    element.addEventListener('change', (event) => {
      const target = event.target;
      if (target.name === 'pageResizeTarget') applyTarget(target.value === 'board');
      else if (target.name === 'pageResizeMode') applyMode(target.value);
      else if (target.id === 'chkResizeLink' && target.checked) follow(true);
      else if (target.id === 'chkResizeBoard' && target.checked) {
        const s = state();
        const computed = resizeComputation(baseSize(), s.mode, s.a, s.b);
        if (computed.ok) {
          $('inpResizeBoardW').value = String(round2(computed.widthMM));
          $('inpResizeBoardH').value = String(round2(computed.heightMM));
        }
      }
      refresh();
    });
    $('inpResizeWidth').addEventListener('input', () => {
      follow(true);
      refresh();
    });
    $('inpResizeHeight').addEventListener('input', () => {
      follow(false);
      refresh();
    });
    for (const id of ['inpResizeBoardW', 'inpResizeBoardH', 'inpResizePages']) $(id).addEventListener('input', refresh);
    $('btnPageResizeClose').addEventListener('click', closeResizeDialog);
    $('btnPageResizeCancel').addEventListener('click', closeResizeDialog);
    $('btnPageResizeApply').addEventListener('click', () => applyResize());
  }

  wire();
  return { openResizeDialog, closeResizeDialog, refreshResizeDialog: refresh, applyResize };
}
