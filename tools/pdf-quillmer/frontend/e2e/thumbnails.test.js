// The thumbnail grid in the real page: pictures of a PDF written by the test, drawn by the
// display library from the program's preview URL, turned with their entries, and drawn lazily
// for a long list, also after it was flung through.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes, writeMarkedPdf } from './pdf-writer.js';
import { canvasPicture, makeFolder, openEntriesTab, startWorkbench, stopWorkbench, waitForCards, waitForRenderIdle } from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
// A portrait and a landscape page, each with a black square in its top-left quarter.
const PAGES = [
  { width: 200, height: 300 },
  { width: 300, height: 200 },
  { width: 200, height: 300 },
];

let program;
let browser;
let folder;
let pdfPath;

before(async () => {
  folder = await makeFolder('thumbs');
  pdfPath = path.join(folder, 'marked.pdf');
  await writeMarkedPdf(pdfPath, PAGES);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// A tab of `count` entries of the test file (pages in turn), through the page core's handle.
const openTab = (title, count) =>
  openEntriesTab(
    browser.page,
    title,
    Array.from({ length: count }, (_, i) => {
      const page = PAGES[i % PAGES.length];
      return {
        filePath: pdfPath,
        pageNo: (i % PAGES.length) + 1,
        widthMM: page.width * MM_PER_POINT,
        heightMM: page.height * MM_PER_POINT,
        sourceName: 'marked.pdf',
      };
    }),
  );

const readyCount = () => browser.page.$$eval('#pageGrid .page-card canvas[data-thumbnail-ready="1"]', (list) => list.length);

// The picture of card `index`: its pixel size and the share of dark pixels in each quarter
// (top-left, top-right, bottom-left, bottom-right).
const cardPicture = (index) => canvasPicture(browser.page.locator('#pageGrid .page-card canvas').nth(index));

test('thumbnails of a real PDF are drawn, with the page content where the file has it', async () => {
  await openTab('표시', 3);
  await waitForCards(browser.page, 3);
  const portrait = await cardPicture(0);
  const landscape = await cardPicture(1);
  assert.ok(portrait.height > portrait.width, `portrait page drawn ${portrait.width} × ${portrait.height}`);
  assert.ok(landscape.width > landscape.height, `landscape page drawn ${landscape.width} × ${landscape.height}`);
  for (const picture of [portrait, landscape]) {
    const [tl, tr, bl, br] = picture.dark;
    assert.ok(tl > 0.9, `top-left quarter dark (${tl})`);
    assert.ok(tr < 0.05 && bl < 0.05 && br < 0.05, `other quarters white (${picture.dark})`);
  }
  // Drawn once at a fixed resolution, shown inside the 106 px box of the default size.
  const shown = await browser.page.$eval('#pageGrid .page-card canvas', (c) => [c.style.width, c.style.height]);
  assert.deepEqual(shown, ['71px', '106px']);
  assert.deepEqual(browser.pageErrors, []);
});

test('a turned entry is drawn turned, under a key of its own', async () => {
  await browser.page.evaluate(() => {
    const core = window.__tarvex.pageCore;
    core.activeSession().items[0].rotation = 90;
    core.renderAll();
  });
  await browser.page.waitForFunction(
    () => {
      const canvas = document.querySelector('#pageGrid .page-card canvas');
      return canvas.dataset.thumbnailReady === '1' && canvas.dataset.thumbnailKey.includes('.pdf:1:90:');
    },
    null,
    { timeout: 20_000 },
  );
  const turned = await cardPicture(0);
  assert.ok(turned.width > turned.height, `turned portrait page is landscape: ${turned.width} × ${turned.height}`);
  // A quarter turn clockwise takes the top-left corner to the top right.
  const [tl, tr, bl, br] = turned.dark;
  assert.ok(tr > 0.9, `top-right quarter dark (${tr})`);
  assert.ok(tl < 0.05 && bl < 0.05 && br < 0.05, `other quarters white (${turned.dark})`);
  assert.deepEqual(browser.pageErrors, []);
});

test('a cropped entry draws exactly its window of the page', async () => {
  // The third page is portrait 200 × 300 pt; its black square is the top-left quarter.
  const drawCrop = async (crop) => {
    await browser.page.evaluate((c) => {
      const core = window.__tarvex.pageCore;
      Object.assign(core.activeSession().items[2], c);
      core.renderAll();
    }, crop);
    await browser.page.waitForFunction(
      (right) => {
        const canvas = document.querySelectorAll('#pageGrid .page-card canvas')[2];
        return canvas.dataset.thumbnailReady === '1' && canvas.dataset.thumbnailKey.includes(`:${right}:`);
      },
      crop.cropRight,
      { timeout: 20_000 },
    );
    return cardPicture(2);
  };
  const square = await drawCrop({ cropLeft: 0, cropBottom: 0.5, cropRight: 0.5, cropTop: 1 });
  assert.ok(
    square.dark.every((d) => d > 0.97),
    `the window is all square: ${square.dark}`,
  );
  // A 100 × 150 pt window at the thumbnail's density: the window's pixels, not the page's.
  assert.ok(Math.abs(square.width / square.height - 100 / 150) < 0.02, `${square.width} × ${square.height}`);
  assert.ok(square.height <= 212, `${square.height}`);
  const empty = await drawCrop({ cropLeft: 0.5, cropBottom: 0, cropRight: 0.999, cropTop: 0.5 });
  assert.ok(
    empty.dark.every((d) => d < 0.03),
    `the opposite window is white: ${empty.dark}`,
  );
  assert.deepEqual(browser.pageErrors, []);
});

test('a tab of 1,000 pages has cards and draws pictures only near the view, and more as it scrolls', async () => {
  await openTab('긴 문서', 1000);
  await browser.page.waitForFunction(() => document.querySelectorAll('#pageGrid canvas[data-thumbnail-ready="1"]').length > 0, null, { timeout: 20_000 });
  await waitForRenderIdle(browser.page);
  // Counted once drawn, both at one moment: the rows around the view get their cards after the
  // grid's first paint.
  const [cardCount, drawnAtTop] = await browser.page.evaluate(() => [
    document.querySelectorAll('#pageGrid .page-card').length,
    document.querySelectorAll('#pageGrid .page-card canvas[data-thumbnail-ready="1"]').length,
  ]);
  assert.ok(cardCount >= 8 && cardCount < 200, `cards in the page: ${cardCount}`);
  assert.ok(drawnAtTop >= 8 && drawnAtTop <= cardCount, `drawn at the top: ${drawnAtTop}`);
  const cardOf = (n) => browser.page.locator(`#pageGrid .page-card[data-id="긴 문서-${n}"]`);
  assert.equal(await cardOf(1000).count(), 0);

  // Scrolled to the end, the last cards are drawn and work like any other.
  await browser.page.locator('#pageGrid').evaluate((grid) => {
    grid.scrollTop = grid.scrollHeight;
  });
  // The grid moves its window of cards after the scroll event, so the wait names the last page:
  // the card that was last before the move may already be drawn.
  await browser.page.waitForFunction(
    () => {
      const last = document.querySelector('#pageGrid .page-card:last-child');
      return last?.dataset.id === '긴 문서-1000' && last.querySelector('canvas')?.dataset.thumbnailReady === '1';
    },
    null,
    { timeout: 20_000 },
  );
  assert.equal(await browser.page.locator('#pageGrid .page-card:last-child').getAttribute('data-id'), '긴 문서-1000');
  await browser.page.locator('#pageGrid .page-card').last().click();
  assert.deepEqual(await browser.page.$$eval('#pageGrid .page-card.selected', (cards) => cards.map((c) => c.dataset.id)), ['긴 문서-1000']);
  await waitForRenderIdle(browser.page);
  const drawnAfterScroll = await readyCount();
  assert.ok(drawnAfterScroll < 400, `drawn after one scroll to the end: ${drawnAfterScroll}`);
  // A card in the middle was never near the view, and the top left the page.
  assert.equal(await cardOf(500).count(), 0);
  assert.equal(await cardOf(1).count(), 0);
  assert.deepEqual(browser.pageErrors, []);
});

test('a grid flung through thousands of cards by the wheel draws the cards in view once it stops', async () => {
  const { page } = browser;
  await openTab('던진 문서', 3000);
  await waitForRenderIdle(page);
  // Nothing drawn is kept: every card that comes into view needs its picture made.
  await page.evaluate(() => window.__tarvex.rendering.thumbnails.clearThumbnailCanvases());
  const box = await page.locator('#pageGrid').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, 1200);
  await page.waitForFunction(
    () => {
      const grid = document.getElementById('pageGrid');
      const view = grid.getBoundingClientRect();
      const inView = [...grid.querySelectorAll(':scope > .page-card')].filter((card) => {
        const r = card.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      });
      return grid.scrollTop > 10_000 && inView.length > 0 && inView.every((c) => c.querySelector('canvas').dataset.thumbnailReady === '1');
    },
    null,
    { timeout: 20_000 },
  );
  assert.deepEqual(browser.pageErrors, []);
});

test('the split view previews the other tab and prefetches its neighbours when idle', async () => {
  const { page } = browser;
  await page.locator('#btnToggleDocumentSplit').click();
  // The canvas is sized before it is painted: wait for ink, then read where it lies.
  await page.waitForFunction(
    () => {
      const canvas = document.getElementById('splitPeerPreviewCanvas');
      if (canvas.hidden || canvas.width <= 1) return false;
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] < 128) return true;
      return false;
    },
    null,
    { timeout: 20_000 },
  );
  // The peer's first entry is the page turned a quarter: its square sits at the top right.
  const dark = await page.evaluate(() => {
    const canvas = document.getElementById('splitPeerPreviewCanvas');
    const ctx = canvas.getContext('2d');
    const at = (fx, fy) => ctx.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data[0];
    return { topRight: at(0.75, 0.25), topLeft: at(0.25, 0.25), bottomLeft: at(0.25, 0.75) };
  });
  assert.deepEqual(dark, { topRight: 0, topLeft: 255, bottomLeft: 255 });
  // The right preview's page carries the centre marks on the page itself, not on its frame.
  const marks = await page.evaluate(() => {
    const wrapper = document.getElementById('splitPeerPreviewPage');
    const a = wrapper.getBoundingClientRect();
    const b = document.getElementById('splitPeerPreviewCanvas').getBoundingClientRect();
    return {
      marks: wrapper.querySelector('.center-guide-marks') !== null,
      hugs: Math.abs(a.width - b.width) < 1 && Math.abs(a.height - b.height) < 1,
    };
  });
  assert.deepEqual(marks, { marks: true, hugs: true });
  // Its two neighbours come into the preview cache once the page is idle.
  await page.waitForFunction(() => window.__tarvex.rendering.previews.previewRenderCache.size >= 3, null, {
    timeout: 20_000,
  });
  assert.deepEqual(browser.pageErrors, []);
});

