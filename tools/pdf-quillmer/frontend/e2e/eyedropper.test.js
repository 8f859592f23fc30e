// The eyedropper in the real page against the real program, on a page covered by a CMYK image
// of pure cyan ink: the preview's colour badge reads the page as CMYK, so a hover shows the
// colour the preview canvas shows under the pointer converted to CMYK, a click pins the ink
// values the back end reads from the image itself, and Escape ends the tool. The
// tool is switched on from the View menu (the toolbar's button sits in the row that starts hidden).

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries, waitForRenderIdle } from './workbench.js';

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('eyedropper');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// One 300 × 300 pt page filled by a 2 × 2 DeviceCMYK image whose every pixel is C 100 %.
async function writeCmykImagePdf(file) {
  const pixels = String.fromCharCode(255, 0, 0, 0).repeat(4);
  const content = 'q 300 0 0 300 0 0 cm /Im0 Do Q\n';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    `<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Length ${pixels.length} >>\nstream\n${pixels}\nendstream`,
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

test('a CMYK page: the badge, a converted hover, a click pins the stored CMYK, Escape ends the tool', async () => {
  const { page } = browser;
  const source = path.join(folder, 'cmyk.pdf');
  await writeCmykImagePdf(source);
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  const preview = page.locator('#largePreview');
  await preview.waitFor({ state: 'visible', timeout: 20_000 });
  await waitForRenderIdle(page);
  const box = await preview.boundingBox();
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  // The canvas's own pixel under the point, once the page is painted on it.
  const canvasPixel = () =>
    preview.evaluate((canvas, p) => {
      const r = canvas.getBoundingClientRect();
      const x = Math.round(((p.x - r.left) / r.width) * canvas.width - 0.5);
      const y = Math.round(((p.y - r.top) / r.height) * canvas.height - 0.5);
      return [...canvas.getContext('2d').getImageData(x, y, 1, 1).data];
    }, point);
  await page.waitForFunction(
    () => {
      const canvas = document.getElementById('largePreview');
      const d = canvas?.getContext('2d').getImageData(canvas.width / 2, canvas.height / 2, 1, 1).data;
      return d && d[3] === 255 && d[0] < 128;
    },
    null,
    { timeout: 20_000 },
  );
  const [r, g, b] = await canvasPixel();
  assert.ok(r < 100 && g > 100 && b > 150, `a cyan page on screen: ${r},${g},${b}`);
  const badge = page.locator('#previewColorMode');
  await page.locator('#previewColorMode[data-mode="CMYK"]').waitFor({ timeout: 15_000 });
  assert.equal(await badge.textContent(), 'CMYK');
  assert.equal(await badge.getAttribute('title'), 'CMYK 색공간');

  await page.locator('#menuView > .menu-title').hover();
  await page.locator('#menuEyedropper').click();
  assert.equal(await page.locator('#btnEyedropper').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.textContent('#previewMode'), '스포이드 · 커서 위치 색상');

  await page.mouse.move(point.x - 3, point.y - 3);
  await page.mouse.move(point.x, point.y, { steps: 3 });
  // The plain formula of the screen colour, as the page converts it.
  const [fr, fg, fb] = [r / 255, g / 255, b / 255];
  const k = 1 - Math.max(fr, fg, fb);
  const inks = [(1 - fr - k) / (1 - k), (1 - fg - k) / (1 - k), (1 - fb - k) / (1 - k), k].map((v) => (Math.round(v * 100 * 10) / 10).toFixed(1));
  const converted = `환산 CMYK ${inks.join(' / ')}%`;
  const hoverText = `${converted} · 화면 RGB ${r},${g},${b}`;
  await page.locator('#statusColorText', { hasText: hoverText }).waitFor({ timeout: 5_000 });
  assert.equal(await page.textContent('#previewMeasureResult'), `${converted}\n화면 RGB ${r},${g},${b}`);

  await page.mouse.down();
  await page.mouse.up();
  const pinned = `원본 CMYK 100.0 / 0.0 / 0.0 / 0.0% · 화면 RGB ${r},${g},${b}`;
  await page.locator('#statusColorText', { hasText: pinned }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getAttribute('#statusColorText', 'title'), 'PDF 이미지 원본 픽셀');
  assert.equal(await page.textContent('#statusText'), `스포이드 · ${pinned}`);

  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#statusText'), '스포이드를 종료했습니다.');
  assert.equal(await page.locator('#btnEyedropper').getAttribute('aria-pressed'), 'false');
  assert.equal(await page.locator('#statusColorSample').isVisible(), false);
  assert.deepEqual(browser.pageErrors, []);
});
