import { describe, expect, it } from 'vitest';

import { chatRequestWindow, codePointLength, createAIChatStore, firstChatProvider } from './ai-chat-store.js';

const user = (content, failed = false) => ({ role: 'user', content, failed });
const assistant = (content) => ({ role: 'assistant', content, model: 'm', incomplete: false });

// A sending function the test answers by hand, one turn at a time.
function turns() {
  const sent = [];
  let answer = null;
  const sendTurn = (request) => {
    sent.push(request);
    return new Promise((resolve, reject) => {
      answer = { resolve, reject };
    });
  };
  return { sent, sendTurn, answer: (value) => answer.resolve(value), fail: (err) => answer.reject(err) };
}

describe('the window a turn sends', () => {
  it('takes at most the last 60 messages that did not fail, oldest first', () => {
    const history = [];
    for (let i = 0; i < 61; i += 1) history.push(i % 2 === 0 ? user(`q${i}`) : assistant(`a${i}`));
    history.splice(30, 0, user('실패한 질문', true));
    const window = chatRequestWindow(history);
    expect(window).toHaveLength(60);
    expect(window[0]).toEqual({ role: 'assistant', content: 'a1' });
    expect(window.at(-1)).toEqual({ role: 'user', content: 'q60' });
    expect(window.some((m) => m.content === '실패한 질문')).toBe(false);
    expect(Object.keys(window[0])).toEqual(['role', 'content']);
  });

  it('stops, from the newest back, at the message that would pass 60,000 characters', () => {
    const part = (role, letter, n) => ({ role, content: letter.repeat(n), failed: false });
    const history = [
      part('user', 'x', 15_000),
      part('assistant', 'y', 15_000),
      part('user', 'z', 15_000),
      part('assistant', 'w', 15_000),
      part('user', 'v', 14_999),
      user('q'),
    ];
    expect(chatRequestWindow(history).map((m) => m.content[0])).toEqual(['y', 'z', 'w', 'v', 'q']);
    history[4] = part('user', 'v', 15_000);
    expect(chatRequestWindow(history).map((m) => m.content[0])).toEqual(['z', 'w', 'v', 'q']);
  });

  it('stops at an answer past the back end’s 16,000 code points, counted as the back end counts', () => {
    const long = '가'.repeat(16_001);
    expect(chatRequestWindow([user('처음'), assistant(long), user('다음')])).toEqual([{ role: 'user', content: '다음' }]);
    // An emoji is two UTF-16 units but one code point: 16,000 of them are still sent.
    const emoji = '😀'.repeat(16_000);
    expect(codePointLength(emoji)).toBe(16_000);
    expect(chatRequestWindow([assistant(emoji), user('다음')])).toHaveLength(2);
  });
});

describe('the chat store', () => {
  it('sends the trimmed text with the current provider and appends the answer', async () => {
    const t = turns();
    let changes = 0;
    const store = createAIChatStore(t.sendTurn, () => (changes += 1));
    const sending = store.send('  도련이 뭐야?\n');
    expect(store.pending).toBe(true);
    expect(t.sent).toEqual([{ provider: 'openai', messages: [{ role: 'user', content: '도련이 뭐야?' }] }]);
    t.answer({ text: '재단 여유입니다.', model: 'gpt-5.4-mini', incomplete: true });
    await expect(sending).resolves.toEqual({ ok: true });
    expect(store.pending).toBe(false);
    expect(store.messages).toEqual([user('도련이 뭐야?'), { role: 'assistant', content: '재단 여유입니다.', model: 'gpt-5.4-mini', incomplete: true }]);
    expect(changes).toBe(2);
  });

  it('refuses blank and over-long texts without sending', async () => {
    const t = turns();
    const store = createAIChatStore(t.sendTurn);
    await expect(store.send(' \n ')).resolves.toEqual({ ok: false });
    await expect(store.send('가'.repeat(12_001))).resolves.toEqual({ ok: false, message: '메시지는 12,000자 이내로 입력하세요.' });
    expect(t.sent).toEqual([]);
    expect(store.messages).toEqual([]);
  });

  it('refuses sending, switching and clearing while a turn is pending', async () => {
    const t = turns();
    const store = createAIChatStore(t.sendTurn);
    const first = store.send('하나');
    await expect(store.send('둘')).resolves.toEqual({ ok: false });
    expect(store.select('gemini')).toBe(false);
    expect(store.clear()).toBe(false);
    expect(t.sent).toHaveLength(1);
    t.answer({ text: '답', model: 'm' });
    await first;
    expect(store.select('Gemini')).toBe(false);
    expect(store.select('gemini')).toBe(true);
    expect(store.provider).toBe('gemini');
  });

  it('marks the user message failed for a failure, a blank answer or a thrown error', async () => {
    const t = turns();
    const store = createAIChatStore(t.sendTurn);
    const aiError = { category: 'rate_limit', httpStatus: 429 };
    let sending = store.send('하나');
    t.answer({ text: '', model: '', incomplete: false, aiError });
    await expect(sending).resolves.toEqual({ ok: false, aiError });
    sending = store.send('둘');
    t.answer({ text: '  ', model: 'm' });
    await expect(sending).resolves.toEqual({ ok: false, message: '완성된 대화 답변을 받지 못했습니다.' });
    sending = store.send('셋');
    t.fail(new Error('연결이 끊겼습니다'));
    await expect(sending).resolves.toEqual({ ok: false, message: '연결이 끊겼습니다' });
    expect(store.messages.map((m) => m.failed)).toEqual([true, true, true]);
    // None of them is sent again.
    sending = store.send('넷');
    expect(t.sent.at(-1).messages).toEqual([{ role: 'user', content: '넷' }]);
    t.answer({ text: '답', model: 'm' });
    await sending;
  });

  it('keeps one history per provider and clears only the current one', async () => {
    const t = turns();
    const store = createAIChatStore(t.sendTurn);
    let sending = store.send('GPT에게');
    t.answer({ text: 'GPT 답', model: 'gpt' });
    await sending;
    store.select('gemini');
    expect(store.messages).toEqual([]);
    expect(store.isEmpty).toBe(false);
    sending = store.send('Gemini에게');
    expect(t.sent.at(-1)).toEqual({ provider: 'gemini', messages: [{ role: 'user', content: 'Gemini에게' }] });
    t.answer({ text: 'Gemini 답', model: 'gemini' });
    await sending;
    expect(store.clear()).toBe(true);
    expect(store.messages).toEqual([]);
    store.select('openai');
    expect(store.messages.map((m) => m.content)).toEqual(['GPT에게', 'GPT 답']);
  });
});

describe('the first provider', () => {
  it.each([
    ['stored gemini wins', 'gemini', { hasOpenAI: true, hasGemini: false }, 'gemini'],
    ['stored openai wins', 'openai', { hasOpenAI: false, hasGemini: true }, 'openai'],
    ['only Gemini usable', '', { hasOpenAI: false, hasGemini: true }, 'gemini'],
    ['both usable', '', { hasOpenAI: true, hasGemini: true }, 'openai'],
    ['neither usable', 'Gemini', { hasOpenAI: false, hasGemini: false }, 'openai'],
    ['settings unread', '', null, 'openai'],
  ])('%s', (_, stored, settings, expected) => {
    expect(firstChatProvider(stored, settings)).toBe(expected);
  });
});
