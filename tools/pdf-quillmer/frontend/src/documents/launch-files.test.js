import { describe, expect, it } from 'vitest';

import { createLaunchFiles, launchPdfPaths } from './launch-files.js';

describe('launchPdfPaths', () => {
  it.each([
    ['an event payload', { paths: [' /a.pdf ', '/b.PDF'] }, ['/a.pdf', '/b.PDF']],
    ['nested arrays and objects', [['/a.pdf', { paths: ['/c.pdf'] }], '/d.txt', 7, null], ['/a.pdf', '/c.pdf']],
    ['the same path in two spellings, first kept', ['/Docs/A.pdf', '/docs/a.PDF', '/Docs/A.pdf'], ['/Docs/A.pdf']],
    ['nothing usable', { files: ['/a.pdf'] }, []],
  ])('%s', (_, value, paths) => {
    expect(launchPdfPaths(value)).toEqual(paths);
  });
});

// A page core with tabs that an import fills, enough for the launch files' tab rules.
function fakeWorkbench({ answer, fails = false }) {
  const sessions = new Map([[1, { id: 1, items: [] }]]);
  let active = 1;
  const opened = [];
  const store = { sessions, activeSession: () => sessions.get(active) };
  const pageCore = {
    store,
    isContextLocked: () => false,
    openNewTab() {
      const id = sessions.size + 1;
      sessions.set(id, { id, items: [] });
      active = id;
    },
    ensureTab: () => active,
  };
  let release;
  const answered = new Promise((resolve) => {
    release = resolve;
  });
  const asked = [];
  const launch = createLaunchFiles({
    App: {
      GetLaunchFilePaths: () => {
        asked.push('GetLaunchFilePaths');
        return answered.then(() => (fails ? Promise.reject(new Error('no command line')) : answer));
      },
    },
    pageCore,
    ui: { showToast() {}, isBusy: () => false, errorText: String },
    isWorkspaceStarted: () => true,
    importFile: async (path, tabId) => {
      opened.push(path);
      sessions.get(tabId).items.push({ path });
    },
    logger: { warn() {} },
  });
  return { launch, opened, asked, answerNow: () => release() };
}

describe('createLaunchFiles', () => {
  // The load-time event as the back end sends it: this start's command line, marked.
  const loadTimeEvent = (paths) => ({ paths, commandLine: true });

  it.each([
    ['the load-time event after the answer', ['answer', 'event']],
    ['the load-time event before the answer', ['event', 'answer']],
    ['the load-time event while the answer is awaited', ['ask', 'event', 'answer']],
    ['the load-time event twice', ['event', 'answer', 'event']],
  ])('opens the command line once: %s', async (_, order) => {
    const { launch, opened, answerNow } = fakeWorkbench({ answer: ['/docs/a.pdf', '/docs/b.pdf'] });
    const runs = [];
    let asked = null;
    for (const step of order) {
      if (step === 'ask') asked = launch.openPendingLaunchFiles();
      if (step === 'event') runs.push(launch.onLaunchOpenFiles(loadTimeEvent(['/docs/a.pdf', '/docs/b.pdf'])));
      if (step === 'answer') {
        answerNow();
        runs.push(asked ?? launch.openPendingLaunchFiles());
      }
    }
    await Promise.all(runs);
    expect(opened).toEqual(['/docs/a.pdf', '/docs/b.pdf']);
  });

  it('takes the command line from a load-time event that came first without asking for it', async () => {
    const { launch, opened, asked, answerNow } = fakeWorkbench({ answer: ['/docs/a.pdf'] });
    await launch.onLaunchOpenFiles(loadTimeEvent(['/docs/a.pdf']));
    answerNow();
    await launch.openPendingLaunchFiles();
    expect(opened).toEqual(['/docs/a.pdf']);
    expect(asked).toEqual([]);
  });

  it('opens a later start’s files, the same file too', async () => {
    const { launch, opened, answerNow } = fakeWorkbench({ answer: ['/docs/a.pdf'] });
    answerNow();
    await launch.openPendingLaunchFiles();
    await launch.onLaunchOpenFiles(loadTimeEvent(['/docs/a.pdf']));
    await launch.onLaunchOpenFiles({ paths: ['/docs/a.pdf'] });
    await launch.onLaunchOpenFiles({ paths: ['/docs/c.pdf', '/docs/a.pdf'] });
    expect(opened).toEqual(['/docs/a.pdf', '/docs/a.pdf', '/docs/c.pdf', '/docs/a.pdf']);
  });

  it('opens a later start of the command line’s file when the load-time event never came', async () => {
    const { launch, opened, answerNow } = fakeWorkbench({ answer: ['/docs/a.pdf'] });
    answerNow();
    await launch.openPendingLaunchFiles();
    await launch.onLaunchOpenFiles({ paths: ['/docs/a.pdf'] });
    expect(opened).toEqual(['/docs/a.pdf', '/docs/a.pdf']);
  });

  it('opens the load-time event’s files when the command line could not be read', async () => {
    const { launch, opened, answerNow } = fakeWorkbench({ answer: [], fails: true });
    answerNow();
    await launch.openPendingLaunchFiles();
    await launch.onLaunchOpenFiles(loadTimeEvent(['/docs/a.pdf']));
    expect(opened).toEqual(['/docs/a.pdf']);
  });
});
