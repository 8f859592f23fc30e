// "흑백/회색 페이지 찾기": which pages of the current tab are gray (or black and white) and which
// are in colour, listed by 1-based list position as text to copy. It only reports.
//
// A page's colour mode decides first; with the near-gray option on, pages built in RGB, CMYK or
// both are also rendered small by the back end and judged by their pixels within the tolerance.
// Pages are tested in list order, their colour modes one at a time; the pages whose pixels
// decide are sent in batches of up to 200 per file, since each call opens the file again and
// one open costs more than many small renders. The last completed search is kept by a key of
// the options and the page list, so the opposite list is shown at once without a new check.
//
// `env`: App (the bridge), pageCore (the tabs), fetchColorMode(entry), ui {showToast, errorText}.

import './gray-finder.css';

import { $, mountMarkup } from '../lib/dom.js';
import { readPreference, writeSetting } from '../pages/preferences.js';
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
// The back end judges at most this many pages in one call.
export const NEAR_GRAY_BATCH = 200;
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
  const positions = colourPages ? Array.from({ length: count }, (_, i) => i + 1).filter((p) => !gray.has(p)) : [...grayPositions];
  const title = colourPages ? GRAY_FINDER_TEXT.colourTitle : GRAY_FINDER_TEXT.grayTitle;
  return positions.length > 0 ? GRAY_FINDER_TEXT.list(title, positions) : GRAY_FINDER_TEXT.none(title);
}

export function createGrayFinder({ App = {}, pageCore, fetchColorMode, ui }) {
  let grayFinderResultCache = null; // {key, grayPages}

  const nearGrayOn = () => Boolean($('chkGrayFinderNearGray')?.checked);
  const tolerance = () => grayFinderTolerance($('inpGrayFinderTolerance')?.value);
  const pageItems = () => pageCore.activeSession()?.items ?? [];

  // What an entry's marks and colour mode tell: true or false, or null when its pixels decide.
  async function colourModeVerdict(entry, options) {
    if (entry.isBlank || entry.grayscale) return true;
    const answer = await fetchColorMode(entry);
    // The mode decides; the label is display text and may say anything.
    const mode = String(answer?.mode ?? '').toLowerCase();
    if (mode === 'gray') return true;
    if (!options.nearGray || !['rgb', 'cmyk', 'mixed'].includes(mode)) return false;
    if (typeof App.ArePDFPagesNearGray !== 'function') return false;
    return null;
  }

  // The pixel verdicts of `asked` entries (at most NEAR_GRAY_BATCH), one call per file, in the
  // entries' order. A failed call, or a page the back end could not judge, counts as colour.
  async function nearGrayVerdicts(asked, tolerance) {
    const byFile = new Map();
    for (const entry of asked) {
      const pages = byFile.get(entry.filePath) ?? new Set();
      pages.add(entry.pageNo || 1);
      byFile.set(entry.filePath, pages);
    }
    const gray = new Map(); // filePath -> Set of gray page numbers
    for (const [filePath, pages] of byFile) {
      const found = new Set();
      try {
        const verdicts = await App.ArePDFPagesNearGray(filePath, [...pages], tolerance);
        for (const v of verdicts ?? []) if (v?.gray === true && !v.error) found.add(v.pageNo);
      } catch {
        // Counted as colour, as a page the back end could not judge.
      }
      gray.set(filePath, found);
    }
    return asked.map((entry) => gray.get(entry.filePath).has(entry.pageNo || 1));
  }

  async function isGrayPageEntry(entry, options = { nearGray: nearGrayOn(), tolerance: tolerance() }) {
    const verdict = await colourModeVerdict(entry, options);
    if (verdict !== null) return verdict;
    const [gray] = await nearGrayVerdicts([entry], options.tolerance);
    return gray;
  }

  // The 1-based positions of the gray entries, the colour modes asked one after another and the
  // undecided pages of each stretch of NEAR_GRAY_BATCH entries judged together.
  async function findGrayPages(entries, options, box) {
    const grayPages = [];
    for (let start = 0; start < entries.length; start += NEAR_GRAY_BATCH) {
      const undecided = []; // positions (0-based)
      const end = Math.min(entries.length, start + NEAR_GRAY_BATCH);
      for (let i = start; i < end; i += 1) {
        box.value = `${GRAY_FINDER_TEXT.progress(i + 1, entries.length)}\n`;
        const verdict = await colourModeVerdict(entries[i], options);
        if (verdict === true) grayPages.push(i + 1);
        if (verdict === null) undecided.push(i);
      }
      if (undecided.length === 0) continue;
      const gray = await nearGrayVerdicts(
        undecided.map((i) => entries[i]),
        options.tolerance,
      );
      undecided.forEach((i, k) => {
        if (gray[k]) grayPages.push(i + 1);
      });
    }
    return grayPages.sort((a, b) => a - b);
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
        grayPages = await findGrayPages(entries, options, box);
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
