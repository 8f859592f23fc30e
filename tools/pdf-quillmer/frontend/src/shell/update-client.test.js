import { beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from './boot-page-fixture.js';
import { createUpdateClient } from './update-client.js';

const $ = (id) => document.getElementById(id);

// A fake bridge whose CheckForUpdate answers `check` (or rejects with it when it is an Error).
function setup({ check = {}, download = null, unsaved = [], answers = [] } = {}) {
  const calls = [];
  const App = {
    CheckForUpdate: vi.fn(async () => {
      calls.push('CheckForUpdate');
      if (check instanceof Error) throw check;
      return check;
    }),
    DownloadAndStartUpdate: vi.fn(async () => {
      calls.push('DownloadAndStartUpdate');
      if (download) throw download;
      return null;
    }),
    GetAppVersion: vi.fn(async () => '1.0.7'),
  };
  const toasts = [];
  const cards = [];
  const confirmCard = vi.fn(async (options) => {
    cards.push(options);
    calls.push(`card:${options.title}`);
    return answers.shift() ?? false;
  });
  const client = createUpdateClient({
    App,
    showToast: (message, kind) => toasts.push([message, kind]),
    errorText: (err) => err.message,
    confirmCard,
    unsavedTabs: () => unsaved,
  });
  return { client, App, toasts, cards, calls };
}

beforeEach(() => {
  loadWorkspaceMarkup();
});

describe('the update button', () => {
  it('is made once, before the toolbar toggle, and starts the update', async () => {
    const { client, calls } = setup();
    client.showUpdateButton('1.0.9');
    client.showUpdateButton('1.0.10');
    const buttons = document.querySelectorAll('#btnUpdateAvailable');
    expect(buttons).toHaveLength(1);
    const button = buttons[0];
    expect(button.nextElementSibling?.id).toBe('btnToggleToolbar');
    expect(button.textContent).toBe('⬆ v1.0.10 업데이트');
    expect(button.classList.contains('show')).toBe(true);
    button.click();
    await vi.waitFor(() => expect(calls).toEqual(['DownloadAndStartUpdate']));
  });

  it('is shown by the silent check only when an update is needed, and failures stay silent', async () => {
    for (const [check, shown] of [
      [{ success: true, needsUpdate: false, latestVersion: '1.0.7' }, false],
      [new Error('offline'), false],
      [{ success: true, needsUpdate: true, latestVersion: '1.0.8' }, true],
    ]) {
      loadWorkspaceMarkup();
      const { client, toasts, cards } = setup({ check });
      await client.checkForUpdateSilently();
      expect(Boolean($('btnUpdateAvailable')?.classList.contains('show'))).toBe(shown);
      expect(toasts).toEqual([]);
      expect(cards).toEqual([]);
    }
  });
});

describe('the Help menu check', () => {
  it('answers every outcome with its card or toast', async () => {
    const cases = [
      {
        check: { success: false, message: '' },
        card: { title: '업데이트 확인 실패', message: '업데이트 서버 응답을 확인하지 못했습니다.', singleAction: true },
      },
      {
        check: { success: false, message: '업데이트 서버에 연결할 수 없습니다.' },
        card: { title: '업데이트 확인 실패', message: '업데이트 서버에 연결할 수 없습니다.', singleAction: true },
      },
      {
        check: { success: true, needsUpdate: false, message: '', currentVersion: '' },
        card: { title: '업데이트 확인', message: '최신 버전을 이용중입니다.\n(현재 v1.0.7)', singleAction: true },
      },
      {
        check: { success: true, needsUpdate: true, latestVersion: '1.0.8' },
        card: { title: '업데이트 안내', message: '새 버전 1.0.8이 있습니다.\n업데이트하시겠습니까?', confirmText: '업데이트' },
      },
    ];
    for (const { check, card } of cases) {
      const { client, toasts, cards, App } = setup({ check });
      await client.checkForUpdateInteractive();
      expect(toasts[0]).toEqual(['업데이트 확인 중…', 'info']);
      expect(cards).toEqual([card]);
      // Declined: nothing is downloaded.
      expect(App.DownloadAndStartUpdate).not.toHaveBeenCalled();
    }

    const failed = setup({ check: new Error('bridge down') });
    await failed.client.checkForUpdateInteractive();
    expect(failed.toasts).toEqual([
      ['업데이트 확인 중…', 'info'],
      ['업데이트 확인 실패: bridge down', 'error'],
    ]);
  });

  it('starts the update once the user accepts', async () => {
    const { client, calls, toasts } = setup({ check: { success: true, needsUpdate: true, latestVersion: '1.0.8' }, answers: [true] });
    await client.checkForUpdateInteractive();
    expect(calls).toEqual(['CheckForUpdate', 'card:업데이트 안내', 'DownloadAndStartUpdate']);
    expect(toasts.at(-1)).toEqual(['업데이트 다운로드 중…', 'info']);
  });
});

describe('startUpdate', () => {
  it('asks about unsaved tabs first and starts nothing when declined', async () => {
    const declined = setup({ unsaved: [{ title: '견적서' }], answers: [false] });
    await declined.client.startUpdate();
    expect(declined.calls).toEqual(['card:저장되지 않은 변경사항']);
    expect(declined.cards[0].message).toBe(
      '견적서에 저장되지 않은 변경사항이 있습니다.\n업데이트하면 프로그램이 종료되어 저장하지 않은 변경사항을 잃습니다. 업데이트할까요?',
    );

    const accepted = setup({ unsaved: [{ title: 'a' }, { title: 'b' }], answers: [true] });
    await accepted.client.startUpdate();
    expect(accepted.calls).toEqual(['card:저장되지 않은 변경사항', 'DownloadAndStartUpdate']);
    expect(accepted.cards[0].message.startsWith('수정된 문서 탭 2개에')).toBe(true);
  });

  it('shows the failure and runs one update at a time', async () => {
    const { client, App, toasts } = setup({ download: new Error('다운로드 실패: HTTP 404') });
    await Promise.all([client.startUpdate(), client.startUpdate()]);
    expect(App.DownloadAndStartUpdate).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([
      ['업데이트 다운로드 중…', 'info'],
      ['업데이트 실패: 다운로드 실패: HTTP 404', 'error'],
    ]);
  });
});
