// The AI connection dialog: the user's OpenAI and Google keys and the model choices, stored by
// the back end (SaveAIConnectionSettings) sealed for this user. A stored key never comes back to
// the page: the dialog shows only whether each provider is usable and where its key comes from,
// and the key fields are emptied whenever the dialog opens, closes or a save ends, whatever its
// outcome; the record sent loses its keys as soon as the call returns.
//
// One save at a time (it blocks opening, closing and saving again); an answer to the settings
// read that arrives after the dialog was closed or opened again is dropped (a sequence number
// that every open and close raises).
//
//   mountAIConnectionDialog();                     // once, at boot
//   configureAIConnectionDialog({ App, showToast });
//   wireAIConnectionDialog(registerEscapeCloser);  // once, with the dialogs' controls
//   openAIConnectionDialog();
//   onAISettingsSaved((settings) => …)             // → unsubscribe

import './ai-dialogs.css';

import { $, isOpen, mountMarkup } from '../lib/dom.js';
import markup from './ai-connection-dialog.html?raw';

export const AI_CONNECTION_DIALOG_ID = 'aiConnectionOverlay';

export const CONNECTION_TEXT = Object.freeze({
  registered: (source) => `등록됨 · ${source}`,
  none: '등록된 키 없음',
  readFailed: 'AI 연결 설정을 읽지 못했습니다. 저장된 설정 파일과 이 사용자 폴더의 키 파일을 확인하세요.',
  saving: '암호화해 저장하는 중…',
  saveFailed: '저장하지 못했습니다. 키의 공백과 모델·품질 설정을 확인하세요.',
  saved: 'AI API 설정을 저장했습니다.',
});

// The fields that take the read settings, by their JSON key.
const MODEL_FIELDS = Object.freeze({
  openAIModel: 'inpAIModelOpenAI',
  openAIQuality: 'selAIQuality',
  geminiModel: 'inpAIModelGemini',
  geminiProModel: 'inpAIModelGeminiPro',
  geminiImageSize: 'selAISizeGemini',
  openAIChatModel: 'inpAIChatModelOpenAI',
  geminiChatModel: 'inpAIChatModelGemini',
});
const KEY_FIELDS = Object.freeze(['inpAIKeyOpenAI', 'inpAIKeyGemini']);
const CLEAR_BOXES = Object.freeze(['chkAIClearOpenAI', 'chkAIClearGemini']);
const LOCKED_WHILE_SAVING = Object.freeze(['btnAISettingsSave', 'btnAISettingsClose', 'btnAISettingsCancel']);

export function mountAIConnectionDialog(doc = document) {
  mountMarkup(markup, doc);
}

const state = {
  App: null,
  showToast: () => {},
  sequence: 0,
  saving: false,
  returnFocus: null,
  snapshot: null, // the last settings read or saved (aiSettingsSnapshot)
  listeners: new Set(),
};

export function configureAIConnectionDialog({ App, showToast }) {
  state.App = App;
  if (typeof showToast === 'function') state.showToast = showToast;
}

// The last AIConnectionSettings the page read or saved; null until the first successful read.
export const aiSettingsSnapshot = () => state.snapshot;
export function rememberAISettings(settings) {
  state.snapshot = settings ?? null;
}

// Called with the saved settings after every successful save.
export function onAISettingsSaved(listener) {
  state.listeners.add(listener);
  return () => state.listeners.delete(listener);
}

export const isAIConnectionDialogOpen = () => isOpen(AI_CONNECTION_DIALOG_ID);
export const isAIConnectionSaving = () => state.saving;

// The status line of one provider.
export const providerStatus = (usable, source) => (usable ? CONNECTION_TEXT.registered(source ?? '') : CONNECTION_TEXT.none);

export function clearAIKeyInputs() {
  for (const id of KEY_FIELDS) {
    const field = $(id);
    if (field) field.value = '';
  }
  for (const id of CLEAR_BOXES) {
    const box = $(id);
    if (box) box.checked = false;
  }
}

const setMessage = (text) => {
  const line = $('aiConnectionMessage');
  if (line) line.textContent = text;
};

