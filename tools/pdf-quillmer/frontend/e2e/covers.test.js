// The book-cover dialog in the real page against the real program: seven pages in runs of
// three make three covers (the last with a blank spine and back), a board too small for them
// disables the apply button with the minimum board, and the covers land in a new tab.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeNumberedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('covers');
  const source = path.join(folder, 'seven.pdf');
  // A4 pages.
  await writeNumberedPdf(source, 7, { width: 595.28, height: 841.89 });
  ({ program, browser } = await startWorkbench());
  await addFiles(browser.page, [source]);
  await waitForEntries(browser.page, 7);
});

after(() => stopWorkbench({ program, browser, folder }));

test('seven pages make three covers; a small board disables the apply button', async () => {
  const { page } = browser;
  const sourceTab = await page.evaluate(() => window.__tarvex.pageCore.activeSession().id);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'book-cover-js');
  });
  await page.locator('#bookCoverOverlay').waitFor({ state: 'visible' });
  // The batch paper select is its widest paper name, laid out in the select's own font, plus 40 px.
  const paper = await page.evaluate(() => {
    const select = document.getElementById('selBookCoverBatchPaper');
    const probe = Object.assign(document.createElement('span'), { style: `position:absolute;white-space:pre;font:${getComputedStyle(select).font}` });
    document.body.append(probe);
    const names = [...select.options].map((o) => {
      probe.textContent = o.textContent;
      return probe.getBoundingClientRect().width;
    });
    probe.remove();
    return { widest: Math.max(...names), width: select.getBoundingClientRect().width };
  });
  assert.ok(Math.abs(paper.width - (paper.widest + 40)) <= 2, JSON.stringify(paper));
  const rows = page.locator('#bookCoverList .cover-row');
  assert.equal(await rows.count(), 3);
  // Back, spine and front positions of each row.
  const positions = await rows.evaluateAll((list) => list.map((row) => [...row.children].slice(2, 5).map((c) => c.textContent)));
  assert.deepEqual(positions, [
    ['3', '2', '1'],
    ['6', '5', '4'],
    ['—', '—', '7'],
  ]);
  // The tab's seven pages on m80 printed on both sides: 0.3 mm.
  assert.equal(await rows.nth(0).locator('[data-field="thicknessMm"]').inputValue(), '0.3');

  await page.locator('#chkBookCoverBoard').check();
  // Back, a 0.3 mm spine and front (420.3 mm) plus the 10 mm right margin do not fit 420 mm.
  assert.equal(await page.isDisabled('#btnBookCoverApplyNewTab'), true);
  assert.match(await page.textContent('#bookCoverHint'), /^대지 크기가 부족합니다\. 최소 대지 크기는 가로 430\.3 × 세로 297\.0 mm입니다\.$/);
  await page.fill('#inpBookCoverBoardW', '440');
  // An A4 page of 841.89 pt is a little over 297 mm high.
  await page.fill('#inpBookCoverBoardH', '300');
  assert.equal(await page.isDisabled('#btnBookCoverApplyNewTab'), false);
  assert.match(await page.textContent('#bookCoverHint'), /^한 권마다 원고 3페이지를 앞면·책등·뒷표지에 모두 씁니다\./);

  await page.locator('#btnBookCoverApplyNewTab').click();
  await page.waitForFunction(
    (id) => window.__tarvex.pageCore.activeSession().id !== id && window.__tarvex.pageCore.activeSession().items.length === 3,
    sourceTab,
    { timeout: 30_000 },
  );
  const covers = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => ({ ...e })));
  for (const cover of covers) {
    await run('qpdf', ['--check', cover.filePath]);
    assert.equal(Math.round(cover.widthMM), 440);
    assert.equal(Math.round(cover.heightMM), 300);
  }
  const { stdout } = await run('pdftotext', ['-layout', covers[2].filePath, '-']);
  assert.equal(stdout.trim(), '7');
});
