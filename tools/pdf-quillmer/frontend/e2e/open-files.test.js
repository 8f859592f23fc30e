// Adding files in the real page against the real program: the open dialog answered by the test
// hooks, the file-order dialog, the combined working PDF with its thumbnails, a damaged file
// among good ones, a long file that is usable before all its pages are in, and files passed at
// launch.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import {
  activeTab as readActiveTab,
  addFiles,
  answerNextDialog,
  makeFolder,
  openInNewTab,
  startWorkbench,
  stopWorkbench,
  waitForCards,
  waitForEntries,
} from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
const A5 = { width: 420, height: 595 };
const LETTER = { width: 612, height: 792 };
const WIDE = { width: 700, height: 300 };

let program;
let browser;
let folder;
let part10;
let part2;
let longPdf;
let croppedPdf;
let brokenPdf;

before(async () => {
  folder = await makeFolder('open');
  // Named so that the number sort changes the order the dialog was given.
  part10 = path.join(folder, 'part10.pdf');
  part2 = path.join(folder, 'part2.pdf');
  longPdf = path.join(folder, 'long.pdf');
  croppedPdf = path.join(folder, 'cropped.pdf');
  // Page 1 carries its own crop box (200 × 300 pt of an A5 page), page 2 the same crop turned.
  await writeMarkedPdf(croppedPdf, [
    { ...A5, cropBox: [100, 150, 300, 450] },
    { ...A5, cropBox: [100, 150, 300, 450], rotate: 90 },
  ]);
  await writeMarkedPdf(part10, [LETTER, WIDE, LETTER]);
  await writeMarkedPdf(part2, [A5, A5]);
  brokenPdf = path.join(folder, 'broken.pdf');
  await writeFile(brokenPdf, '%PDF-1.7\nthis is no PDF body\n');
  await writeMarkedPdf(
    longPdf,
    Array.from({ length: 600 }, () => A5),
  );
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

const activeTab = () => readActiveTab(browser.page);

test('two files through the open dialog and the file-order dialog become one tab, in the chosen order, with thumbnails', async () => {
  const { page } = browser;
  await addFiles(page, [part10, part2]);
  await page.locator('#fileOrderOverlay').waitFor({ state: 'visible' });
  const cells = page.locator('#fileOrderList .file-order-pages');
  await page.waitForFunction(() => [...document.querySelectorAll('#fileOrderList .file-order-pages')].map((c) => c.textContent).join() === '3p,2p', null, {
    timeout: 10_000,
  });
  assert.deepEqual(await page.locator('#fileOrderList .file-order-name').allTextContents(), ['part10.pdf', 'part2.pdf']);

  // Duplex alignment marks the odd file at once; it stays off for the import.
  await page.locator('#chkDuplexAlignOrder').check();
  assert.deepEqual(await cells.allTextContents(), ['3p + 빈쪽', '2p']);
  await page.locator('#chkDuplexAlignOrder').uncheck();

  await page.locator('#btnFileOrderSortAsc').click();
  assert.deepEqual(await page.locator('#fileOrderList .file-order-name').allTextContents(), ['part2.pdf', 'part10.pdf']);
  await page.locator('#btnFileOrderConfirm').click();
  await page.locator('#fileOrderOverlay').waitFor({ state: 'hidden' });

  await waitForEntries(page, 5);
  const tab = await activeTab();
  assert.equal(tab.title, '결합문서 (2개 PDF)');
  const working = tab.items[0].filePath;
  assert.match(path.basename(working), /^pdf-merge-working-.*\.pdf$/);
  assert.deepEqual(
    tab.items.map((e) => [e.filePath === working, e.pageNo, path.basename(e.originalFilePath), e.sourceName]),
    [
      [true, 1, 'part2.pdf', '정렬 결합 작업 PDF'],
      [true, 2, 'part2.pdf', '정렬 결합 작업 PDF'],
      [true, 3, 'part10.pdf', '정렬 결합 작업 PDF'],
      [true, 4, 'part10.pdf', '정렬 결합 작업 PDF'],
      [true, 5, 'part10.pdf', '정렬 결합 작업 PDF'],
    ],
  );
  // Each page has its own file's size: the merge kept the order the dialog confirmed.
  const expected = [A5, A5, LETTER, WIDE, LETTER];
  tab.items.forEach((e, i) => {
    assert.ok(Math.abs(e.widthMM - expected[i].width * MM_PER_POINT) < 0.2, `page ${i + 1} width ${e.widthMM}`);
    assert.ok(Math.abs(e.heightMM - expected[i].height * MM_PER_POINT) < 0.2, `page ${i + 1} height ${e.heightMM}`);
  });

  // The grid draws every page of the working file.
  await waitForCards(page, 5);
  const wideShown = await page.$eval('#pageGrid .page-card:nth-child(4) canvas', (c) => c.width > c.height);
  assert.equal(wideShown, true);
  // Each card names the user's file and its page there, not the working file it was gathered into.
  const captions = await page.$$eval('#pageGrid .page-card', (cards) => cards.map((c) => c.title.split('\n')[0]));
  assert.deepEqual(captions, ['part2.pdf - 1페이지', 'part2.pdf - 2페이지', 'part10.pdf - 1페이지', 'part10.pdf - 2페이지', 'part10.pdf - 3페이지']);
  // The first screen may be drawn from the engine before the import has ended and said so.
  await page.locator('#toastContainer', { hasText: '5페이지를 불러왔습니다.' }).waitFor({ timeout: 10_000 });
  // Both files of the user are recent files now (newest first is the order of the sources).
  const recent = await page.locator('#menuRecentFilesList .dropdown-item').allTextContents();
  assert.deepEqual(recent, ['part2.pdf', 'part10.pdf']);
  assert.deepEqual(browser.pageErrors, []);
});

test('a good and a damaged file opened together: the good one lands and the damaged one is named', async () => {
  const { page } = browser;
  await page.evaluate(() => window.__tarvex.pageCore.openNewTab('left'));
  await addFiles(page, [part2, brokenPdf]);
  await page.locator('#fileOrderOverlay').waitFor({ state: 'visible' });
  await page.locator('#btnFileOrderConfirm').click();
  await waitForEntries(page, 2);
  const tab = await activeTab();
  assert.equal(tab.title, 'part2.pdf');
  assert.deepEqual(
    tab.items.map((e) => [e.pageNo, path.basename(e.originalFilePath)]),
    [
      [1, 'part2.pdf'],
      [2, 'part2.pdf'],
    ],
  );
  await page.waitForFunction(() => [...document.querySelectorAll('#toastContainer .toast.error')].some((t) => t.textContent.includes('건너뛰었습니다')), null, {
    timeout: 10_000,
  });
  const skipped = await page.$$eval('#toastContainer .toast.error', (l) => l.map((t) => t.textContent).join('\n'));
  assert.match(skipped, /broken\.pdf: 손상되었거나 올바르지 않은 PDF입니다.* — 건너뛰었습니다/);
  await waitForCards(page, 2);
  assert.deepEqual(browser.pageErrors, []);
});

// Past the pages a short file may bring in whole with its first batch.
test('a 600-page file shows its first pages before all are inserted', async () => {
  const { page } = browser;
  await page.evaluate(() => window.__tarvex.pageCore.openNewTab('left'));
  // Every frame, the entries in the tab and the cards in the grid.
  await page.evaluate(() => {
    window.__counts = [];
    const count = () => {
      const items = window.__tarvex.pageCore.activeSession()?.items.length ?? 0;
      window.__counts.push([items, document.querySelectorAll('#pageGrid .page-card').length]);
      if (items < 600) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  await answerNextDialog(page, [longPdf]);
  await page.keyboard.press('Control+o');
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession()?.items.length === 600, null, {
    timeout: 30_000,
  });
  const frames = (await page.evaluate(() => window.__counts)).filter(([items]) => items > 0);
  const counts = [...new Set(frames.map(([items]) => items))];
  assert.equal(counts[0], 8, `first entries shown: ${counts.join(', ')}`);
  assert.equal(frames[0][1], 8, 'the first eight have their cards');
  // The rest follows in chunks, as many a frame as fit in its time; the last frame holds all.
  assert.ok(counts.length >= 2 && counts.at(-1) === 600, `entries seen growing: ${counts.join(', ')}`);
  // The grid has cards for the rows near its view only, however many entries arrive.
  const cardsAtMost = Math.max(...frames.map(([, cards]) => cards));
  assert.ok(cardsAtMost < 150, `cards in the page: at most ${cardsAtMost}`);
  const tab = await activeTab();
  assert.equal(tab.title, 'long.pdf');
  assert.deepEqual(
    tab.items.map((e) => e.pageNo),
    Array.from({ length: 600 }, (_, i) => i + 1),
  );
  await page.waitForFunction(() => document.querySelector('#pageGrid .page-card canvas')?.dataset.thumbnailReady === '1', null, { timeout: 20_000 });
  // The import holds its tab until its crop preparation has answered; the next test opens a tab
  // of its own, which is refused while it does.
  await page.waitForFunction(() => !window.__tarvex.pageCore.isContextLocked(), null, { timeout: 20_000 });
  assert.deepEqual(browser.pageErrors, []);
});

test('a file with its own crop boxes opens as a working copy whose pages are the visible size', async () => {
  const { page } = browser;
  // Every file the display library is asked to open from now on.
  await page.evaluate(() => {
    const documents = window.__tarvex.pdfDocuments;
    const load = documents.loadPdfDocument;
    window.__loadedForDisplay = [];
    documents.loadPdfDocument = (path, ...rest) => {
      window.__loadedForDisplay.push(path);
      return load(path, ...rest);
    };
  });
  await openInNewTab(page, [croppedPdf]);
  // The pages are shown at once and move to the baked working copy once it is made; their cards
  // are drawn again from it, and the display library never opens the original.
  await page.waitForFunction(
    () => {
      const items = window.__tarvex.pageCore.activeSession()?.items ?? [];
      const keys = [...document.querySelectorAll('#pageGrid .page-card canvas')].map((c) => c.dataset.thumbnailKey ?? '');
      return (
        items.length === 2 &&
        items.every((e) => /pdf-merge-crop-bake-/.test(e.filePath)) &&
        keys.length === 2 &&
        keys.every((key) => key.includes('pdf-merge-crop-bake-'))
      );
    },
    null,
    { timeout: 20_000 },
  );
  const loaded = await page.evaluate(() => window.__loadedForDisplay);
  assert.ok(!loaded.includes(croppedPdf), `loaded for display: ${loaded.join(', ')}`);
  const tab = await activeTab();
  for (const entry of tab.items) {
    assert.match(path.basename(entry.filePath), /^pdf-merge-crop-bake-.*\.pdf$/);
    assert.equal(entry.originalFilePath, croppedPdf);
  }
  // The baked pages are the crop window itself: 200 × 300 pt, the turned one shown turned.
  const [upright, turned] = tab.items;
  assert.ok(Math.abs(upright.widthMM - 200 * MM_PER_POINT) < 0.5, `width ${upright.widthMM}`);
  assert.ok(Math.abs(upright.heightMM - 300 * MM_PER_POINT) < 0.5, `height ${upright.heightMM}`);
  assert.ok(Math.abs(turned.widthMM - 300 * MM_PER_POINT) < 0.5, `turned width ${turned.widthMM}`);
  assert.ok(Math.abs(turned.heightMM - 200 * MM_PER_POINT) < 0.5, `turned height ${turned.heightMM}`);
  // Saved end to end, every page of the new file measures what the user saw. The import holds
  // its tab until its last batch: a shortcut before that is not taken.
  await page.waitForFunction(() => !window.__tarvex.pageCore.isContextLocked(), null, { timeout: 20_000 });
  const target = path.join(folder, 'cropped-saved.pdf');
  await answerNextDialog(page, target);
  await page.keyboard.press('Control+Shift+S');
  await page.waitForFunction((t) => window.__tarvex.pageCore.activeSession()?.boundSavePath === t, target, {
    timeout: 30_000,
  });
  const saved = await page.evaluate((t) => window.__tarvex.App.GetPDFPageSizes(t, 1, 2), target);
  assert.deepEqual(
    saved.map((s) => [Math.round(s.widthMM * 10) / 10, Math.round(s.heightMM * 10) / 10]),
    [
      [Math.round(200 * MM_PER_POINT * 10) / 10, Math.round(300 * MM_PER_POINT * 10) / 10],
      [Math.round(300 * MM_PER_POINT * 10) / 10, Math.round(200 * MM_PER_POINT * 10) / 10],
    ],
  );
  assert.deepEqual(browser.pageErrors, []);
});

test('a file passed by a later program start opens in a tab of its own', async () => {
  const { page } = browser;
  const before = await page.evaluate(() => window.__tarvex.pageCore.store.sessions.size);
  await page.evaluate(async (file) => {
    await fetch('/__bridge/test/emit', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(['launch:open-files', { paths: [file, file.toUpperCase()] }]),
    });
  }, part2);
  await page.waitForFunction(
    (n) => window.__tarvex.pageCore.store.sessions.size === n + 1 && window.__tarvex.pageCore.activeSession().items.length === 2,
    before,
    { timeout: 20_000 },
  );
  const tab = await activeTab();
  assert.equal(tab.title, 'part2.pdf');
  assert.deepEqual(
    tab.items.map((e) => [e.filePath, e.pageNo]),
    [
      [part2, 1],
      [part2, 2],
    ],
  );
  assert.deepEqual(browser.pageErrors, []);
});
