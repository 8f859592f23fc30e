// Manual scan straightening with border erase in the real page against the real program: a
// page black all over, turned by a typed 10° with a 3 mm border erased, rendered by MuPDF. The
// erased edge and the corner the turn uncovered are white, the page inside is still black.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeContentPdf } from './pdf-writer.js';
import { addFiles, makeFolder, renderGray, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('deskew');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

test('a typed 10° turn with a 3 mm border erase', async () => {
  const { page } = browser;
  const black = path.join(folder, 'black.pdf');
  await writeContentPdf(black, { width: 283.46, height: 283.46 }, '0 0 0 rg 0 0 284 284 re f\n');
  await addFiles(page, [black]);
  await waitForEntries(page, 1);
  const before = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);

  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'scan-deskew-js');
  });
  await page.locator('#scanDeskewOverlay').waitFor({ state: 'visible' });
  await page.locator('input[name="scanDeskewMode"][value="manual"]').check();
  await page.fill('#inpScanDeskewAngle', '10');
  await page.locator('#chkScanDeskewEraseBorders').check();
  await page.fill('#inpScanDeskewBorderMM', '3');
  await page.locator('#btnScanDeskewApplyCurrent').click();
  await page.waitForFunction((old) => window.__tarvex.pageCore.activeSession().items[0].filePath !== old, before, { timeout: 30_000 });
  await page.waitForFunction(() => document.getElementById('scanDeskewHint').textContent.includes('테두리를 지웠습니다'), null, { timeout: 10_000 });
  assert.equal(await page.textContent('#scanDeskewHint'), '1페이지를 현재 탭에 적용했습니다. 입력한 10°만큼 돌렸습니다. 사방 3 mm 테두리를 지웠습니다.');

  const file = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  await run('qpdf', ['--check', file]);
  const { width, height, levelAt: pixel } = await renderGray(folder, file);
  assert.ok(Math.abs(width - 283.46) < 1 && Math.abs(height - 283.46) < 1, `the page keeps its size: ${width} × ${height}`);
  // 3 mm is 8.5 px: x 4 lies in the erased border, x 20 not. A 10° turn about the centre
  // uncovers the corner at (14, 14) whichever way it turns.
  assert.deepEqual([pixel(4, 140), pixel(20, 140), pixel(140, 140), pixel(14, 14)], [255, 0, 0, 255]);
  assert.deepEqual(browser.pageErrors, []);
});
