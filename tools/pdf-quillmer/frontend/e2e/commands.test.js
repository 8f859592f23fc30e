// Commands in the real page: a page-list edit by its keyboard shortcut and its undo, a delete
// from the menu bar, the page clipboard between two tabs, and a paste refused because the
// copied pages' file has gone from the disk. Files are real PDFs written by the test, since a
// paste asks the program whether the copied pages can still be read.

import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { activeTab, makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const A4 = { width: 595, height: 842 };
const MM_PER_POINT = 25.4 / 72;

let program;
let browser;
let folder;
let keptPdf;
let gonePdf;

before(async () => {
  folder = await makeFolder('commands');
  keptPdf = path.join(folder, 'kept.pdf');
  gonePdf = path.join(folder, 'gone.pdf');
  await writeMarkedPdf(keptPdf, [A4, A4, A4]);
  await writeMarkedPdf(gonePdf, [A4]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// A tab with one entry per page of `file`, through the page core's handle.
const openTab = (title, file, count) =>
  openEntriesTab(
    browser.page,
    title,
    Array.from({ length: count }, (_, i) => ({
      filePath: file,
      pageNo: i + 1,
      widthMM: A4.width * MM_PER_POINT,
      heightMM: A4.height * MM_PER_POINT,
      sourceName: file.split('/').pop(),
    })),
  );

const activeItems = async () => (await activeTab(browser.page)).items.map((e) => ({ id: e.id, rotation: e.rotation, file: e.filePath, pageNo: e.pageNo }));
const cards = () => browser.page.locator('#pageGrid .page-card');
const toast = (text) => browser.page.locator('#toastContainer', { hasText: text }).waitFor();

test('Ctrl+→ turns the selected page and Ctrl+Z turns it back', async () => {
  const { page } = browser;
  await openTab('가', keptPdf, 3);
  await cards().first().click();
  await page.keyboard.press('Control+ArrowRight');
  await toast('선택한 1페이지를 오른쪽으로 90° 회전했습니다.');
  assert.deepEqual(
    (await activeItems()).map((e) => e.rotation),
    [90, 0, 0],
  );
  assert.equal(await page.locator('#outputPath').textContent(), '페이지 구성이 변경되었습니다. 다시 저장하세요.');

  await page.keyboard.press('Control+z');
  await toast('오른쪽 회전을(를) 되돌렸습니다.');
  assert.deepEqual(
    (await activeItems()).map((e) => e.rotation),
    [0, 0, 0],
  );
});

test('a disabled menu item does nothing; "선택 삭제" in the edit menu deletes the selection', async () => {
  const { page } = browser;
  await cards().nth(1).click();
  await page.locator('#menuEdit .menu-title').hover();
  await page.evaluate(() => document.getElementById('menuDelete').classList.add('disabled'));
  await page.locator('#menuDelete').click({ force: true });
  assert.equal((await activeItems()).length, 3);

  // The enabled rules put it back: a tab with a selection may delete.
  await page.evaluate(() => window.__tarvex.commands.refreshButtons());
  assert.equal(await page.locator('#menuDelete').getAttribute('aria-disabled'), 'false');
  await page.locator('#menuDelete').click();
  await toast('1페이지를 삭제했습니다.');
  assert.deepEqual(
    (await activeItems()).map((e) => e.id),
    ['가-1', '가-3'],
  );
  // The page now at the deleted position is the selection.
  assert.deepEqual(await page.$$eval('#pageGrid .page-card.selected', (c) => c.map((x) => x.dataset.id)), ['가-3']);
});

test('pages copied in one tab paste into another after its selection', async () => {
  const { page } = browser;
  await cards().first().click();
  await cards()
    .nth(1)
    .click({ modifiers: ['Shift'] });
  await page.keyboard.press('Control+c');
  await toast('선택한 2페이지를 복사했습니다.');

  await page.locator('#menuFile .menu-title').hover();
  await page.locator('#menuNewDocumentTab').click();
  assert.equal(await page.locator('#documentTabs .document-tab').count(), 2);
  await page.locator('#pageGrid').click();
  await page.keyboard.press('Control+v');
  await toast('2페이지를 붙여넣었습니다.');
  const pasted = await activeItems();
  assert.deepEqual(
    pasted.map((e) => [e.file, e.pageNo]),
    [
      [keptPdf, 1],
      [keptPdf, 3],
    ],
  );
  assert.ok(
    pasted.every((e) => !e.id.startsWith('가-')),
    'pasted entries are copies with ids of their own',
  );
  assert.equal(await cards().count(), 2);
  assert.deepEqual(browser.pageErrors, []);
});

test('a paste of pages whose file is gone is refused and adds nothing', async () => {
  const { page } = browser;
  await openTab('다', gonePdf, 1);
  await cards().first().click();
  await page.keyboard.press('Control+c');
  await toast('선택한 1페이지를 복사했습니다.');
  await rm(gonePdf);

  await page.keyboard.press('Control+v');
  await page.locator('#confirmCardOverlay:not([hidden])').waitFor();
  assert.equal(await page.locator('#confirmCardTitle').textContent(), 'Paste pages 실패');
  assert.equal(await page.locator('#confirmCardMessage').textContent(), '붙여넣을 페이지의 원본 파일을 찾을 수 없습니다: gone.pdf');
  assert.equal((await activeItems()).length, 1);

  // Escape answers the card, not the page.
  await page.keyboard.press('Escape');
  await page.locator('#confirmCardOverlay').waitFor({ state: 'hidden' });
});
