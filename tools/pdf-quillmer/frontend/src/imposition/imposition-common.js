// What the imposition dialogs (n-up and its custom layouts, step and repeat, crop marks, saddle
// stitch, cut and stack, book covers) share: which pages a run takes, the grid picked for a
// page count, the blank page that fills an empty cell, the one rule by which a dialog's checks
// become its hint and apply buttons, and numbers grouped as the dialogs write them.
// Pure functions apart from `showRefreshVerdict`, which only writes the elements it is given.

import { pageTargets } from '../pages/page-targets.js';
import { blankPageItem, cropFractions, hasCropWindow, normalizeRotation, rotateCropFractions, setCropFractions } from '../pages/page-entry.js';

// Dialog texts group thousands the Korean way whatever the host's locale is.
const NUMBER_LOCALE = 'ko-KR';

export function groupedNumber(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n.toLocaleString(NUMBER_LOCALE) : String(value);
}

// ---- scope and parity ----

export const SCOPE_WORDS = Object.freeze({ all: '모든 페이지', selected: '선택 페이지' });
export const PARITY_WORDS = Object.freeze({ all: '홀수/짝수 모두', odd: '홀수', even: '짝수' });

export const normalizeParity = (parity) => (parity === 'odd' || parity === 'even' ? parity : 'all');
export const normalizeScope = (scope) => (scope === 'selected' ? 'selected' : 'all');

// The scope a dialog opens with: "all" when asked for, or when nothing is selected to take.
export function openingScope(session, asked) {
  const selected = session?.selectedIds?.size ?? 0;
  return asked === 'all' || selected === 0 ? 'all' : 'selected';
}

// The tab's entries a run takes, in list order: the selected ones (unless the scope is "all")
// whose 1-based position in the whole list has the asked parity. Parity counts tab positions,
// not positions among the selected pages.
export function scopeEntries(session, { scope, parity } = {}) {
  return pageTargets(session, { scope: normalizeScope(scope), parity: normalizeParity(parity) }).map((t) => t.item);
}

// ---- grids ----

const GRID_FOR_COUNT = new Map([
  [1, [1, 1]],
  [2, [2, 1]],
  [4, [2, 2]],
  [6, [3, 2]],
  [8, [4, 2]],
  [9, [3, 3]],
  [16, [4, 4]],
]);
const MAX_AUTO_COLS = 100;

// The grid a dialog offers when its opener names a page count: the usual sheets for the common
// counts, else a grid a little wider than high.
export function gridForCount(count) {
  const c = Math.floor(Number(count));
  const known = GRID_FOR_COUNT.get(c);
  if (known) return { cols: known[0], rows: known[1] };
  if (!(c > 0)) return { cols: 1, rows: 1 };
  const cols = Math.min(MAX_AUTO_COLS, Math.ceil(Math.sqrt(1.5 * c)));
  return { cols, rows: Math.ceil(c / cols) };
}

// ---- blank fillers ----

// A copy of `entry` turned further clockwise; its crop window turns with it, so the same part of
// the page stays visible.
export function turnedEntry(entry, turn) {
  const copy = { ...entry };
  const angle = normalizeRotation(turn);
  if (angle === 0) return copy;
  if (hasCropWindow(copy)) setCropFractions(copy, rotateCropFractions(cropFractions(copy), angle));
  copy.rotation = normalizeRotation((Number(entry.rotation) || 0) + angle);
  return copy;
}

// A blank entry for a cell no page reaches, as large as `like` shows after an extra turn, so the
// sheet's cells keep their size. The filler itself is upright and unscaled.
export function blankFillerEntry(like, extraRotation = 0) {
  return { ...blankPageItem(like ? turnedEntry(like, extraRotation) : null), rotation: 0, scaleX: 1, scaleY: 1 };
}

// ---- the refresh rule ----

// Checks run in a dialog's order; each failing one replaces the message of an earlier one, so
// the last failure is what the user reads. `checks`: a list of message texts ('' or null when
// the check passes) or functions answering one. Answers '' when every check passes.
export function lastFailingMessage(checks) {
  let message = '';
  for (const check of checks) {
    const text = typeof check === 'function' ? check() : check;
    if (text) message = String(text);
  }
  return message;
}

// A dialog's verdict onto its hint and apply buttons: a message disables every apply button and
// shows in the hint's error style; otherwise the hint reads `text`. `value` (the minimum or the
// automatic sheet size) goes into the hint's value element either way, or is cleared.
export function showRefreshVerdict({ hint, valueElement = null, buttons = [], message = '', text = '', value = '' }) {
  const failing = Boolean(message);
  for (const button of buttons) if (button) button.disabled = failing;
  if (hint) {
    hint.textContent = failing ? message : text;
    hint.classList.toggle('is-error', failing);
    hint.dataset.state = failing ? 'error' : 'ok';
  }
  if (valueElement) {
    valueElement.textContent = value || '';
    valueElement.hidden = !value;
  }
  return !failing;
}

// The size texts the hints show: "최소 W×H mm" for a sheet that is too small, "자동 대지 W×H mm"
// for the computed one, one decimal each.
export const minimumSizeText = (w, h) => `최소 ${Number(w).toFixed(1)}×${Number(h).toFixed(1)} mm`;
export const automaticSizeText = (w, h) => `자동 대지 ${Number(w).toFixed(1)}×${Number(h).toFixed(1)} mm`;
