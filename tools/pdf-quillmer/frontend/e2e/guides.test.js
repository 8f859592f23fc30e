// Rulers and guide lines on the real large preview: a file opened through the program, a guide
// pulled out of the top ruler onto the page, and the same guide dragged back onto its ruler.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

// A4 portrait in points.
const A4 = { width: 595.28, height: 841.89 };
const A4_HEIGHT_MM = 297;

let program;
let browser;
let folder;
let pdfPath;

before(async () => {
  folder = await makeFolder('guides');
  pdfPath = path.join(folder, 'a4.pdf');
  await writeMarkedPdf(pdfPath, [A4, A4]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

async function openThroughDialog(file) {
  await addFiles(browser.page, [file]);
  await waitForEntries(browser.page, 2);
}

const rect = (selector) =>
  browser.page.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });

const tabGuides = () => browser.page.evaluate(() => window.__tarvex.pageCore.activeSession().previewGuides);

// Colour of the top ruler at a client x, the middle of its thickness.
const rulerPixel = (clientX) =>
  browser.page.evaluate((x) => {
    const canvas = document.getElementById('previewRulerH');
    const r = canvas.getBoundingClientRect();
    const ratio = canvas.width / r.width;
    const px = canvas.getContext('2d').getImageData(Math.round((x - r.left) * ratio), Math.round(canvas.height / 2), 1, 1);
    return [...px.data.slice(0, 3)];
  }, clientX);

test('a guide pulled from the top ruler lands on the page and is deleted when dragged back', async () => {
  const { page } = browser;
  await openThroughDialog(pdfPath);
  await page.locator('#largePreview').waitFor({ state: 'visible', timeout: 20_000 });
  // The page is drawn at its final size once the stage has fitted it.
  await page.waitForFunction(() => document.getElementById('largePreview').getBoundingClientRect().height > 200);

  const canvas = await rect('#largePreview');
  const ruler = await rect('#previewRulerH');
  assert.ok(ruler.height > 20, `top ruler shown (${ruler.height} px)`);
  // The ruler carries the page's edge in its edge colour and its own background elsewhere.
  const edge = await Promise.all([-1, 0, 1].map((d) => rulerPixel(canvas.left + d)));
  assert.ok(
    edge.some(([r, g, b]) => Math.abs(r - 0x1f) < 40 && Math.abs(g - 0x6f) < 40 && Math.abs(b - 0xad) < 40),
    `page edge marked on the ruler: ${JSON.stringify(edge)}`,
  );

  const x = canvas.left + canvas.width * 0.6;
  const targetY = canvas.top + canvas.height * 0.25;
  await page.mouse.move(x, ruler.top + ruler.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, canvas.top + canvas.height * 0.1, { steps: 4 });
  await page.mouse.move(x, targetY, { steps: 4 });
  const dragging = await page.locator('#statusGuidePos').textContent();
  assert.match(dragging, /^Y \d+\.\d{1,2} mm$/);
  assert.equal(await page.locator('.preview-guide.is-draft.is-h').count(), 1);
  await page.mouse.up();

  // Drawn in the guide layer inside the current page's wrapper.
  const line = page.locator('.preview-page-wrapper > #previewGuides > .preview-guide.is-h');
  await line.first().waitFor({ state: 'attached' });
  assert.equal(await page.locator('.preview-guide.is-h').count(), 1);
  const [guide] = await tabGuides();
  assert.equal(guide.axis, 'h');
  assert.ok(Math.abs(guide.mm - A4_HEIGHT_MM * 0.25) < 1.5, `guide at ${guide.mm} mm`);
  assert.match(await line.first().getAttribute('title'), /^Y \d+\.\d{2} mm$/);

  // Back onto the ruler it came from: the guide is gone from the tab and the page.
  const shown = await rect('.preview-guide.is-h');
  await page.mouse.move(x, shown.top + shown.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, canvas.top + canvas.height * 0.1, { steps: 4 });
  await page.mouse.move(x, ruler.top + ruler.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await tabGuides(), []);
  assert.equal(await page.locator('.preview-guide').count(), 0);
  assert.equal(await page.locator('#statusGuidePos').textContent(), '');
  assert.deepEqual(browser.pageErrors, []);
});
