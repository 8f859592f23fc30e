// The border-erase dialog (`pageEraseBordersOverlay`): a band of one width along all four edges
// of the chosen pages is whited out by the back end's ErasePageBorders, page by page, and the
// results replace the pages in one step, in the current tab or a new one.
//
//   mountEraseBordersDialog();   // once, at boot
//   const erase = createEraseBorders({ App, pageCore, ui, hooks, registerEscapeCloser });
//   controls.provide({ eraseBorders: () => erase.openEraseBordersDialog() });

import { $, mountMarkup } from '../lib/dom.js';
import { toSavePayload } from '../pages/save-payload.js';
import { hideProgressOverlay, setProgress, showProgressOverlay } from '../pages/progress.js';
import { effectiveSize, resultPageItem } from '../pages/page-entry.js';
import { wantsNewTab } from '../pages/operation-guard-results.js';
import { pageTargets } from '../pages/page-targets.js';
import eraseBordersMarkup from './erase-borders.html?raw';

export const ERASE_ID = 'pageEraseBordersOverlay';
export const ERASE_TEXT = Object.freeze({
  noTargets: '테두리를 지울 페이지를 선택하세요.',
  range: '테두리 지우기 폭은 0.1~100 mm로 입력하세요.',
  half: '테두리 지우기 폭은 대상 페이지의 짧은 변 절반보다 작아야 합니다.',
  title: '테두리 지우기',
  subtitle: (n, w) => `${n}페이지 사방 ${w} mm를 지웁니다…`,
  busy: '테두리 지우는 중…',
  step: (i, n) => `테두리 지우는 중… (${i}/${n})`,
  noFile: '테두리를 지운 페이지를 만들지 못했습니다.',
  done: (n, w) => `${n}페이지의 사방 ${w} mm를 지웠습니다.`,
  sourceName: '테두리 지우기',
  titleSuffix: '_[테두리지우기]',
});

export function mountEraseBordersDialog(doc = document) {
  mountMarkup(eraseBordersMarkup, doc);
}

// The width, 0 when `eraseBorders` is not set; throws when it does not fit every target.
export function checkEraseBorderWidth(options, entries) {
  if (!options?.eraseBorders) return 0;
  const raw = options.borderMM;
  const width = raw === '' || raw === null || raw === undefined ? Number.NaN : Number(raw);
  if (!(Number.isFinite(width) && width >= 0.1 && width <= 100)) throw new Error(ERASE_TEXT.range);
  for (const entry of entries) {
    const size = effectiveSize(entry);
    if (!(2 * width < Math.min(size.widthMM, size.heightMM))) throw new Error(ERASE_TEXT.half);
  }
  return width;
}

const checkedValue = (name) => document.querySelector(`input[name="${name}"]:checked`)?.value;

export function createEraseBorders({ App, pageCore, ui, hooks, registerEscapeCloser }) {
  const { store } = pageCore;
  let closerRegistered = false;
  const dialog = () => $(ERASE_ID);

  function closeEraseBordersDialog() {
    const element = dialog();
    if (!element || element.hidden) return;
    element.hidden = true;
    hooks.call('closeInspector', ERASE_ID);
  }

  function openEraseBordersDialog() {
    hooks.call('beforeDialogOpen');
    if (!closerRegistered && hooks.has('registerInspectorCloser')) {
      hooks.call('registerInspectorCloser', ERASE_ID, () => closeEraseBordersDialog());
      closerRegistered = true;
    }
    hooks.call('openInspector', ERASE_ID);
    dialog().hidden = false;
  }

  async function run(context, destination) {
    const session = context?.session ?? store.activeSession();
    const scope = checkedValue('pageEraseBordersScope') ?? 'selected';
    const anchorIndex = session.items.findIndex((e) => e.id === session.anchorId);
    const options = {
      scope,
      resultDestination: destination,
      eraseBorders: true,
      borderMM: $('inpPageEraseBordersMM').value,
      parity: checkedValue('pageEraseBordersParity') ?? 'all',
      ...(scope === 'current' ? { pageNumbers: [anchorIndex >= 0 ? anchorIndex + 1 : 1] } : {}),
    };
    const targets = pageTargets(session, options).map((t) => t.item);
    if (targets.length === 0) {
      ui.showToast(ERASE_TEXT.noTargets, 'error');
      return { ok: false };
    }
    const width = checkEraseBorderWidth(options, targets);
    if (wantsNewTab(options, 'current') && !pageCore.canOpenTab()) return { ok: false };
    showProgressOverlay(ERASE_TEXT.title, ERASE_TEXT.subtitle(targets.length, width));
    ui.setBusy(true, ERASE_TEXT.busy);
    try {
      await pageCore.prepareObjectEdits();
      const current = pageCore.latestEntries(targets);
      const payloads = toSavePayload(current);
      const results = [];
      for (let i = 0; i < current.length; i += 1) {
        const answer = await App.ErasePageBorders(payloads[i], width);
        if (!answer?.filePath) throw new Error(ERASE_TEXT.noFile);
        results.push(resultPageItem(current[i], answer, ERASE_TEXT.sourceName));
        setProgress({ percent: ((i + 1) / current.length) * 100, message: ERASE_TEXT.step(i + 1, current.length) });
      }
      const done = pageCore.commitResultItems({
        holder: context?.holder ?? null,
        inputs: options,
        fallback: 'current',
        titleSuffix: ERASE_TEXT.titleSuffix,
        sourceItem: current[0],
        targets: current,
        results,
        undoLabel: ERASE_TEXT.title,
      });
      if (!done?.ok) return { ok: false };
      ui.showToast(ERASE_TEXT.done(current.length, width), 'success');
      return { ok: true, allowActiveSessionChange: Boolean(done.allowActiveSessionChange) };
    } finally {
      hideProgressOverlay();
      ui.setBusy(false);
    }
  }
  const runEraseBorders = pageCore.documentOperation(run, ERASE_TEXT.title, { requiresPages: true });

  function wire() {
    if (!dialog()) return;
    // Escape and "숨기기" fold the docked panel away without closing it.
    registerEscapeCloser?.(ERASE_ID, () => hooks.call('collapseInspector', {}));
    $('btnPageEraseBordersCancel').addEventListener('click', () => hooks.call('collapseInspector', {}));
    $('btnPageEraseBordersApply').addEventListener('click', () => runEraseBorders('current'));
    $('btnPageEraseBordersNewTab').addEventListener('click', () => runEraseBorders('newTab'));
  }

  wire();
  return { openEraseBordersDialog, closeEraseBordersDialog, runEraseBorders };
}
