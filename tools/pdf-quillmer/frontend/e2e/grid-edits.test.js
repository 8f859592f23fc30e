// Edits seen through the thumbnail grid in the real page: a page drag with the browser's own
// drag and drop (undone with Ctrl+Z), and a tiny crop window whose pictures stay within the
// canvas limits while showing exactly that window.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { canvasPicture, makeFolder, openInNewTab, startWorkbench, stopWorkbench, waitForCards } from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
// Four pages of four sizes, so that an order can be read from the sizes as well as the numbers.
const FOUR = [
  { width: 420, height: 595 },
  { width: 612, height: 792 },
  { width: 700, height: 300 },
  { width: 595, height: 842 },
];
const A4 = { width: 595, height: 842 };
const MAX_SIDE = 8192;
const MAX_PIXELS = 2 ** 24;

let program;
let browser;
let folder;
let fourPdf;
let a4Pdf;

before(async () => {
  folder = await makeFolder('grid-edits');
  fourPdf = path.join(folder, 'four sizes.pdf');
  a4Pdf = path.join(folder, 'a4.pdf');
  await writeMarkedPdf(fourPdf, FOUR);
  await writeMarkedPdf(a4Pdf, [A4]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// Opens the file in a new tab the way the user does: Ctrl+O, the dialog answered by the test
// hooks; resolves once every page is in the tab and every card is drawn.
async function openFile(file, pageCount) {
  await openInNewTab(browser.page, [file]);
  await waitForCards(browser.page, pageCount);
}

// The tab's order as page numbers, and the sizes its cards show.
const tabOrder = () =>
  browser.page.evaluate(() => ({
    pages: window.__tarvex.pageCore.activeSession().items.map((e) => e.pageNo),
    sizes: [...document.querySelectorAll('#pageGrid .page-card .page-size')].map((s) => s.textContent),
  }));

const sizeLabel = ({ width, height }) => `${(width * MM_PER_POINT).toFixed(1)} × ${(height * MM_PER_POINT).toFixed(1)}`;

test('a drag reorders and undo restores', async () => {
  const { page } = browser;
  await openFile(fourPdf, 4);
  const start = await tabOrder();
  assert.deepEqual(start, { pages: [1, 2, 3, 4], sizes: FOUR.map(sizeLabel) });

  // Card 1 dropped on the right half of card 3: after it. Playwright drives Chromium's own drag
  // and drop, so the grid sees dragstart, dragover and drop with the page-drag data.
  await page.evaluate(() => {
    const grid = document.getElementById('pageGrid');
    const types = [];
    const record = (event) => types.push(`${event.type}:${[...(event.dataTransfer?.types ?? [])].sort().join('+')}`);
    for (const name of ['dragstart', 'drop']) grid.addEventListener(name, record, { once: true });
    window.__dragSeen = types;
  });
  const cards = page.locator('#pageGrid .page-card');
  const target = await cards.nth(2).boundingBox();
  await cards.nth(0).dragTo(cards.nth(2), { targetPosition: { x: target.width * 0.8, y: target.height / 2 } });
  // The drop lands on the page's own time: on a busy machine dragTo can return before it.
  await page.waitForFunction(() => window.__dragSeen.length === 2);
  await page.waitForFunction(
    () =>
      window.__tarvex.pageCore
        .activeSession()
        .items.map((e) => e.pageNo)
        .join() === '2,3,1,4',
  );
  assert.deepEqual(await page.evaluate(() => window.__dragSeen), [
    'dragstart:application/x-tarvex-pages+text/plain',
    'drop:application/x-tarvex-pages+text/plain',
  ]);
  const moved = await tabOrder();
  assert.deepEqual(moved, { pages: [2, 3, 1, 4], sizes: [1, 2, 0, 3].map((i) => sizeLabel(FOUR[i])) });
  // The mark of the drop position is gone once the page landed.
  assert.equal(await page.locator('#pageGrid .drop-before, #pageGrid .drop-after, #pageGrid .dragging').count(), 0);

  await page.keyboard.press('Control+z');
  await page.waitForFunction(
    () =>
      window.__tarvex.pageCore
        .activeSession()
        .items.map((e) => e.pageNo)
        .join() === '1,2,3,4',
  );
  assert.deepEqual(await tabOrder(), start);
  assert.deepEqual(browser.pageErrors, []);
});

test('a 1×1 mm crop renders without a giant canvas', async () => {
  const { page } = browser;
  await openFile(a4Pdf, 1);
  // A 1 × 1 mm window centred on the page's middle: the black square of the top-left quarter
  // ends exactly there, so the window shows it in its own top-left quarter and white elsewhere.
  const halfMM = 0.5;
  const widthMM = A4.width * MM_PER_POINT;
  const heightMM = A4.height * MM_PER_POINT;
  const crop = {
    cropLeft: 0.5 - halfMM / widthMM,
    cropRight: 0.5 + halfMM / widthMM,
    cropBottom: 0.5 - halfMM / heightMM,
    cropTop: 0.5 + halfMM / heightMM,
  };
  await page.evaluate((c) => {
    const core = window.__tarvex.pageCore;
    Object.assign(core.activeSession().items[0], c);
    core.renderAll();
  }, crop);
  const rightEdge = String(crop.cropRight);
  await page.waitForFunction(
    (right) => {
      const thumb = document.querySelector('#pageGrid .page-card canvas');
      const preview = document.getElementById('largePreview');
      return thumb?.dataset.thumbnailReady === '1' && thumb.dataset.thumbnailKey.includes(`:${right}:`) && preview && !preview.hidden && preview.width > 1;
    },
    rightEdge,
    { timeout: 20_000 },
  );

  // Each picture: its pixel size, and the share of dark pixels per quarter (TL, TR, BL, BR).
  const pictures = [await canvasPicture(page.locator('#pageGrid .page-card canvas').first()), await canvasPicture(page.locator('#largePreview'))];
  for (const [name, picture] of [
    ['thumbnail', pictures[0]],
    ['preview', pictures[1]],
  ]) {
    const { width, height, dark } = picture;
    assert.ok(width <= MAX_SIDE && height <= MAX_SIDE, `${name} ${width} × ${height}`);
    assert.ok(width * height <= MAX_PIXELS, `${name} ${width} × ${height}`);
    // A square window gives a square picture of real resolution, not a page-sized one.
    assert.ok(Math.abs(width / height - 1) < 0.03 && width >= 100, `${name} ${width} × ${height}`);
    const [tl, tr, bl, br] = dark;
    assert.ok(tl > 0.9, `${name} top-left quarter dark (${dark})`);
    assert.ok(tr < 0.1 && bl < 0.1 && br < 0.1, `${name} other quarters white (${dark})`);
  }
  assert.deepEqual(browser.pageErrors, []);
});
