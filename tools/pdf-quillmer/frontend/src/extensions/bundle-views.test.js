// Mounting views: where an official and a user view may go, what is refused, and that one
// failing view leaves the others loading.

import { beforeEach, describe, expect, it, vi } from 'vitest';

import { createSettingsResets, loadBundleSettings, saveBundleSettings } from './bundle-settings.js';
import { loadPluginViews, mountBundleView, VIEW_TEXT } from './bundle-views.js';

const PAGE = `
  <div id="app">
    <main id="workspace"></main>
    <div id="closeSaveOverlay" class="modal-overlay" hidden><button id="btnCloseSaveSave">저장</button></div>
    <div id="nupOverlay" class="modal-overlay" hidden><p id="nupOwnText">page</p></div>
  </div>`;

function env(extra = {}) {
  return {
    doc: document,
    hooks: { get: () => null },
    resets: createSettingsResets(),
    runPlugin: vi.fn(),
    runFeature: vi.fn(),
    rebindDialog: vi.fn(),
    ...extra,
  };
}

const view = (id, inner = '', cls = 'modal-overlay') =>
  `<div id="${id}" class="${cls}" hidden>${inner}<div class="modal-actions"><button id="${id}Cancel">취소</button></div></div>`;

beforeEach(() => {
  document.head.innerHTML = '';
  document.body.innerHTML = PAGE;
  localStorage.clear();
});

describe('where a view may go', () => {
  const CASES = [
    // [name, trusted, uiRoot, view, expected: 'placed' | error text]
    ["an official view replaces the page's dialog", true, 'closeSaveOverlay', view('closeSaveOverlay'), 'placed'],
    ["a user view takes the place of an extension's dialog", false, 'nupOverlay', view('nupOverlay', '<p id="nupOwnText">mine</p>'), 'placed'],
    ['a user view with a new root joins the page', false, 'myToolOverlay', view('myToolOverlay'), 'placed'],
    ['a user view may not replace the save dialog', false, 'closeSaveOverlay', view('closeSaveOverlay'), VIEW_TEXT.refused('closeSaveOverlay')],
    ['a user view may not replace it by its first element either', false, '', view('closeSaveOverlay'), VIEW_TEXT.refused('closeSaveOverlay')],
    [
      'a view repeating an id of the page elsewhere',
      true,
      'myToolOverlay',
      view('myToolOverlay', '<button id="btnCloseSaveSave">가짜</button>'),
      VIEW_TEXT.duplicateId('btnCloseSaveSave'),
    ],
    ['a view without its root', true, 'missingRoot', view('otherRoot'), VIEW_TEXT.noRoot],
  ];
  for (const [name, trusted, uiRoot, markup, expected] of CASES) {
    it(name, () => {
      const before = document.getElementById('app').innerHTML;
      const mount = () => mountBundleView(env(), { id: 'tool', uiRoot }, { view: markup, style: '#x{}', uiRoot }, { trusted });
      if (expected !== 'placed') {
        expect(mount).toThrow(expected);
        // Nothing changed: neither the page nor its style sheets.
        expect(document.getElementById('app').innerHTML).toBe(before);
        expect(document.getElementById('tarvex-plugin-style-tool')).toBeNull();
        return;
      }
      const root = mount();
      expect(root.isConnected).toBe(true);
      expect(root.dataset.pluginUi).toBe('tool');
      expect(document.querySelectorAll(`[id="${root.id}"]`)).toHaveLength(1);
      expect(document.getElementById('tarvex-plugin-style-tool').textContent).toBe('#x{}');
      expect(root.querySelector('.modal-actions').firstElementChild.className).toBe('button bundle-settings-reset');
    });
  }

  it('a user view may replace its own earlier root; a settings panel is finished before it goes', () => {
    const first = mountBundleView(env(), { id: 'tool', uiRoot: 'toolOverlay' }, { view: view('toolOverlay'), style: '', uiRoot: '' });
    first._pageBleedFinish = vi.fn();
    const second = mountBundleView(env(), { id: 'tool', uiRoot: 'toolOverlay' }, { view: view('toolOverlay', '<p>2</p>'), style: '', uiRoot: '' });
    expect(first._pageBleedFinish).toHaveBeenCalledTimes(1);
    expect(first.isConnected).toBe(false);
    expect(second.isConnected).toBe(true);
  });

  it('an inspector view goes into the workspace; a blank style takes the old one away', () => {
    mountBundleView(env(), { id: 'tool' }, { view: '', style: '#a{}', uiRoot: '' });
    const root = mountBundleView(env(), { id: 'tool' }, { view: view('panelOverlay', '', 'numbering-inspector'), style: ' ', uiRoot: '' });
    expect(root.parentElement.id).toBe('workspace');
    expect(document.getElementById('tarvex-plugin-style-tool')).toBeNull();
  });
});

it('the reset button forgets the settings, cancels the dialog without storing and starts the plug-in again', async () => {
  const host = env();
  const root = mountBundleView(host, { id: 'tool' }, { view: view('toolOverlay'), style: '', uiRoot: '' });
  saveBundleSettings('plugin:tool', { cols: 3 });
  let resettingWhenCancelled = null;
  root.querySelector('#toolOverlayCancel').addEventListener('click', () => {
    resettingWhenCancelled = host.resets.isResetting('plugin:tool');
  });
  root.querySelector('.bundle-settings-reset').click();
  expect(loadBundleSettings('plugin:tool')).toEqual({});
  expect(resettingWhenCancelled).toBe(true);
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(host.resets.isResetting('plugin:tool')).toBe(false);
  expect(host.runPlugin).toHaveBeenCalledWith('tool');
});

it('one view that fails to load is reported and the next one still mounts', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  const App = {
    GetPluginUI: vi.fn(async (id) => {
      if (id === 'broken') throw new Error('플러그인 화면 파일이 너무 큽니다');
      return { view: view('goodOverlay'), style: '', uiRoot: 'goodOverlay' };
    }),
  };
  await loadPluginViews(env({ App }), [{ id: 'plain' }, { id: 'broken', view: 'view.html' }, { id: 'good', view: 'view.html', builtin: false }]);
  expect(App.GetPluginUI.mock.calls.map(([id]) => id)).toEqual(['broken', 'good']);
  expect(warn).toHaveBeenCalledWith(VIEW_TEXT.pluginLoadFailed('broken'), '플러그인 화면 파일이 너무 큽니다');
  expect(document.getElementById('goodOverlay').dataset.pluginUi).toBe('good');
  warn.mockRestore();
});
