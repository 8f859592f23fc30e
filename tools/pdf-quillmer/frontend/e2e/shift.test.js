// The shift dialog in the real page against the real program, reached from the menu command
// through the "page-shift" feature: the page's content moves 10 mm right, the page keeps its
// size, the saved file shows the content moved (MuPDF render), and Ctrl+Z gives the page back.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, grayLevelsAt, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('shift');
  source = path.join(folder, 'page.pdf');
  // 200 × 200 pt, black in its top-left quarter.
  await writeMarkedPdf(source, [{ width: 200, height: 200 }]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// The grey level of pixel (x, y) of page 1 rendered at 72 dpi.
const pixelOf = async (file, x, y) => (await grayLevelsAt(folder, file, [[x, y]]))[0];

test('the feature prompts with the dialog, the apply moves the content, and Ctrl+Z undoes it', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  const original = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);

  await page.evaluate(() => {
    window.__tarvex.commands.run('pageShift');
  });
  await page.locator('#pageShiftOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#pageShiftTitle'), '페이지 내용 이동');
  await page.fill('#inpShiftX', '10');
  await page.locator('#inpShiftX').dispatchEvent('change');
  assert.match(await page.textContent('#pageShiftHint'), /선택 페이지 · 홀수\/짝수 모두 → 1페이지 · 가로 \+10mm\(오른쪽\) · 세로 0/);
  await page.locator('#btnPageShiftApplyCurrent').click();
  await page.waitForFunction(() => /pdf-merge-/.test(window.__tarvex.pageCore.activeSession().items[0].filePath), null, { timeout: 20_000 });
  const moved = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0]);
  assert.equal(Math.round((moved.widthMM * 72) / 25.4), 200);
  await run('qpdf', ['--check', moved.filePath]);
  // The black quarter ended at x = 100 pt; 10 mm (28 pt) further right it is still black.
  assert.equal(await pixelOf(original, 110, 50), 255);
  assert.equal(await pixelOf(moved.filePath, 110, 50), 0);
  assert.equal(await pixelOf(moved.filePath, 10, 50), 255);

  await page.locator('body').press('Control+z');
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath === file, original);
});

test('dragging the content with the shift tool moves the page at once, and Ctrl+Z undoes it', async () => {
  const { page } = browser;
  const original = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  await page.evaluate(() => window.__tarvex.commands.run('pageShiftTool'));
  assert.equal(await page.getAttribute('#btnPageShift', 'aria-pressed'), 'true');
  await page.waitForFunction(() => {
    const canvas = document.querySelector('#largePreviewFrame canvas');
    return canvas && canvas.getBoundingClientRect().width > 50;
  });
  const box = await page.evaluate(() => {
    const r = document.querySelector('#largePreviewFrame canvas').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  const start = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  // A quarter of the page's width to the right: 50 pt of its 200.
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + box.width / 8, start.y, { steps: 4 });
  await page.mouse.move(start.x + box.width / 4, start.y, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath !== file, original, {
    timeout: 20_000,
  });
  const moved = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  assert.match(moved, /pdf-merge-/);
  // The black quarter now reaches past x = 140 pt.
  assert.equal(await pixelOf(moved, 140, 50), 0);
  assert.equal(await pixelOf(moved, 20, 50), 255);
  await page.evaluate(() => window.__tarvex.commands.run('pageShiftTool'));
  await page.locator('body').press('Control+z');
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath === file, original);
});

test('the rotation panel turns the current page by 90° and Ctrl+Z undoes it', async () => {
  const { page } = browser;
  const original = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'page-rotate-js');
  });
  await page.locator('#pageRotateOverlay').waitFor({ state: 'visible' });
  await page.locator('input[name="pageRotateScope"][value="current"]').check();
  await page.locator('input[name="pageRotateCanvas"][value="expand"]').check();
  await page.fill('#inpPageRotateAngle', '359.95');
  await page.locator('#btnPageRotateApply').click();
  assert.equal(await page.textContent('#pageRotateHint'), '회전 각도는 0.1도 이상이어야 합니다.');
  await page.locator('#btnPageRotatePreview').click();
  await page.fill('#inpPageRotateAngle', '90');
  await page.locator('#btnPageRotateApply').click();
  await page.waitForFunction(() => /회전했습니다/.test(document.getElementById('pageRotateHint').textContent), null, { timeout: 20_000 });
  const turned = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  assert.notEqual(turned, original);
  await run('qpdf', ['--check', turned]);
  // The black top-left quarter turned clockwise lies top-right.
  assert.equal(await pixelOf(turned, 150, 50), 0);
  assert.equal(await pixelOf(turned, 50, 50), 255);
  await page.locator('body').press('Control+z');
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath === file, original);
});
