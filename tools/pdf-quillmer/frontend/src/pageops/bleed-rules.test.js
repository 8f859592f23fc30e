import { describe, expect, it } from 'vitest';
import {
  BLEED_TEXT,
  bleedPanelView,
  chooseSizeMode,
  isBleedTargetReached,
  presetSides,
  restoreBleedSettings,
  toggleSide,
  validateBleedOptions,
} from './bleed-rules.js';

const A4 = { widthMM: 210, heightMM: 297 };

describe('bleed validation', () => {
  const amount = (bleedMM, extra = {}) => ({ sizeMode: 'amount', bleedMM, method: 'stretch', ...extra });
  const target = (w, h, extra = {}) => ({ sizeMode: 'target', targetWidthMM: w, targetHeightMM: h, method: 'symmetric', ...extra });
  it.each([
    ['3 mm', amount('3'), [A4], 3],
    ['0.1 mm', amount('0.1'), [A4], 0.1],
    ['0.05 mm', amount('0.05'), [A4], BLEED_TEXT.amountRange],
    ['not a number', amount('abc'), [A4], BLEED_TEXT.amountRange],
    ['target mode answers 0', target('216', '303'), [A4], 0],
    ['target above 5080', target('5081', '303'), [A4], BLEED_TEXT.targetRange],
    ['unknown method', amount('3', { method: 'blur' }), [A4], BLEED_TEXT.method],
    ['no side', amount('3', { sides: [] }), [A4], BLEED_TEXT.sides],
    ['bad side', amount('3', { sides: ['Left'] }), [A4], BLEED_TEXT.sides],
    ['page without size', amount('3'), [{ widthMM: 0, heightMM: 10 }], BLEED_TEXT.pageSize],
    ['width to grow without a side', target('216', '297', { sides: ['top'] }), [A4], BLEED_TEXT.targetSide],
    ['share as wide as the page', target('30', '10', { sides: ['left'] }), [{ widthMM: 10, heightMM: 10 }], BLEED_TEXT.targetShare],
    ['amount as wide as the page', amount('5', { sides: ['left'] }), [{ widthMM: 5, heightMM: 100 }], BLEED_TEXT.amountShare],
    ['amount on an untouched axis is fine', amount('5', { sides: ['top'] }), [{ widthMM: 5, heightMM: 100 }], 5],
    ['past the largest page', amount('50', { sides: ['left', 'right'] }), [{ widthMM: 5000, heightMM: 100 }], BLEED_TEXT.tooLarge],
    ['a reached page is not checked', target('216', '303', { sides: ['top'] }), [{ widthMM: 220, heightMM: 310 }], 0],
  ])('%s', (_name, options, sizes, want) => {
    if (typeof want === 'number') expect(validateBleedOptions(options, sizes)).toBe(want);
    else expect(() => validateBleedOptions(options, sizes)).toThrow(want);
  });

  it.each([
    [{ widthMM: 220, heightMM: 310 }, true],
    [{ widthMM: 220, heightMM: 200 }, true],
    [{ widthMM: 216.005, heightMM: 302.995 }, true],
    [A4, false],
  ])('target 216 × 303 reached by %o: %s', (size, want) => {
    expect(isBleedTargetReached({ sizeMode: 'target', targetWidthMM: '216', targetHeightMM: '303' }, size)).toBe(want);
  });
});

describe('bleed panel', () => {
  it('restores defaults and stored settings', () => {
    expect(restoreBleedSettings()).toMatchObject({ scope: 'selected', parity: 'all', sizeMode: 'target', method: 'stretch', bleedMM: '3' });
    expect(restoreBleedSettings({ method: 'mirror', sides: ['top', 'left'], expansionMode: 'amount' })).toMatchObject({
      method: 'symmetric',
      sides: ['left', 'top'],
      sizeMode: 'directions',
    });
    expect(restoreBleedSettings({ expansionMode: 'amount' }).sizeMode).toBe('amount');
  });

  it('follows the ticked sides with its size mode', () => {
    const start = restoreBleedSettings();
    const unticked = toggleSide(start, 'left', false);
    expect(unticked).toMatchObject({ sizeMode: 'directions', sides: ['right', 'top', 'bottom'] });
    expect(toggleSide(unticked, 'left', true)).toMatchObject({ sizeMode: 'amount', sides: ['left', 'right', 'top', 'bottom'] });
    expect(chooseSizeMode(unticked, 'target').sides).toHaveLength(4);
    expect(presetSides(start, 'frontCover')).toMatchObject({ sides: ['right', 'top', 'bottom'], sizeMode: 'directions' });
    expect(presetSides(unticked, 'all')).toMatchObject({ sides: ['left', 'right', 'top', 'bottom'], sizeMode: 'amount' });
  });

  const snapshot = {
    pageCount: 2,
    activePage: 1,
    pages: [
      { pageNumber: 1, selected: true, widthMM: 210, heightMM: 297 },
      { pageNumber: 2, selected: true, widthMM: 220, heightMM: 310 },
    ],
  };

  it('sums up the target mode with the kept pages', () => {
    const view = bleedPanelView(restoreBleedSettings(), snapshot);
    expect(view.summary).toEqual(['현재 1페이지: 210 × 297 → 216 × 303 mm', '적용 범위 2페이지: 1페이지 확장 · 1페이지 유지', BLEED_TEXT.keptNote]);
    expect(view.showTarget).toBe(true);
    expect(view.diagram.label).toBe('210 × 297 mm');
  });

  it('sums up the right side only in amount mode', () => {
    const form = { ...restoreBleedSettings(), sizeMode: 'directions', sides: ['right'], bleedMM: '2.5', scope: 'current' };
    const view = bleedPanelView(form, snapshot);
    expect(view.summary).toEqual(['오른쪽에 각각 2.5mm 추가', '현재 1페이지: 210 × 297 → 212.5 × 297 mm', '적용 범위 1페이지 / 원고 크기 유지']);
    expect(view.directionHint).toBe('파란 부분으로 확장합니다. 1방향 선택 / 그림은 현재 페이지 비율');
  });

  it('refuses to apply without a side or a page', () => {
    expect(bleedPanelView({ ...restoreBleedSettings(), sides: [] }, snapshot).canApply).toBe(false);
    const empty = bleedPanelView(restoreBleedSettings(), { pageCount: 0, pages: [] });
    expect([empty.canApply, empty.summary]).toEqual([false, [BLEED_TEXT.noDocument]]);
    expect(bleedPanelView({ ...restoreBleedSettings(), targetWidthMM: '0' }, snapshot).summary).toEqual([BLEED_TEXT.panelTarget]);
  });
});
