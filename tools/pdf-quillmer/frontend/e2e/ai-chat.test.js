// The assistant chat in the real page against the real program, with the chat services faked
// on the loopback interface (the program is pointed at it through its test route): with only a
// Google key stored the chat starts with Gemini; Enter sends exactly what was typed, the answer
// shows its code block and its markup as text, and "복사" copies it; a 429 opens the failure
// report with its HTTP status, marks the message for sending again and leaves it out of the
// next request, as the fake's log shows.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { after, before, test } from 'node:test';

import { pointAIAt } from './ai-fake-service.js';
import { startWorkbench, stopWorkbench } from './workbench.js';

const GEMINI_KEY = 'AIzaE2eChat0123456789abcdefXYZ';
const ANSWER = '## 도련\n```txt\n3mm 여유\n```\n<img src=x onerror="window.__chatRan=1"> **끝**';

// A fake of the chat endpoints: one queued reply per request (a reply may be held until the
// test releases it); every request kept with its path, headers and decoded JSON body.
async function startChatFake() {
  const requests = [];
  const replies = [];
  const holds = [];
  const holdWaiters = [];
  const server = createServer(async (req, res) => {
    const parts = [];
    for await (const part of req) parts.push(part);
    requests.push({ path: req.url, headers: req.headers, body: JSON.parse(Buffer.concat(parts).toString('utf8')) });
    const reply = replies.shift() ?? { status: 500, body: { error: { message: 'no reply queued in the fake' } } };
    if (reply.held) {
      await new Promise((resolve) => {
        holds.push(resolve);
        for (const waiter of holdWaiters.splice(0)) waiter();
      });
    }
    res.writeHead(reply.status, { 'Content-Type': 'application/json', 'x-goog-request-id': `req_${requests.length}` });
    res.end(JSON.stringify(reply.body));
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    requests,
    queue: (reply) => replies.push(reply),
    // Lets the next held reply go once its request has come: the page shows its waiting state
    // before the program's request reaches us, and on a busy machine well before.
    release: async () => {
      while (holds.length === 0) await new Promise((resolve) => holdWaiters.push(resolve));
      holds.shift()();
    },
    stop: async () => {
      for (const resolve of holds.splice(0)) resolve();
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}

const geminiAnswer = (text) => ({
  status: 200,
  body: { status: 'completed', steps: [{ type: 'model_output', content: [{ type: 'text', text }] }] },
});

let program;
let browser;
let fake;

before(async () => {
  fake = await startChatFake();
  ({ program, browser } = await startWorkbench({ env: { OPENAI_API_KEY: '', GEMINI_API_KEY: '' } }));
  assert.deepEqual(await pointAIAt(browser.page, fake.address), { result: null });
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(program.url).origin });
  // Only a Google key, saved as the connection dialog saves it.
  const saved = await browser.page.evaluate((key) => window.__tarvex.App.SaveAIConnectionSettings({ geminiKey: key }), GEMINI_KEY);
  assert.equal(saved.hasGemini, true);
  assert.equal(saved.hasOpenAI, false);
});

after(async () => {
  await stopWorkbench({ program, browser });
  await fake?.stop();
});

test('with only a Google key the chat talks to Gemini, sends what was typed and shows the answer as text', async () => {
  const { page } = browser;
  await page.locator('#btnAIChat').click();
  await page.locator('#aiChatOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.getElementById('aiChatModelLabel').textContent === 'gemini-3.8-flash');
  assert.equal(await page.inputValue('#aiChatProvider'), 'gemini');
  assert.equal(await page.getAttribute('#btnAIChat', 'aria-pressed'), 'true');

  fake.queue({ ...geminiAnswer(ANSWER), held: true });
  await page.fill('#aiChatInput', '도련은 몇 mm가 좋아?');
  await page.press('#aiChatInput', 'Enter');
  await page.waitForFunction(() => document.getElementById('btnAIChat').classList.contains('is-waiting'));
  assert.equal(await page.locator('#aiChatThinking').isVisible(), true);
  assert.equal(await page.inputValue('#aiChatInput'), '');
  await fake.release();

  const answer = page.locator('.ai-chat-message.assistant');
  await answer.waitFor();
  await page.waitForFunction(() => !document.getElementById('btnAIChat').classList.contains('is-waiting'));
  assert.equal(await answer.locator('.ai-chat-speaker').textContent(), '✦ Gemini');
  assert.equal(await answer.locator('pre').textContent(), '3mm 여유');
  assert.equal(await answer.locator('img').count(), 0);
  assert.match(await answer.textContent(), /<img src=x onerror="window.__chatRan=1">/);
  assert.equal(await page.evaluate(() => window.__chatRan), undefined);
  await answer.getByRole('button', { name: '복사' }).click();
  await answer.getByRole('button', { name: '복사됨' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), ANSWER);

  assert.equal(fake.requests.length, 1);
  const [request] = fake.requests;
  assert.equal(request.path, '/v1beta/interactions');
  assert.equal(request.headers['x-goog-api-key'], GEMINI_KEY);
  assert.equal(request.body.model, 'gemini-3.8-flash');
  assert.deepEqual(request.body.input, [{ type: 'user_input', content: [{ type: 'text', text: '도련은 몇 mm가 좋아?' }] }]);
  assert.ok(!JSON.stringify(await page.evaluate(() => document.documentElement.outerHTML)).includes(GEMINI_KEY));
});

test('a 429 opens the failure report, and the failed message is left out of the next request', async () => {
  const { page } = browser;
  fake.queue({ status: 429, body: { error: { code: 429, message: 'Resource has been exhausted', status: 'RESOURCE_EXHAUSTED' } } });
  await page.fill('#aiChatInput', '표지 날개는?');
  await page.locator('#btnAIChatSend').click();
  await page.locator('#aiErrorOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#aiErrorCode'), 'HTTP 429');
  assert.match(await page.inputValue('#aiErrorDetails'), /HTTP 상태: 429/);
  await page.locator('#btnAIErrorAccept').click();
  await page.locator('#aiErrorOverlay').waitFor({ state: 'hidden' });

  const failed = page.locator('.ai-chat-message.user.failed');
  await failed.getByRole('button', { name: '전송 실패 · 다시 입력' }).click();
  assert.equal(await page.inputValue('#aiChatInput'), '표지 날개는?');

  fake.queue(geminiAnswer('날개는 보통 60~100mm입니다.'));
  await page.fill('#aiChatInput', '표지 날개 폭은?');
  await page.press('#aiChatInput', 'Enter');
  await page.locator('.ai-chat-message.assistant').nth(1).waitFor();
  assert.equal(fake.requests.length, 3);
  const texts = fake.requests[2].body.input.map((m) => `${m.type}:${m.content[0].text}`);
  assert.deepEqual(texts, ['user_input:도련은 몇 mm가 좋아?', `model_output:${ANSWER}`, 'user_input:표지 날개 폭은?']);
});
