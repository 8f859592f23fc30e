// The pure rules of splitting pages into equal parts: the parts of one entry, the list after a
// split of the selection, the stored count of the split and join dialogs, and their texts.
//
// Direction "horizontal" cuts top to bottom (bands of equal height), "vertical" left to right
// (bands of equal width). Parts cut the page as shown: the crop window is in fractions of the page
// after the entry's rotation, so a turned page is cut along what the user sees.

import { clearCrop, copyPageItem, cropFractions, effectiveSize, itemScale, quarterTurns, setCropFractions } from '../../pages/page-entry.js';
import { bundleSettingsKey, readJSONSetting, removeSetting, writeJSONSetting } from '../../pages/preferences.js';

export const SPLIT_MIN_COUNT = 2;
export const SPLIT_MAX_COUNT = 20;
export const SPLIT_FEATURE_IDS = Object.freeze({ split: 'page-split', join: 'page-join' });

export const SPLIT_TEXT = Object.freeze({
  nothingToSplit: '나눌 페이지를 선택하세요.',
  nothingToJoin: '합칠 페이지를 선택하세요.',
  badCount: '나눌 페이지 수는 2~20 사이의 정수로 입력하세요.',
  undoLabel: (direction) => (direction === 'horizontal' ? '페이지 나누기(위/아래)' : '페이지 나누기(왼쪽/오른쪽)'),
  done: (n, direction, parts) => `선택한 ${n}페이지를 ${direction === 'horizontal' ? '위/아래' : '왼쪽/오른쪽'} 방향 ${parts}개로 나눴습니다.`,
});

// The dialog's texts by mode and direction.
export function splitDialogTexts(mode, direction) {
  const horizontal = direction === 'horizontal';
  if (mode === 'join') {
    return {
      title: horizontal ? '페이지 합치기 — 왼쪽/오른쪽' : '페이지 합치기 — 위/아래',
      description: horizontal ? '선택한 페이지를 왼쪽에서 오른쪽 순서로 한 장에 합칩니다.' : '선택한 페이지를 위에서 아래 순서로 한 장에 합칩니다.',
      hint: '합칠 페이지 수와 같은 수의 페이지를 선택하세요. 한 장만 선택하면 다음 페이지부터 지정한 수만큼 합칩니다.',
      button: '합치기',
    };
  }
  return {
    title: horizontal ? '페이지 나누기 · 위/아래' : '페이지 나누기 · 왼쪽/오른쪽',
    description: horizontal ? '선택 페이지를 위에서 아래 방향으로 같은 높이로 나눕니다.' : '선택 페이지를 왼쪽에서 오른쪽 방향으로 같은 폭으로 나눕니다.',
    hint: horizontal ? '생성 순서: 위 → 아래' : '생성 순서: 왼쪽 → 오른쪽',
    button: '나누기',
  };
}

// A typed count: a whole number 2 … 20, else null.
export function parseSplitCount(text) {
  const trimmed = String(text ?? '').trim();
  if (!/^[+]?\d+$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return n >= SPLIT_MIN_COUNT && n <= SPLIT_MAX_COUNT ? n : null;
}

export const featureSettingsKey = (mode) => bundleSettingsKey('feature', SPLIT_FEATURE_IDS[mode] ?? SPLIT_FEATURE_IDS.split);

// The stored count of a mode's feature settings; 2 when there is none or it is not usable.
export function readStoredCount(mode) {
  const stored = readJSONSetting(featureSettingsKey(mode), () => true, null);
  return parseSplitCount(stored?.count) ?? SPLIT_MIN_COUNT;
}

export const writeStoredCount = (mode, count) => writeJSONSetting(featureSettingsKey(mode), { count });

export const removeStoredCount = (mode) => removeSetting(featureSettingsKey(mode));

// The parts of one entry, in reading order (top to bottom, or left to right).
export function splitEntry(entry, direction, parts) {
  const horizontal = direction === 'horizontal';
  if (entry.isBlank) {
    // A blank page has no window to cut: each part is a blank of the part's size.
    const shown = effectiveSize(entry);
    const s = itemScale(entry);
    const w = (horizontal ? shown.widthMM : shown.widthMM / parts) / s.x;
    const h = (horizontal ? shown.heightMM / parts : shown.heightMM) / s.y;
    const turned = quarterTurns(entry.rotation) % 2 === 1;
    return Array.from({ length: parts }, () => {
      const part = copyPageItem(entry);
      clearCrop(part);
      [part.widthMM, part.heightMM] = turned ? [h, w] : [w, h];
      return part;
    });
  }
  const { l, b, r, t } = cropFractions(entry);
  return Array.from({ length: parts }, (_, a) => {
    const part = copyPageItem(entry);
    if (horizontal) {
      const step = (t - b) / parts;
      setCropFractions(part, { l, r, t: t - a * step, b: t - (a + 1) * step });
    } else {
      const step = (r - l) / parts;
      setCropFractions(part, { l: l + a * step, r: l + (a + 1) * step, b, t });
    }
    return part;
  });
}

// The list with every selected entry replaced in place by its parts (worked from the last
// selected position to the first, so earlier positions stay put). Answers {items, made} with the
// made parts in list order.
export function splitSelection(items, selectedIds, direction, parts) {
  const list = [...items];
  const positions = list.map((e, i) => (selectedIds.has(e.id) ? i : -1)).filter((i) => i >= 0);
  const madeByPosition = [];
  for (let k = positions.length - 1; k >= 0; k -= 1) {
    const at = positions[k];
    const made = splitEntry(list[at], direction, parts);
    list.splice(at, 1, ...made);
    madeByPosition.unshift(made);
  }
  return { items: list, made: madeByPosition.flat(), count: positions.length };
}
