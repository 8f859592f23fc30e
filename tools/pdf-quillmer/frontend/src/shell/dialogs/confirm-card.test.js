import { beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import { handleShellKeydown } from '../boot-keys.js';
import { answerConfirmCard, confirmCard, isConfirmCardOpen, wireConfirmCard } from './confirm-card.js';

const $ = (id) => document.getElementById(id);
const key = (init) => {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  handleShellKeydown(event);
  return event;
};

beforeEach(() => {
  loadWorkspaceMarkup();
  wireConfirmCard();
  answerConfirmCard(false);
});

describe('confirmCard', () => {
  it('answers true, false or "secondary" by its buttons and restores itself afterwards', async () => {
    for (const [button, answer] of [
      ['btnConfirmCardAccept', true],
      ['btnConfirmCardCancel', false],
      ['btnConfirmCardSecondary', 'secondary'],
    ]) {
      const answered = confirmCard({ title: '문서 탭 닫기', message: '저장할까요?', confirmText: '예(Y)', secondaryText: '아니오(N)', focusAccept: true });
      expect($('confirmCardOverlay').hidden).toBe(false);
      expect($('btnConfirmCardAccept').classList.contains('is-default')).toBe(true);
      $(button).click();
      expect(await answered).toBe(answer);
      expect($('confirmCardOverlay').hidden).toBe(true);
      expect($('btnConfirmCardSecondary').hidden).toBe(true);
      expect($('btnConfirmCardAccept').classList.contains('is-default')).toBe(false);
    }
  });

  it('fills the texts and the danger style', () => {
    confirmCard({ title: '새로 시작', message: '모두 비울까요?', confirmText: '비우기', danger: true });
    expect([$('confirmCardTitle').textContent, $('confirmCardMessage').textContent, $('btnConfirmCardAccept').textContent]).toEqual([
      '새로 시작',
      '모두 비울까요?',
      '비우기',
    ]);
    expect($('btnConfirmCardAccept').classList.contains('confirm-danger')).toBe(true);
    expect($('btnConfirmCardSecondary').hidden).toBe(true);
    confirmCard({ title: 'b', message: 'c' });
    expect($('btnConfirmCardAccept').classList.contains('confirm-danger')).toBe(false);
    expect($('btnConfirmCardAccept').textContent).toBe('확인');
  });

  it('answers an open card false when a new one opens', async () => {
    const first = confirmCard({ title: '1', message: 'a' });
    const second = confirmCard({ title: '2', message: 'b' });
    expect(await first).toBe(false);
    expect(isConfirmCardOpen()).toBe(true);
    answerConfirmCard(true);
    expect(await second).toBe(true);
    answerConfirmCard(true); // nothing open: no effect
  });

  it('with a single action shows only the accept button, focuses it, and Escape still cancels', async () => {
    const answered = confirmCard({ title: '알림', message: '끝났습니다.', singleAction: true });
    expect($('btnConfirmCardCancel').hidden).toBe(true);
    await vi.waitFor(() => expect(document.activeElement.id).toBe('btnConfirmCardAccept'));
    expect(key({ key: 'Escape' }).defaultPrevented).toBe(true);
    expect(await answered).toBe(false);
    expect($('btnConfirmCardCancel').hidden).toBe(false);
  });

  it('focuses the cancel button by default', async () => {
    confirmCard({ title: 't', message: 'm' });
    await vi.waitFor(() => expect(document.activeElement.id).toBe('btnConfirmCardCancel'));
  });
});

describe('keyboard choices', () => {
  it('Y accepts and N chooses the secondary answer only when asked for', async () => {
    let answered = confirmCard({ title: 't', message: 'm', secondaryText: '아니오(N)', keyboardChoices: true });
    key({ key: 'ㅛ', code: 'KeyY' });
    expect(await answered).toBe(true);

    answered = confirmCard({ title: 't', message: 'm', secondaryText: '아니오(N)', keyboardChoices: true });
    key({ key: 'n', code: 'KeyN' });
    expect(await answered).toBe('secondary');

    // Without a secondary answer the letters do nothing.
    answered = confirmCard({ title: 't', message: 'm', keyboardChoices: true });
    expect(key({ key: 'y', code: 'KeyY' }).defaultPrevented).toBe(false);
    expect(isConfirmCardOpen()).toBe(true);
    answerConfirmCard(false);
    expect(await answered).toBe(false);
  });

  it('Enter accepts when the card focuses its accept button', async () => {
    const answered = confirmCard({ title: 't', message: 'm', secondaryText: '아니오(N)', keyboardChoices: true, focusAccept: true });
    key({ key: 'Enter' });
    expect(await answered).toBe(true);
  });
});
