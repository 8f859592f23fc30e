// The bleed panel in the real page against the real program: an A4 page and one page already
// larger than the finished size, grown to 216 × 303 mm from the "page-bleed-js"
// plug-in's panel, saved and read back with qpdf and poppler (sizes and trim boxes); and the
// border-erase dialog on a black page, its result rendered by MuPDF.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeContentPdf, writeMarkedPdf } from './pdf-writer.js';
import {
  activeTab,
  addFiles,
  answerNextDialog,
  grayLevelsAt,
  makeFolder,
  openInNewTab,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const A4 = { width: 595.2756, height: 841.8898 };
const LARGE = { width: 623.622, height: 878.74 }; // 220 × 310 mm

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('bleed');
  source = path.join(folder, 'book.pdf');
  await writeMarkedPdf(source, [A4, LARGE]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

async function savedBoxes(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-box', '-f', '1', '-l', '10', file]);
  const sizes = [...stdout.matchAll(/^Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  const trims = [...stdout.matchAll(/^Page\s+\d+\s+TrimBox:\s+([\d.\s]+)$/gm)].map((m) => m[1].trim().split(/\s+/).map(Number));
  return { sizes, trims };
}

test('the bleed panel grows A4 pages to 216 × 303 mm, keeps the larger page, and the saved file says so', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 2);

  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'page-bleed-js');
  });
  const panel = page.locator('#pageBleedOverlay');
  await panel.waitFor({ state: 'visible' });
  // The AI method is offered beside the others (ai-bleed.test.js runs it).
  assert.equal(await page.$eval('#selPageBleedMethod option[value="ai"]', (o) => o.disabled), false);

  await page.locator('input[name="pageBleedScope"][value="all"]').check();
  await page.selectOption('#selPageBleedMethod', 'symmetric');
  await page.waitForFunction(() => document.getElementById('pageBleedSizeSummary').textContent.includes('적용 범위 2페이지'));
  assert.match(await page.textContent('#pageBleedSizeSummary'), /1페이지 확장 · 1페이지 유지/);

  await page.locator('#btnPageBleedApply').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.filter((e) => Math.abs(e.widthMM - 216) < 0.01).length === 1, null, {
    timeout: 30_000,
  });
  const tab = await activeTab(page);
  assert.deepEqual(
    tab.items.map((e) => [Math.round(e.widthMM * 10) / 10, Math.round(e.heightMM * 10) / 10]),
    [
      [216, 303],
      [220, 310],
    ],
  );
  await page.waitForFunction(() => !document.getElementById('pageBleedResult').hidden);
  assert.match(await page.textContent('#pageBleedResult'), /1페이지 확장 · 1페이지 유지 \(완성 크기 이상\)/);
  // The run's result line is in, so the status line no longer tells of work in progress.
  assert.doesNotMatch(await page.textContent('#statusText'), /도련 확장 중/);

  const target = path.join(folder, 'bled.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  const { sizes, trims } = await savedBoxes(target);
  const round = (v) => Math.round(v * 10) / 10;
  assert.deepEqual(
    sizes.map(([w, h]) => [round(w), round(h)]),
    [
      [612.3, 858.9],
      [623.6, 878.7],
    ],
  );
  assert.deepEqual(trims[0].map(round), [8.5, 8.5, 603.8, 850.4]);
});

test('border erase whites out 3 mm along every edge of the chosen page', async () => {
  const { page } = browser;
  const black = path.join(folder, 'black.pdf');
  // A page black all over: what the erase leaves white shows in a render.
  await writeContentPdf(black, { width: 283.46, height: 283.46 }, '0 0 0 rg 0 0 284 284 re f\n');
  await openInNewTab(page, [black]);
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession()?.items.length === 1);
  await page.evaluate(() => window.__tarvex.commands.run('eraseBorders'));
  await page.locator('#pageEraseBordersOverlay').waitFor({ state: 'visible' });
  await page.fill('#inpPageEraseBordersMM', '3');
  await page.locator('#btnPageEraseBordersApply').click();
  await page.waitForFunction(() => /pdf-merge-/.test(window.__tarvex.pageCore.activeSession().items[0].filePath), null, { timeout: 20_000 });
  const file = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  await run('qpdf', ['--check', file]);
  // 100 mm at 72 dpi is 283 px; 3 mm is 8.5 px: column 4 is white, column 20 still black.
  const levels = await grayLevelsAt(folder, file, [
    [4, 140],
    [140, 4],
    [20, 140],
    [140, 140],
  ]);
  assert.deepEqual(levels, [255, 255, 0, 0]);
});
