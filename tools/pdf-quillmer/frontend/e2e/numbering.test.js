// The numbering panel in the real page against the real program, from the "numbering-js"
// plug-in: boxes drawn and copied on the preview, then two boxes stamped on two pages × two
// copies, saved, and the labels and their places read back with pdftotext -bbox.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, answerNextDialog, makeFolder, startWorkbench, stopWorkbench, waitForEntries, waitForRenderIdle, waitForSaved } from './workbench.js';

const run = promisify(execFile);
const PAGE = { width: 400, height: 600 };

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('numbering');
  source = path.join(folder, 'two.pdf');
  await writeMarkedPdf(source, [PAGE, PAGE]);
  ({ program, browser } = await startWorkbench());
  await addFiles(browser.page, [source]);
  await waitForEntries(browser.page, 2);
});

after(() => stopWorkbench({ program, browser, folder }));

const boxCount = (page) => page.locator('#numberingBoxList .numbering-box-row').count();

// Starts the plug-in (its prompt stays open) and answers the page-fraction mapper of the preview.
async function openPanel(page) {
  await page.evaluate(() => {
    window.__numberingRun = window.__tarvex.commands.run('runPlugin', 'numbering-js');
  });
  await page.locator('#numberingOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => {
    const overlay = document.getElementById('numberingSelectOverlay');
    return overlay && !overlay.hidden && overlay.getBoundingClientRect().width > 50;
  });
  const r = await page.evaluate(() => {
    const rect = document.getElementById('numberingSelectOverlay').getBoundingClientRect();
    return { x: rect.x, y: rect.y, w: rect.width, h: rect.height };
  });
  return (fx, fy) => [r.x + fx * r.w, r.y + fy * r.h];
}

async function dragBetween(page, from, to) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 6 });
  await page.mouse.up();
}

async function boxCentre(page, index) {
  const b = await page.locator(`#numberingSelectBoxes .numbering-box[data-index="${index}"]`).boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}

test('drawing boxes: a short drag makes none; Ctrl-drag copies at 7 boxes and only moves at 8', async () => {
  const { page } = browser;
  const at = await openPanel(page);
  await dragBetween(page, at(0.5, 0.5), at(0.505, 0.505));
  assert.equal(await boxCount(page), 0);
  await dragBetween(page, at(0.1, 0.05), at(0.3, 0.1));
  assert.equal(await boxCount(page), 1);
  for (let i = 0; i < 6; i += 1) await page.locator('#btnNumberingAddBox').click();
  assert.equal(await boxCount(page), 7);

  // The last added box is selected: a Ctrl-drag copies it and moves the copy.
  const before = await page.locator('#numberingBoxList .numbering-box-row').nth(6).textContent();
  const from = await boxCentre(page, 6);
  await page.keyboard.down('Control');
  await dragBetween(page, from, [from[0], from[1] + 150]);
  assert.equal(await boxCount(page), 8);
  assert.equal(await page.locator('#numberingBoxList .numbering-box-row').nth(6).textContent(), before);
  assert.equal(await page.locator('#numberingSelectBoxes .numbering-box.is-selected').getAttribute('data-index'), '7');

  // With eight the copy is refused and the pressed box moves.
  const copied = await page.locator('#numberingBoxList .numbering-box-row').nth(7).textContent();
  const again = await boxCentre(page, 7);
  await dragBetween(page, again, [again[0], again[1] + 60]);
  await page.keyboard.up('Control');
  assert.equal(await boxCount(page), 8);
  assert.notEqual(await page.locator('#numberingBoxList .numbering-box-row').nth(7).textContent(), copied);
  const toasts = await page.$$eval('#toastContainer .toast-message', (list) => list.map((t) => t.textContent));
  assert.ok(toasts.includes('영역은 8개까지 지정할 수 있습니다.'), toasts.join(' | '));

  await page.locator('#btnNumberingCancel').click();
  assert.deepEqual(await page.evaluate(() => window.__numberingRun), { cancelled: true });
  assert.equal(await page.isVisible('#numberingOverlay'), false);
});

// Words of a pdftotext -bbox page list: [{page, text, x, y}] with the centre in pt, y down.
async function wordsOf(file) {
  const out = path.join(folder, `${path.basename(file)}.html`);
  await run('pdftotext', ['-bbox', file, out]);
  const html = await readFile(out, 'utf8');
  const words = [];
  html
    .split('<page ')
    .slice(1)
    .forEach((chunk, page) => {
      for (const m of chunk.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)) {
        words.push({ page: page + 1, text: m[5], x: (Number(m[1]) + Number(m[3])) / 2, y: (Number(m[2]) + Number(m[4])) / 2 });
      }
    });
  return words;
}

test('two boxes on two pages × two copies are stamped 001..008 where they were drawn', async () => {
  const { page } = browser;
  await page.evaluate(() => {
    const tab = window.__tarvex.pageCore.activeSession();
    tab.selectedIds = new Set(tab.items.map((e) => e.id));
    window.__tarvex.pageCore.renderAll();
  });
  const at = await openPanel(page);
  assert.equal(await boxCount(page), 0);
  await dragBetween(page, at(0.1, 0.1), at(0.4, 0.2));
  await dragBetween(page, at(0.6, 0.8), at(0.9, 0.9));
  assert.equal(await boxCount(page), 2);
  await page.locator('#numberingScopeSelected').check();
  await page.locator('#inpNumberingCopies').fill('2');
  await page.locator('#inpNumberingStart').fill('1');
  await page.locator('#inpNumberingDigits').fill('3');
  assert.deepEqual(await page.$$eval('#numberingSelectBoxes .numbering-box-label', (l) => l.map((e) => e.textContent)), ['001', '002']);

  await page.locator('#btnNumberingApplyCurrent').click();
  const result = await page.evaluate(() => window.__numberingRun);
  assert.deepEqual(
    { ok: result.ok, count: result.count, fromNumber: result.fromNumber, toNumber: result.toNumber },
    {
      ok: true,
      count: 4,
      fromNumber: 1,
      toNumber: 8,
    },
  );
  await waitForEntries(page, 4);
  const toasts = await page.$$eval('#toastContainer .toast-message', (list) => list.map((t) => t.textContent));
  assert.ok(toasts.includes('4페이지에 번호를 적용했습니다. (1~8)'), toasts.join(' | '));
  // The panel stays open after the run.
  assert.equal(await page.isVisible('#numberingOverlay'), true);

  const target = path.join(folder, 'numbered.pdf');
  await waitForRenderIdle(page);
  await answerNextDialog(page, target);
  await page.locator('body').press('Control+Shift+s');
  await waitForSaved(page, target);
  await run('qpdf', ['--check', target]);

  const words = (await wordsOf(target)).filter((w) => /^\d{3}$/.test(w.text));
  const inBox = (w, [l, t, r, b]) => w.x > l * PAGE.width && w.x < r * PAGE.width && w.y > t * PAGE.height && w.y < b * PAGE.height;
  const first = [0.1, 0.1, 0.4, 0.2];
  const second = [0.6, 0.8, 0.9, 0.9];
  assert.deepEqual(
    words.map((w) => [w.page, w.text, inBox(w, Number(w.text) % 2 === 1 ? first : second)]),
    [
      [1, '001', true],
      [1, '002', true],
      [2, '003', true],
      [2, '004', true],
      [3, '005', true],
      [3, '006', true],
      [4, '007', true],
      [4, '008', true],
    ],
  );
});
