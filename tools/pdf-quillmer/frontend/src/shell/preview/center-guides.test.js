import { beforeEach, describe, expect, test, vi } from 'vitest';

import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import { centerGuideStatus, createCenterGuides, formatInset, insetBox, parseGuideInset } from './center-guides.js';
import { testHooks } from '../page-hooks-fixture.js';

const $ = (id) => document.getElementById(id);

describe('inset box', () => {
  test.each([
    { name: 'a 90 mm wide page has none', size: [90, 297], inset: 20, box: null },
    { name: 'a page under 100 mm high has none', size: [297, 99.9], inset: 20, box: null },
    { name: 'inset 0 has none', size: [210, 297], inset: 0, box: null },
    { name: 'inset reaching half a side has none', size: [100, 297], inset: 50, box: null },
    { name: 'A4 with 20 mm', size: [210, 297], inset: 20, box: { across: 9.52, down: 6.73 } },
    { name: 'just under half a side', size: [100, 100], inset: 49.9, box: { across: 49.9, down: 49.9 } },
  ])('$name', ({ size, inset, box }) => {
    const result = insetBox(size[0], size[1], inset);
    if (box === null) {
      expect(result).toBeNull();
      return;
    }
    expect(result.left).toBeCloseTo(box.across, 2);
    expect(result.right).toBeCloseTo(box.across, 2);
    expect(result.top).toBeCloseTo(box.down, 2);
    expect(result.bottom).toBeCloseTo(box.down, 2);
  });
});

test.each([
  ['', { ok: false }],
  ['   ', { ok: false }],
  ['abc', { ok: false }],
  ['-0.1', { ok: false }],
  ['80.01', { ok: false }],
  ['0', { ok: true, inset: 0 }],
  ['80', { ok: true, inset: 80 }],
  [' 12.34 ', { ok: true, inset: 12.3 }],
])('typed inset "%s"', (text, expected) => {
  expect(parseGuideInset(text)).toEqual(expected);
});

test('status texts name the inset with at most one decimal', () => {
  expect(formatInset(12.5)).toBe('12.5mm');
  expect(formatInset(20)).toBe('20mm');
  expect(centerGuideStatus(true, 12.5)).toBe('가운데 가이드선 표시. 가로·세로 100mm 이상이면 사방 12.5mm 안쪽 박스도 표시');
  expect(centerGuideStatus(true, 0)).toBe('가운데 가이드선 표시. 안쪽 박스는 간격을 0으로 두어 숨김');
  expect(centerGuideStatus(false, 20)).toBe('가운데 가이드선 숨김');
});

describe('switch, boxes and dialog on the workspace markup', () => {
  let guides;
  let ui;
  let wrapper;
  const a4 = { id: 'a4', widthMM: 210, heightMM: 297, rotation: 0 };
  const narrow = { id: 'narrow', widthMM: 90, heightMM: 297, rotation: 0 };

  beforeEach(() => {
    localStorage.clear();
    loadWorkspaceMarkup();
    ui = { setStatus: vi.fn(), showToast: vi.fn() };
    const store = { tabList: () => [{ items: [a4, narrow] }] };
    guides = createCenterGuides({ store, hooks: testHooks(), ...ui });
    guides.wireGuideInsetDialog(() => {});
    wrapper = document.createElement('div');
    wrapper.className = 'preview-page-wrapper';
    wrapper.dataset.itemId = 'a4';
    $('previewPanel').append(wrapper);
  });

  const boxIn = (element) => element.querySelector('.center-guide-inset');

  test('the switch sets the class, the menu check and the stored setting', () => {
    guides.toggleCenterGuides();
    expect($('app').classList.contains('center-guides-visible')).toBe(true);
    expect($('menuCenterGuides').getAttribute('aria-checked')).toBe('true');
    expect(localStorage.getItem('pdf-merge-center-guides')).toBe('1');
    expect(ui.setStatus).toHaveBeenLastCalledWith(centerGuideStatus(true, 20));
    guides.toggleCenterGuides();
    expect($('app').classList.contains('center-guides-visible')).toBe(false);
    expect(ui.setStatus).toHaveBeenLastCalledWith('가운데 가이드선 숨김');
  });

  test('boxes are placed per page size and follow a changed inset', () => {
    guides.placeCenterGuideInsets(wrapper, a4);
    expect(boxIn(wrapper).style.left).toMatch(/^9\.52/);
    expect(boxIn(wrapper).style.top).toMatch(/^6\.73/);
    guides.placeCenterGuideInsets(wrapper, a4);
    expect(wrapper.querySelectorAll('.center-guide-inset')).toHaveLength(1);

    const other = document.createElement('div');
    guides.placeCenterGuideInsets(other, narrow);
    expect(boxIn(other)).toBeNull();

    guides.openGuideInsetDialog();
    expect($('guideInsetOverlay').hidden).toBe(false);
    expect($('inpGuideInsetMM').value).toBe('20');
    $('inpGuideInsetMM').value = '0';
    $('btnGuideInsetApply').click();
    expect($('guideInsetOverlay').hidden).toBe(true);
    expect(boxIn(wrapper)).toBeNull();
    expect(localStorage.getItem('pdf-merge-center-guide-inset')).toBe('0');
    expect(ui.setStatus).toHaveBeenLastCalledWith('가운데 가이드 안쪽 간격을 0mm로 저장했습니다.');
  });

  test('a refused inset keeps the dialog open and the old inset', () => {
    guides.openGuideInsetDialog();
    $('inpGuideInsetMM').value = '81';
    $('btnGuideInsetApply').click();
    expect(ui.showToast).toHaveBeenCalledWith('간격은 0~80mm 사이로 입력하세요.', 'error');
    expect($('guideInsetOverlay').hidden).toBe(false);
    expect(guides.guideInset()).toBe(20);
    expect(localStorage.getItem('pdf-merge-center-guide-inset')).toBeNull();
  });
});
