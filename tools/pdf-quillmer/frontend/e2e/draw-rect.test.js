// The draw-rectangles panel in the real page against the real program, from the "draw-rect-js"
// plug-in: two boxes drawn on the preview and applied with Alt+A; the panel remembers the
// objects they drew, so a second apply replaces those rectangles instead of stacking a second
// set; with one rectangle handed over by the object tool, property mode redraws it in place;
// a drawn rectangle clicked with the "선택/편집" tool opens property mode, whose angle turns it.
// The pages are read back with the back end's own object listing and with qpdf.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries, waitForRenderIdle } from './workbench.js';

const run = promisify(execFile);

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('draw-rect');
  source = path.join(folder, 'one.pdf');
  await writeMarkedPdf(source, [{ width: 595, height: 842 }]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// The objects of the tab's first page (or of page 1 of `file`) as the back end lists them.
const shapesOfFirstPage = (page, file = null) =>
  page.evaluate(async (f) => {
    const tab = window.__tarvex.pageCore.activeSession();
    const e = tab.items[0];
    const item = {
      filePath: f ?? e.filePath,
      pageNo: 1,
      widthMM: e.widthMM,
      heightMM: e.heightMM,
      rotation: 0,
      cropLeft: 0,
      cropBottom: 0,
      cropRight: 0,
      cropTop: 0,
      scaleX: 1,
      scaleY: 1,
    };
    const listing = await window.__tarvex.App.InspectPageObjects(item, { left: -2, top: -2, right: 3, bottom: 3 });
    return { file: item.filePath, objects: listing.objects.map((o) => ({ index: o.index, type: o.type, path: o.path, bounds: o.bounds })) };
  }, file);

test('two rectangles applied twice leave one set', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'draw-rect-js');
  });
  await page.locator('#pageDrawRectOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => {
    const overlay = document.getElementById('drawRectSelectOverlay');
    return overlay && !overlay.hidden && overlay.getBoundingClientRect().width > 50;
  });
  const box = await page.evaluate(() => {
    const r = document.getElementById('drawRectSelectOverlay').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const at = (fx, fy) => [box.x + fx * box.w, box.y + fy * box.h];
  for (const [from, to] of [
    [at(0.1, 0.6), at(0.4, 0.7)],
    [at(0.55, 0.75), at(0.9, 0.9)],
    // A click is no box.
    [at(0.7, 0.2), at(0.702, 0.201)],
  ]) {
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(...to, { steps: 5 });
    await page.mouse.up();
  }
  await page.waitForFunction(() => document.querySelectorAll('#drawRectBoxList .numbering-box-row').length === 2);
  const before = (await shapesOfFirstPage(page)).objects.length;

  await page.locator('body').press('Alt+a');
  await page.waitForFunction(() => /pdf-merge-draw-rect-/.test(window.__tarvex.pageCore.activeSession().items[0].filePath), null, { timeout: 20_000 });
  const first = await shapesOfFirstPage(page);
  await run('qpdf', ['--check', first.file]);
  const drawn = first.objects.length - before;
  assert.equal(drawn, 2);
  await page.waitForFunction(() => window.__tarvex.stampPanels.drawRect.boxes().every((b) => b.appliedSources && Object.keys(b.appliedSources).length === 1));

  await page.locator('body').press('Alt+a');
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[0].filePath !== f, first.file, { timeout: 20_000 });
  const second = await shapesOfFirstPage(page);
  await run('qpdf', ['--check', second.file]);
  assert.equal(second.objects.length, first.objects.length);
  assert.deepEqual(second.objects.map((o) => o.type).sort(), first.objects.map((o) => o.type).sort());
  // The rectangles were taken off the first result only for the redraw: that file, which an
  // undo brings back, still lists them.
  assert.deepEqual(await shapesOfFirstPage(page, first.file), first);
  assert.equal(await page.isVisible('#pageDrawRectOverlay'), true);
});

