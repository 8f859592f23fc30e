import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadWorkspaceMarkup } from '../shell/boot-page-fixture.js';
import { AI_CHAT_ID, createAIChatPanel } from './ai-chat-panel.js';
import { AI_CHAT_PROVIDER_KEY } from './ai-chat-store.js';

const $ = (id) => document.getElementById(id);
const settingsOf = (over = {}) => ({
  hasOpenAI: true,
  hasGemini: true,
  openAIChatModel: 'gpt-5.4-mini',
  geminiChatModel: 'gemini-3.8-flash',
  ...over,
});

// The chat panel over fakes of everything it reaches: the bound operations (answered by hand),
// the workspace's docking hooks, the failure dialog and the shared settings snapshot.
function makePanel({ settings = settingsOf(), busy = false, clipboard } = {}) {
  const turns = [];
  const App = {
    GetAIConnectionSettings: vi.fn(async () => {
      if (settings instanceof Error) throw settings;
      return settings;
    }),
    SendAIChat: vi.fn(
      (request) =>
        new Promise((resolve, reject) => {
          turns.push({ request, resolve, reject });
        }),
    ),
  };
  const closers = new Map();
  const hooks = {
    call: vi.fn((name, ...args) => {
      if (name === 'openInspector') $(args[0]).classList.add('numbering-inspector');
      if (name === 'registerInspectorCloser') closers.set(args[0], args[1]);
    }),
  };
  const shown = [];
  const failures = {
    show: vi.fn((failure) => {
      shown.push(failure);
      return Promise.resolve();
    }),
    redact: (text) => `[정리됨] ${text}`,
  };
  let snapshot = null;
  const saved = [];
  const shared = { snapshot: () => snapshot, remember: (s) => (snapshot = s), onSaved: (fn) => saved.push(fn) };
  const toasts = [];
  const chat = createAIChatPanel({
    App,
    hooks,
    ui: { isBusy: () => busy, showToast: (text, kind) => toasts.push([text, kind]) },
    failures,
    settings: shared,
    openConnectionDialog: vi.fn(),
    clipboard,
  });
  chat.wire();
  return { chat, App, hooks, turns, shown, toasts, closers, saved, setSnapshot: (s) => (snapshot = s) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function typeAndPress(text, init = {}) {
  const input = $('aiChatInput');
  input.value = text;
  input.dispatchEvent(new Event('input'));
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }));
}

beforeEach(() => {
  localStorage.clear();
  loadWorkspaceMarkup();
});
afterEach(() => vi.useRealTimers());

describe('opening the chat panel', () => {
  it('docks the panel and chooses the first provider once: only Gemini usable gives Gemini', async () => {
    const { chat, App } = makePanel({ settings: settingsOf({ hasOpenAI: false }) });
    await chat.openAIChatPanel();
    expect($(AI_CHAT_ID).hidden).toBe(false);
    expect($(AI_CHAT_ID).classList.contains('numbering-inspector')).toBe(true);
    expect(chat.store.provider).toBe('gemini');
    expect($('aiChatProvider').value).toBe('gemini');
    expect($('aiChatModelLabel').textContent).toBe('gemini-3.8-flash');
    expect($('aiChatMessages').textContent).toContain('어떤 작업을 도와드릴까요?');
    // A later opening keeps the user's choice.
    $('aiChatProvider').value = 'openai';
    $('aiChatProvider').dispatchEvent(new Event('change'));
    expect(localStorage.getItem(AI_CHAT_PROVIDER_KEY)).toBe('openai');
    expect($('aiChatModelLabel').textContent).toBe('API 키를 먼저 등록하세요');
    await chat.openAIChatPanel();
    expect(chat.store.provider).toBe('openai');
    expect(App.GetAIConnectionSettings).toHaveBeenCalledTimes(2);
  });

  it('prefers the stored provider, says when the settings cannot be read, and refuses while busy', async () => {
    localStorage.setItem(AI_CHAT_PROVIDER_KEY, 'gemini');
    let panel = makePanel({ settings: new Error('읽기 실패') });
    await panel.chat.openAIChatPanel();
    expect(panel.chat.store.provider).toBe('gemini');
    expect($('aiChatModelLabel').textContent).toBe('API 설정을 확인하세요');

    loadWorkspaceMarkup();
    panel = makePanel({ busy: true });
    await panel.chat.openAIChatPanel();
    expect($(AI_CHAT_ID).hidden).toBe(true);
    expect(panel.App.GetAIConnectionSettings).not.toHaveBeenCalled();
  });

  it('closes through its closer when another panel opens', async () => {
    const { chat, closers, hooks } = makePanel();
    await chat.openAIChatPanel();
    closers.get(AI_CHAT_ID)();
    expect($(AI_CHAT_ID).hidden).toBe(true);
    expect(hooks.call).toHaveBeenCalledWith('closeInspector', AI_CHAT_ID);
  });
});

