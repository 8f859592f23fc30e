// The masking-tape panel in the real page against the real program, from the "masking-tape-js"
// plug-in: two boxes drawn on the preview of a black page, applied with Alt+A; the result is
// checked with qpdf and a MuPDF render (white where the boxes were, black elsewhere), and the
// panel stays open with an empty list.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeContentPdf } from './pdf-writer.js';
import { addFiles, grayLevelsAt, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);
const FILL = '0 0 0 rg 0 0 200 200 re f\n';

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('mask-tape');
  source = path.join(folder, 'black.pdf');
  await writeContentPdf(source, { width: 200, height: 200 }, FILL);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

const grayAt = (file, points) => grayLevelsAt(folder, file, points);

test('two boxes drawn on the preview are whited out with Alt+A', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'masking-tape-js');
  });
  await page.locator('#pageMaskTapeOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => {
    const overlay = document.getElementById('maskTapeSelectOverlay');
    return overlay && !overlay.hidden && overlay.getBoundingClientRect().width > 50;
  });
  const box = await page.evaluate(() => {
    const r = document.getElementById('maskTapeSelectOverlay').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const at = (fx, fy) => [box.x + fx * box.w, box.y + fy * box.h];
  for (const [from, to] of [
    [at(0.1, 0.1), at(0.3, 0.3)],
    [at(0.6, 0.6), at(0.9, 0.8)],
  ]) {
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(...to, { steps: 5 });
    await page.mouse.up();
  }
  await page.waitForFunction(() => document.querySelectorAll('#maskTapeBoxList .numbering-box-row').length === 2);
  // The page is 200 pt (70.6 mm) wide: a tenth of it is 7.1 mm.
  assert.match(await page.textContent('#maskTapeBoxList'), /^1\. 7\.1, 7\.1\u300014\.1×14\.1/);
  await page.locator('body').press('Alt+a');
  await page.waitForFunction(() => /pdf-merge-/.test(window.__tarvex.pageCore.activeSession().items[0].filePath), null, { timeout: 20_000 });
  const file = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  await run('qpdf', ['--check', file]);
  // Raster rows run from the top: the first box spans 20..60, the second 120..180 × 120..160.
  assert.deepEqual(
    await grayAt(file, [
      [40, 40],
      [150, 140],
      [100, 100],
      [10, 190],
    ]),
    [255, 255, 0, 0],
  );
  assert.equal(await page.isVisible('#pageMaskTapeOverlay'), true);
  assert.equal(await page.locator('#maskTapeBoxList .numbering-box-row').count(), 0);
});

test('a Ctrl-drag copies a box and its corner handle resizes the copy; both are whited out', async () => {
  const { page } = browser;
  const before = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  const box = await page.evaluate(() => {
    const r = document.getElementById('maskTapeSelectOverlay').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const at = (fx, fy) => [box.x + fx * box.w, box.y + fy * box.h];
  const drag = async (from, to, modifier) => {
    if (modifier) await page.keyboard.down(modifier);
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(...to, { steps: 5 });
    await page.mouse.up();
    if (modifier) await page.keyboard.up(modifier);
  };
  // Away from what the first test whited out: a box at 0.05..0.25 × 0.4..0.55, copied 0.4 to
  // the right, the copy's south-east corner then pulled to (0.75, 0.95).
  await drag(at(0.05, 0.4), at(0.25, 0.55));
  await drag(at(0.15, 0.47), at(0.55, 0.47), 'Control');
  await page.waitForFunction(() => document.querySelectorAll('#maskTapeBoxList .numbering-box-row').length === 2);
  const handle = await page.locator('.mask-tape-box.is-selected .numbering-handle[data-handle="se"]').boundingBox();
  await drag([handle.x + handle.width / 2, handle.y + handle.height / 2], at(0.75, 0.95));
  assert.equal(await page.locator('#maskTapeBoxList .numbering-box-row').count(), 2);
  await page.locator('body').press('Alt+a');
  await page.waitForFunction((old) => window.__tarvex.pageCore.activeSession().items[0].filePath !== old, before, { timeout: 20_000 });
  const file = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items[0].filePath);
  await run('qpdf', ['--check', file]);
  // The original spans 10..50 × 80..110, the resized copy 90..150 × 80..190.
  assert.deepEqual(
    await grayAt(file, [
      [30, 95],
      [100, 95],
      [100, 180],
      [70, 95],
      [30, 150],
    ]),
    [255, 255, 255, 0, 0],
  );
});
