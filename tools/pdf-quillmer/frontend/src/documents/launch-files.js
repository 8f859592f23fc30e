// Files passed on the command line, or by a later start of the program ("launch:open-files"),
// are opened each alone in a tab of its own once the workspace has started. Paths that arrive
// earlier wait in `pendingLaunchPaths`; the command line itself is asked for once in the page's
// life. Files open one after another, each waiting for the previous import.
//
// The command line reaches the page twice: as the answer to `GetLaunchFilePaths` and as the
// "launch:open-files" event the back end sends once the page has loaded, marked
// `commandLine: true`. It is opened once, from whichever comes first; the other opens nothing
// (and an event that came first spares the question). Events without the mark are later starts
// and open their files, the same files too. Which paths they name decides nothing: a load-time
// event that never reached the page must not swallow a later start of the same file.

import { TAB_TEXT } from '../pages/tabs.js';
import { MAX_TABS } from '../pages/sessions.js';
import { isPdfPath } from './input-paths.js';

export const LAUNCH_TEXT = Object.freeze({
  busy: '다른 작업이 끝나야 파일을 열 수 있습니다.',
  openFailed: (error) => `파일 열기 실패: ${error}`,
  commandLineFailed: '실행 인자 PDF 경로를 읽지 못했습니다.',
});

// The PDF paths in an event payload or an answer: arrays walked, objects by their `paths`,
// anything else as trimmed text; each path once, ignoring letter case (first spelling kept).
export function launchPdfPaths(value) {
  const out = [];
  const seen = new Set();
  const visit = (v) => {
    if (Array.isArray(v)) {
      for (const item of v) visit(item);
      return;
    }
    if (v !== null && typeof v === 'object') {
      if (Array.isArray(v.paths)) visit(v.paths);
      return;
    }
    if (v === null || v === undefined) return;
    const path = String(v).trim();
    if (!isPdfPath(path) || seen.has(path.toLowerCase())) return;
    seen.add(path.toLowerCase());
    out.push(path);
  };
  visit(value);
  return out;
}

// Collaborators: App (GetLaunchFilePaths), pageCore, ui {showToast, isBusy, errorText},
// isWorkspaceStarted(), importFile(path, tabId) (the guarded import of one file at index 0).
export function createLaunchFiles({ App, pageCore, ui, isWorkspaceStarted, importFile, logger = console }) {
  const { store } = pageCore;
  const pendingLaunchPaths = [];
  // The command line was taken, from the answer or from the load-time event; asked for once.
  let commandLineTaken = false;
  let commandLineAsked = false;
  let queue = Promise.resolve();

  function appendPending(paths) {
    for (const path of paths) {
      const key = path.toLowerCase();
      if (!pendingLaunchPaths.some((p) => p.toLowerCase() === key)) pendingLaunchPaths.push(path);
    }
  }

  // False when the remaining paths must be dropped.
  async function openOne(path) {
    const active = store.activeSession();
    if (active && active.items.length > 0) {
      if (ui.isBusy() || pageCore.isContextLocked()) {
        ui.showToast(LAUNCH_TEXT.busy, 'info');
        return false;
      }
      if (store.sessions.size >= MAX_TABS) {
        ui.showToast(TAB_TEXT.tooMany, 'info');
        return false;
      }
      const made = pageCore.openNewTab();
      if (made) made.madeByProgram = true;
      if ((store.activeSession()?.items.length ?? 0) > 0) return false;
    }
    const tabId = pageCore.ensureTab(null);
    if (!tabId) return false;
    try {
      await importFile(path, tabId);
    } catch (err) {
      ui.showToast(LAUNCH_TEXT.openFailed(ui.errorText(err)), 'error');
    }
    return true;
  }

  function openLaunchPaths(paths) {
    const list = paths.filter(isPdfPath);
    const run = queue.then(async () => {
      for (const path of list) {
        if (!(await openOne(path))) return;
      }
    });
    // One failed batch must not keep later launch files from opening.
    queue = run.catch((err) => logger.warn(err));
    return run;
  }

  function onLaunchOpenFiles(payload) {
    if (payload?.commandLine === true) {
      if (commandLineTaken) return Promise.resolve();
      commandLineTaken = true;
    }
    const paths = launchPdfPaths(payload);
    if (paths.length === 0) return Promise.resolve();
    if (isWorkspaceStarted()) return openLaunchPaths(paths);
    appendPending(paths);
    return Promise.resolve();
  }

  async function openPendingLaunchFiles() {
    if (!commandLineTaken && !commandLineAsked && typeof App.GetLaunchFilePaths === 'function') {
      commandLineAsked = true;
      try {
        const answer = launchPdfPaths(await App.GetLaunchFilePaths());
        // The load-time event may have come while the answer was on its way.
        if (!commandLineTaken) appendPending(answer);
        commandLineTaken = true;
      } catch (err) {
        logger.warn(LAUNCH_TEXT.commandLineFailed, err);
      }
    }
    const paths = pendingLaunchPaths.splice(0);
    return openLaunchPaths(paths);
  }

  return { onLaunchOpenFiles, openPendingLaunchFiles, pendingLaunchPaths };
}
