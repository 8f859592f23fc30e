// The booklet and cut-and-stack dialogs in the real page against the real program: eight pages
// saddle-stitched through the plug-in become four sides whose text reads 8 1, 2 7, 6 3, 4 5,
// and Ctrl+Z gives the pages back; a failing side commits nothing; a cut-and-stack cell turned
// by the board's menu turns that page on the sheet.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeNumberedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('booklets');
  source = path.join(folder, 'eight.pdf');
  await writeNumberedPdf(source, 8);
  ({ program, browser } = await startWorkbench());
  await addFiles(browser.page, [source]);
  await waitForEntries(browser.page, 8);
});

after(() => stopWorkbench({ program, browser, folder }));

// The words of page 1 of `file`, in reading order.
async function wordsOf(file) {
  const { stdout } = await run('pdftotext', ['-layout', file, '-']);
  return stdout.trim().split(/\s+/).join(' ');
}

const items = (page) => page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => ({ ...e })));

test('eight pages saddle-stitched in place read 8 1, 2 7, 6 3, 4 5, and Ctrl+Z restores them', async () => {
  const { page } = browser;
  const before = await items(page);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'saddle-stitch-js');
  });
  await page.locator('#saddleStitchOverlay').waitFor({ state: 'visible' });
  // One page is selected after the load, so the dialog opens on the selection.
  assert.equal(await page.textContent('#saddleStitchHint'), '중철 터잡기는 페이지가 4장 이상 필요합니다.');
  await page.locator('#saddleStitchScopeAll').check();
  assert.equal(await page.textContent('#saddleStitchLayoutSummary'), '좌·우 2쪽 · 8페이지 → 출력 4면 (2장 앞·뒤)');
  await page.locator('#chkSaddleStitchFinishSize').uncheck();
  await page.fill('#inpSaddleStitchBleed', '0');
  await page.locator('#inpSaddleStitchBleed').dispatchEvent('input');
  assert.equal(await page.isDisabled('#btnSaddleStitchApplyCurrent'), false);
  await page.locator('#btnSaddleStitchApplyCurrent').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 4, null, { timeout: 30_000 });

  const sides = await items(page);
  const texts = [];
  for (const side of sides) {
    await run('qpdf', ['--check', side.filePath]);
    texts.push(await wordsOf(side.filePath));
  }
  assert.deepEqual(texts, ['8 1', '2 7', '6 3', '4 5']);
  // Two A5 pages side by side: one A4 landscape side.
  assert.equal(Math.round(sides[0].widthMM), 296);
  assert.equal(Math.round(sides[0].heightMM), 210);

  await page.locator('body').press('Control+z');
  await page.waitForFunction((n) => window.__tarvex.pageCore.activeSession().items.length === n, before.length);
  assert.deepEqual(
    (await items(page)).map((e) => e.id),
    before.map((e) => e.id),
  );
});

test('a failure on the third of four sides commits nothing and names the cause', async () => {
  const { page } = browser;
  const before = await items(page);
  await page.evaluate(() => {
    const { App } = window.__tarvex;
    const real = App.SaddleStitchPages;
    let calls = 0;
    window.__saddleCalls = () => calls;
    App.SaddleStitchPages = (...args) => {
      calls += 1;
      if (calls === 3) {
        App.SaddleStitchPages = real;
        return Promise.reject(new Error('주입된 실패'));
      }
      return real(...args);
    };
    window.__tarvex.commands.run('runPlugin', 'saddle-stitch-js');
  });
  await page.locator('#saddleStitchOverlay').waitFor({ state: 'visible' });
  await page.locator('#saddleStitchScopeAll').check();
  await page.locator('#btnSaddleStitchApplyCurrent').click();
  await page.waitForFunction(() => /중철 터잡기 실패: 주입된 실패/.test(document.body.textContent), null, { timeout: 30_000 });
  assert.equal(await page.evaluate(() => window.__saddleCalls()), 3);
  assert.deepEqual(
    (await items(page)).map((e) => e.id),
    before.map((e) => e.id),
  );
  await page.locator('#btnSaddleStitchCancel').click();
});

// The direction of the text line holding `word` on page 1 of `file` ("1 0" reads left to right).
async function lineDirection(file, word) {
  const { stdout } = await run('mutool', ['draw', '-q', '-F', 'stext', '-o', '-', file, '1']);
  for (const line of stdout.split('<line').slice(1)) {
    const chars = [...line.matchAll(/c="([^"]*)"/g)].map((m) => m[1]).join('');
    if (chars.trim() === word) return line.match(/dir="([^"]*)"/)?.[1] ?? '';
  }
  return null;
}

test('a cut-and-stack cell turned by the board menu turns its page on every front side', async () => {
  const { page } = browser;
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'cut-stack-js');
  });
  await page.locator('#cutStackOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#cutStackLayoutSummary'), '2×2 단면 · 8페이지 → 2쪽');
  // Side 1 holds pages 1, 3 / 5, 7; its second cell is turned.
  const cell = page.locator('#cutStackSlotGrid .cut-stack-cell').nth(1);
  assert.equal(await cell.textContent(), '3');
  await cell.click({ button: 'right' });
  await page.locator('#cutStackRotationMenu button', { hasText: '90°' }).click();
  assert.equal(await page.getAttribute('#cutStackSlotGrid .cut-stack-cell:nth-child(2)', 'data-rotation'), '90');
  await page.locator('#btnCutStackApplyCurrent').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 2, null, { timeout: 30_000 });
  const sides = await items(page);
  await run('qpdf', ['--check', sides[0].filePath]);
  assert.equal(await lineDirection(sides[0].filePath, '1'), '1 0');
  assert.match(await lineDirection(sides[0].filePath, '3'), /^0 -?1$/);
  // Side 2 (pages 2, 4 / 6, 8) is a front side too: its second cell, page 4, is turned.
  assert.match(await lineDirection(sides[1].filePath, '4'), /^0 -?1$/);
  assert.equal(await lineDirection(sides[1].filePath, '2'), '1 0');
  await page.locator('body').press('Control+z');
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 8);
});
