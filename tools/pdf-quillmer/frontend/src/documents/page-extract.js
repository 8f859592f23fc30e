// The page-extraction dialog ("입력페이지 추출"): page numbers typed by the user are saved as a
// PDF of their own, in the order typed, and optionally removed from their tab afterwards.
//
// The numbers are those of the tab the dialog was opened for; the tab is remembered by id, so
// a switch while the dialog is open still extracts from the tab the numbers were typed for.

import { $, isOpen, mountMarkup, nextFrame } from '../lib/dom.js';
import { PAGE_RANGE_TEXT, parsePageRanges } from '../lib/page-ranges.js';
import pageExtractDialogMarkup from './page-extract.html?raw';

// The dialog, mounted once at boot before anything looks its elements up.
export function mountPageExtractDialog(doc = document) {
  mountMarkup(pageExtractDialogMarkup, doc);
}

export const EXTRACT_TEXT = Object.freeze({
  noPages: '추출할 페이지가 없습니다.',
  empty: '추출할 페이지 번호를 입력하세요.',
  count: (n) => `(${n}개 페이지)`,
  hintEmpty: (n) => `현재 문서 ${n}페이지. 예: 3,4,11-21, 31,32`,
  hintPages: (n) => `${n}페이지를 입력한 순서대로 저장합니다.`,
});

const RANGE_CHECK = '페이지 범위를 확인하세요';
const NUMBER_CHECK = '페이지 번호를 확인하세요';
const OVERLAY = 'pageExtractOverlay';

// Full-width and ideographic commas and line breaks separate numbers like commas; repeated and
// leading or trailing commas are dropped.
export function normalizeExtractInput(value) {
  return String(value ?? '')
    .replace(/[，、]/g, ',')
    .replace(/[\r\n]+/g, ',')
    .replace(/,(\s*,)+/g, ',')
    .replace(/^[\s,]+|[\s,]+$/g, '')
    .trim();
}

// The entries named by `value` among `items`, in the order typed, each once; or the error.
export function extractPlan(value, items) {
  const list = items ?? [];
  const { pageNumbers, error } = parsePageRanges(normalizeExtractInput(value), list.length);
  if (error) {
    const reworded = error === PAGE_RANGE_TEXT.empty ? EXTRACT_TEXT.empty : error.replace(RANGE_CHECK, NUMBER_CHECK);
    return { pages: [], error: reworded };
  }
  return { pages: pageNumbers.map((n) => list[n - 1]).filter(Boolean), error: '' };
}

// `env`: pageCore, ui {showToast}, hooks (the docking hooks),
// saveSelectedPages(entries, dragged, folder, options) → Promise<bool>.
export function createPageExtract({ pageCore, ui, hooks, saveSelectedPages }) {
  let sourceId = null;

  const sourceTab = () => pageCore.store.sessionById(sourceId) ?? pageCore.activeSession();
  const field = () => $('inpPageExtract');

  function updateExtractCount() {
    const count = $('pageExtractCount');
    const hint = $('pageExtractHint');
    const items = sourceTab()?.items ?? [];
    const value = field()?.value ?? '';
    const show = (countText, hintText, isError = false) => {
      if (count) count.textContent = countText;
      if (hint) {
        hint.textContent = hintText;
        hint.classList.toggle('is-error', isError);
      }
    };
    if (normalizeExtractInput(value) === '') {
      show(EXTRACT_TEXT.count(0), EXTRACT_TEXT.hintEmpty(items.length));
      return;
    }
    const plan = extractPlan(value, items);
    if (plan.error) show('', plan.error, true);
    else show(EXTRACT_TEXT.count(plan.pages.length), EXTRACT_TEXT.hintPages(plan.pages.length));
  }

  function openPageExtract(session = pageCore.activeSession()) {
    if (!session || session.items.length === 0) {
      ui.showToast(EXTRACT_TEXT.noPages, 'info');
      return false;
    }
    sourceId = session.id;
    const dialog = $(OVERLAY);
    if (!dialog) return false;
    hooks.call('beforeDialogOpen');
    hooks.call('openInspector', OVERLAY);
    dialog.hidden = false;
    updateExtractCount();
    nextFrame(() => field()?.focus());
    return true;
  }

  function closePageExtract() {
    const dialog = $(OVERLAY);
    if (!dialog || dialog.hidden) return;
    dialog.hidden = true;
    hooks.call('closeInspector', OVERLAY);
  }

  async function applyPageExtract(deleteAfter) {
    const source = sourceTab();
    const plan = extractPlan(field()?.value ?? '', source?.items ?? []);
    if (plan.error || plan.pages.length === 0) {
      ui.showToast(plan.error || EXTRACT_TEXT.noPages, 'error');
      field()?.focus();
      return false;
    }
    const saved = await saveSelectedPages(plan.pages, false, '', {
      removeAfterSave: Boolean(deleteAfter),
      sourceSessionId: source.id,
    });
    updateExtractCount();
    if (saved === true && isOpen(OVERLAY)) {
      $(deleteAfter ? 'btnPageExtractDelete' : 'btnPageExtractApply')?.focus();
    }
    return saved === true;
  }

  function wirePageExtract(registerEscapeCloser) {
    registerEscapeCloser?.(OVERLAY, closePageExtract);
    field()?.addEventListener('input', updateExtractCount);
    $('btnPageExtractCloseTop')?.addEventListener('click', closePageExtract);
    $('btnPageExtractCancel')?.addEventListener('click', closePageExtract);
    $('btnPageExtractApply')?.addEventListener('click', () => applyPageExtract(false));
    $('btnPageExtractDelete')?.addEventListener('click', () => applyPageExtract(true));
  }

  return { openPageExtract, closePageExtract, updateExtractCount, applyPageExtract, wirePageExtract };
}
