// "흑백/회색 페이지 찾기": which pages of the current tab are gray (or black and white) and which
// are in colour, listed by 1-based list position as text to copy. It only reports.
//
// A page's colour mode decides first; with the near-gray option on, pages built in RGB, CMYK or
// both are also rendered small by the back end and judged by their pixels within the tolerance.
// Pages are tested one at a time in list order. The last completed search is kept by a key of
// the options and the page list, so the opposite list is shown at once without a new check.
//
// `env`: App (the bridge), pageCore (the tabs), fetchColorMode(entry), ui {showToast, errorText}.

import './gray-finder.css';

import { $, mountMarkup } from '../lib/dom.js';
import { readPreference, writeSetting } from '../shell/workspace/preferences.js';
import grayFinderMarkup from './gray-finder.html?raw';

export function mountGrayFinder(doc = document) {
  mountMarkup(grayFinderMarkup, doc);
}

export const GRAY_FINDER_TEXT = Object.freeze({
  noPages: '검사할 페이지가 없습니다.',
  checking: '검사 중…',
  progress: (i, n) => `검사 중… ${i}/${n}`,
  grayTitle: '회색/흑백 페이지',
  colourTitle: '칼라 페이지',
  list: (title, positions) => `${title} (${positions.length}개)\n\n${positions.join(', ')}`,
  none: (title) => `${title}를 찾지 못했습니다.`,
  failed: (text) => `검사 실패: ${text}`,
  onTooltip: (tolerance) =>
    `체크됨: RGB·CMYK 페이지를 그림으로 펼쳐 각 픽셀의 R·G·B(CMYK는 화면 RGB) 최댓값−최솟값이 ${tolerance} 이하면 회색, 그보다 큰 픽셀이 하나라도 있으면 칼라입니다.`,
});

const NEAR_GRAY_KEY = 'tarvex-gray-finder-near-gray';
const TOLERANCE_KEY = 'tarvex-gray-finder-tolerance';

// The input's value to the nearest integer within 1..20; 8 when it is no finite number.
export function grayFinderTolerance(value) {
  const text = String(value ?? '').trim();
  const n = text === '' ? Number.NaN : Number(text);
  return Number.isFinite(n) ? Math.min(20, Math.max(1, Math.round(n))) : 8;
}

export function grayFinderKey(nearGray, tolerance, entries) {
  const pages = entries.map((e) => `${e.id}:${e.filePath ?? ''}:${e.pageNo || 0}`).join('|');
  return `${nearGray ? 1 : 0}:${tolerance}:${pages}`;
}

// The text of the result box for the gray positions found among `count` pages.
export function grayFinderResultText(grayPositions, count, colourPages) {
  const gray = new Set(grayPositions);
  const positions = colourPages
    ? Array.from({ length: count }, (_, i) => i + 1).filter((p) => !gray.has(p))
    : [...grayPositions];
  const title = colourPages ? GRAY_FINDER_TEXT.colourTitle : GRAY_FINDER_TEXT.grayTitle;
  return positions.length > 0 ? GRAY_FINDER_TEXT.list(title, positions) : GRAY_FINDER_TEXT.none(title);
}

