// The page summary in the preview's heading (current page field, page count, selected count, the
// current page's size, its colour-mode badge) and the page information in the status bar
// (position, size, rotation and colour).
//
// The colour of an ordinary page comes from the back end's colour mode of that page: "색상…"
// while it is asked, then its answer, or "색상 ?" when asking failed; blank and gray-marked
// entries need no question. A newer request makes the answer of an older one void, so a slow
// answer never labels the page that is shown now. Without that operation the badge stays hidden
// and the label is left out.

import { $ } from '../../lib/dom.js';
import { formatMM } from '../../lib/format.js';
import { COLOR_MODE_STATES, createColorModes, fixedColorMode, showColorModeBadge } from '../../rendering/color-mode.js';
import { effectiveSize, normalizeRotation } from '../../pages/page-entry.js';
import { positionText } from '../../pages/preview-views.js';
import { selectedItem } from '../../pages/selection.js';

export const SUMMARY_TEXT = Object.freeze({
  total: (n) => `/ ${n} 페이지`,
  selected: (n) => `${n} 페이지 선택`,
  size: (w, h) => `${w} × ${h} mm`,
});

// The position a typed text selects: clamped to 1 … count, a non-number reads as 1.
export function parsePagePosition(text, count) {
  const n = Math.round(Number(String(text ?? '').trim()));
  const position = Number.isFinite(n) && String(text ?? '').trim() !== '' ? n : 1;
  return Math.min(Math.max(1, count), Math.max(1, position));
}

// The summary's values for a tab (or null): {position, disabled, total, selected, size|null}.
export function summaryValues(session) {
  const items = session?.items ?? [];
  const current = session ? selectedItem(session) : null;
  const index = current ? items.indexOf(current) : -1;
  let size = null;
  if (current) {
    const s = effectiveSize(current);
    size = SUMMARY_TEXT.size(formatMM(s.widthMM), formatMM(s.heightMM));
  }
  return {
    position: index >= 0 ? index + 1 : items.length > 0 ? 1 : 0,
    disabled: items.length === 0,
    total: SUMMARY_TEXT.total(items.length),
    selected: SUMMARY_TEXT.selected(session?.selectedIds?.size ?? 0),
    size,
  };
}

// The status line without the colour label, or null when there is no current entry.
export function statusPageText(session, mode) {
  const current = session ? selectedItem(session) : null;
  if (!current) return null;
  const items = session.items;
  const s = effectiveSize(current);
  let text = `${positionText(items.indexOf(current), items.length, mode)} · ${SUMMARY_TEXT.size(formatMM(s.widthMM), formatMM(s.heightMM))}`;
  const rotation = normalizeRotation(current.rotation);
  if (rotation !== 0) text += ` · ${rotation}°`;
  return text;
}

// `App`: the bridge; `store`: the tabs; `viewMode()`: the current view mode;
// `beforeRefresh()`: what the open panels do first; `onCommit(index)`: select and show a page;
// `colorModes`: the shared colour-mode answers (made here when not given).
export function createPageSummary({ App = {}, store, viewMode, beforeRefresh = () => {}, onCommit, colorModes }) {
  let colorRequest = 0;
  const colors = colorModes ?? createColorModes({ App });

  function refreshPageSummary() {
    if (store.renderSuspend > 0) return;
    beforeRefresh();
    const session = store.activeSession();
    const values = summaryValues(session);
    const field = $('inpCurrentPage');
    if (field && document.activeElement !== field) field.value = String(values.position);
    if (field) field.disabled = values.disabled;
    const total = $('pageSummaryTotal');
    if (total) total.textContent = values.total;
    const selected = $('pageSummarySelected');
    if (selected) selected.textContent = values.selected;
    const size = $('previewPageSize');
    if (size) {
      size.textContent = values.size ?? '';
      size.hidden = values.size == null;
    }
    refreshStatusPageInfo();
  }

  function refreshStatusPageInfo() {
    const info = $('statusPageInfo');
    const session = store.activeSession();
    const text = statusPageText(session, viewMode());
    colorRequest += 1;
    const request = colorRequest;
    const entry = text == null ? null : selectedItem(session);
    const show = (answer) => {
      showColorModeBadge(answer);
      if (!info || text == null) return;
      info.textContent = answer ? `${text} · ${answer.label}` : text;
    };
    if (info) info.hidden = text == null;
    if (info && text == null) info.textContent = '';
    if (!entry) {
      showColorModeBadge(null);
      return;
    }
    const fixed = fixedColorMode(entry);
    if (fixed) {
      show(fixed);
      return;
    }
    if (!colors.available() || !entry.filePath) {
      show(null);
      return;
    }
    show(COLOR_MODE_STATES.checking);
    colors.fetchColorMode(entry).then(
      (answer) => request === colorRequest && show(answer),
      () => request === colorRequest && show(COLOR_MODE_STATES.failed),
    );
  }

  function commitCurrentPage() {
    const session = store.activeSession();
    const field = $('inpCurrentPage');
    if (!session || !field || session.items.length === 0) return;
    const position = parsePagePosition(field.value, session.items.length);
    field.value = String(position);
    onCommit(position - 1);
  }

  function bindCurrentPageField() {
    const field = $('inpCurrentPage');
    if (!field || field.dataset.bound === '1') return;
    field.dataset.bound = '1';
    field.addEventListener('change', commitCurrentPage);
    field.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      commitCurrentPage();
      field.blur();
    });
  }

  // A page marked gray is no longer what the back end answered for its file page.
  const forgetColorMode = (key) => colors.forgetColorMode(key);

  return {
    refreshPageSummary,
    refreshStatusPageInfo,
    forgetColorMode,
    fetchColorMode: colors.fetchColorMode,
    bindCurrentPageField,
    commitCurrentPage,
  };
}
