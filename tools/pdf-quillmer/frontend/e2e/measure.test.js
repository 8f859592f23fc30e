// The measure tool in the real page against the real program, on a page holding one stroked
// line: a drag whose ends lie 3 px from the line's end points snaps to them (the back end lists
// the points) and measures the line exactly; the same drag 4 px off measures what was dragged.
// Both ends are released at once, so the release waits for the snap points.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeContentPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries, waitForRenderIdle } from './workbench.js';

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('measure');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// A 200 × 200 pt page with a line from (50, 100) to (150, 100) pt: 100 pt is 35.28 mm.
async function writeLinePdf(file) {
  await writeContentPdf(file, { width: 200, height: 200 }, '0 0 0 RG 2 w 50 100 m 150 100 l S\n');
}

test('ends 3 px from the line snap to it, 4 px off they do not', async () => {
  const { page } = browser;
  const source = path.join(folder, 'line.pdf');
  await writeLinePdf(source);
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  const preview = page.locator('#largePreview');
  await preview.waitFor({ state: 'visible', timeout: 20_000 });
  await waitForRenderIdle(page);

  await page.locator('#menuView > .menu-title').hover();
  await page.locator('#menuMeasure').click();
  assert.equal(await page.locator('#btnMeasure').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.textContent('#previewMeasureResult'), '드래그해서 두 점을 재세요');

  const box = await preview.boundingBox();
  const at = (fx, fy) => ({ x: box.x + fx * box.width, y: box.y + fy * box.height });
  const left = at(0.25, 0.5);
  const right = at(0.75, 0.5);
  const measure = async (offPx) => {
    await page.mouse.move(left.x, left.y - offPx);
    await page.mouse.down();
    await page.mouse.move(right.x, right.y - offPx, { steps: 4 });
    await page.mouse.up();
    // A level line has no height, which the browser counts as not visible: wait for it to exist.
    await page.locator('#measureOverlay line.measure-line.final').waitFor({ state: 'attached', timeout: 10_000 });
    return page.textContent('#previewMeasureResult');
  };

  assert.equal(await measure(3), '거리 35.28 mm · 각도 +0.00° · 선 끝');
  assert.equal(await page.locator('#measureOverlay circle.is-line-end').count(), 2);
  assert.ok(await page.locator('#measureOverlay').isVisible());
  assert.ok(await page.locator('#measureLabel').isVisible());

  const mmPerPx = 70.556 / box.width;
  const unsnapped = await measure(4);
  assert.match(unsnapped, /^거리 [\d.]+ mm · 각도 \+0\.00°$/);
  assert.equal(await page.locator('#measureOverlay circle.is-line-end').count(), 0);
  const mm = Number(unsnapped.match(/거리 ([\d.]+) mm/)[1]);
  assert.ok(Math.abs(mm - 35.28) < 2 * mmPerPx, `a drag of the line's length: ${mm} mm`);

  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#statusText'), '거리 측정을 종료했습니다.');
  assert.deepEqual(browser.pageErrors, []);
});
