import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from './boot-page-fixture.js';
import { messageLog } from './dialogs/message-log.js';
import { configureToasts, showErrorList, showToast, TOAST_DURATION_MS, toastPlacement } from './toasts.js';

const toasts = () => [...document.querySelectorAll('#toastContainer .toast')];

beforeEach(() => {
  vi.useFakeTimers();
  loadWorkspaceMarkup();
  messageLog.clear();
});

afterEach(() => {
  vi.useRealTimers();
  configureToasts();
});

describe('showToast', () => {
  it('shows the trimmed message with its kind, role and close button, and logs it', () => {
    const toast = showToast('  저장했습니다.  ', 'success');
    expect(toasts()).toEqual([toast]);
    expect(toast.className).toBe('toast success');
    expect(toast.getAttribute('role')).toBe('status');
    expect(toast.querySelector('.toast-message').textContent).toBe('저장했습니다.');
    const close = toast.querySelector('.toast-close');
    expect([close.textContent, close.getAttribute('aria-label'), close.title]).toEqual(['×', '알림 닫기', '알림 닫기']);
    expect(showToast('실패', 'error').getAttribute('role')).toBe('alert');
    expect(messageLog.entries().map((e) => [e.kind, e.message])).toEqual([
      ['error', '실패'],
      ['success', '저장했습니다.'],
    ]);
  });

  it('shows and logs nothing for a blank message', () => {
    expect(showToast('   ', 'error')).toBeNull();
    expect(toasts()).toEqual([]);
    expect(messageLog.entries()).toEqual([]);
  });

  it('goes away after 3000 ms, or at once by its close button', () => {
    showToast('첫째');
    vi.advanceTimersByTime(TOAST_DURATION_MS - 1);
    expect(toasts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts()).toHaveLength(0);

    const toast = showToast('둘째', 'info');
    toast.querySelector('.toast-close').click();
    expect(toasts()).toHaveLength(0);
  });

  it('stops while hovered and runs out the time it had left after the pointer leaves', () => {
    const toast = showToast('읽는 중', 'info');
    vi.advanceTimersByTime(1000);
    toast.dispatchEvent(new Event('mouseenter'));
    expect(toast.classList.contains('is-paused')).toBe(true);
    vi.advanceTimersByTime(10_000);
    expect(toast.isConnected).toBe(true);

    toast.dispatchEvent(new Event('mouseleave'));
    expect(toast.classList.contains('is-paused')).toBe(false);
    vi.advanceTimersByTime(TOAST_DURATION_MS - 1000 - 1);
    expect(toast.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(toast.isConnected).toBe(false);
  });

  it('hands a success message to the open settings panel only', () => {
    const note = vi.fn();
    configureToasts({ showResultNote: note });
    showToast('적용했습니다.', 'success');
    showToast('안내', 'info');
    expect(note.mock.calls).toEqual([['적용했습니다.']]);
  });
});

it('showErrorList joins the distinct non-empty messages into one error toast', () => {
  expect(showErrorList(['', '  '])).toBeNull();
  const toast = showErrorList([' a.pdf: 실패 ', 'b.pdf: 실패', 'a.pdf: 실패', null]);
  expect(toast.className).toBe('toast error');
  expect(toast.querySelector('.toast-message').textContent).toBe('a.pdf: 실패\nb.pdf: 실패');
  expect(messageLog.entries()).toHaveLength(1);
});

describe('toastPlacement', () => {
  const view = { width: 1560, height: 920 };
  const actions = { top: 860 };
  // [name, open panel's box, expected]
  const CASES = [
    ['no panel: the corner', null, null],
    ['a panel docked at the right: left of it', { left: 1180 }, { right: 396, bottom: null, maxWidth: 1148 }],
    ['too little room beside it: above its buttons', { left: 260 }, { right: 16, bottom: 76, maxWidth: null }],
  ];
  it.each(CASES)('%s', (_, panel, expected) => {
    expect(toastPlacement(panel, actions, view)).toEqual(expected);
  });
});
