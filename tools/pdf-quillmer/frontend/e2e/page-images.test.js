// Scanned pages in the real page: a page that paints one JPEG is drawn from the image the back
// end hands over, in the grid and in the large preview, turned and cut with its entry, without
// the display library rendering it.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import { canvasPicture, makeFolder, openEntriesTab, startWorkbench, stopWorkbench, waitForCards } from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
const PAGE = { width: 200, height: 300 };

let program;
let browser;
let folder;
let pdfPath;

// A 200 x 300 px JPEG, black in its top-left quarter, made by the browser's encoder.
const scanJpeg = (page) =>
  page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 200;
    canvas.height = 300;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 200, 300);
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, 100, 150);
    return canvas.toDataURL('image/jpeg', 0.9).split(',')[1];
  });

async function writeScannedPdf(file, jpeg) {
  const content = `q ${PAGE.width} 0 0 ${PAGE.height} 0 0 cm /Im0 Do Q`;
  const image = jpeg.toString('latin1');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Count 1 /Kids [3 0 R] >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PAGE.width} ${PAGE.height}] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>`,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    `<< /Type /XObject /Subtype /Image /Width 200 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n${image}\nendstream`,
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

before(async () => {
  folder = await makeFolder('page-images');
  pdfPath = path.join(folder, 'scan.pdf');
  ({ program, browser } = await startWorkbench());
  await writeScannedPdf(pdfPath, Buffer.from(await scanJpeg(browser.page), 'base64'));
});

after(() => stopWorkbench({ program, browser, folder }));

const libraryRenders = () => browser.page.evaluate(() => window.__tarvexRenderPerformance.snapshot()['pdf-page-render']?.count ?? 0);

const card = () => browser.page.locator('#pageGrid .page-card canvas').first();

test('a scanned page is drawn from its own image in the grid, also when turned', async () => {
  const before = await libraryRenders();
  await openEntriesTab(browser.page, '스캔', [
    { filePath: pdfPath, pageNo: 1, widthMM: PAGE.width * MM_PER_POINT, heightMM: PAGE.height * MM_PER_POINT, sourceName: 'scan.pdf' },
  ]);
  await waitForCards(browser.page, 1);
  const plain = await canvasPicture(card());
  assert.ok(plain.height > plain.width, `portrait: ${plain.width} × ${plain.height}`);
  const [tl, tr, bl, br] = plain.dark;
  assert.ok(tl > 0.85 && tr < 0.1 && bl < 0.1 && br < 0.1, `top-left quarter dark: ${plain.dark}`);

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
  const turned = await canvasPicture(card());
  assert.ok(turned.width > turned.height, `turned: ${turned.width} × ${turned.height}`);
  assert.ok(turned.dark[1] > 0.85 && turned.dark[0] < 0.1, `top-right quarter dark: ${turned.dark}`);
  assert.equal(await libraryRenders(), before, 'the display library rendered nothing');
  assert.deepEqual(browser.pageErrors, []);
});

test('the large preview of a cropped scanned page shows the window from the image', async () => {
  const before = await libraryRenders();
  const previews = () => browser.page.evaluate(() => window.__tarvexRenderPerformance.snapshot()['selected-page-preview']?.count ?? 0);
  const shown = await previews();
  await browser.page.evaluate(() => {
    const core = window.__tarvex.pageCore;
    Object.assign(core.activeSession().items[0], { rotation: 0, cropLeft: 0, cropBottom: 0.5, cropRight: 0.5, cropTop: 1 });
    core.renderAll();
  });
  await card().click();
  await browser.page.waitForFunction((n) => (window.__tarvexRenderPerformance.snapshot()['selected-page-preview']?.count ?? 0) > n, shown, { timeout: 20_000 });
  await browser.page.waitForFunction(() => document.getElementById('largePreview')?.width > 0, null, { timeout: 20_000 });
  const preview = await canvasPicture(browser.page.locator('#largePreview'), { step: 4 });
  assert.ok(
    preview.dark.every((d) => d > 0.9),
    `the window is all square: ${preview.dark}`,
  );
  assert.equal(await libraryRenders(), before, 'the display library rendered nothing');
  assert.deepEqual(browser.pageErrors, []);
});
