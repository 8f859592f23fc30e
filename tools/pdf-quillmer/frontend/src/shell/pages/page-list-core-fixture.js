// For tests: the page core on the real workspace markup, with a fake App and recording fakes of
// the shell's status, toast and confirm-card functions.

import { vi } from 'vitest';

import { loadWorkspaceMarkup } from '../boot-page-fixture.js';
import { testHooks } from '../page-hooks-fixture.js';
import { initPageCore } from './page-list-core.js';

export function pageEntry(id, extra = {}) {
  return {
    id,
    filePath: `/docs/${id}.pdf`,
    pageNo: 1,
    rotation: 0,
    isBlank: false,
    widthMM: 210,
    heightMM: 297,
    sourceName: `${id}.pdf`,
    originalFilePath: `/docs/${id}.pdf`,
    saveSuggestName: '',
    grayscale: false,
    ...extra,
  };
}

export function fakeApp(overrides = {}) {
  return {
    SetDocumentDirty: vi.fn(async () => null),
    CleanupWorkingPDFs: vi.fn(async () => null),
    ReleaseUnusedDocumentCaches: vi.fn(async () => null),
    ...overrides,
  };
}

// The page's pictures without a renderer: the caches' calls are recorded, the cards and the split
// pane draw no picture. `parts` replaces any of them (a fake thumbnail renderer, say).
export function fakePictures(parts = {}) {
  return {
    thumbnails: null,
    renderPagePreview: null,
    clearThumbnailCanvases: vi.fn(),
    clearPreviewRenders: vi.fn(),
    clearRenderCaches: vi.fn(),
    releaseUnusedCaches: vi.fn(),
    ...parts,
  };
}

// The settings area and the panes as the page core calls them, recording and doing nothing.
export function fakeWorkspace(parts = {}) {
  return { applyPaneVisibility: vi.fn(), closeInspectors: vi.fn(), collapseInspector: vi.fn(), relayoutWorkspace: vi.fn(), ...parts };
}

// `hooks`: the page's hooks (page-hooks-fixture.js), by default with nothing provided;
// `pictures`: the page's pictures (fakePictures by default); `workspace`: the settings area
// (fakeWorkspace by default, or a real layout made over `store`); `dragOut`: the drag-out saver;
// `answers`: what the confirm card answers, in order (true when the list runs out).
export function makePageCore({
  App = fakeApp(),
  hooks = testHooks(),
  store = undefined,
  pictures = fakePictures(),
  workspace = fakeWorkspace(),
  dragOut = null,
  answers = [],
} = {}) {
  loadWorkspaceMarkup();
  let busy = false;
  const toasts = [];
  const cards = [];
  const ui = {
    showToast: vi.fn((message, type) => toasts.push({ message, type })),
    setStatus: vi.fn(),
    setBusy: vi.fn((value) => {
      busy = Boolean(value);
    }),
    isBusy: () => busy,
    errorText: (err) => (typeof err === 'string' ? err : (err?.message ?? String(err))),
    confirmCard: vi.fn(async (options) => {
      cards.push(options);
      return answers.length > 0 ? answers.shift() : true;
    }),
  };
  const api = initPageCore({ App, hooks, store, pictures, workspace, dragOut, ...ui });
  return { api, App, ui, hooks, pictures, toasts, cards, store: api.store, setBusyFlag: (v) => (busy = v) };
}

// A new active tab holding the given entries, the first selected.
export function openTabWith(api, entries, title) {
  const session = api.openNewTab('left');
  if (title) session.title = title;
  session.items = entries;
  session.selectedIds = new Set(entries.slice(0, 1).map((e) => e.id));
  session.anchorId = entries[0]?.id ?? null;
  api.renderAll();
  return session;
}