describe('sending from the panel', () => {
  it('sends on Enter only: not with Shift, not while composing, not while a turn is pending', async () => {
    const { chat, turns } = makePanel();
    await chat.openAIChatPanel();
    typeAndPress('줄바꿈', { shiftKey: true });
    typeAndPress('조합 중', { isComposing: true });
    expect(turns).toHaveLength(0);
    typeAndPress('  도련이 뭐야?  ');
    expect(turns).toHaveLength(1);
    expect(turns[0].request).toEqual({ provider: 'openai', messages: [{ role: 'user', content: '도련이 뭐야?' }] });
    expect($('aiChatInput').value).toBe('');
    expect($('btnAIChat').classList.contains('is-waiting')).toBe(true);
    expect($('aiChatThinking').hidden).toBe(false);
    expect($('aiChatProvider').disabled).toBe(true);
    expect($('btnAIChatNew').disabled).toBe(true);
    typeAndPress('두 번째');
    $('btnAIChatSend').click();
    expect(turns).toHaveLength(1);
    expect($('btnAIChatSend').disabled).toBe(true);

    turns[0].resolve({ text: '## 도련\n```txt\n3mm\n```\n<img src=x onerror="window.__chatRan=1">', model: 'gpt-5.4-mini', incomplete: true });
    await settle();
    expect($('btnAIChat').classList.contains('is-waiting')).toBe(false);
    const answer = document.querySelector('.ai-chat-message.assistant');
    expect(answer.querySelector('.ai-chat-speaker').textContent).toBe('✦ GPT');
    expect(answer.querySelector('pre').textContent).toBe('3mm');
    expect(answer.querySelector('img')).toBeNull();
    expect(answer.textContent).toContain('<img src=x onerror="window.__chatRan=1">');
    expect(answer.querySelector('.ai-chat-note').textContent).toBe('답변 길이 제한에 도달했습니다. 이어서 질문할 수 있습니다.');
    expect(globalThis.__chatRan).toBeUndefined();
  });

  it('counts the seconds while it waits', async () => {
    vi.useFakeTimers();
    const { chat, turns } = makePanel();
    chat.openAIChatPanel();
    typeAndPress('질문');
    expect($('aiChatThinkingText').textContent).toBe('답변을 준비하고 있어요');
    vi.advanceTimersByTime(2100);
    expect($('aiChatThinkingText').textContent).toBe('답변을 준비하고 있어요 · 2초');
    turns[0].resolve({ text: '답', model: 'm' });
  });

  it('shows a failed turn in the failure dialog and marks the message for sending again', async () => {
    const { chat, turns, shown } = makePanel();
    await chat.openAIChatPanel();
    typeAndPress('실패할 질문');
    const aiError = { category: 'rate_limit', httpStatus: 429, title: 'AI 요청이 잠시 제한됐습니다' };
    turns[0].resolve({ text: '', model: '', incomplete: false, aiError });
    await settle();
    expect(shown).toEqual([aiError]);
    const again = document.querySelector('.ai-chat-message.user.failed .ai-chat-message-action');
    expect(again.textContent).toBe('전송 실패 · 다시 입력');
    again.click();
    expect($('aiChatInput').value).toBe('실패할 질문');

    typeAndPress('다음 질문');
    expect(turns[1].request.messages).toEqual([{ role: 'user', content: '다음 질문' }]);
    turns[1].reject(new Error('Bearer sk-abcdefghijklmnop 연결 끊김'));
    await settle();
    expect(shown[1]).toEqual({
      title: 'AI 대화 오류',
      message: '답변을 받지 못했습니다.',
      action: '아래 상세 로그를 확인하고 다시 보내세요.',
      details: '[정리됨] Bearer sk-abcdefghijklmnop 연결 끊김',
    });
  });

  it('copies an answer, or says how to when the clipboard refuses', async () => {
    const writes = [];
    let refuse = false;
    const clipboard = {
      writeText: async (text) => {
        if (refuse) throw new Error('denied');
        writes.push(text);
      },
    };
    const { chat, turns, toasts } = makePanel({ clipboard });
    await chat.openAIChatPanel();
    typeAndPress('질문');
    turns[0].resolve({ text: '**답변**', model: 'm' });
    await settle();
    const copy = () => document.querySelector('.ai-chat-message.assistant .ai-chat-message-action');
    copy().click();
    await settle();
    expect(writes).toEqual(['**답변**']);
    expect(copy().textContent).toBe('복사됨');
    refuse = true;
    chat.renderAIChat();
    copy().click();
    await settle();
    expect(toasts).toEqual([['대화 내용을 선택해 Ctrl+C로 복사하세요.', 'error']]);
  });

  it('starts a new conversation of the current provider and renders again after a settings save', async () => {
    const { chat, turns, saved, setSnapshot } = makePanel();
    await chat.openAIChatPanel();
    typeAndPress('질문');
    turns[0].resolve({ text: '답', model: 'm' });
    await settle();
    $('btnAIChatNew').click();
    expect(chat.store.messages).toEqual([]);
    expect(document.activeElement).toBe($('aiChatInput'));
    setSnapshot(settingsOf({ hasOpenAI: false }));
    saved.forEach((fn) => fn());
    expect($('aiChatModelLabel').textContent).toBe('API 키를 먼저 등록하세요');
  });
});
