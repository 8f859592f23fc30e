import { describe, expect, it } from 'vitest';

import {
  centredMargins,
  cropEntryByMargins,
  cropPlan,
  dragMoved,
  fieldText,
  firstTooSmall,
  moveRect,
  normalizeMargins,
  rectToMargins,
  resizeRect,
  selectionStatus,
} from './crop-rules.js';
import { effectiveSize } from '../../pages/page-entry.js';

const page = (extra = {}) => ({ id: 'p', filePath: '/a.pdf', pageNo: 1, rotation: 0, widthMM: 210, heightMM: 297, ...extra });
const blank = (extra = {}) => ({ id: 'b', filePath: '', pageNo: 0, isBlank: true, rotation: 0, widthMM: 210, heightMM: 297, ...extra });
const all10 = { top: 10, bottom: 10, left: 10, right: 10 };
const sizeOf = (e) => {
  const s = effectiveSize(e);
  return [Number(s.widthMM.toFixed(6)), Number(s.heightMM.toFixed(6))];
};

describe('cropping one entry by margins leaves its shown size less the margins', () => {
  it.each([
    ['A4 page, 10 mm each side', page(), all10, [190, 277]],
    ['page scaled 2 × 2', page({ scaleX: 2, scaleY: 2 }), all10, [400, 574]],
    ['page turned 90°', page({ rotation: 90 }), { top: 5, bottom: 15, left: 20, right: 0 }, [277, 190]],
    ['page with a crop window', page({ cropLeft: 0.1, cropBottom: 0, cropRight: 0.9, cropTop: 0.5 }), all10, [148, 128.5]],
    ['blank page', blank(), all10, [190, 277]],
    ['blank page turned 90°, scaled 2 × 1', blank({ rotation: 90, scaleX: 2 }), { top: 0, bottom: 10, left: 20, right: 0 }, [574, 200]],
  ])('%s', (_name, entry, margins, expected) => {
    expect(cropEntryByMargins(entry, margins)).toBe(true);
    expect(sizeOf(entry)).toEqual(expected);
  });

  it('turns the margins into a window of the shown page, and a blank into a smaller blank', () => {
    const turned = page({ rotation: 90 });
    cropEntryByMargins(turned, { top: 0, bottom: 0, left: 29.7, right: 0 });
    expect(turned.cropLeft).toBeCloseTo(0.1, 9);
    expect(turned.cropRight).toBe(1);
    const b = blank({ rotation: 90 });
    cropEntryByMargins(b, { top: 0, bottom: 0, left: 97, right: 0 });
    expect(b).toMatchObject({ widthMM: 210, heightMM: 200 });
    expect(b.cropLeft).toBeUndefined();
  });

  it('leaves zero margins and entries without a size alone', () => {
    const e = page();
    expect(cropEntryByMargins(e, { top: 0, bottom: '', left: 'x', right: -4 })).toBe(false);
    expect(e.cropLeft).toBeUndefined();
    expect(cropEntryByMargins(page({ widthMM: 0 }), all10)).toBe(false);
  });
});

describe('margins and the size mode', () => {
  it('rounds typed margins to 0.1 mm and reads non-positive or non-numeric values as 0', () => {
    expect(normalizeMargins({ top: '12.34', bottom: -3, left: 'abc', right: 7.05 })).toEqual({ top: 12.3, bottom: 0, left: 0, right: 7.1 });
    expect([fieldText(0), fieldText(12), fieldText(98.5)]).toEqual(['0', '12.0', '98.5']);
  });

  it.each([
    ['100 × 100 on A4', [100, 100], { top: 98.5, bottom: 98.5, left: 55, right: 55 }],
    ['a side larger than the page keeps the page side', [300, 200], { top: 48.5, bottom: 48.5, left: 0, right: 0 }],
    ['empty or non-positive keeps the page', ['', -5], { top: 0, bottom: 0, left: 0, right: 0 }],
  ])('%s', (_name, [w, h], expected) => {
    expect(centredMargins({ widthMM: 210, heightMM: 297 }, w, h)).toEqual(expected);
  });
});

