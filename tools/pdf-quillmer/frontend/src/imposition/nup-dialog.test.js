// The n-up dialog on the workspace markup with the real page core: the custom-only dialog opened
// over the docked standard one gives the standard one back as the user left it.

import { describe, expect, it, vi } from 'vitest';

import { createSettingsResets, loadBundleSettings } from '../extensions/bundle-settings.js';
import { addSettingsToHost, makeHost } from '../extensions/host.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';
import { testHooks } from '../shell/page-hooks-fixture.js';
import { createNUpDialog } from './nup-dialog.js';

const $ = (id) => document.getElementById(id);
// Until the page has run its next `count` animation frames: what the code under test left for
// them is done. Counting frames, not milliseconds, holds on a loaded machine.
const flushFrames = (count = 3) =>
  new Promise((resolve) => {
    const step = (left) => (left > 0 ? requestAnimationFrame(() => step(left - 1)) : resolve());
    step(count);
  });
const note = () => document.querySelector('#nupOverlay .nup-card > .inspector-result-note');
// What the page's result line does after a run: the card's line written, made when missing.
function writeNote(text) {
  const line =
    note() ?? document.querySelector('#nupOverlay .nup-card').appendChild(Object.assign(document.createElement('p'), { className: 'inspector-result-note' }));
  line.textContent = text;
}

function setup() {
  const docked = (id, on) => $(id)?.classList.toggle('numbering-inspector', on);
  const hooks = testHooks({
    openInspector: vi.fn((id) => docked(id, true)),
    closeInspector: vi.fn((id) => docked(id, false)),
    beforeDialogOpen: vi.fn(),
    registerInspectorCloser: vi.fn(),
  });
  const core = makePageCore({ App: fakeApp(), hooks });
  const tab = openTabWith(core.api, [pageEntry('p1'), pageEntry('p2')]);
  let collapsed = false;
  const settingsArea = { isCollapsed: () => collapsed, collapse: vi.fn(() => (collapsed = true)) };
  const nup = createNUpDialog({ App: fakeApp(), pageCore: core.api, ui: core.ui, hooks, settingsArea });
  hooks.provideAll(nup.hooks);
  return { nup, core, tab, hooks, settingsArea, setCollapsed: (v) => (collapsed = v) };
}

// The plug-in host of `id` on the tab, as the page builds it for a run of that plug-in.
function pluginHost(t, id) {
  const env = {
    store: t.core.store,
    lock: { checkContextLock: t.core.api.checkContextLock, lockSessionId: t.core.api.contextLockSessionId },
    hooks: t.hooks,
    commands: { has: () => false, run: () => undefined },
    doc: document,
    resets: createSettingsResets(),
    showToast: t.core.ui.showToast,
  };
  return addSettingsToHost(env, makeHost(env, t.tab.id), `plugin:${id}`);
}

// The standard dialog docked with a typed grid, then the custom-only one opened over it, given a
// result line of its own and closed.
async function overAndBack(t, { collapsed, standardNote }) {
  t.nup.openNUpDialog({});
  $('inpNUpCols').value = '3';
  if (standardNote) writeNote(standardNote);
  t.setCollapsed(collapsed);
  const custom = t.nup.openNUpDialog({ customOnly: true, asPrompt: true });
  t.setCollapsed(false);
  expect($('nupOverlay').dataset.customNupOnly).toBe('true');
  writeNote('3페이지를 사용자정의 터잡기로 새 탭에 만들었습니다.');
  t.nup.closeNUpDialog(true);
  expect(await custom).toBeNull();
  await flushFrames();
}

describe('the custom-only n-up dialog over the docked standard one', () => {
  it.each([
    ['an expanded panel without a result line', { collapsed: false, standardNote: null }],
    ['a collapsed panel with its result line', { collapsed: true, standardNote: '4페이지를 N-up으로 배치했습니다.' }],
  ])('comes back as %s', async (_, saved) => {
    const t = setup();
    await overAndBack(t, saved);
    expect($('nupOverlay').hidden).toBe(false);
    expect($('nupOverlay').dataset.customNupOnly).toBeUndefined();
    expect($('inpNUpCols').value).toBe('3');
    expect(note()?.textContent ?? null).toBe(saved.standardNote);
    expect(t.settingsArea.collapse).toHaveBeenCalledTimes(saved.collapsed ? 1 : 0);
  });

  it('gives the standard dialog its own settings-saving hook back', async () => {
    localStorage.clear();
    const t = setup();
    // The plug-in runs hold the tab's lock while their prompts wait, as the runner does.
    const holder = t.core.api.acquireContextLock('test');
    const standard = pluginHost(t, 'nup-js').promptNUpOptions({});
    const custom = pluginHost(t, 'custom-nup-js').promptNUpOptions({ customOnly: true, customLayout: true });
    expect(await standard).toBeNull();
    $('inpNUpCols').value = '4';
    t.nup.closeNUpDialog(true);
    expect(await custom).toBeNull();
    t.core.api.releaseContextLock(holder);
    await flushFrames();
    const customSaved = loadBundleSettings('plugin:custom-nup-js');
    expect(customSaved.cols).toBe(4);

    expect($('nupOverlay').dataset.customNupOnly).toBeUndefined();
    $('inpNUpCols').value = '6';
    $('nupOverlay')._persistPluginSettings();
    expect(loadBundleSettings('plugin:nup-js').cols).toBe(6);
    expect(loadBundleSettings('plugin:custom-nup-js')).toEqual(customSaved);
  });

  it('closed by "×" gives nothing back', async () => {
    const t = setup();
    t.nup.openNUpDialog({});
    t.nup.openNUpDialog({ customOnly: true });
    $('btnNUpClose').click();
    await flushFrames();
    expect($('nupOverlay').hidden).toBe(true);
  });
});
