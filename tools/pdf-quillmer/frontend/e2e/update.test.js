// The update client in the real page against a fake direct update server: the Help menu's check
// shows its card and the update button, and "업데이트" with an unsaved tab asks before anything
// is downloaded.

import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { afterEach, test } from 'node:test';

import { startWorkbench, stopWorkbench } from './workbench.js';

let program;
let browser;
let server;

afterEach(async () => {
  await stopWorkbench({ program, browser });
  server?.close();
  browser = null;
  program = null;
  server = null;
});

// Answers the checks in turn from `answers` (the last one repeats); records every request.
async function startUpdateServer(answers) {
  const requests = [];
  let firstRequest;
  const asked = new Promise((resolve) => {
    firstRequest = resolve;
  });
  server = createServer((req, res) => {
    const path = decodeURIComponent(req.url);
    requests.push(`${req.method} ${path}`);
    firstRequest();
    if (req.method === 'POST' && path === '/api/타르벡스 PDF/check-update') {
      const answer = answers[Math.min(requests.filter((r) => r.startsWith('POST')).length - 1, answers.length - 1)];
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify(answer));
      return;
    }
    res.statusCode = 404;
    res.end();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { base: `http://127.0.0.1:${server.address().port}`, requests, asked };
}

const upToDate = { success: true, needsUpdate: false, latestVersion: '1.0.7' };
const newer = { success: true, needsUpdate: true, latestVersion: '1.0.9', updateInfo: { checksum: 'ab', fileSize: 10 } };

test('the Help menu check shows the update card and the update button', async () => {
  const fake = await startUpdateServer([upToDate, newer]);
  ({ program, browser } = await startWorkbench({ env: { TARVEX_PDF_UPDATE_URL: fake.base } }));
  const { page } = browser;
  // The silent check at the start found nothing new: no button.
  await fake.asked;
  assert.equal(fake.requests.length, 1);
  assert.equal(await page.locator('#btnUpdateAvailable.show').count(), 0);

  await page.hover('#menuHelpGroup .menu-title');
  await page.click('#menuCheckUpdate');
  await page.waitForSelector('#confirmCardOverlay:not([hidden])');
  assert.equal(await page.textContent('#confirmCardTitle'), '업데이트 안내');
  assert.equal(await page.textContent('#confirmCardMessage'), '새 버전 1.0.9이 있습니다.\n업데이트하시겠습니까?');
  assert.equal(await page.textContent('#btnConfirmCardAccept'), '업데이트');
  const button = page.locator('#btnUpdateAvailable');
  assert.equal(await button.textContent(), '⬆ v1.0.9 업데이트');
  assert.equal(await button.isVisible(), true);
  assert.equal(await page.evaluate(() => document.getElementById('btnUpdateAvailable').nextElementSibling?.id), 'btnToggleToolbar');
  await page.click('#btnConfirmCardCancel');
  await page.waitForSelector('#confirmCardOverlay', { state: 'hidden' });
  assert.deepEqual(
    fake.requests.filter((r) => r.startsWith('GET')),
    [],
  );
  assert.deepEqual(browser.pageErrors, []);
});

test('"업데이트" with an unsaved tab asks first, and declining downloads nothing', async () => {
  const fake = await startUpdateServer([newer]);
  ({ program, browser } = await startWorkbench({ env: { TARVEX_PDF_UPDATE_URL: fake.base } }));
  const { page } = browser;
  await page.waitForSelector('#btnUpdateAvailable.show');
  await page.evaluate(() => {
    const core = window.__tarvex.pageCore;
    const session = core.openNewTab('left');
    session.title = '견적서';
    session.items = [{ id: 'p1', filePath: '/docs/a.pdf', pageNo: 1, rotation: 0, widthMM: 210, heightMM: 297 }];
    session.dirty = true;
    core.renderTabStrip();
  });

  await page.click('#btnUpdateAvailable');
  await page.waitForSelector('#confirmCardOverlay:not([hidden])');
  assert.equal(await page.textContent('#confirmCardTitle'), '저장되지 않은 변경사항');
  assert.match(await page.textContent('#confirmCardMessage'), /^견적서에 저장되지 않은 변경사항이 있습니다\./);
  await page.click('#btnConfirmCardCancel');
  await page.waitForSelector('#confirmCardOverlay', { state: 'hidden' });

  // The Help menu card's "업데이트" asks the same question.
  await page.hover('#menuHelpGroup .menu-title');
  await page.click('#menuCheckUpdate');
  await page.waitForFunction(() => document.getElementById('confirmCardTitle')?.textContent === '업데이트 안내');
  await page.click('#btnConfirmCardAccept');
  await page.waitForFunction(() => document.getElementById('confirmCardTitle')?.textContent === '저장되지 않은 변경사항');
  await page.click('#btnConfirmCardCancel');
  await page.waitForSelector('#confirmCardOverlay', { state: 'hidden' });

  // Nothing was asked of the server beyond the checks, and the program runs on.
  assert.deepEqual(fake.requests, ['POST /api/타르벡스 PDF/check-update', 'POST /api/타르벡스 PDF/check-update']);
  await assert.rejects(program.waitForExit(1000), /still running/);
  assert.deepEqual(browser.pageErrors, []);
});
