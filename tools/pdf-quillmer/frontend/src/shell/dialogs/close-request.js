// The page's side of closing the program. The back end refuses every close of the window until
// the page has called ConfirmClose, and tells the page with "app:close-request"; the page then
// checks for unsaved tabs and either confirms and quits, or asks first. The same check runs for
// the menu item "종료".

import { $, isOpen, mountMarkup, nextFrame } from '../../lib/dom.js';
import { errorText } from '../../pages/status.js';
import { showToast } from '../toasts.js';
import closeSaveDialogMarkup from './close-request.html?raw';

// The question, mounted once at boot before anything looks its elements up.
export function mountCloseSaveDialog(doc = document) {
  mountMarkup(closeSaveDialogMarkup, doc);
}

// Collaborators wired at boot. `tabs` is the tab owner: {sessions() → iterable of tabs, each
// with `dirty` and `pageItems`; activeSessionId(); storeActiveSession(); switchToTab(id)}.
// `saveActiveDocument` () → true when the active tab was saved; absent until saving exists,
// and then no tab can be saved before closing.
const parts = {
  App: null,
  Quit: null,
  workspaceStarted: () => false,
  tabs: null,
  saveActiveDocument: null,
};

export function configureCloseRequest(collaborators = {}) {
  for (const name of Object.keys(parts)) {
    if (name in collaborators) parts[name] = collaborators[name];
  }
}

// One close check at a time: the back end may report a second close attempt while the first
// question is still open.
let closing = false;

export const isClosing = () => closing;

export const isCloseSaveOpen = () => isOpen('closeSaveOverlay');

async function confirmAndQuit() {
  try {
    await parts.App.ConfirmClose();
    await parts.Quit();
  } catch (err) {
    closing = false;
    showToast(`종료 실패: ${errorText(err)}`, 'error');
  }
}

// Dirty tabs that hold pages; a dirty tab without pages has nothing to lose.
export function unsavedTabs() {
  const sessions = parts.tabs?.sessions?.() ?? [];
  return [...sessions].filter((tab) => tab.dirty && (tab.pageItems?.length ?? 0) > 0);
}

// The same tabs with the active tab's working values stored first (the update asks about them).
export function pendingUnsavedTabs() {
  parts.tabs?.storeActiveSession?.();
  return unsavedTabs();
}

function closeSaveQuestion(tabs) {
  if (tabs.length === 1) return `${tabs[0].title}에 저장되지 않은 변경사항이 있습니다. 저장한 후 종료할까요?`;
  return `수정된 문서 탭 ${tabs.length}개를 차례로 저장한 후 종료할까요?`;
}

async function askSaveBeforeClose() {
  parts.tabs?.storeActiveSession?.();
  const tabs = unsavedTabs();
  if (tabs.length === 0) {
    await confirmAndQuit();
    return;
  }
  $('closeSaveMessage').textContent = closeSaveQuestion(tabs);
  $('closeSaveOverlay').hidden = false;
  nextFrame(() => $('btnCloseWithSave')?.focus());
}

export async function handleCloseRequest() {
  if (closing) return;
  closing = true;
  if (!parts.workspaceStarted()) {
    await confirmAndQuit();
    return;
  }
  try {
    await askSaveBeforeClose();
  } catch (err) {
    closing = false;
    showToast(`종료 실패: ${errorText(err)}`, 'error');
  }
}

export function closeSaveDialog() {
  $('closeSaveOverlay').hidden = true;
  closing = false;
}

export async function closeWithoutSaving() {
  $('closeSaveOverlay').hidden = true;
  await confirmAndQuit();
}

async function saveTab(tab) {
  if (!parts.saveActiveDocument) return false;
  if (parts.tabs?.activeSessionId?.() !== tab.id) await parts.tabs?.switchToTab?.(tab.id);
  // A refused switch (a command still running) must not save whichever tab is shown instead.
  if (parts.tabs?.activeSessionId?.() !== tab.id) return false;
  try {
    return (await parts.saveActiveDocument()) === true;
  } catch {
    return false;
  }
}

export async function saveAllAndClose() {
  const button = $('btnCloseWithSave');
  button.disabled = true;
  $('closeSaveOverlay').hidden = true;
  parts.tabs?.storeActiveSession?.();
  for (const tab of unsavedTabs()) {
    if (!(await saveTab(tab))) {
      button.disabled = false;
      showToast('모든 문서 탭을 저장하지 못해 종료를 취소했습니다.', 'error');
      closing = false;
      return;
    }
    parts.tabs?.storeActiveSession?.();
  }
  button.disabled = false;
  await confirmAndQuit();
}

export function wireCloseRequest() {
  $('menuExit')?.addEventListener('click', () => handleCloseRequest());
  $('btnCloseSaveCancel')?.addEventListener('click', closeSaveDialog);
  $('btnCloseWithoutSave')?.addEventListener('click', () => closeWithoutSaving());
  $('btnCloseWithSave')?.addEventListener('click', () => saveAllAndClose());
}
