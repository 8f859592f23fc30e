// Page entry and the one place where the page's parts are wired together.
//
// Order matters: the compatibility shims are imported before the display library loads; the
// module-level boot runs before the document has loaded; the workspace starts once it has.

import './shell/boot-shims.js';
import './styles/base.css';
import './styles/workspace.css';
import './styles/overlays.css';
import './styles/toasts.css';

import { App, BrowserOpenURL, EventsOff, EventsOn, Quit, initBridge, reportDomReady } from './bridge/index.js';
import { configureAbout } from './shell/about.js';
import { bootPage, createWorkspaceBoot, documentLoaded } from './shell/boot.js';
import { openPdfSource } from './shell/boot-pdfjs.js';
import { handleShellKeydown } from './shell/boot-keys.js';
import { wireShellControls } from './shell/boot-wiring.js';
import { configureCloseRequest, handleCloseRequest } from './shell/close-request.js';
import { confirmCard } from './shell/confirm-card.js';
import { wireGuideCards } from './shell/guide.js';
import { initPageCore } from './shell/page-list-core.js';
import { configureStatus, errorText, isBusy, setBusy, setStatus } from './shell/status.js';
import { showToast } from './shell/toasts.js';

bootPage();
document.body.dataset.boot = 'loading';

const bridgeReady = initBridge();

// Tabs, page lists, the split view and the operation guard.
const pageCore = initPageCore({ App, showToast, setStatus, setBusy, isBusy, errorText, confirmCard });
configureStatus({ renderTabStrip: pageCore.renderTabStrip });

const workspace = createWorkspaceBoot({
  App,
  EventsOn,
  handleCloseRequest,
  parts: {
    wireShellControls,
    wireGuideCards,
    renderAll: () => pageCore.renderAll(),
    renderTabStrip: pageCore.renderTabStrip,
  },
});

configureAbout({ getAppVersion: () => App.GetAppVersion(), openURL: BrowserOpenURL });
configureCloseRequest({
  App,
  Quit,
  workspaceStarted: workspace.isWorkspaceStarted,
  tabs: pageCore.closeRequestTabs,
});

// The global key handler of the page is not there yet; until it is, the shell's overlays take
// their own keys here.
window.addEventListener('keydown', handleShellKeydown);

function showBootFailure(err) {
  document.body.dataset.boot = 'failed';
  const message = `프로그램과 연결하지 못했습니다: ${err?.message ?? err}`;
  setStatus(message);
  showToast(message, 'error');
}

async function boot() {
  await documentLoaded();
  try {
    await bridgeReady;
  } catch (err) {
    console.error(err);
    showBootFailure(err);
    return;
  }
  // Browser tests drive the bridge, the page core and the page's messages through this handle.
  window.__tarvex = { App, EventsOn, EventsOff, pageCore, showToast, openPdfSource };

  const started = workspace.onDocumentLoaded({
    reportDomReady: async () => {
      document.body.dataset.boot = 'ready';
      await reportDomReady();
    },
  });
  try {
    await started;
    document.body.dataset.workspace = 'started';
  } catch (err) {
    console.error(err);
    showToast(`작업 공간 시작 실패: ${errorText(err)}`, 'error');
  }
}

boot();
