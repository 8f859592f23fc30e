// The assistant chat panel ("AI 도우미"): a docked settings panel over the chat store. It shows
// the current provider's conversation, sends what the user typed and nothing else (no page,
// file name or screen), and shows every failed turn in the AI failure dialog.
//
// The panel is one of the workspace's inspector panels: opening another one closes it, and
// `btnAIChat` is pressed while it is the open one (the workspace layout keeps that state); the
// button carries "is-waiting" while a turn is pending. The page is single-threaded and one
// turn runs at a time: a send, a provider switch or a new conversation while a turn is pending
// does nothing.
//
//   mountAIChatPanel();                                          // once, at boot
//   const chat = createAIChatPanel({ App, hooks, ui, failures, settings, openConnectionDialog });
//   chat.wire();                                                 // when the controls are wired

import './ai-chat.css';

import { mountMarkup, nextFrame } from '../lib/dom.js';
import { readSetting, writeSetting } from '../pages/preferences.js';
import chatMarkup from './ai-chat-panel.html?raw';
import { renderChatMarkdown } from './ai-chat-markdown.js';
import { AI_CHAT_PROVIDER_KEY, createAIChatStore, firstChatProvider } from './ai-chat-store.js';

export const AI_CHAT_ID = 'aiChatOverlay';

export const AI_CHAT_TEXT = Object.freeze({
  welcomeMark: '✦',
  welcomeTitle: '어떤 작업을 도와드릴까요?',
  welcomeLine: 'PDF 작업 방법이나 인쇄 용어를 편하게 물어보세요.',
  suggestions: Object.freeze(['도련과 재단 크기의 차이를 알려줘', 'N-up과 동일면 반복 배치는 어떻게 달라?']),
  me: '나',
  speaker: Object.freeze({ gemini: '✦ Gemini', openai: '✦ GPT' }),
  resend: '전송 실패 · 다시 입력',
  copy: '복사',
  copied: '복사됨',
  copyRefused: '대화 내용을 선택해 Ctrl+C로 복사하세요.',
  incomplete: '답변 길이 제한에 도달했습니다. 이어서 질문할 수 있습니다.',
  noKey: 'API 키를 먼저 등록하세요',
  readFailed: 'API 설정을 확인하세요',
  thinking: '답변을 준비하고 있어요',
  failureTitle: 'AI 대화 오류',
  failureMessage: '답변을 받지 못했습니다.',
  failureAction: '아래 상세 로그를 확인하고 다시 보내세요.',
});

const NEAR_END_PX = 80;
const INPUT_MIN_PX = 70;
const INPUT_MAX_PX = 130;

export const thinkingText = (seconds) => (seconds >= 1 ? `${AI_CHAT_TEXT.thinking} · ${seconds}초` : AI_CHAT_TEXT.thinking);

export function mountAIChatPanel(doc = document) {
  mountMarkup(chatMarkup, doc);
}

// The model label of `provider` from the last settings read: its chat model when its key is
// usable; '' while nothing was read yet.
export function chatModelLabel(provider, settings, readFailed) {
  if (readFailed) return AI_CHAT_TEXT.readFailed;
  if (!settings) return '';
  const usable = provider === 'gemini' ? settings.hasGemini : settings.hasOpenAI;
  if (!usable) return AI_CHAT_TEXT.noKey;
  return String((provider === 'gemini' ? settings.geminiChatModel : settings.openAIChatModel) ?? '');
}