test('property mode redraws the selected rectangle in place and refuses a tiny angle', async () => {
  const { page } = browser;
  await page.click('#btnPageDrawRectCancel');
  assert.equal(await page.isVisible('#pageDrawRectOverlay'), false);
  const { objects } = await shapesOfFirstPage(page);
  // The object tool hands over its selection: the first drawn rectangle.
  const rect = objects.find((o) => o.type === 'path' && o.bounds.top > 0.55 && o.bounds.bottom < 0.75);
  await page.evaluate((picked) => {
    const tab = window.__tarvex.pageCore.activeSession();
    window.__tarvex.stampPanels.drawRect.properties.sync({ toolOn: true, entry: tab.items[0], objects: [picked] });
  }, rect);
  await page.locator('#pageDrawRectOverlay.is-property-mode').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#pageDrawRectTitle'), '사각형 속성');

  await page.fill('#inpDrawRectRotate', '0.05');
  await page.click('#btnPageDrawRectApplyCurrent');
  await page.waitForFunction(() => document.getElementById('pageDrawRectHint').textContent === '회전 각도는 0.1도 이상이어야 합니다.');

  const before = await shapesOfFirstPage(page);
  await page.fill('#inpDrawRectRotate', '');
  await page.fill('#inpDrawRectFillColor', '#2050a0');
  await page.click('#btnPageDrawRectApplyCurrent');
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[0].filePath !== f, before.file, { timeout: 20_000 });
  const after = await shapesOfFirstPage(page);
  await run('qpdf', ['--check', after.file]);
  assert.equal(after.objects.length, before.objects.length);
  const near = (a, b) => Math.abs(a - b) < 0.01;
  assert.ok(
    after.objects.some((o) => o.type === 'path' && near(o.bounds.left, rect.bounds.left) && near(o.bounds.bottom, rect.bounds.bottom)),
    'the redrawn rectangle stands where the old one was',
  );
});

test('a drawn rectangle clicked with the object tool opens property mode, and its angle turns it', async () => {
  const { page } = browser;
  // The first tab's page holds the two rectangles drawn above, the first one redrawn.
  await page.waitForFunction(() => !window.__tarvex.stampPanels.drawRect.properties.isBusy());
  // Another page's listing lets the back end drop this page's clean workspace, and a listing of
  // the page by its file alone opens it again without the original path: the turn's commit
  // must still find the entry, which carries it.
  await shapesOfFirstPage(page, source);
  await shapesOfFirstPage(page);
  await page.click('#btnObjectSelect');
  assert.equal(await page.getAttribute('#btnObjectSelect', 'aria-pressed'), 'true');
  await page.waitForFunction(() => document.getElementById('largePreview')?.getBoundingClientRect().width > 100);
  await waitForRenderIdle(page);
  const r = await page.evaluate(() => {
    const b = document.getElementById('largePreview').getBoundingClientRect();
    return { x: b.x, y: b.y, w: b.width, h: b.height };
  });
  // The first box spans 0.1..0.4 × 0.6..0.7 of the page.
  await page.mouse.click(r.x + 0.25 * r.w, r.y + 0.65 * r.h);
  await page.locator('#pageDrawRectOverlay.is-property-mode').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#pageDrawRectTitle'), '사각형 속성');
  // The panel holds the selection in place of the tool's own panel; the tool stays on.
  assert.equal(await page.isVisible('#objectRotateOverlay'), false);
  assert.equal(await page.getAttribute('#btnObjectSelect', 'aria-pressed'), 'true');
  const [taken] = await page.evaluate(() => window.__tarvex.stampPanels.drawRect.boxes());
  const near = (a, b, tol = 0.01) => Math.abs(a - b) < tol;
  assert.ok(near(taken.left, 0.1) && near(taken.right, 0.4) && near(taken.top, 0.6) && near(taken.bottom, 0.7), JSON.stringify(taken));

  await page.fill('#inpDrawRectRotate', '30');
  await page.click('#btnPageDrawRectApplyCurrent');
  // The object tool turns it as its own edit: the entry stays, its page is the live edit.
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items[0].objectEditLive === true, null, { timeout: 20_000 });
  assert.equal(await page.evaluate(() => window.__tarvex.pageCore.activeSession().editUndoStack.at(-1)?.label), '객체 회전');
  // The turned rectangle is selected again and the panel stays with it.
  await page.waitForFunction(() => document.getElementById('objectSelectStatus').textContent === '1개 선택됨');
  assert.equal(await page.isVisible('#pageDrawRectOverlay.is-property-mode'), true);

  await page.evaluate(() => window.__tarvex.pageCore.prepareObjectEdits());
  const saved = await shapesOfFirstPage(page);
  await run('qpdf', ['--check', saved.file]);
  // The page's own mark and the two rectangles, the first turned about its centre: by 30° the
  // 0.3 × 0.1 box (178.5 × 84.2 pt) spans about 0.33 × 0.19 of the page.
  const paths = saved.objects.filter((o) => o.type === 'path');
  assert.equal(paths.length, 3);
  const centre = (b) => ({ x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 });
  const turned = paths.filter((o) => near(centre(o.bounds).x, 0.25, 0.02) && near(centre(o.bounds).y, 0.65, 0.02));
  assert.equal(turned.length, 1, JSON.stringify(paths));
  const b = turned[0].bounds;
  assert.ok(near(b.right - b.left, 0.33, 0.02) && near(b.bottom - b.top, 0.19, 0.02), JSON.stringify(b));
  await page.click('#btnObjectSelect');
});
