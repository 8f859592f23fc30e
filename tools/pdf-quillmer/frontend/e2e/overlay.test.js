// The overlay dialog in the real page against the real program, from the "page-overlay-js"
// plug-in: a 4-page overlay file picked through a scripted open-dialog answer, laid two-up over
// two base pages, applied to the current tab; each result is checked with qpdf and a MuPDF
// render (the overlay's black marks land on the base pages).

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, grayLevelsAt, answerNextDialog, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);

let folder;
let base;
let overlay;
let program;
let browser;

before(async () => {
  folder = await makeFolder('overlay');
  base = path.join(folder, 'base.pdf');
  overlay = path.join(folder, 'marks.pdf');
  // A blank-looking base (its mark is covered below) and a 4-page overlay, black top-left.
  await writeMarkedPdf(
    base,
    [1, 2].map(() => ({ width: 200, height: 400 })),
  );
  await writeMarkedPdf(
    overlay,
    [1, 2, 3, 4].map(() => ({ width: 200, height: 200 })),
  );
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

const grayAt = (file, points) => grayLevelsAt(folder, file, points);

test('a two-up overlay of a picked 4-page file covers the two base pages', async () => {
  const { page } = browser;
  await addFiles(page, [base]);
  await waitForEntries(page, 2);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'page-overlay-js');
  });
  await page.locator('#pageOverlayDialog').waitFor({ state: 'visible' });
  await answerNextDialog(page, [overlay]);
  await page.locator('#btnPageOverlayBrowse').click();
  await page.waitForFunction(() => document.querySelectorAll('#pageOverlayFileRows tr[data-index]').length === 1);
  await page.locator('#pageOverlayFileRows input[data-role="twoUp"]').check();
  await page.waitForFunction(() => document.querySelector('#pageOverlayFileRows tr[data-index] td:nth-child(6)').textContent === '2');
  await page.fill('#inpOverlayGap', '0');
  await page.locator('#inpOverlayGap').dispatchEvent('change');
  await page.locator('#btnPageOverlayPreview').click();
  await page.waitForFunction(() => document.getElementById('pageOverlayPreviewLabel').textContent === '베이스 1쪽 · 오버레이 1개', null, {
    timeout: 20_000,
  });
  await page.locator('#btnPageOverlayApplyCurrent').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.every((e) => /pdf-merge-/.test(e.filePath)), null, { timeout: 20_000 });
  const files = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => e.filePath));
  assert.equal(files.length, 2);
  for (const file of files) {
    await run('qpdf', ['--check', file]);
    // Two 200 × 200 pages stacked on a 200 × 400 page, no margins or gap: each overlay's black
    // top-left quarter shows at the top-left of its half.
    assert.deepEqual(
      await grayAt(file, [
        [50, 50],
        [50, 250],
        [150, 150],
        [150, 350],
      ]),
      [0, 0, 255, 255],
    );
  }
});
