import { beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import { configureCloseRequest, handleCloseRequest, isCloseSaveOpen, isClosing, wireCloseRequest } from './close-request.js';
import { messageLog } from './message-log.js';

const $ = (id) => document.getElementById(id);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setUp({ started = true, tabs = [], saveActiveDocument = null, confirmFails = false } = {}) {
  const calls = [];
  const App = {
    ConfirmClose: vi.fn(async () => {
      calls.push('ConfirmClose');
      if (confirmFails) throw new Error('연결이 끊겼습니다');
    }),
  };
  const Quit = vi.fn(async () => calls.push('Quit'));
  let active = tabs[0]?.id ?? null;
  const tabOwner = {
    sessions: () => new Map(tabs.map((t) => [t.id, t])).values(),
    activeSessionId: () => active,
    storeActiveSession: vi.fn(),
    switchToTab: vi.fn(async (id) => {
      calls.push(`switch ${id}`);
      active = id;
    }),
  };
  configureCloseRequest({ App, Quit, workspaceStarted: () => started, tabs: tabOwner, saveActiveDocument });
  return { calls, tabOwner };
}

const tab = (id, title, { dirty = false, pages = 1 } = {}) => ({
  id,
  title,
  dirty,
  pageItems: Array.from({ length: pages }, (_, i) => ({ id: `${id}-${i}` })),
});

beforeEach(async () => {
  loadWorkspaceMarkup();
  wireCloseRequest();
  messageLog.clear();
  // A question left open by an earlier test would hold the closing flag.
  if (isClosing()) $('btnCloseSaveCancel').click();
});

describe('handleCloseRequest', () => {
  it('confirms and quits at once before the workspace has started', async () => {
    const { calls } = setUp({ started: false, tabs: [tab('document-1', '문서 1', { dirty: true })] });
    await handleCloseRequest();
    expect(calls).toEqual(['ConfirmClose', 'Quit']);
    expect(isCloseSaveOpen()).toBe(false);
  });

  it('confirms and quits when no tab holding pages is dirty', async () => {
    const { calls, tabOwner } = setUp({
      tabs: [tab('document-1', '문서 1'), tab('document-2', '문서 2', { dirty: true, pages: 0 })],
    });
    await handleCloseRequest();
    expect(tabOwner.storeActiveSession).toHaveBeenCalled();
    expect(calls).toEqual(['ConfirmClose', 'Quit']);
  });

  it('asks about one dirty tab by its title and refuses a second check while asking', async () => {
    const { calls } = setUp({ tabs: [tab('document-1', '보고서.pdf', { dirty: true })] });
    await handleCloseRequest();
    expect(isCloseSaveOpen()).toBe(true);
    expect($('closeSaveMessage').textContent).toBe('보고서.pdf에 저장되지 않은 변경사항이 있습니다. 저장한 후 종료할까요?');
    await handleCloseRequest();
    expect(calls).toEqual([]);

    // Cancel leaves the program running and allows the next check.
    $('btnCloseSaveCancel').click();
    expect(isCloseSaveOpen()).toBe(false);
    expect(isClosing()).toBe(false);
    await handleCloseRequest();
    expect(isCloseSaveOpen()).toBe(true);
  });

  it('counts several dirty tabs and closes without saving on "아니오(N)"', async () => {
    const { calls } = setUp({
      tabs: [tab('document-1', '문서 1', { dirty: true }), tab('document-2', '문서 2', { dirty: true }), tab('document-3', '문서 3')],
    });
    await handleCloseRequest();
    expect($('closeSaveMessage').textContent).toBe('수정된 문서 탭 2개를 차례로 저장한 후 종료할까요?');
    $('btnCloseWithoutSave').click();
    await settle();
    expect(calls).toEqual(['ConfirmClose', 'Quit']);
  });

  it('without a way to save, "예(Y)" cancels the close with the error toast', async () => {
    const { calls } = setUp({ tabs: [tab('document-1', '문서 1', { dirty: true })] });
    await handleCloseRequest();
    $('btnCloseWithSave').click();
    await settle();
    expect(calls).toEqual([]);
    expect(isClosing()).toBe(false);
    expect($('btnCloseWithSave').disabled).toBe(false);
    expect(messageLog.entries().map((e) => [e.kind, e.message])).toEqual([['error', '모든 문서 탭을 저장하지 못해 종료를 취소했습니다.']]);
  });

  it('saves each dirty tab in turn, switching to it first, then confirms', async () => {
    const tabs = [tab('document-1', '문서 1', { dirty: true }), tab('document-2', '문서 2', { dirty: true })];
    const { calls, tabOwner } = setUp({
      tabs,
      saveActiveDocument: async () => {
        calls.push(`save ${tabOwner.activeSessionId()}`);
        return true;
      },
    });
    await handleCloseRequest();
    $('btnCloseWithSave').click();
    await settle();
    expect(calls).toEqual(['save document-1', 'switch document-2', 'save document-2', 'ConfirmClose', 'Quit']);
  });

  it('stops at the first tab that does not save and keeps the program running', async () => {
    const tabs = [tab('document-1', '문서 1', { dirty: true }), tab('document-2', '문서 2', { dirty: true })];
    const { calls } = setUp({
      tabs,
      saveActiveDocument: async () => {
        calls.push('save');
        return false;
      },
    });
    await handleCloseRequest();
    $('btnCloseWithSave').click();
    await settle();
    expect(calls).toEqual(['save']);
    expect(isClosing()).toBe(false);
    expect(messageLog.entries()[0].message).toBe('모든 문서 탭을 저장하지 못해 종료를 취소했습니다.');
  });

  it('reports a failed confirmation and allows another attempt', async () => {
    setUp({ confirmFails: true });
    await handleCloseRequest();
    expect(isClosing()).toBe(false);
    expect(messageLog.entries()[0]).toMatchObject({ kind: 'error', message: '종료 실패: 연결이 끊겼습니다' });
  });

  it('the menu item "종료" runs the same check', async () => {
    const { calls } = setUp();
    $('menuExit').click();
    await settle();
    expect(calls).toEqual(['ConfirmClose', 'Quit']);
  });
});