export function createGrayFinder({ App = {}, pageCore, fetchColorMode, ui }) {
  let grayFinderResultCache = null; // {key, grayPages}

  const nearGrayOn = () => Boolean($('chkGrayFinderNearGray')?.checked);
  const tolerance = () => grayFinderTolerance($('inpGrayFinderTolerance')?.value);
  const pageItems = () => pageCore.activeSession()?.items ?? [];

  async function isGrayPageEntry(entry, options = { nearGray: nearGrayOn(), tolerance: tolerance() }) {
    if (entry.isBlank || entry.grayscale) return true;
    const answer = await fetchColorMode(entry);
    const mode = String(answer?.mode ?? '').toLowerCase();
    const label = String(answer?.label ?? '');
    if (mode.includes('gray') || label.includes('회색') || label.includes('흑백')) return true;
    if (!options.nearGray || !['rgb', 'cmyk', 'mixed'].includes(mode)) return false;
    if (typeof App.IsPDFPageNearGray !== 'function') return false;
    try {
      return Boolean(await App.IsPDFPageNearGray(entry.filePath, entry.pageNo || 1, options.tolerance));
    } catch {
      return false;
    }
  }

  function setRunning(running) {
    for (const id of ['btnGrayFinderRun', 'btnColorFinderRun']) {
      const button = $(id);
      if (button) button.disabled = running;
    }
  }

  async function runGrayFinder(colourPages = false) {
    const box = $('txtGrayFinderResult');
    const entries = pageItems().slice();
    if (!box || entries.length === 0) return;
    setRunning(true);
    try {
      box.value = `${GRAY_FINDER_TEXT.checking}\n`;
      const options = { nearGray: nearGrayOn(), tolerance: tolerance() };
      const key = grayFinderKey(options.nearGray, options.tolerance, entries);
      let grayPages;
      if (grayFinderResultCache?.key === key) {
        grayPages = grayFinderResultCache.grayPages;
      } else {
        grayPages = [];
        for (let i = 0; i < entries.length; i += 1) {
          box.value = `${GRAY_FINDER_TEXT.progress(i + 1, entries.length)}\n`;
          if (await isGrayPageEntry(entries[i], options)) grayPages.push(i + 1);
        }
        grayFinderResultCache = { key, grayPages };
      }
      box.value = grayFinderResultText(grayPages, entries.length, colourPages);
      box.focus();
      box.select();
    } catch (err) {
      box.value = GRAY_FINDER_TEXT.failed(ui.errorText(err));
    } finally {
      setRunning(false);
    }
  }

  function refreshOptions() {
    const check = $('chkGrayFinderNearGray');
    const input = $('inpGrayFinderTolerance');
    if (!check || !input) return;
    const value = tolerance();
    input.disabled = !check.checked;
    if (input.value !== String(value)) input.value = String(value);
    writeSetting(NEAR_GRAY_KEY, check.checked ? '1' : '0');
    writeSetting(TOLERANCE_KEY, String(value));
    const label = $('grayFinderNearGrayLabel');
    if (!label) return;
    if (!label.dataset.offTooltip) label.dataset.offTooltip = label.dataset.tooltip ?? '';
    const tip = check.checked ? GRAY_FINDER_TEXT.onTooltip(value) : label.dataset.offTooltip;
    label.dataset.tooltip = tip;
    label.title = tip;
  }

  function openGrayFinder() {
    if (pageItems().length === 0) {
      ui.showToast(GRAY_FINDER_TEXT.noPages, 'error');
      return;
    }
    const check = $('chkGrayFinderNearGray');
    const input = $('inpGrayFinderTolerance');
    if (check) check.checked = Boolean(readPreference(NEAR_GRAY_KEY));
    if (input) input.value = String(readPreference(TOLERANCE_KEY));
    refreshOptions();
    const box = $('txtGrayFinderResult');
    if (box) box.value = '';
    const overlay = $('grayFinderOverlay');
    if (overlay) overlay.hidden = false;
  }

  // A search that runs on writes its result into the hidden box.
  function closeGrayFinder() {
    const overlay = $('grayFinderOverlay');
    if (overlay) overlay.hidden = true;
  }

  function wireGrayFinder(registerEscapeCloser) {
    const on = (id, type, fn) => $(id)?.addEventListener(type, fn);
    on('btnGrayFinderRun', 'click', () => runGrayFinder(false));
    on('btnColorFinderRun', 'click', () => runGrayFinder(true));
    on('btnGrayFinderCloseTop', 'click', closeGrayFinder);
    on('btnGrayFinderClose', 'click', closeGrayFinder);
    on('chkGrayFinderNearGray', 'change', refreshOptions);
    on('inpGrayFinderTolerance', 'change', refreshOptions);
    on('inpGrayFinderTolerance', 'input', refreshOptions);
    registerEscapeCloser?.('grayFinderOverlay', closeGrayFinder);
  }

  return { openGrayFinder, closeGrayFinder, runGrayFinder, isGrayPageEntry, wireGrayFinder };
}
