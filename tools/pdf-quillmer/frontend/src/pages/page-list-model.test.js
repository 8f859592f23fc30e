import { describe, expect, test, vi } from 'vitest';

import { testHooks } from '../shell/page-hooks-fixture.js';
import { fakePictures, fakeWorkspace } from '../shell/pages/page-list-core-fixture.js';
import { createPageListModel } from './page-list-model.js';

const ui = () => ({ showToast: vi.fn(), setStatus: vi.fn(), setBusy: vi.fn(), isBusy: () => false, errorText: String, confirmCard: vi.fn() });

// A collaborator forgotten at the one place the page is wired fails there, by name, instead of
// leaving a cache that is never dropped or a card that is never drawn.
describe('the page list model is made with its collaborators', () => {
  test.each([
    ['a shell function', { ui: { ...ui(), confirmCard: undefined } }, 'initPageCore: confirmCard is missing'],
    ['the hooks', { hooks: undefined }, 'initPageCore: hooks is missing'],
    ['the pictures', { pictures: undefined }, 'initPageCore: pictures.clearThumbnailCanvases is missing'],
    ['a picture cache', { pictures: fakePictures({ releaseUnusedCaches: null }) }, 'initPageCore: pictures.releaseUnusedCaches is missing'],
    ['the settings area', { workspace: undefined }, 'initPageCore: workspace.applyPaneVisibility is missing'],
    ['a pane call of the settings area', { workspace: fakeWorkspace({ closeInspectors: 'no' }) }, 'initPageCore: workspace.closeInspectors is missing'],
    ['the thumbnail renderer, even as null', { pictures: (({ thumbnails, ...rest }) => rest)(fakePictures()) }, 'initPageCore: pictures.thumbnails is missing'],
  ])('%s missing is named', (_name, change, message) => {
    expect(() => createPageListModel({ hooks: testHooks(), pictures: fakePictures(), workspace: fakeWorkspace(), ui: ui(), ...change })).toThrow(message);
  });

  test('works on the tabs it is handed (the renderers made before it read the same ones), and is made without its views', () => {
    const store = { tabList: () => [] };
    const core = createPageListModel({ hooks: testHooks(), pictures: fakePictures(), workspace: fakeWorkspace(), ui: ui(), store });
    expect(core.store).toBe(store);
    expect([core.view, core.split, core.grid]).toEqual([undefined, undefined, undefined]);
  });
});