function showSettings(settings) {
  $('aiOpenAIStatus').textContent = providerStatus(settings?.hasOpenAI, settings?.openAISource);
  $('aiGeminiStatus').textContent = providerStatus(settings?.hasGemini, settings?.geminiSource);
  for (const [key, id] of Object.entries(MODEL_FIELDS)) {
    const field = $(id);
    if (field) field.value = typeof settings?.[key] === 'string' ? settings[key] : '';
  }
}

export async function openAIConnectionDialog() {
  if (state.saving) return;
  state.sequence += 1;
  const sequence = state.sequence;
  if (!isAIConnectionDialogOpen()) state.returnFocus = document.activeElement;
  clearAIKeyInputs();
  setMessage('');
  $(AI_CONNECTION_DIALOG_ID).hidden = false;
  $('btnAISettingsSave').disabled = true;
  let settings;
  try {
    settings = await state.App.GetAIConnectionSettings();
  } catch {
    if (sequence === state.sequence) setMessage(CONNECTION_TEXT.readFailed);
    return;
  }
  if (sequence !== state.sequence) return;
  state.snapshot = settings;
  showSettings(settings);
  $('btnAISettingsSave').disabled = false;
  $('inpAIKeyOpenAI')?.focus();
}

export function closeAIConnectionDialog() {
  if (state.saving) return;
  state.sequence += 1;
  clearAIKeyInputs();
  const overlay = $(AI_CONNECTION_DIALOG_ID);
  if (overlay) overlay.hidden = true;
  const back = state.returnFocus;
  state.returnFocus = null;
  if (back instanceof HTMLElement && back.isConnected) back.focus();
}

// The record a save sends: keys and models trimmed, the choices as they are.
export function connectionRequestOf(read) {
  const text = (id) => String(read(id) ?? '').trim();
  return {
    openAIKey: text('inpAIKeyOpenAI'),
    geminiKey: text('inpAIKeyGemini'),
    clearOpenAI: Boolean(read('chkAIClearOpenAI', true)),
    clearGemini: Boolean(read('chkAIClearGemini', true)),
    openAIModel: text('inpAIModelOpenAI'),
    geminiModel: text('inpAIModelGemini'),
    geminiProModel: text('inpAIModelGeminiPro'),
    openAIChatModel: text('inpAIChatModelOpenAI'),
    geminiChatModel: text('inpAIChatModelGemini'),
    openAIQuality: String(read('selAIQuality') ?? ''),
    geminiImageSize: String(read('selAISizeGemini') ?? ''),
  };
}

const readControl = (id, checked = false) => {
  const element = $(id);
  if (!element) return checked ? false : '';
  return checked ? element.checked : element.value;
};

function lockWhileSaving(locked) {
  for (const id of LOCKED_WHILE_SAVING) {
    const button = $(id);
    if (button) button.disabled = locked;
  }
}

export async function saveAIConnectionDialog() {
  if (state.saving || $('btnAISettingsSave')?.disabled) return;
  state.saving = true;
  const request = connectionRequestOf(readControl);
  lockWhileSaving(true);
  setMessage(CONNECTION_TEXT.saving);
  let saved = null;
  try {
    saved = await state.App.SaveAIConnectionSettings(request);
  } catch {
    saved = null;
  } finally {
    // The keys live no longer than the call: neither in the record nor in the form.
    request.openAIKey = '';
    request.geminiKey = '';
    clearAIKeyInputs();
    lockWhileSaving(false);
    state.saving = false;
  }
  if (!saved) {
    setMessage(CONNECTION_TEXT.saveFailed);
    return;
  }
  state.snapshot = saved;
  setMessage('');
  for (const listener of [...state.listeners]) listener(saved);
  closeAIConnectionDialog();
  state.showToast(CONNECTION_TEXT.saved, 'success');
}

// `registerEscapeCloser`: the keyboard's; Escape closes the dialog in the shell's Escape order.
export function wireAIConnectionDialog(registerEscapeCloser) {
  $('btnAISettingsClose')?.addEventListener('click', () => closeAIConnectionDialog());
  $('btnAISettingsCancel')?.addEventListener('click', () => closeAIConnectionDialog());
  $('btnAISettingsSave')?.addEventListener('click', () => saveAIConnectionDialog());
  registerEscapeCloser?.(AI_CONNECTION_DIALOG_ID, () => closeAIConnectionDialog());
}
