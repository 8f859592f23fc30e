// Centre guide lines over every shown page, with an optional inset box a fixed distance inside
// the page's edges. Unlike the ruler guides this is one global switch (the class
// `center-guides-visible` on #app, which the style sheet turns into the lines) and one global
// inset, both kept in local storage. The preview stage calls `placeCenterGuideInsets` for every
// page wrapper it builds; a changed inset re-places the boxes of the wrappers already shown.
//
// `env`: store (the tab store), hooks (the page's hooks), setStatus(text), showToast(text, type).

import { $, mountMarkup } from '../../lib/dom.js';
import { effectiveSize } from '../../pages/page-entry.js';
import { readPreference, writeSetting } from '../../pages/preferences.js';
import { CENTER_GUIDES_CLASS, CENTER_GUIDES_KEY, CENTER_GUIDE_INSET_KEY, INSET_MAX_MM, INSET_MIN_PAGE_MM, insetBox } from '../../pages/center-guide-box.js';
import './center-guides.css';
import guideInsetDialogMarkup from './center-guides.html?raw';

export { CENTER_GUIDES_CLASS, CENTER_GUIDES_KEY, CENTER_GUIDE_INSET_KEY, INSET_MAX_MM, INSET_MIN_PAGE_MM, insetBox };

// The guide inset dialog, mounted once at boot before anything looks its elements up.
export function mountGuideInsetDialog(doc = document) {
  mountMarkup(guideInsetDialogMarkup, doc);
}

export const INSET_CLASS = 'center-guide-inset';
const MARKS_CLASS = 'center-guide-marks';

export const CENTER_GUIDE_TEXT = Object.freeze({
  shownWithBox: (inset) => `가운데 가이드선 표시. 가로·세로 100mm 이상이면 사방 ${formatInset(inset)} 안쪽 박스도 표시`,
  shownWithoutBox: '가운데 가이드선 표시. 안쪽 박스는 간격을 0으로 두어 숨김',
  hidden: '가운데 가이드선 숨김',
  saved: (inset) => `가운데 가이드 안쪽 간격을 ${formatInset(inset)}로 저장했습니다.`,
  refused: '간격은 0~80mm 사이로 입력하세요.',
});

// "20mm", "12.5mm": at most one decimal.
export function formatInset(mm) {
  return `${Number((Number(mm) || 0).toFixed(1))}mm`;
}

export function centerGuideStatus(visible, inset) {
  if (!visible) return CENTER_GUIDE_TEXT.hidden;
  return inset > 0 ? CENTER_GUIDE_TEXT.shownWithBox(inset) : CENTER_GUIDE_TEXT.shownWithoutBox;
}

// The typed inset: {ok: true, inset} rounded to 0.1 mm, or {ok: false} for an empty, non-numeric,
// negative or over-80 text.
export function parseGuideInset(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return { ok: false };
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0 || value > INSET_MAX_MM) return { ok: false };
  return { ok: true, inset: Math.round(value * 10) / 10 };
}

export function createCenterGuides(env) {
  const { store } = env;
  const { hooks } = env;
  const setStatus = env.setStatus ?? (() => {});
  const showToast = env.showToast ?? (() => {});
  let visible = readPreference(CENTER_GUIDES_KEY);
  let inset = readPreference(CENTER_GUIDE_INSET_KEY);

  function applySwitch() {
    $('app')?.classList.toggle(CENTER_GUIDES_CLASS, visible);
    const menuItem = $('menuCenterGuides');
    if (menuItem) {
      menuItem.setAttribute('aria-checked', String(visible));
      menuItem.classList.toggle('checked', visible);
    }
  }

  // Puts the centre marks and, where it fits, the inset box into one page wrapper (replacing
  // what an earlier call put there). `entry` null (an empty placeholder) leaves the wrapper bare.
  function placeCenterGuideInsets(wrapper, entry) {
    if (!wrapper) return;
    for (const old of wrapper.querySelectorAll(`:scope > .${MARKS_CLASS}, :scope > .${INSET_CLASS}`)) old.remove();
    if (!entry) return;
    const marks = document.createElement('div');
    marks.className = MARKS_CLASS;
    marks.setAttribute('aria-hidden', 'true');
    wrapper.append(marks);
    const { widthMM, heightMM } = effectiveSize(entry);
    const box = insetBox(widthMM, heightMM, inset);
    if (!box) return;
    const element = document.createElement('div');
    element.className = INSET_CLASS;
    element.setAttribute('aria-hidden', 'true');
    for (const side of ['left', 'right', 'top', 'bottom']) element.style[side] = `${box[side]}%`;
    wrapper.append(element);
  }

  // Every page wrapper on screen, with its entry looked up in the tabs it can come from.
  function placeAll() {
    const entries = new Map();
    for (const session of store.tabList?.() ?? []) {
      for (const entry of session.items ?? []) entries.set(String(entry.id), entry);
    }
    for (const wrapper of document.querySelectorAll('.preview-page-wrapper')) {
      placeCenterGuideInsets(wrapper, entries.get(wrapper.dataset.itemId ?? '') ?? null);
    }
  }

  function toggleCenterGuides() {
    visible = !visible;
    writeSetting(CENTER_GUIDES_KEY, visible ? '1' : '0');
    applySwitch();
    placeAll();
    setStatus(centerGuideStatus(visible, inset));
  }

  // ---- The inset dialog ----

  const dialog = () => $('guideInsetOverlay');

  function openGuideInsetDialog() {
    const overlay = dialog();
    if (!overlay) return;
    hooks.call('beforeDialogOpen');
    const field = $('inpGuideInsetMM');
    if (field) field.value = String(inset);
    overlay.hidden = false;
    field?.focus();
    field?.select?.();
  }

  function closeGuideInsetDialog() {
    const overlay = dialog();
    if (overlay) overlay.hidden = true;
  }

  // False (dialog stays open) when the typed value is refused.
  function applyGuideInset() {
    const parsed = parseGuideInset($('inpGuideInsetMM')?.value);
    if (!parsed.ok) {
      showToast(CENTER_GUIDE_TEXT.refused, 'error');
      return false;
    }
    inset = parsed.inset;
    writeSetting(CENTER_GUIDE_INSET_KEY, String(inset));
    closeGuideInsetDialog();
    placeAll();
    setStatus(visible ? centerGuideStatus(true, inset) : CENTER_GUIDE_TEXT.saved(inset));
    return true;
  }

  let wired = false;
  function wireGuideInsetDialog(registerEscapeCloser) {
    applySwitch();
    if (wired) return;
    wired = true;
    registerEscapeCloser?.('guideInsetOverlay', closeGuideInsetDialog);
    const onClick = (id, fn) => $(id)?.addEventListener('click', () => fn());
    onClick('btnGuideInsetApply', applyGuideInset);
    onClick('btnGuideInsetCancel', closeGuideInsetDialog);
    onClick('btnGuideInsetCloseTop', closeGuideInsetDialog);
    $('inpGuideInsetMM')?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      applyGuideInset();
    });
  }

  return {
    placeCenterGuideInsets,
    placeAllCenterGuideInsets: placeAll,
    toggleCenterGuides,
    openGuideInsetDialog,
    closeGuideInsetDialog,
    applyGuideInset,
    wireGuideInsetDialog,
    centerGuidesVisible: () => visible,
    guideInset: () => inset,
  };
}
