// The tab limit in the real page against the real program: with 20 tabs open a result meant for
// a new tab is refused at once with the limit's toast (the panel usable again, no tab added), and
// a file that cannot be opened into a new tab leaves no empty tab behind to count toward it.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeContentPdf } from './pdf-writer.js';
import { addFiles, makeFolder, openEntriesTab, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const LIMIT_TOAST = '문서 탭은 최대 20개까지 열 수 있습니다.';

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('tab-limit');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

const tabCount = () => browser.page.locator('#documentTabs .document-tab').count();

test('a failed open into a new tab leaves no tab behind', async () => {
  const { page } = browser;
  // An empty file opened into the empty workspace: the tab made for it goes again.
  const broken = path.join(folder, 'broken.pdf');
  await writeFile(broken, '');
  await addFiles(page, [broken]);
  await page.locator('.toast.error').first().waitFor({ timeout: 20_000 });
  await page.waitForFunction(() => window.__tarvex.pageCore.store.tabList().length === 0, null, { timeout: 10_000 });
  assert.equal(await tabCount(), 0);
  assert.deepEqual(browser.pageErrors, []);

  const good = path.join(folder, 'good.pdf');
  await writeContentPdf(good, { width: 200, height: 200 }, '0 0 0 rg 50 50 100 100 re f\n');
  await addFiles(page, [good]);
  await waitForEntries(page, 1);
  assert.equal(await tabCount(), 1);
});

test('at 20 tabs the deskew panel result for a new tab shows the limit at once', async () => {
  const { page } = browser;
  const scan = path.join(folder, 'good.pdf');
  const first = await page.evaluate(() => window.__tarvex.pageCore.activeSession().id);
  // The open's import has let go of its tab: new tabs may open.
  await page.waitForFunction(() => !window.__tarvex.pageCore.isContextLocked(), null, { timeout: 20_000 });
  for (let n = 2; n <= 20; n += 1) {
    await openEntriesTab(page, `탭 ${n}`, [{ filePath: scan, pageNo: 1, widthMM: 70.56, heightMM: 70.56, sourceName: 'good.pdf' }]);
  }
  assert.equal(await tabCount(), 20);
  await page.evaluate((id) => window.__tarvex.pageCore.switchToTab(id), first);

  await page.evaluate(() => window.__tarvex.commands.run('runPlugin', 'scan-deskew-js'));
  await page.locator('#scanDeskewOverlay').waitFor({ state: 'visible' });
  await page.locator('#btnScanDeskewApplyNewTab').click();
  await page.locator('.toast', { hasText: LIMIT_TOAST }).waitFor({ state: 'visible', timeout: 5_000 });
  // The panel is not left running, and nothing opened.
  await page.waitForFunction(() => !document.getElementById('btnScanDeskewApplyNewTab').disabled, null, { timeout: 5_000 });
  assert.equal(await tabCount(), 20);
  assert.deepEqual(browser.pageErrors, []);
});
