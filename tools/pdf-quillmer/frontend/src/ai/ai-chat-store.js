// The assistant chat's conversation: one history per provider, kept in memory only (a reload
// starts afresh), the current provider and whether a turn is under way. Plain logic without the
// DOM; the panel (ai-chat-panel.js) renders it after every change.
//
// One turn at a time: while a turn is pending, sending, switching providers and clearing are
// refused. A failed user message stays in its history, marked, and is never sent again. Each
// turn sends a window of the history, newest back, that the back end's checks always accept:
// at most 60 messages and 60,000 characters (UTF-16 units, never fewer than the code points the
// back end counts), and never a message over the back end's 16,000 code points — an answer of
// 4,096 output tokens can be longer than that, and sending it would fail every later turn as a
// "configuration" error that blames the key and model settings.
//
//   const store = createAIChatStore((request) => App.SendAIChat(request), renderAIChat);
//   await store.send('도련이 뭐야?');   // {ok} or {ok: false, aiError} or {ok: false, message}

export const AI_CHAT_PROVIDERS = Object.freeze(['openai', 'gemini']);
export const AI_CHAT_PROVIDER_KEY = 'tarvex-ai-chat-provider';

export const AI_CHAT_LIMITS = Object.freeze({
  sendChars: 12_000, // UTF-16 units of one typed message
  windowMessages: 60,
  windowChars: 60_000, // UTF-16 units of the window's contents
  messageCodePoints: 16_000, // the back end's limit of one message
});

export const AI_CHAT_STORE_TEXT = Object.freeze({
  tooLong: '메시지는 12,000자 이내로 입력하세요.',
  noAnswer: '완성된 대화 답변을 받지 못했습니다.',
});

export const isChatProvider = (value) => AI_CHAT_PROVIDERS.includes(value);

// Code points, as the back end counts them.
export function codePointLength(text) {
  let n = 0;
  for (const unit of text) if (unit) n += 1;
  return n;
}

// The messages one turn sends, oldest first, as {role, content}.
export function chatRequestWindow(history) {
  const sendable = history.filter((m) => !m.failed).slice(-AI_CHAT_LIMITS.windowMessages);
  const picked = [];
  let total = 0;
  for (let i = sendable.length - 1; i >= 0; i -= 1) {
    const { role, content } = sendable[i];
    if (total + content.length > AI_CHAT_LIMITS.windowChars) break;
    if (codePointLength(content) > AI_CHAT_LIMITS.messageCodePoints) break;
    total += content.length;
    picked.push({ role, content });
  }
  return picked.reverse();
}

// The provider the chat starts with: the one last chosen, else Gemini when only Gemini is
// usable, else OpenAI. `settings` is an AIConnectionSettings or null when it could not be read.
export function firstChatProvider(stored, settings) {
  if (isChatProvider(stored)) return stored;
  if (settings?.hasGemini === true && settings?.hasOpenAI !== true) return 'gemini';
  return 'openai';
}

const errorMessage = (err) => String(err?.message ?? err ?? '');

// `sendTurn({provider, messages})` → AIChatResult (the bound SendAIChat); `onChange()` after every
// change of the store.
export function createAIChatStore(sendTurn, onChange = () => {}) {
  const histories = { openai: [], gemini: [] };
  let provider = 'openai';
  let pending = false;
  const notify = () => onChange();

  function select(next) {
    if (pending || !isChatProvider(next)) return false;
    provider = next;
    notify();
    return true;
  }

  function clear() {
    if (pending) return false;
    histories[provider] = [];
    notify();
    return true;
  }

  async function send(text) {
    const content = String(text ?? '').trim();
    if (pending || !content) return { ok: false };
    if (content.length > AI_CHAT_LIMITS.sendChars) return { ok: false, message: AI_CHAT_STORE_TEXT.tooLong };
    const turnProvider = provider;
    const history = histories[turnProvider];
    const message = { role: 'user', content, failed: false };
    history.push(message);
    pending = true;
    notify();
    try {
      const result = await sendTurn({ provider: turnProvider, messages: chatRequestWindow(history) });
      if (result?.aiError) {
        message.failed = true;
        return { ok: false, aiError: result.aiError };
      }
      const answer = typeof result?.text === 'string' ? result.text : '';
      if (!answer.trim()) {
        message.failed = true;
        return { ok: false, message: AI_CHAT_STORE_TEXT.noAnswer };
      }
      history.push({ role: 'assistant', content: answer, model: String(result.model ?? ''), incomplete: Boolean(result.incomplete) });
      return { ok: true };
    } catch (err) {
      message.failed = true;
      return { ok: false, message: errorMessage(err) };
    } finally {
      pending = false;
      notify();
    }
  }

  return {
    get provider() {
      return provider;
    },
    get pending() {
      return pending;
    },
    // The current provider's history (read only: change it through the store).
    get messages() {
      return histories[provider];
    },
    get isEmpty() {
      return histories.openai.length === 0 && histories.gemini.length === 0;
    },
    select,
    clear,
    send,
  };
}
