// Step and repeat and crop marks in the real page against the real program: a 90 × 50 mm page
// repeated 3 × 4 with 2 + 3 mm marks through the "page-repeat" feature becomes one 280 × 210 mm
// sheet in place; crop marks then grow that sheet by the mark margin on every side; Ctrl+Z
// steps back through both. A 2 × 5 grid of numbered cards without marks, saved, holds ten cards
// by its text and its picture.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf, writeNumberedPdf } from './pdf-writer.js';
import {
  addFiles,
  answerNextDialog,
  makeFolder,
  openInNewTab,
  renderGray,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const PT_PER_MM = 72 / 25.4;

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('repeat');
  const source = path.join(folder, 'card.pdf');
  await writeMarkedPdf(source, [{ width: 90 * PT_PER_MM, height: 50 * PT_PER_MM }]);
  ({ program, browser } = await startWorkbench());
  await addFiles(browser.page, [source]);
  await waitForEntries(browser.page, 1);
});

after(() => stopWorkbench({ program, browser, folder }));

const firstEntry = (page) => page.evaluate(() => ({ ...window.__tarvex.pageCore.activeSession().items[0] }));

async function mediaBoxMM(file) {
  const { stdout } = await run('pdfinfo', ['-box', file]);
  const [, x0, y0, x1, y1] = stdout.match(/MediaBox:\s+([\d.-]+)\s+([\d.-]+)\s+([\d.-]+)\s+([\d.-]+)/).map(Number);
  return [((x1 - x0) / PT_PER_MM).toFixed(1), ((y1 - y0) / PT_PER_MM).toFixed(1)];
}

test('a page repeated 3 × 4 with marks, then given crop marks, and Ctrl+Z back through both', async () => {
  const { page } = browser;
  const original = await firstEntry(page);
  await page.evaluate(() => {
    window.__tarvex.commands.run('pageTile');
  });
  await page.locator('#pageTileOverlay').waitFor({ state: 'visible' });
  await page.fill('#inpTileCols', '3');
  await page.fill('#inpTileRows', '4');
  await page.locator('#chkTileCropMarks').check();
  await page.fill('#inpTileMarkGap', '2');
  await page.fill('#inpTileMarkLen', '3');
  assert.equal(await page.textContent('#pageTileResultSize'), '280.0 × 210.0 mm (본문 270.0×200.0 + 재단 여유 10.0)');
  await page.fill('#inpTileCols', '2.5');
  assert.equal(await page.textContent('#pageTileHint'), '가로 배열 칸 수를 확인해주세요. (1 이상 정수)');
  assert.equal(await page.isDisabled('#btnPageTileApplyCurrent'), true);
  await page.fill('#inpTileCols', '3');
  await page.locator('#btnPageTileApplyCurrent').click();
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath !== file, original.filePath, {
    timeout: 30_000,
  });
  const tiled = await firstEntry(page);
  await run('qpdf', ['--check', tiled.filePath]);
  assert.deepEqual(await mediaBoxMM(tiled.filePath), ['280.0', '210.0']);
  await page.locator('#btnPageTileCancel').click();

  await page.evaluate(() => {
    window.__tarvex.commands.run('cropMarks');
  });
  await page.locator('#pageCropMarksOverlay').waitFor({ state: 'visible' });
  await page.fill('#inpCropMarksLen', '0');
  assert.equal(await page.textContent('#pageCropMarksHint'), '재단선 거리·길이와 도련값을 확인해주세요.');
  assert.equal(await page.isDisabled('#btnPageCropMarksApply'), true);
  await page.fill('#inpCropMarksLen', '3');
  assert.equal(await page.textContent('#pageCropMarksSummary'), '1페이지 · 대지 여백 6.0 mm');
  await page.locator('#btnPageCropMarksApply').click();
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath !== file, tiled.filePath, {
    timeout: 30_000,
  });
  const marked = await firstEntry(page);
  assert.equal(marked.sourceName, '재단선 표시 페이지');
  assert.deepEqual(await mediaBoxMM(marked.filePath), ['292.0', '222.0']);

  await page.locator('body').press('Control+z');
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath === file, tiled.filePath);
  await page.locator('body').press('Control+z');
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath === file, original.filePath);
});

test('2 × 5 cards on an automatic sheet without marks: the saved sheet holds ten cards', async () => {
  const { page } = browser;
  const card = path.join(folder, 'numbered-card.pdf');
  await writeNumberedPdf(card, 1, { width: 90 * PT_PER_MM, height: 50 * PT_PER_MM });
  await openInNewTab(page, [card]);
  await waitForEntries(page, 1);
  const original = await firstEntry(page);
  await page.evaluate(() => {
    window.__tarvex.commands.run('pageTile');
  });
  await page.locator('#pageTileOverlay').waitFor({ state: 'visible' });
  await page.fill('#inpTileCols', '2');
  await page.fill('#inpTileRows', '5');
  await page.fill('#inpTileGapX', '0');
  await page.fill('#inpTileGapY', '0');
  await page.locator('#chkTileCropMarks').uncheck();
  await page.locator('#tilePaperAuto').check();
  await page.locator('#tileScaleFull').check();
  assert.equal(await page.textContent('#pageTileResultSize'), '180.0 × 250.0 mm');
  await page.locator('#btnPageTileApplyCurrent').click();
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath !== file, original.filePath, {
    timeout: 30_000,
  });
  await page.locator('#btnPageTileCancel').click();

  const target = path.join(folder, 'cards.pdf');
  assert.deepEqual(await answerNextDialog(page, target), { result: null });
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  await run('qpdf', ['--check', target]);
  assert.deepEqual(await mediaBoxMM(target), ['180.0', '250.0']);

  const { stdout } = await run('pdftotext', [target, '-']);
  assert.equal(stdout.match(/\b1\b/g)?.length, 10, stdout);
  // Every 90 × 50 mm cell of the picture carries its card's digit.
  const { width, height, levelAt } = await renderGray(folder, target);
  const cellW = width / 2;
  const cellH = height / 5;
  const inked = [];
  for (let r = 0; r < 5; r += 1) {
    for (let c = 0; c < 2; c += 1) {
      let dark = false;
      for (let y = Math.ceil(r * cellH) + 1; y < (r + 1) * cellH - 1 && !dark; y += 1) {
        for (let x = Math.ceil(c * cellW) + 1; x < (c + 1) * cellW - 1 && !dark; x += 1) dark = levelAt(x, y) < 128;
      }
      inked.push(dark);
    }
  }
  assert.deepEqual(inked, Array(10).fill(true));
});
