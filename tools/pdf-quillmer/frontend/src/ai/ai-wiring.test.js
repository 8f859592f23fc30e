import { beforeEach, describe, expect, it } from 'vitest';

import { makeSettingsPanelHost } from '../extensions/panel-host.js';
import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { createPageHooks } from '../shell/boot-hooks.js';
import { closeAIConnectionDialog } from './ai-connection-dialog.js';
import { installAI } from './ai-wiring.js';

const $ = (id) => document.getElementById(id);

function installed() {
  const hooks = createPageHooks();
  const reads = [];
  const App = {
    GetAIConnectionSettings: async () => {
      reads.push('get');
      return { hasOpenAI: false, hasGemini: false };
    },
  };
  installAI({ App, EventsOn: () => () => {}, hooks, ui: { showToast: () => {}, confirmCard: async () => true } });
  hooks.provide('openInspector', () => {});
  hooks.provide('registerInspectorCloser', () => {});
  for (const wire of hooks.get('wireDialogControls')) wire(() => {});
  return { hooks, reads };
}

beforeEach(() => {
  loadWorkspaceMarkup();
  closeAIConnectionDialog();
});

describe('the AI part in the page', () => {
  it('offers the bleed panel its host member only while that panel is the host’s own', () => {
    const { hooks } = installed();
    const env = { hooks, doc: document, documentOperation: (fn) => fn, isBusy: () => false };
    const host = makeSettingsPanelHost(env, 'page-bleed-js', {});
    expect(() => host.openAIConnectionSettings()).toThrow('플러그인 설정창이 닫혔거나 변경되었습니다.');
    expect($('aiConnectionOverlay').hidden).toBe(true);
    $('pageBleedOverlay').hidden = false;
    expect(host.openSettingsPanel()).toBe(true);
    host.openAIConnectionSettings();
    expect($('aiConnectionOverlay').hidden).toBe(false);
    // Another run took the panel over: the old host's member refuses again.
    makeSettingsPanelHost(env, 'page-bleed-js', {}).openSettingsPanel();
    expect(() => host.openAIConnectionSettings()).toThrow('플러그인 설정창이 닫혔거나 변경되었습니다.');
  });

  it('the settings dialog’s AI button closes that dialog and opens the connection dialog', () => {
    const settingsDialog = document.createElement('div');
    settingsDialog.className = 'modal-overlay';
    settingsDialog.innerHTML = '<button type="button" id="btnOpenAISettings">AI API 설정… (OpenAI / Google)</button>';
    document.body.append(settingsDialog);
    const { reads } = installed();
    $('btnOpenAISettings').click();
    expect(settingsDialog.hidden).toBe(true);
    expect($('aiConnectionOverlay').hidden).toBe(false);
    expect(reads).toEqual(['get']);
  });
});