// `ui`: showToast, isBusy; `hooks`: the page's (beforeDialogOpen, openInspector, closeInspector);
// `failures`: {show(failure) → promise closed, redact(text)}; `settings`: the AI settings
// snapshot shared with the connection dialog {snapshot(), remember(s), onSaved(listener)};
// `openConnectionDialog()`; `clipboard`: {writeText} (the browser's by default).
export function createAIChatPanel({ App, hooks, ui, failures, settings, openConnectionDialog, doc = document, clipboard }) {
  const byId = (id) => doc.getElementById(id);
  let providerChosen = false;
  let settingsReadFailed = false;
  const store = createAIChatStore(
    (request) => App.SendAIChat(request),
    () => renderAIChat(),
  );

  const isPanelShown = () => {
    const panel = byId(AI_CHAT_ID);
    return Boolean(panel) && !panel.hidden;
  };

  function resizeAIChatInput() {
    const input = byId('aiChatInput');
    if (!input) return;
    input.style.height = 'auto';
    const height = Math.min(INPUT_MAX_PX, Math.max(INPUT_MIN_PX, input.scrollHeight));
    input.style.height = `${height}px`;
    const send = byId('btnAIChatSend');
    if (send) send.disabled = store.pending || !input.value.trim();
  }

  function putIntoInput(text) {
    const input = byId('aiChatInput');
    if (!input) return;
    input.value = text;
    resizeAIChatInput();
    input.focus();
  }

  function welcomeBlock() {
    const block = doc.createElement('div');
    block.className = 'ai-chat-welcome';
    const mark = doc.createElement('div');
    mark.className = 'ai-chat-welcome-mark';
    mark.textContent = AI_CHAT_TEXT.welcomeMark;
    const title = doc.createElement('h3');
    title.textContent = AI_CHAT_TEXT.welcomeTitle;
    const line = doc.createElement('p');
    line.textContent = AI_CHAT_TEXT.welcomeLine;
    const suggestions = doc.createElement('div');
    suggestions.className = 'ai-chat-suggestions';
    for (const text of AI_CHAT_TEXT.suggestions) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'button ai-chat-suggestion';
      button.textContent = text;
      button.addEventListener('click', () => putIntoInput(text));
      suggestions.append(button);
    }
    block.append(mark, title, line, suggestions);
    return block;
  }

  function actionButton(label, onClick) {
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'ai-chat-message-action';
    button.textContent = label;
    button.addEventListener('click', () => onClick(button));
    return button;
  }

  async function copyAnswer(button, text) {
    try {
      const target = clipboard ?? globalThis.navigator?.clipboard;
      if (!target?.writeText) throw new Error('no clipboard');
      await target.writeText(text);
      button.textContent = AI_CHAT_TEXT.copied;
    } catch {
      ui.showToast(AI_CHAT_TEXT.copyRefused, 'error');
    }
  }

  function messageArticle(message) {
    const article = doc.createElement('article');
    article.className = `ai-chat-message ${message.role}${message.failed ? ' failed' : ''}`;
    const speaker = doc.createElement('div');
    speaker.className = 'ai-chat-speaker';
    speaker.textContent = message.role === 'user' ? AI_CHAT_TEXT.me : AI_CHAT_TEXT.speaker[store.provider];
    const bubble = doc.createElement('div');
    bubble.className = 'ai-chat-bubble';
    article.append(speaker, bubble);
    if (message.role === 'user') {
      bubble.textContent = message.content;
      if (message.failed) article.append(actionButton(AI_CHAT_TEXT.resend, () => putIntoInput(message.content)));
      return article;
    }
    renderChatMarkdown(bubble, message.content);
    article.append(actionButton(AI_CHAT_TEXT.copy, (button) => copyAnswer(button, message.content)));
    if (message.incomplete) {
      const note = doc.createElement('p');
      note.className = 'ai-chat-note';
      note.textContent = AI_CHAT_TEXT.incomplete;
      article.append(note);
    }
    return article;
  }

  function renderAIChat() {
    const list = byId('aiChatMessages');
    if (!list) return;
    const nearEnd = list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_END_PX;
    const scrollTop = list.scrollTop;
    const messages = store.messages;
    list.replaceChildren(...(messages.length === 0 ? [welcomeBlock()] : messages.map(messageArticle)));

    const provider = byId('aiChatProvider');
    if (provider) {
      provider.value = store.provider;
      provider.disabled = store.pending;
    }
    const clear = byId('btnAIChatNew');
    if (clear) clear.disabled = store.pending;
    const thinking = byId('aiChatThinking');
    if (thinking) thinking.hidden = !store.pending;
    byId('btnAIChat')?.classList.toggle('is-waiting', store.pending);
    const label = byId('aiChatModelLabel');
    if (label) label.textContent = chatModelLabel(store.provider, settings.snapshot(), settingsReadFailed);

    resizeAIChatInput();
    if (nearEnd || store.pending) {
      nextFrame(() => {
        list.scrollTop = list.scrollHeight;
      });
    } else {
      list.scrollTop = scrollTop;
    }
  }

  async function openAIChatPanel() {
    if (ui.isBusy()) return;
    const panel = byId(AI_CHAT_ID);
    if (!panel) return;
    hooks.call('beforeDialogOpen');
    hooks.call('openInspector', AI_CHAT_ID);
    panel.hidden = false;
    renderAIChat();
    byId('aiChatInput')?.focus();
    let read = null;
    try {
      read = await App.GetAIConnectionSettings();
      settings.remember(read);
      settingsReadFailed = false;
    } catch {
      settingsReadFailed = true;
    }
    // Only the first opening after the page loaded chooses; later ones keep the user's choice.
    if (!providerChosen) {
      providerChosen = true;
      if (store.isEmpty && !store.pending) store.select(firstChatProvider(readSetting(AI_CHAT_PROVIDER_KEY, ''), read));
    }
    renderAIChat();
  }

  function closeAIChatPanel() {
    const panel = byId(AI_CHAT_ID);
    if (!panel || panel.hidden) return;
    panel.hidden = true;
    hooks.call('closeInspector', AI_CHAT_ID);
  }

  let thinkingTimer = null;
  async function sendAIChatInput() {
    const input = byId('aiChatInput');
    if (!input || !input.value.trim() || store.pending) return;
    const text = input.value;
    input.value = '';
    const started = Date.now();
    const thinking = byId('aiChatThinkingText');
    if (thinking) thinking.textContent = thinkingText(0);
    clearInterval(thinkingTimer);
    thinkingTimer = setInterval(() => {
      const line = byId('aiChatThinkingText');
      if (line) line.textContent = thinkingText(Math.floor((Date.now() - started) / 1000));
    }, 1000);
    try {
      const answer = await store.send(text);
      if (!answer.ok && answer.aiError) {
        await failures.show(answer.aiError);
      } else if (!answer.ok && answer.message) {
        await failures.show({
          title: AI_CHAT_TEXT.failureTitle,
          message: AI_CHAT_TEXT.failureMessage,
          action: AI_CHAT_TEXT.failureAction,
          details: failures.redact(answer.message),
        });
      }
    } finally {
      clearInterval(thinkingTimer);
      thinkingTimer = null;
      resizeAIChatInput();
    }
  }

  function wire() {
    const input = byId('aiChatInput');
    input?.addEventListener('input', resizeAIChatInput);
    input?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.shiftKey) return;
      // An input method still composing owns its Enter: it ends the composition.
      if (event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      sendAIChatInput();
    });
    byId('btnAIChatSend')?.addEventListener('click', () => sendAIChatInput());
    byId('btnAIChatNew')?.addEventListener('click', () => {
      if (store.clear()) byId('aiChatInput')?.focus();
    });
    byId('aiChatProvider')?.addEventListener('change', (event) => {
      const next = event.target.value;
      if (store.select(next)) writeSetting(AI_CHAT_PROVIDER_KEY, next);
      else renderAIChat();
    });
    byId('btnAIChatSettings')?.addEventListener('click', () => openConnectionDialog());
    settings.onSaved(() => renderAIChat());
    hooks.call('registerInspectorCloser', AI_CHAT_ID, closeAIChatPanel);
    renderAIChat();
  }

  return { store, openAIChatPanel, closeAIChatPanel, renderAIChat, resizeAIChatInput, sendAIChatInput, wire, isPanelShown };
}
