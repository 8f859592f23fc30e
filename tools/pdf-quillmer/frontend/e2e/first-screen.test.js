// The first screen of a file opened into an empty tab, painted from the rendering engine's renders
// while the display library still opens the document: the same pictures the display library
// draws, for a file whose cross-reference table is damaged too.

import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { activeTab, canvasPicture, makeFolder, openEntriesTab, openInNewTab, startWorkbench, stopWorkbench, waitForCards } from './workbench.js';

// Portrait, landscape, and portrait turned by /Rotate; each with a black square in its top-left
// quarter as the file has it.
const PAGES = [
  { width: 200, height: 300 },
  { width: 300, height: 200 },
  { width: 200, height: 300, rotate: 90 },
];

let program;
let browser;
let folder;

before(async () => {
  folder = await makeFolder('first-screen');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// Every offset of the cross-reference table points a few bytes past its object.
async function damageCrossReferences(file) {
  const text = (await readFile(file)).toString('latin1');
  const at = text.lastIndexOf('\nxref\n');
  const table = text.slice(at).replace(/(\d{10}) (\d{5}) n/g, (_, offset, gen) => `${String(Number(offset) + 13).padStart(10, '0')} ${gen} n`);
  await writeFile(file, Buffer.from(text.slice(0, at) + table, 'latin1'));
}

const cardPictures = (count) => Promise.all(Array.from({ length: count }, (_, i) => canvasPicture(browser.page.locator('#pageGrid .page-card canvas').nth(i))));

test('a damaged file opened into an empty tab shows its first screen from the engine, as the display library draws it', async () => {
  const { page } = browser;
  const opened = path.join(folder, 'damaged.pdf');
  const reference = path.join(folder, 'sound.pdf');
  await writeMarkedPdf(opened, PAGES);
  await writeMarkedPdf(reference, PAGES);
  await damageCrossReferences(opened);

  const asked = [];
  page.on('request', (request) => {
    if (request.url().includes('/__bridge/call/GetPDFPageThumbnailRenders')) asked.push(JSON.parse(request.postData()));
  });
  await openInNewTab(page, [opened]);
  await waitForCards(page, PAGES.length);
  const engine = await cardPictures(PAGES.length);
  // The first page alone, then the rest of the first screen in one more request.
  assert.equal(asked.length, 2, 'two requests for the first screen');
  assert.deepEqual(
    asked.map((args) => args[0]),
    [opened, opened],
  );
  assert.deepEqual(asked[0][1], [1]);
  assert.deepEqual(asked[1][1].slice(0, PAGES.length - 1), [2, 3]);
  // The first card's render comes as raw pixels, the others as JPEGs.
  assert.deepEqual(
    asked.map((args) => args[3]),
    ['rgba', 'jpeg'],
  );
  // Every render asked for was drawn into its card.
  assert.deepEqual(await page.evaluate(() => window.__tarvex.rendering.firstScreen.pendingFiles()), []);

  // The same pages of a sound copy, drawn by the display library (a tab made directly: nothing
  // is asked ahead for it, and the engine's renders of later cards are switched off), once the
  // import has ended.
  await page.waitForFunction(() => document.querySelector('.document-tab[aria-disabled="true"]') === null, null, {
    timeout: 20_000,
  });
  await page.evaluate(() => window.__tarvex.rendering.engineSteps.setEnabled(false));
  const imported = (await activeTab(page)).items;
  await openEntriesTab(
    page,
    '참조',
    imported.map((e) => ({ filePath: reference, pageNo: e.pageNo, widthMM: e.widthMM, heightMM: e.heightMM, sourceName: 'sound.pdf' })),
  );
  await waitForCards(page, PAGES.length);
  const library = await cardPictures(PAGES.length);
  await page.evaluate(() => window.__tarvex.rendering.engineSteps.setEnabled(true));
  assert.equal(asked.length, 2);

  for (let i = 0; i < PAGES.length; i += 1) {
    const [a, b] = [engine[i], library[i]];
    assert.ok(
      Math.abs(a.width - b.width) <= 1 && Math.abs(a.height - b.height) <= 1,
      `page ${i + 1}: ${a.width} × ${a.height} beside ${b.width} × ${b.height}`,
    );
    assert.deepEqual(a.shown, b.shown, `page ${i + 1} shown alike`);
    for (let q = 0; q < 4; q += 1) {
      assert.ok(Math.abs(a.dark[q] - b.dark[q]) < 0.04, `page ${i + 1} quarter ${q}: ${a.dark} beside ${b.dark}`);
    }
  }
  // The page turned by /Rotate shows its square at the top right, as the display library has it.
  assert.ok(engine[2].width > engine[2].height);
  assert.ok(engine[2].dark[1] > 0.9, `${engine[2].dark}`);
  assert.deepEqual(browser.pageErrors, []);
});
