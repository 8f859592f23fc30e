// Cropping in the real page against the real program: an A4 file opened through the open dialog,
// the crop mode's rectangle drawn with the mouse on the large preview, the crop dialog opened
// with Enter and applied, then Save As through a scripted dialog answer; the saved page's size,
// read by an outside reader (pdfinfo), is the drawn area. The docked crop panel, applied and then
// applied again with Enter, crops the page once, and its toast leaves the panel's buttons free.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import {
  addFiles,
  answerNextDialog,
  makeFolder,
  openInNewTab,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const MM_PER_POINT = 25.4 / 72;
const A4 = { width: 595.276, height: 841.89 };

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('crop');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// The visible box of page 1 in mm, as pdfinfo reads it (the crop box, the media box without one).
async function savedPageSizeMM(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-box', '-f', '1', '-l', '1', file]);
  const line = stdout.split('\n').find((l) => /^Page\s+1\s+CropBox:/.test(l));
  assert.ok(line, stdout);
  const [x0, y0, x1, y1] = line.split(':')[1].trim().split(/\s+/).map(Number);
  return { widthMM: (x1 - x0) * MM_PER_POINT, heightMM: (y1 - y0) * MM_PER_POINT };
}

test('a rectangle drawn in crop mode, opened with Enter and applied, is the saved page', async () => {
  const { page } = browser;
  const source = path.join(folder, 'a4.pdf');
  await writeMarkedPdf(source, [A4]);
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  const preview = page.locator('#largePreview');
  await preview.waitFor({ state: 'visible', timeout: 20_000 });
  await page.waitForFunction(() => (document.getElementById('largePreview')?.getBoundingClientRect().height ?? 0) > 100);

  await page.locator('#btnCropMode').click();
  assert.equal(await page.locator('#btnCropMode').getAttribute('aria-pressed'), 'true');
  assert.ok(await page.locator('#largePreviewFrame.crop-mode, #previewFrame.crop-mode').count());
  assert.equal(await page.textContent('#previewMode'), 'Crop · 드래그로 영역 · 모서리 조절 · Enter/더블클릭');

  // From 10 % / 15 % to 70 % / 80 % of the page as shown.
  const box = await preview.boundingBox();
  const from = { x: box.x + box.width * 0.1, y: box.y + box.height * 0.15 };
  const to = { x: box.x + box.width * 0.7, y: box.y + box.height * 0.8 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
  await page.locator('#cropSelectRect').waitFor({ state: 'visible' });
  assert.match(await page.textContent('#statusText'), /Enter 또는 더블클릭하면 오려내기 창이 열립니다/);

  // The drawn area in mm of the page, from where the mouse went on the shown page.
  const drawn = {
    widthMM: ((to.x - from.x) / box.width) * A4.width * MM_PER_POINT,
    heightMM: ((to.y - from.y) / box.height) * A4.height * MM_PER_POINT,
  };

  await page.keyboard.press('Enter');
  await page.locator('#pageCropOverlay').waitFor({ state: 'visible' });
  const margins = await page.evaluate(() =>
    ['inpCropTop', 'inpCropBottom', 'inpCropLeft', 'inpCropRight'].map((id) => Number(document.getElementById(id).value)),
  );
  const [top, bottom, left, right] = margins;
  assert.ok(Math.abs(left - 21) < 1 && Math.abs(top - 44.55) < 1, `margins ${margins}`);
  const result = await page.textContent('#pageCropResultSize');
  const fromFields = { widthMM: 210 - left - right, heightMM: 297 - top - bottom };
  assert.equal(result, `${fromFields.widthMM.toFixed(1)} × ${fromFields.heightMM.toFixed(1)} mm`);

  await page.locator('#btnPageCropApply').click();
  await page.waitForFunction(
    () => [...document.querySelectorAll('#toastContainer .toast-message')].some((t) => t.textContent.includes('1페이지를 오려냈습니다.')),
    null,
    { timeout: 10_000 },
  );

  // The list entry now shows the drawn area.
  const shown = await page.evaluate(() => {
    const entry = window.__tarvex.pageCore.activeSession().items[0];
    const { cropLeft: l, cropRight: r, cropBottom: b, cropTop: t } = entry;
    return { widthMM: entry.widthMM * (r - l), heightMM: entry.heightMM * (t - b) };
  });
  for (const side of ['widthMM', 'heightMM']) assert.ok(Math.abs(shown[side] - drawn[side]) <= 1, `${side}: ${shown[side]}`);

  const out = path.join(folder, 'out');
  await mkdir(out);
  const target = path.join(out, 'cropped.pdf');
  await waitForRenderIdle(page);
  await answerNextDialog(page, target);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target).catch(async (err) => {
    const state = await page.evaluate(() => ({
      saved: window.__tarvex.pageCore.activeSession()?.savedOutput?.path ?? null,
      dirty: window.__tarvex.pageCore.activeSession()?.dirty,
      toasts: [...document.querySelectorAll('#toastContainer .toast-message')].map((t) => t.textContent),
      status: document.getElementById('statusText')?.textContent,
      card: document.getElementById('confirmCardOverlay')?.hidden === false ? document.getElementById('confirmCardOverlay').textContent : null,
    }));
    throw new Error(`${err.message}: ${JSON.stringify(state)}`);
  });

  const saved = await savedPageSizeMM(target);
  for (const side of ['widthMM', 'heightMM']) {
    assert.ok(Math.abs(saved[side] - drawn[side]) <= 1, `${side}: saved ${saved[side]}, drawn ${drawn[side]}`);
    assert.ok(Math.abs(saved[side] - fromFields[side]) <= 0.2, `${side}: saved ${saved[side]}, dialog ${fromFields[side]}`);
  }
  assert.deepEqual(browser.pageErrors, []);
});