describe('the dialog plan', () => {
  const items = [page({ id: 'a' }), page({ id: 'b', widthMM: 100, heightMM: 100 }), page({ id: 'c' })];
  const base = { scope: 'selected', parity: 'all', mode: 'margins', margins: all10 };

  it('shows the current and result size of the model and the plan', () => {
    const plan = cropPlan(items, new Set(['a']), 'a', base);
    expect(plan.current).toEqual({ widthMM: 210, heightMM: 297 });
    expect(plan.result).toEqual({ widthMM: 190, heightMM: 277 });
    expect(plan).toMatchObject({ canApply: true, hintIsError: false, hint: '선택 페이지 · 홀수/짝수 모두: 1페이지에 사방 여백 방식으로 각각 적용합니다.' });
  });

  it.each([
    ['nothing selected', new Set(), base, '오려낼 선택 페이지를 고르거나 적용 범위를 모든 페이지로 바꾸세요.'],
    ['no page of the parity', new Set(['b']), { ...base, parity: 'odd' }, '선택 페이지 범위에 홀수 페이지가 없습니다.'],
    [
      'too small a result',
      new Set(['a']),
      { ...base, margins: { top: 150, bottom: 147, left: 0, right: 0 } },
      '오려낸 후 가로·세로는 각각 1 mm 이상이어야 합니다.',
    ],
  ])('refuses: %s', (_name, selected, options, hint) => {
    expect(cropPlan(items, selected, 'a', options)).toMatchObject({ canApply: false, hintIsError: true, hint });
  });

  it('in size mode finds the page that would become too small', () => {
    // Margins mode with 60 mm on each side: A4 survives, the 100 mm page does not.
    const options = { ...base, scope: 'all', margins: { top: 0, bottom: 0, left: 49.6, right: 49.6 } };
    expect(firstTooSmall(items, options).size.widthMM).toBeCloseTo(0.8, 6);
    expect(firstTooSmall(items, { ...options, mode: 'size', width: 100, height: 100 })).toBeNull();
  });
});

describe('the rectangle on the preview', () => {
  const A4 = { widthMM: 210, heightMM: 297 };

  it('measures its distances to the page edges in mm of the shown page', () => {
    const rect = { left: 0.1, top: 0.2, right: 0.75, bottom: 0.9 };
    expect(rectToMargins(rect, A4)).toEqual({ top: 59.4, bottom: 29.7, left: 21, right: 52.5 });
    expect(selectionStatus(rect, A4)).toBe('선택 136.5 × 207.9 mm · 상 59.4 / 하 29.7 / 좌 21.0 / 우 52.5 · Enter/더블클릭=오려내기');
  });

  it('counts a drag as moved only beyond the threshold of its kind', () => {
    const start = { x: 0.5, y: 0.5 };
    const at = (d) => ({ x: 0.5 + d, y: 0.5 });
    expect([dragMoved('create', start, at(0.0039)), dragMoved('create', start, at(0.0041))]).toEqual([false, true]);
    expect([dragMoved('resize', start, at(0.0019)), dragMoved('resize', start, at(0.0021))]).toEqual([false, true]);
    expect([dragMoved('move', start, at(0.0009)), dragMoved('move', start, at(0.0011))]).toEqual([false, true]);
  });

  it('resizes around the opposite corner and moves only inside the page', () => {
    const rect = { left: 0.2, top: 0.2, right: 0.6, bottom: 0.6 };
    expect(resizeRect(rect, 'nw', { x: 0.8, y: 0.1 })).toEqual({ left: 0.6, top: 0.1, right: 0.8, bottom: 0.6 });
    expect(resizeRect(rect, 'se', { x: 0.9, y: 0.7 })).toEqual({ left: 0.2, top: 0.2, right: 0.9, bottom: 0.7 });
    const moved = moveRect(rect, 0.7, -0.5);
    expect(moved.left).toBeCloseTo(0.6, 9);
    expect(moved.right).toBeCloseTo(1, 9);
    expect(moved.top).toBe(0);
    expect(moved.bottom).toBeCloseTo(0.4, 9);
  });
});
