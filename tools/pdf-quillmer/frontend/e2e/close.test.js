// The close handshake: a close attempt is refused by the back end and reported as
// "app:close-request"; the page checks its tabs and either confirms and quits (the program ends
// with code 0) or asks about the unsaved tabs first.

import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';

import { closeAttempt, startWorkbench, stopWorkbench } from './workbench.js';

let program;
let browser;

afterEach(async () => {
  await stopWorkbench({ program, browser });
  browser = null;
  program = null;
});

async function startWorkspace() {
  ({ program, browser } = await startWorkbench());
  return browser.page;
}

test('a close attempt with a clean workspace ends the program once the page has confirmed it', async () => {
  const page = await startWorkspace();
  const closeRequests = page.evaluate(
    () =>
      new Promise((resolve) => {
        window.__tarvex.EventsOn('app:close-request', () => resolve(true));
      }),
  );
  assert.equal(await closeAttempt(page), 200);
  assert.equal(await closeRequests, true);
  const { code } = await program.waitForExit(10_000);
  assert.equal(code, 0);
});

test('an unsaved tab is asked about: cancel and a save that cannot be made keep the program running', async () => {
  const page = await startWorkspace();
  await page.evaluate(() => {
    const core = window.__tarvex.pageCore;
    const session = core.openNewTab('left');
    session.title = '견적서';
    session.items = [{ id: 'p1', filePath: '/docs/a.pdf', pageNo: 1, rotation: 0, widthMM: 210, heightMM: 297 }];
    session.dirty = true;
    core.renderTabStrip();
  });

  await closeAttempt(page);
  await page.waitForSelector('#closeSaveOverlay:not([hidden])');
  assert.equal(await page.textContent('#closeSaveMessage'), '견적서에 저장되지 않은 변경사항이 있습니다. 저장한 후 종료할까요?');
  await page.waitForFunction(() => document.activeElement?.id === 'btnCloseWithSave');
  // A second close attempt while the question is open asks nothing new.
  await closeAttempt(page);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#closeSaveOverlay', { state: 'hidden' });

  // The tab's page names a file that does not exist: its save fails, and the close is off.
  await closeAttempt(page);
  await page.waitForSelector('#closeSaveOverlay:not([hidden])');
  await page.click('#btnCloseWithSave');
  await page.waitForFunction(() => document.querySelectorAll('#toastContainer .toast.error').length >= 2);
  const errors = await page.$$eval('#toastContainer .toast.error .toast-message', (list) => list.map((t) => t.textContent));
  assert.deepEqual(errors, ['저장 실패: 저장 폴더를 정할 원본 PDF 파일이 없습니다', '모든 문서 탭을 저장하지 못해 종료를 취소했습니다.']);
  assert.equal(program.lines.includes('tarvex: page ready'), true);
  await assert.rejects(program.waitForExit(1000), /still running/);

  assert.deepEqual(browser.pageErrors, []);

  // "아니오(N)" closes without saving, here by the menu item "종료" and the N key.
  await page.hover('#menuFile .menu-title');
  await page.click('#menuExit');
  await page.waitForSelector('#closeSaveOverlay:not([hidden])');
  await page.keyboard.press('n');
  const { code } = await program.waitForExit(10_000);
  assert.equal(code, 0);
});
