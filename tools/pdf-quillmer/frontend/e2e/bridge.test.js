// The bridge against the real program: boot through the auth URL, a bound call, an event from
// the back end to a page subscriber, and the token check for a request that has no cookie.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startWorkbench, stopWorkbench } from './workbench.js';

let program;
let browser;

before(async () => {
  ({ program, browser } = await startWorkbench({ open: false }));
});

after(() => stopWorkbench({ program, browser }));

test('the page boots through the auth URL and reports that it is ready', async () => {
  const { page } = browser;
  await page.goto(program.url);
  assert.equal(new URL(page.url()).pathname, '/');
  await page.waitForFunction(() => document.body.dataset.boot === 'ready', null, { timeout: 10_000 });
  await program.waitForLine('tarvex: page ready');
  assert.equal(await page.title(), 'Tarvex PDF 1.0.7');
  assert.deepEqual(browser.pageErrors, []);
});

test('a bound call answers through App', async () => {
  const version = await browser.page.evaluate(() => window.__tarvex.App.GetAppVersion());
  assert.equal(version, '1.0.7');
});

test('a refused call rejects in the page with the back end text as it is', async () => {
  const message = await browser.page.evaluate(() =>
    window.__tarvex.App.GetAppVersion('unexpected').then(
      () => null,
      (err) => err.message,
    ),
  );
  assert.match(message ?? '', /^인자 개수가 맞지 않습니다/);
});

test('an event sent by the back end reaches the page subscriber', async () => {
  const payload = { text: '안녕하세요', n: 3, list: [1.5, null] };
  const received = await browser.page.evaluate(async (sent) => {
    const arrived = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('event did not arrive')), 5000);
      const off = window.__tarvex.EventsOn('e2e:ping', (p) => {
        clearTimeout(timer);
        off();
        resolve(p);
      });
    });
    const response = await fetch('/__bridge/test/emit', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(['e2e:ping', sent]),
    });
    if (response.status !== 200) throw new Error(`emit answered HTTP ${response.status}`);
    return arrived;
  }, payload);
  assert.deepEqual(received, payload);
});

test('requests without the token are refused', async () => {
  for (const [path, init] of [
    ['/__bridge/methods', { method: 'GET' }],
    ['/__bridge/call/GetAppVersion', { method: 'POST', body: '[]' }],
    ['/', { method: 'GET' }],
  ]) {
    const response = await fetch(program.origin + path, { ...init, redirect: 'manual' });
    assert.equal(response.status, 403, `${init.method} ${path}`);
  }
  const wrongToken = await fetch(`${program.origin}/__tarvex_auth__?token=${'0'.repeat(64)}`, {
    redirect: 'manual',
  });
  assert.equal(wrongToken.status, 403);
});