// A page whose only mark is a printable stamp: its card shows what the page prints, the stamp.
test('the thumbnail of a page whose marks are all stamps shows the stamp', async () => {
  const stamp = '0 g 0 0 160 260 re f\n';
  const stamped = path.join(folder, 'stamped.pdf');
  await writeFile(
    stamped,
    pdfBytes(
      [
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R /Annots [5 0 R] >>',
        '<< /Length 0 >>\nstream\nendstream',
        '<< /Type /Annot /Subtype /Stamp /F 4 /Rect [20 20 180 280] /AP << /N 6 0 R >> >>',
        `<< /Type /XObject /Subtype /Form /BBox [0 0 160 260] /Length ${stamp.length} >>\nstream\n${stamp}endstream`,
      ],
      1,
    ),
  );
  await openEntriesTab(browser.page, '도장', [
    { filePath: stamped, pageNo: 1, widthMM: 200 * MM_PER_POINT, heightMM: 300 * MM_PER_POINT, sourceName: 'stamped.pdf' },
  ]);
  await waitForCards(browser.page, 1);
  const picture = await cardPicture(0);
  for (const share of picture.dark) assert.ok(share > 0.6, `every quarter shows the stamp's ink (${picture.dark})`);
  assert.deepEqual(browser.pageErrors, []);
});