test('the docked crop panel, applied and then applied again with Enter, crops the page once', async () => {
  const { page } = browser;
  await page.setViewportSize({ width: 1560, height: 920 });
  const source = path.join(folder, 'again.pdf');
  await writeMarkedPdf(source, [A4]);
  const cropOf = () =>
    page.evaluate(() => {
      const session = window.__tarvex.pageCore.activeSession();
      const { cropLeft, cropBottom, cropRight, cropTop } = session.items[0];
      return { window: [cropLeft, cropBottom, cropRight, cropTop], steps: session.editUndoStack.length };
    });
  // The earlier test's toasts would be taken for this one's.
  await page.evaluate(() => document.getElementById('toastContainer').replaceChildren());
  await openInNewTab(page, [source]);
  await waitForEntries(page, 1);
  // The opening has ended (its toast stays while the panel opens).
  await page.locator('#toastContainer .toast', { hasText: '1페이지를 불러왔습니다.' }).waitFor();
  const before = await cropOf();

  await page.locator('#menuEdit > .menu-title').hover();
  await page.locator('#menuPageCrop').click();
  const panel = page.locator('#pageCropOverlay');
  await panel.waitFor({ state: 'visible' });
  assert.ok(await panel.evaluate((el) => el.classList.contains('numbering-inspector')), 'the dialog is docked');
  for (const [id, mm] of [
    ['inpCropTop', 20],
    ['inpCropBottom', 30],
    ['inpCropLeft', 10],
    ['inpCropRight', 40],
  ]) {
    await page.locator(`#${id}`).fill(String(mm));
  }
  assert.equal(await page.textContent('#pageCropResultSize'), '160.0 × 247.0 mm');
  await page.locator('#inpCropTop').press('Enter');
  const done = page.locator('#toastContainer .toast', { hasText: '1페이지를 오려냈습니다.' });
  await done.waitFor();

  // No toast covers the panel's buttons (the opening's toast is still there too).
  const toastBoxes = await page.$$eval('#toastContainer .toast', (list) => list.map((t) => t.getBoundingClientRect().toJSON()));
  assert.ok(toastBoxes.length >= 1);
  for (const id of ['btnPageCropApply', 'btnPageCropCancel']) {
    const button = await page.locator(`#${id}`).boundingBox();
    for (const t of toastBoxes) {
      const apart = t.right <= button.x || button.x + button.width <= t.left || t.bottom <= button.y || button.y + button.height <= t.top;
      assert.ok(apart, `a toast ${JSON.stringify(t)} covers ${id} ${JSON.stringify(button)}`);
    }
  }

  const once = await cropOf();
  assert.equal(once.steps, before.steps + 1);
  const [l, b, r, t] = once.window;
  const kept = { widthMM: 210 * (r - l), heightMM: 297 * (t - b) };
  assert.ok(Math.abs(kept.widthMM - 160) < 0.2 && Math.abs(kept.heightMM - 247) < 0.2, JSON.stringify(kept));
  // The panel now starts from the cropped page.
  assert.equal(await page.textContent('#pageCropCurrentSize'), '160.0 × 247.0 mm');
  assert.equal(await page.textContent('#pageCropResultSize'), '160.0 × 247.0 mm');
  assert.equal(await panel.isVisible(), true);

  await page.locator('#inpCropTop').press('Enter');
  await page.locator('#toastContainer .toast', { hasText: '오려낼 값이 없어 변경하지 않았습니다.' }).waitFor();
  assert.deepEqual(await cropOf(), once);
  assert.deepEqual(browser.pageErrors, []);
});

test('closing the panel that the crop mode opened ends the mode too', async () => {
  const { page } = browser;
  const source = path.join(folder, 'mode-panel.pdf');
  await writeMarkedPdf(source, [A4]);
  await openInNewTab(page, [source]);
  await waitForEntries(page, 1);
  await waitForRenderIdle(page);
  const preview = page.locator('#largePreview');
  await page.waitForFunction(() => (document.getElementById('largePreview')?.getBoundingClientRect().height ?? 0) > 100);
  // The earlier tests leave their docked panel open: this one starts with neither panel nor mode.
  if (await page.locator('#pageCropOverlay').isVisible()) await page.click('#btnPageCropCancel');
  await page.locator('#pageCropOverlay').waitFor({ state: 'hidden' });
  await page.evaluate(() => window.__tarvex.commands.run('setCropMode', false));

  await page.locator('#btnCropMode').click();
  assert.equal(await page.getAttribute('#btnCropMode', 'aria-pressed'), 'true');
  const box = await preview.boundingBox();
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.6, { steps: 5 });
  await page.mouse.up();
  await page.locator('#cropSelectRect').waitFor({ state: 'visible' });
  await page.keyboard.press('Enter');
  await page.locator('#pageCropOverlay').waitFor({ state: 'visible' });

  await page.keyboard.press('Escape');
  await page.locator('#pageCropOverlay').waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.getElementById('btnCropMode').getAttribute('aria-pressed') === 'false');
  assert.equal(await page.locator('#largePreviewFrame.crop-mode, #previewFrame.crop-mode').count(), 0);
  assert.notEqual(await page.textContent('#previewMode'), 'Crop · 드래그로 영역 · 모서리 조절 · Enter/더블클릭');
  assert.deepEqual(browser.pageErrors, []);
});
