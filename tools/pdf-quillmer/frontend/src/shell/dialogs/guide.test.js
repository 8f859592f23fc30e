import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { configureAbout } from './about.js';
import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import { closeGuideCards, isGuideCardsOpen, sampleFileLabel, showGuideCards, wireGuideCards } from './guide.js';
import { GUIDE_DUPLEX_FLIP_MS } from './guide-cards.js';
import { messageLog } from './message-log.js';

const $ = (id) => document.getElementById(id);
const rows = () => [...document.querySelectorAll('#promotionFileOrderPreview .promotion-file-row')];
const rowLabels = () => rows().map((r) => r.querySelector('.promotion-file-pages').textContent);

beforeEach(() => {
  vi.useFakeTimers();
  loadWorkspaceMarkup();
  wireGuideCards();
  messageLog.clear();
});

afterEach(() => {
  closeGuideCards();
  vi.useRealTimers();
  configureAbout();
});

describe('guide cards', () => {
  it('open at card 1 with the link row, and step through all 8 cards', () => {
    showGuideCards();
    expect(isGuideCardsOpen()).toBe(true);
    expect([$('promotionTitle').textContent, $('promotionSubtitle').textContent]).toEqual(['타르벡스PDF 안내', '프로그램 및 홈페이지 안내']);
    expect($('promotionMessage').textContent).toBe('타르벡스소프트 홈페이지에서 다양한 프로그램을 만나보세요.');
    expect($('promotionPageIndicator').textContent).toBe('1 / 8');
    expect($('btnPromotionPrevious').disabled).toBe(true);
    expect($('promotionLinkRow').hidden).toBe(false);
    expect($('promotionContact').hidden).toBe(false);
    expect($('promotionHomepage').textContent).toMatch(/^타르벡스소프트 홈페이지 · https:\/\//);
    expect($('promotionMenus').hidden).toBe(true);

    for (let n = 2; n <= 8; n += 1) $('btnPromotionNext').click();
    expect($('promotionPageIndicator').textContent).toBe('8 / 8');
    expect($('promotionMessage').textContent).toBe('저장하고 인쇄하기');
    expect($('btnPromotionNext').disabled).toBe(true);
    expect($('promotionLinkRow').hidden).toBe(true);
    const chips = [...$('promotionMenus').children];
    expect(chips).toHaveLength(7);
    expect(chips[0].textContent).toBe('파일›PDF 저장');
    expect(chips[0].querySelector('.promotion-menu-command').textContent).toBe('PDF 저장');
  });

  it('animates the file-order copy on card 2 and stops when the card is left', () => {
    showGuideCards();
    $('btnPromotionNext').click();
    expect(rows().map((r) => r.querySelector('.promotion-file-name').textContent)).toEqual([
      '파일_A.pdf',
      '파일_B.pdf',
      '파일_C.pdf',
      '파일_D.pdf',
      '파일_E.pdf',
    ]);
    const buttons = rows().map((r) => [...r.querySelectorAll('button')].map((b) => b.disabled));
    expect(buttons[0]).toEqual([true, false, false]);
    expect(buttons[4]).toEqual([false, true, false]);

    expect(rowLabels()).toEqual(['1p + 빈쪽', '27p + 빈쪽', '68p', '5p + 빈쪽', '36p']);
    expect($('chkPromotionDuplexAlign').checked).toBe(true);
    expect(rows().map((r) => r.classList.contains('is-odd'))).toEqual([true, true, false, true, false]);
    vi.advanceTimersByTime(GUIDE_DUPLEX_FLIP_MS);
    expect(rowLabels()).toEqual(['1p', '27p', '68p', '5p', '36p']);
    expect($('chkPromotionDuplexAlign').checked).toBe(false);
    vi.advanceTimersByTime(GUIDE_DUPLEX_FLIP_MS);
    expect(rowLabels()[0]).toBe('1p + 빈쪽');

    $('btnPromotionNext').click();
    expect($('promotionFileOrderPreview').hidden).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('closing resolves the promise, and reopening starts at card 1', async () => {
    const closed = showGuideCards();
    $('btnPromotionNext').click();
    $('btnPromotionNext').click();
    $('btnPromotionClose').click();
    await expect(closed).resolves.toBeUndefined();
    expect(isGuideCardsOpen()).toBe(false);
    showGuideCards();
    expect($('promotionPageIndicator').textContent).toBe('1 / 8');
  });

  it('opens the homepage in the system browser, and says so when it cannot', async () => {
    const openURL = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('xdg-open 없음'));
    configureAbout({ openURL });
    showGuideCards();
    $('promotionHomepage').click();
    $('promotionHomepage').click();
    await vi.runAllTimersAsync();
    expect(openURL).toHaveBeenCalledTimes(2);
    expect(openURL.mock.calls[0][0]).toMatch(/^https:\/\//);
    expect(messageLog.entries().map((e) => e.message)).toEqual(['홈페이지를 열 수 없습니다: xdg-open 없음']);
  });

  it('labels a sample file by its parity only while duplex is on', () => {
    expect([sampleFileLabel(27, true), sampleFileLabel(27, false), sampleFileLabel(68, true)]).toEqual(['27p + 빈쪽', '27p', '68p']);
  });
});
