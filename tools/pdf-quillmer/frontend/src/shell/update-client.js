// The page's side of updates: the silent check at every workspace start (it only shows the
// update button), the check from the Help menu (it always answers with a card), the update
// button, and starting the update.
//
// Updating ends the program: the back end starts the updater and quits about 1.2 s later. So
// before the update starts, the page asks about tabs with unsaved changes, as a close would.

import { $ } from '../lib/dom.js';

export const FALLBACK_VERSION = '1.0.7';
const BUTTON_ID = 'btnUpdateAvailable';

// `App`: the bridge (CheckForUpdate, DownloadAndStartUpdate, GetAppVersion); `unsavedTabs` () →
// the tabs whose changes an update would lose, each with its `title`.
export function createUpdateClient({ App, showToast, errorText, confirmCard, unsavedTabs = () => [], doc = document }) {
  let updating = false;

  function showUpdateButton(version) {
    let button = doc.getElementById(BUTTON_ID);
    if (!button) {
      button = doc.createElement('button');
      button.type = 'button';
      button.id = BUTTON_ID;
      button.className = 'menu-bar-update';
      button.addEventListener('click', () => startUpdate());
      const toggle = doc.getElementById('btnToggleToolbar');
      const bar = $('menuBar');
      if (toggle?.parentNode) {
        toggle.parentNode.insertBefore(button, toggle);
      } else {
        bar?.appendChild(button);
      }
    }
    button.textContent = `⬆ v${version} 업데이트`;
    button.classList.add('show');
  }

  async function checkForUpdateSilently() {
    try {
      const result = await App.CheckForUpdate();
      if (result?.needsUpdate) showUpdateButton(result.latestVersion);
    } catch {
      // A start without network must stay quiet.
    }
  }

  async function currentVersionOf(result) {
    if (result?.currentVersion) return result.currentVersion;
    try {
      return (await App.GetAppVersion()) || FALLBACK_VERSION;
    } catch {
      return FALLBACK_VERSION;
    }
  }

  async function checkForUpdateInteractive() {
    showToast('업데이트 확인 중…', 'info');
    let result;
    try {
      result = await App.CheckForUpdate();
    } catch (err) {
      showToast(`업데이트 확인 실패: ${errorText(err)}`, 'error');
      return;
    }
    if (!result?.success) {
      await confirmCard({
        title: '업데이트 확인 실패',
        message: result?.message || '업데이트 서버 응답을 확인하지 못했습니다.',
        singleAction: true,
      });
      return;
    }
    if (result.needsUpdate) {
      showUpdateButton(result.latestVersion);
      const accepted = await confirmCard({
        title: '업데이트 안내',
        message: `새 버전 ${result.latestVersion}이 있습니다.\n업데이트하시겠습니까?`,
        confirmText: '업데이트',
      });
      if (accepted === true) await startUpdate();
      return;
    }
    const message = result.message || `최신 버전을 이용중입니다.\n(현재 v${await currentVersionOf(result)})`;
    await confirmCard({ title: '업데이트 확인', message, singleAction: true });
  }

  function unsavedQuestion(tabs) {
    const lead =
      tabs.length === 1 ? `${tabs[0].title}에 저장되지 않은 변경사항이 있습니다.` : `수정된 문서 탭 ${tabs.length}개에 저장되지 않은 변경사항이 있습니다.`;
    return `${lead}\n업데이트하면 프로그램이 종료되어 저장하지 않은 변경사항을 잃습니다. 업데이트할까요?`;
  }

  async function startUpdate() {
    if (updating) return;
    updating = true;
    try {
      const tabs = unsavedTabs();
      if (tabs.length > 0) {
        const accepted = await confirmCard({
          title: '저장되지 않은 변경사항',
          message: unsavedQuestion(tabs),
          confirmText: '업데이트',
          danger: true,
        });
        if (accepted !== true) return;
      }
      showToast('업데이트 다운로드 중…', 'info');
      await App.DownloadAndStartUpdate();
      // The program quits by itself now.
    } catch (err) {
      showToast(`업데이트 실패: ${errorText(err)}`, 'error');
    } finally {
      updating = false;
    }
  }

  return { checkForUpdateSilently, checkForUpdateInteractive, showUpdateButton, startUpdate };
}
