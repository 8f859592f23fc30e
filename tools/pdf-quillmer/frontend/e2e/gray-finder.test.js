// The gray page finder in the real page against the real program: a gray page, a red page and
// an RGB page that only looks gray. Colour modes alone list the first; the opposite list comes
// from the last search without a new check; with the near-gray option the back end's small
// render also lists the page that only looks gray.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('gray-finder');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

async function writePages(file, contents) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null];
  const kids = [];
  for (const content of contents) {
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}endstream`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents ${objects.length} 0 R >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
  await writeFile(file, pdfBytes(objects, 1));
}

// Every text the result box is given, from now on.
const recordBox = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('txtGrayFinderResult');
    const own = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
    window.__grayBoxTexts = [];
    Object.defineProperty(box, 'value', {
      configurable: true,
      get: () => own.get.call(box),
      set: (v) => {
        window.__grayBoxTexts.push(v);
        own.set.call(box, v);
      },
    });
  });

test('lists gray pages, then colour pages from the same search, and near-gray pages on request', async () => {
  const { page } = browser;
  const source = path.join(folder, 'pages.pdf');
  await writePages(source, ['0.5 g 0 0 200 200 re f\n', '1 0 0 rg 0 0 200 200 re f\n', '0.5 0.5 0.52 rg 0 0 200 200 re f\n']);
  await addFiles(page, [source]);
  await waitForEntries(page, 3);

  await page.evaluate(() => document.querySelector('#menuPluginDropdown > .menu-item').click());
  await page.locator('#grayFinderOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.isDisabled('#inpGrayFinderTolerance'), true);
  const result = page.locator('#txtGrayFinderResult');

  await page.click('#btnGrayFinderRun');
  await page.waitForFunction(() => document.getElementById('txtGrayFinderResult').value.startsWith('회색/흑백'));
  assert.equal(await result.inputValue(), '회색/흑백 페이지 (1개)\n\n1');

  await recordBox(page);
  await page.click('#btnColorFinderRun');
  await page.waitForFunction(() => document.getElementById('txtGrayFinderResult').value.startsWith('칼라'));
  assert.equal(await result.inputValue(), '칼라 페이지 (2개)\n\n2, 3');
  const texts = await page.evaluate(() => window.__grayBoxTexts);
  assert.ok(!texts.some((t) => /검사 중… \d+\/\d+/.test(t)), texts.join(' | '));

  await page.check('#chkGrayFinderNearGray');
  assert.equal(await page.isDisabled('#inpGrayFinderTolerance'), false);
  await page.click('#btnGrayFinderRun');
  await page.waitForFunction(() => document.getElementById('txtGrayFinderResult').value.startsWith('회색/흑백 페이지 (2'));
  assert.equal(await result.inputValue(), '회색/흑백 페이지 (2개)\n\n1, 3');
  assert.equal(await page.evaluate(() => localStorage.getItem('tarvex-gray-finder-near-gray')), '1');

  // Escape closes the finder after a run, and the page under it takes clicks again.
  await page.keyboard.press('Escape');
  await page.locator('#grayFinderOverlay').waitFor({ state: 'hidden' });
  await page.locator('#pageGrid .page-card').nth(1).click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().selectedIds.size === 1);

  await page.evaluate(() => document.querySelector('#menuPluginDropdown > .menu-item').click());
  await page.locator('#grayFinderOverlay').waitFor({ state: 'visible' });
  await page.click('#btnGrayFinderClose');
  assert.equal(await page.locator('#grayFinderOverlay').isVisible(), false);
  assert.deepEqual(browser.pageErrors, []);
});
