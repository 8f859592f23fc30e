// The official scripts as the program carries them, against fake hosts: each one refuses a host
// without the members the page believes it needs (so its menu item is never enabled while the
// script would refuse), and the checks it makes before opening a dialog.

import { describe, expect, it, vi } from 'vitest';

import { officialManifest, officialScript } from './extension-scripts-fixture.js';
import { PLUGIN_NEEDS } from './host-members.js';
import { featureRunOf, pluginRunOf } from './script-contract.js';

const PANELS = ['page-rotate-js', 'scan-center-js', 'scan-deskew-js', 'page-bleed-js', 'print-prep-js'];
// The features that check their host (split and join call theirs straight away).
const FEATURE_CHECKS = {
  'page-repeat': ['promptTileOptions', 'applyTile'],
  'page-shift': ['promptShiftOptions', 'applyShift'],
};

// A host with the base members, and a recording fake for each of `members`.
function fakeHost(members, { pages = 4 } = {}) {
  const host = {
    pageCount: () => pages,
    selectedCount: () => 1,
    getPageSelection: () => ({ pageCount: pages, selectedCount: 1, selectedPages: [1], activePage: 1, pages: [] }),
    showToast: vi.fn(),
    loadSettings: () => ({}),
    saveSettings: vi.fn(),
  };
  for (const member of members) host[member] = vi.fn(async () => null);
  return host;
}

const runOf = (kind, id) => (kind === 'feature' ? featureRunOf(officialScript(kind, id)) : pluginRunOf(officialScript(kind, id)));

describe('the members each official extension needs', () => {
  const all = [
    ...Object.entries(PLUGIN_NEEDS).map(([id, needs]) => ['plugin', id, needs]),
    ...Object.entries(FEATURE_CHECKS).map(([id, needs]) => ['feature', id, needs]),
  ];
  for (const [kind, id, needs] of all) {
    it(`${id} declares itself and stops at once without ${needs.join(' or ')}`, async () => {
      const script = runOf(kind, id);
      expect(script.id).toBe(officialManifest(kind, id).id);
      for (const missing of needs) {
        const host = fakeHost(needs.filter((member) => member !== missing));
        delete host[missing];
        await expect(
          Promise.resolve().then(() => script.run(host, {})),
          missing,
        ).rejects.toThrow();
        for (const member of needs) {
          if (typeof host[member] === 'function') expect(host[member], member).not.toHaveBeenCalled();
        }
      }
      // With every member there, the host check passes: a prompt script asks for its settings,
      // a panel script looks for its panel (which its view brings).
      const host = fakeHost(needs);
      const run = Promise.resolve().then(() => script.run(host, {}));
      if (PANELS.includes(id)) {
        await expect(run).rejects.toThrow(/화면이 없습니다/);
      } else {
        await run;
        expect(needs.some((member) => host[member].mock.calls.length > 0)).toBe(true);
      }
    });
  }
});

describe('checks before the dialog', () => {
  it('N-up needs two pages: one page shows the hint and opens nothing', async () => {
    const host = fakeHost(PLUGIN_NEEDS['nup-js'], { pages: 1 });
    expect(await runOf('plugin', 'nup-js').run(host)).toEqual({ cancelled: true });
    expect(host.showToast).toHaveBeenCalledWith('N-up할 페이지를 두 장 이상 준비하세요.');
    expect(host.promptNUpOptions).not.toHaveBeenCalled();
  });

  it('saddle stitch on six pages shows the two-line hint with the count', async () => {
    const host = fakeHost(PLUGIN_NEEDS['saddle-stitch-js'], { pages: 6 });
    expect(await runOf('plugin', 'saddle-stitch-js').run(host)).toEqual({ cancelled: true });
    expect(host.showToast).toHaveBeenCalledWith(
      '중철제본은 페이지 수가 4의 배수여야 합니다. (현재 6페이지)\n한 장에 앞면 2쪽·뒷면 2쪽이 들어가므로 4쪽 단위로 맞춰 주세요.',
      'info',
    );
    expect(host.promptSaddleStitchOptions).not.toHaveBeenCalled();
  });

  it('page split: direct splits in two at once, else the dialog opens', async () => {
    const split = runOf('feature', 'page-split');
    const host = fakeHost(['splitSelected', 'openSplitDialog']);
    await split.run(host, { direction: 'horizontal', direct: true });
    await split.run(host, {});
    expect(host.splitSelected.mock.calls).toEqual([['horizontal', 2]]);
    expect(host.openSplitDialog.mock.calls).toEqual([['vertical']]);
  });

  it('a cancelled interleave prompt applies nothing', async () => {
    const host = fakeHost(PLUGIN_NEEDS['interleave-documents-js']);
    expect(await runOf('plugin', 'interleave-documents-js').run(host)).toEqual({ cancelled: true });
    expect(host.applyInterleaveDocuments).not.toHaveBeenCalled();
  });
});
