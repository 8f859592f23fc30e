// From a loaded script to a usable workspace, in a fixed order: the module-level boot (the page
// becomes visible, the display library is set up), the set-up when the document has loaded
// (guards, subscriptions) and the workspace start.
//
// The workspace start calls into parts of the page that are built elsewhere (tabs, the grid,
// extensions, file opening, updates). They are handed in as `parts` at boot; a part that is
// not there is skipped, so the start never depends on a part being present.

import { $ } from '../lib/dom.js';
import { protectModalBackdrops } from '../lib/modal-backdrops.js';
import { mountDialogs } from './boot-markup.js';
import { configureDisplayLibrary } from '../rendering/display-library.js';
import { exposeRenderPerformance } from './boot-render-time.js';
import { showToast } from './toasts.js';

// The optional parts of the workspace start, by the step that calls them.
const PART_NAMES = [
  // when the document has loaded
  'installNumberFieldWheelGuard',
  'installTabFocusOrder',
  'wireGuideCards',
  'onLaunchOpenFiles',
  // first workspace start
  'buildSplitFrame',
  'mountFeatures',
  'mountPlugins',
  'wireShellControls',
  'wireControls',
  'installFileDrop',
  // every workspace start
  'restoreTabState',
  'renderAll',
  'renderTabStrip',
  'buildPluginMenu',
  'openPendingLaunchFiles',
  'checkForUpdatesSilently',
];

export function createWorkspaceBoot({ App, EventsOn, handleCloseRequest, parts = {} }) {
  const has = (name) => typeof parts[name] === 'function';
  const run = (name, ...args) => (has(name) ? parts[name](...args) : undefined);
  for (const name of Object.keys(parts)) {
    if (!PART_NAMES.includes(name)) throw new Error(`unknown workspace part: ${name}`);
  }

  let workspaceStarted = false;

  // The list is fetched only when the back end offers it; without it (or when it fails) the
  // workspace starts without those extensions and the console says so.
  async function loadList(operation, mount, failureMessage) {
    try {
      if (typeof App[operation] !== 'function') throw new Error(`${operation} is not available`);
      const list = await App[operation]();
      await run(mount, list);
    } catch (err) {
      console.warn(failureMessage, err?.message ?? err);
    }
  }

  async function startWorkspace(message, kind = 'success') {
    if (!workspaceStarted) {
      workspaceStarted = true;
      run('buildSplitFrame');
      await loadList('ListFeatures', 'mountFeatures', '기본 편집 기능 목록을 불러오지 못했습니다.');
      await loadList('ListPlugins', 'mountPlugins', '플러그인 UI 목록을 불러오지 못했습니다.');
      protectModalBackdrops();
      run('wireShellControls');
      run('wireControls');
      run('installFileDrop');
    }

    if (has('restoreTabState')) {
      run('restoreTabState');
    } else {
      // Without the tab owner there can be no tab: the empty workspace.
      $('app')?.classList.add('no-document-open');
    }
    run('renderAll');
    run('renderTabStrip');
    run('buildPluginMenu');
    await run('openPendingLaunchFiles');

    if (message) showToast(message, kind);
    // Silent: the start does not wait for the network.
    Promise.resolve(run('checkForUpdatesSilently')).catch(() => {});
  }

  // Everything that needs the loaded document, in order; resolves once the workspace started.
  async function onDocumentLoaded({ reportDomReady } = {}) {
    run('installNumberFieldWheelGuard', document);
    protectModalBackdrops();
    run('installTabFocusOrder');
    run('wireGuideCards');
    EventsOn('app:close-request', () => handleCloseRequest());
    if (has('onLaunchOpenFiles')) EventsOn('launch:open-files', (payload) => parts.onLaunchOpenFiles(payload));
    // The shell answers the page's readiness with the launch files; the page listens by now.
    try {
      await reportDomReady?.();
    } catch (err) {
      console.warn('페이지 준비 알림을 보내지 못했습니다:', err?.message ?? err);
    }
    await startWorkspace();
  }

  return {
    startWorkspace,
    onDocumentLoaded,
    isWorkspaceStarted: () => workspaceStarted,
  };
}

// The module-level boot, before any part of the page is made: the dialogs' markup is mounted,
// the page is shown, the display library pointed at its files, and the render-time recorder
// made reachable.
export function bootPage() {
  mountDialogs();
  $('app')?.classList.add('app-ready');
  configureDisplayLibrary();
  exposeRenderPerformance();
}

export function documentLoaded() {
  if (document.readyState !== 'loading') return Promise.resolve();
  return new Promise((resolve) => {
    document.addEventListener('DOMContentLoaded', () => resolve(), { once: true });
  });
}
