import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { protectModalBackdrops } from '../lib/modal-backdrops.js';
import { mountDialogs } from './boot-markup.js';
import { loadFrameMarkup, loadWorkspaceMarkup } from './boot-page-fixture.js';
import { createWorkspaceBoot } from './boot.js';
import { messageLog } from './dialogs/message-log.js';

// The display library is not needed to start the workspace.
vi.mock('../rendering/display-library.js', () => ({ configureDisplayLibrary: () => ({}) }));

function recordingParts(calls, names) {
  return Object.fromEntries(names.map((name) => [name, vi.fn((...args) => void calls.push([name, ...args]))]));
}

const FIRST_START_PARTS = ['buildSplitFrame', 'mountFeatures', 'mountPlugins', 'wireShellControls', 'wireControls', 'installFileDrop'];
const EVERY_START_PARTS = ['restoreTabState', 'renderAll', 'renderTabStrip', 'buildPluginMenu', 'openPendingLaunchFiles', 'checkForUpdatesSilently'];

function fakeEvents() {
  const handlers = new Map();
  return {
    EventsOn: vi.fn((name, handler) => handlers.set(name, handler)),
    emit: (name, payload) => handlers.get(name)?.(payload),
    names: () => [...handlers.keys()],
  };
}

let warn;
beforeEach(() => {
  loadWorkspaceMarkup();
  messageLog.clear();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('startWorkspace', () => {
  it('runs the first start in its order and later starts repeat only the every-time steps', async () => {
    const calls = [];
    const App = { ListFeatures: async () => ['page-split'], ListPlugins: async () => ['nup-js'] };
    const boot = createWorkspaceBoot({
      App,
      EventsOn: () => {},
      handleCloseRequest: () => {},
      parts: recordingParts(calls, [...FIRST_START_PARTS, ...EVERY_START_PARTS]),
    });
    expect(boot.isWorkspaceStarted()).toBe(false);
    await boot.startWorkspace();
    expect(boot.isWorkspaceStarted()).toBe(true);
    expect(calls).toEqual([
      ['buildSplitFrame'],
      ['mountFeatures', ['page-split']],
      ['mountPlugins', ['nup-js']],
      ['wireShellControls'],
      ['wireControls'],
      ['installFileDrop'],
      ...EVERY_START_PARTS.map((name) => [name]),
    ]);

    calls.length = 0;
    await boot.startWorkspace('3개 파일을 열었습니다.', 'info');
    expect(calls).toEqual(EVERY_START_PARTS.map((name) => [name]));
    expect(messageLog.entries()[0]).toMatchObject({ kind: 'info', message: '3개 파일을 열었습니다.' });
    expect(warn).not.toHaveBeenCalled();
  });

  it('starts without the extension lists the back end does not offer or fails to give', async () => {
    const calls = [];
    const App = { ListPlugins: async () => Promise.reject(new Error('목록 파일이 손상되었습니다')) };
    const boot = createWorkspaceBoot({
      App,
      EventsOn: () => {},
      handleCloseRequest: () => {},
      parts: recordingParts(calls, ['mountFeatures', 'mountPlugins', 'wireShellControls']),
    });
    await boot.startWorkspace();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['기본 편집 기능 목록을 불러오지 못했습니다.', '플러그인 UI 목록을 불러오지 못했습니다.']);
    expect(calls).toEqual([['wireShellControls']]);
  });

  it('shows the empty workspace when no tab owner is there', async () => {
    const boot = createWorkspaceBoot({ App: {}, EventsOn: () => {}, handleCloseRequest: () => {} });
    await boot.startWorkspace();
    expect(document.getElementById('app').classList.contains('no-document-open')).toBe(true);
  });

  it('refuses a part it does not know, so a misspelt part cannot be skipped silently', () => {
    expect(() => createWorkspaceBoot({ App: {}, EventsOn: () => {}, handleCloseRequest: () => {}, parts: { renderAl: () => {} } })).toThrow(
      /unknown workspace part: renderAl/,
    );
  });
});

describe('onDocumentLoaded', () => {
  it('installs the guards, subscribes, reports readiness and then starts the workspace', async () => {
    const calls = [];
    const events = fakeEvents();
    const handleCloseRequest = vi.fn();
    const parts = recordingParts(calls, ['installNumberFieldWheelGuard', 'installTabFocusOrder', 'wireGuideCards', 'onLaunchOpenFiles', 'renderAll']);
    const boot = createWorkspaceBoot({ App: {}, EventsOn: events.EventsOn, handleCloseRequest, parts });
    await boot.onDocumentLoaded({ reportDomReady: async () => calls.push(['reportDomReady', events.names()]) });

    expect(calls.map((c) => c[0])).toEqual(['installNumberFieldWheelGuard', 'installTabFocusOrder', 'wireGuideCards', 'reportDomReady', 'renderAll']);
    expect(calls[0][1]).toBe(document);
    // Subscribed before the shell is told that the page is ready (it answers with the launch files).
    expect(calls[3][1]).toEqual(['app:close-request', 'launch:open-files']);
    expect(document.getElementById('saveProgressOverlay').dataset.backdropProtected).toBe('true');

    events.emit('app:close-request', null);
    expect(handleCloseRequest).toHaveBeenCalledTimes(1);
    events.emit('launch:open-files', { paths: ['/tmp/a.pdf'] });
    expect(parts.onLaunchOpenFiles).toHaveBeenCalledWith({ paths: ['/tmp/a.pdf'] });
  });

  it('does not subscribe to launch files nobody opens, and starts even when readiness cannot be sent', async () => {
    const events = fakeEvents();
    const boot = createWorkspaceBoot({ App: {}, EventsOn: events.EventsOn, handleCloseRequest: () => {} });
    await boot.onDocumentLoaded({ reportDomReady: async () => Promise.reject(new Error('offline')) });
    expect(events.names()).toEqual(['app:close-request']);
    expect(boot.isWorkspaceStarted()).toBe(true);
  });
});

describe('protectModalBackdrops', () => {
  it('swallows clicks on the backdrop itself but not on the dialog inside it', () => {
    const reached = [];
    document.addEventListener('click', (event) => reached.push(event.target.id));
    protectModalBackdrops();
    protectModalBackdrops(); // marking twice adds no second listener set
    const overlay = document.getElementById('aboutOverlay');
    overlay.hidden = false;

    const onBackdrop = new MouseEvent('click', { bubbles: true, cancelable: true });
    overlay.dispatchEvent(onBackdrop);
    expect(onBackdrop.defaultPrevented).toBe(true);
    document.getElementById('btnAboutClose').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(reached).toEqual(['btnAboutClose']);
    expect(document.querySelectorAll('.modal-overlay:not([data-backdrop-protected="true"])')).toHaveLength(0);
  });
});

describe('mountDialogs', () => {
  it('adds every dialog once, hidden, into the frame that holds none itself', () => {
    const ids = () => [...document.querySelectorAll('[id]')].map((element) => element.id);
    const overlays = () => [...document.querySelectorAll('#app > .modal-overlay')].map((overlay) => overlay.id);
    loadFrameMarkup();
    expect(overlays()).toEqual([]);
    expect(document.getElementById('pageContextMenu')).toBeNull();

    mountDialogs(document);
    const mounted = ids();
    mountDialogs(document);
    expect(ids()).toEqual(mounted);
    expect(new Set(mounted).size).toBe(mounted.length);
    expect(overlays()).toEqual(expect.arrayContaining(['pageCropOverlay', 'fileOrderOverlay', 'confirmCardOverlay', 'helpOverlay']));
    expect([...document.querySelectorAll('#app > .modal-overlay')].every((overlay) => overlay.hidden)).toBe(true);
    expect(document.getElementById('pageContextMenu').parentElement.id).toBe('app');
  });
});
