// Page size tools in the real page against the real program: an A4 page put on a 297 × 420 mm
// board (content unchanged, centred), and the two halves of a split page joined back into the
// whole page through the join dialog; each saved and read back with qpdf and poppler.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import {
  activeTab,
  addFiles,
  answerNextDialog,
  makeFolder,
  openInNewTab,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('page-size');
  source = path.join(folder, 'a4.pdf');
  await writeMarkedPdf(source, [
    { width: 595.2756, height: 841.8898 },
    { width: 595.2756, height: 841.8898 },
  ]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

async function savedSizes(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '10', file]);
  return [...stdout.matchAll(/^Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Math.round(Number(m[1])), Math.round(Number(m[2]))]);
}

test('board only: the first A4 page goes on a 297 × 420 mm board and saves at that size', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 2);
  await page.evaluate(() => window.__tarvex.commands.run('pageResize'));
  const dialog = page.locator('#pageResizeOverlay');
  await dialog.waitFor({ state: 'visible' });
  await page.locator('#resizeTargetBoard').check();
  assert.equal(await page.textContent('#pageResizeResultLabel'), '변경 후 대지');
  assert.equal(await page.isDisabled('#chkResizeLink'), true);
  await page.locator('#resizeModeMM').check();
  await page.fill('#inpResizeWidth', '297');
  await page.fill('#inpResizeHeight', '420');
  assert.equal(await page.textContent('#pageResizeResultSize'), '297.0 × 420.0 mm (내용 크기 유지)');
  await page.locator('#btnPageResizeApply').click();
  await page.waitForFunction(() => Math.abs(window.__tarvex.pageCore.activeSession().items[0].widthMM - 297) < 0.01, null, { timeout: 20_000 });
  const tab = await activeTab(page);
  assert.deepEqual(
    tab.items.map((e) => [Math.round(e.widthMM), Math.round(e.heightMM)]),
    [
      [297, 420],
      [210, 297],
    ],
  );
  assert.match(tab.items[0].filePath, /pdf-merge-board-/);

  const target = path.join(folder, 'boarded.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  assert.deepEqual(await savedSizes(target), [
    [842, 1191],
    [595, 842],
  ]);

  // Ctrl+Z puts the page back on its own size.
  await page.locator('body').press('Control+z');
  await page.waitForFunction(() => Math.abs(window.__tarvex.pageCore.activeSession().items[0].widthMM - 210) < 0.01);
});

test('the two halves of a split page join back into the whole page', async () => {
  const { page } = browser;
  const single = path.join(folder, 'single.pdf');
  await writeMarkedPdf(single, [{ width: 595.2756, height: 841.8898 }]);
  await openInNewTab(page, [single]);
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession()?.items.length === 1);
  await page.evaluate(() => window.__tarvex.commands.run('pageSplit', 'vertical', { direct: true }));
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 2, null, { timeout: 10_000 });
  // A left and a right half.
  const halves = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => [e.cropLeft, e.cropRight]));
  assert.deepEqual(halves, [
    [0, 0.5],
    [0.5, 1],
  ]);
  await page.evaluate(() => {
    const session = window.__tarvex.pageCore.activeSession();
    session.selectedIds = new Set(session.items.map((e) => e.id));
    session.anchorId = session.items[0].id;
  });
  await page.evaluate(() => window.__tarvex.commands.run('pageJoin', 'horizontal'));
  await page.locator('#pageSplitOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#pageSplitTitle'), '페이지 합치기 — 왼쪽/오른쪽');
  await page.locator('#btnPageSplitApply').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 1, null, { timeout: 20_000 });
  const [joined] = (await activeTab(page)).items;
  assert.deepEqual([Math.round(joined.widthMM), Math.round(joined.heightMM)], [210, 297]);
  assert.equal(joined.sourceName, '좌우 합친 페이지');

  const target = path.join(folder, 'joined.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  assert.deepEqual(await savedSizes(target), [[595, 842]]);
});
