import { beforeEach, describe, expect, it } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import {
  aiSettingsSnapshot,
  closeAIConnectionDialog,
  configureAIConnectionDialog,
  onAISettingsSaved,
  openAIConnectionDialog,
  saveAIConnectionDialog,
  wireAIConnectionDialog,
} from './ai-connection-dialog.js';

const $ = (id) => document.getElementById(id);
const KEY = 'sk-test-0123456789abcdef';

const settings = (extra = {}) => ({
  openAIModel: 'gpt-image-2',
  openAIQuality: 'high',
  geminiModel: 'gemini-nano-banana-2.1',
  geminiProModel: 'gemini-3-pro-image',
  geminiImageSize: '1K',
  openAIChatModel: 'gpt-5.4-mini',
  geminiChatModel: 'gemini-3.8-flash',
  hasOpenAI: true,
  hasGemini: false,
  openAISource: '앱에 암호화 저장됨',
  geminiSource: '',
  ...extra,
});

// A back end whose answers the test releases one by one.
function backEnd() {
  const calls = [];
  const pending = [];
  const answer = (name) => (arg) => {
    calls.push({ name, arg: arg === undefined ? undefined : structuredClone(arg) });
    return new Promise((resolve, reject) => pending.push({ resolve, reject }));
  };
  return {
    App: { GetAIConnectionSettings: answer('get'), SaveAIConnectionSettings: answer('save') },
    calls,
    resolve: async (value) => {
      pending.shift().resolve(value);
      await new Promise((r) => setTimeout(r, 0));
    },
    reject: async (error) => {
      pending.shift().reject(error);
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

let server;
let toasts;
let escape;
beforeEach(() => {
  loadWorkspaceMarkup();
  closeAIConnectionDialog();
  server = backEnd();
  toasts = [];
  configureAIConnectionDialog({ App: server.App, showToast: (text, kind) => toasts.push([kind, text]) });
  wireAIConnectionDialog((name, closer) => {
    escape = { name, closer };
  });
});

async function openWith(answer) {
  const opened = openAIConnectionDialog();
  await server.resolve(answer);
  await opened;
}

describe('the AI connection dialog', () => {
  it('opens with empty key fields, tells where each key comes from and takes the models', async () => {
    $('inpAIKeyOpenAI').value = 'left over';
    $('chkAIClearGemini').checked = true;
    const opened = openAIConnectionDialog();
    expect($('inpAIKeyOpenAI').value).toBe('');
    expect($('chkAIClearGemini').checked).toBe(false);
    expect($('btnAISettingsSave').disabled).toBe(true);
    await server.resolve(settings());
    await opened;
    expect($('aiOpenAIStatus').textContent).toBe('등록됨 · 앱에 암호화 저장됨');
    expect($('aiGeminiStatus').textContent).toBe('등록된 키 없음');
    expect($('inpAIModelOpenAI').value).toBe('gpt-image-2');
    expect($('selAIQuality').value).toBe('high');
    expect($('selAISizeGemini').value).toBe('1K');
    expect($('btnAISettingsSave').disabled).toBe(false);
    expect(document.activeElement).toBe($('inpAIKeyOpenAI'));
    expect(aiSettingsSnapshot()).toEqual(settings());
    expect(escape.name).toBe('aiConnectionOverlay');
  });

  it('saves the trimmed form, says so while it runs, then wipes the key and closes', async () => {
    await openWith(settings());
    const saved = [];
    const stop = onAISettingsSaved((answer) => saved.push(answer));
    $('inpAIKeyOpenAI').value = `  ${KEY} `;
    $('inpAIModelGemini').value = ' gemini-3.1-flash-image ';
    $('chkAIClearGemini').checked = true;
    const saving = saveAIConnectionDialog();
    expect($('aiConnectionMessage').textContent).toBe('암호화해 저장하는 중…');
    for (const id of ['btnAISettingsSave', 'btnAISettingsClose', 'btnAISettingsCancel']) expect($(id).disabled).toBe(true);
    // A second save, a close and an opening wait for this one.
    await saveAIConnectionDialog();
    closeAIConnectionDialog();
    await openAIConnectionDialog();
    expect(server.calls.map((c) => c.name)).toEqual(['get', 'save']);
    expect(server.calls[1].arg).toEqual({
      openAIKey: KEY,
      geminiKey: '',
      clearOpenAI: false,
      clearGemini: true,
      openAIModel: 'gpt-image-2',
      geminiModel: 'gemini-3.1-flash-image',
      geminiProModel: 'gemini-3-pro-image',
      openAIChatModel: 'gpt-5.4-mini',
      geminiChatModel: 'gemini-3.8-flash',
      openAIQuality: 'high',
      geminiImageSize: '1K',
    });
    const answer = settings({ hasGemini: false, openAIModel: 'gpt-image-2' });
    await server.resolve(answer);
    await saving;
    expect($('aiConnectionOverlay').hidden).toBe(true);
    expect($('inpAIKeyOpenAI').value).toBe('');
    expect(saved).toEqual([answer]);
    expect(toasts).toEqual([['success', 'AI API 설정을 저장했습니다.']]);
    stop();
  });

  it('a refused save keeps the dialog open with its own message, the key wiped and the buttons back', async () => {
    await openWith(settings());
    $('inpAIKeyOpenAI').value = 'short key';
    const saving = saveAIConnectionDialog();
    await server.reject(new Error('API 키 형식을 확인하세요. 공백 없이 전체 키를 입력하세요'));
    await saving;
    expect($('aiConnectionOverlay').hidden).toBe(false);
    expect($('aiConnectionMessage').textContent).toBe('저장하지 못했습니다. 키의 공백과 모델·품질 설정을 확인하세요.');
    expect($('inpAIKeyOpenAI').value).toBe('');
    expect($('btnAISettingsSave').disabled).toBe(false);
    expect($('btnAISettingsCancel').disabled).toBe(false);
    $('btnAISettingsCancel').click();
    expect($('aiConnectionOverlay').hidden).toBe(true);
  });

  it('a failed read leaves Save disabled, and an answer after the dialog closed is dropped', async () => {
    const failed = openAIConnectionDialog();
    await server.reject(new Error('저장된 AI 연결 설정을 복원하지 못했습니다'));
    await failed;
    expect($('aiConnectionMessage').textContent).toBe('AI 연결 설정을 읽지 못했습니다. 저장된 설정 파일과 이 사용자 폴더의 키 파일을 확인하세요.');
    expect($('btnAISettingsSave').disabled).toBe(true);
    await saveAIConnectionDialog();
    expect(server.calls.map((c) => c.name)).toEqual(['get']);

    const late = openAIConnectionDialog();
    $('btnAISettingsClose').click();
    await server.resolve(settings({ openAIModel: 'gpt-image-late' }));
    await late;
    expect($('inpAIModelOpenAI').value).not.toBe('gpt-image-late');
    expect($('btnAISettingsSave').disabled).toBe(true);
  });
});
