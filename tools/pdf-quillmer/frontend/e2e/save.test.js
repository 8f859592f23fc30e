// Saving in the real page against the real save engine: two PDFs written by the test in one tab,
// reordered and turned, saved with Save As through a scripted dialog answer and with Save over
// the bound file, then read back (the program's own page sizes and qpdf as an outside reader);
// and the close question's save before the program ends.
//
// Every page of the fixtures has a size of its own, so the saved sizes in order tell the order.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, afterEach, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { answerNextDialog, closeAttempt, makeFolder, openEntriesTab, startWorkbench, stopWorkbench, waitForRenderIdle, waitForSaved } from './workbench.js';

const run = promisify(execFile);
const MM_PER_POINT = 25.4 / 72;
const A_PAGES = [
  { width: 200, height: 300 },
  { width: 300, height: 200 },
];
const B_PAGES = [
  { width: 250, height: 400 },
  { width: 420, height: 240 },
];

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('save');
});

after(() => stopWorkbench({ folder }));

afterEach(async () => {
  await stopWorkbench({ program, browser });
  browser = null;
  program = null;
});

async function startWorkspace() {
  ({ program, browser } = await startWorkbench());
  return browser.page;
}

// Two source files in a folder of their own.
async function writeSources(name) {
  const dir = path.join(folder, name);
  await mkdir(dir);
  const a = path.join(dir, 'a.pdf');
  const b = path.join(dir, 'b.pdf');
  await writeMarkedPdf(a, A_PAGES);
  await writeMarkedPdf(b, B_PAGES);
  return { dir, a, b };
}

// A dirty tab holding every page of `files` in turn, sized by the program itself.
async function openTab(page, title, files) {
  const entries = await page.evaluate(async (paths) => {
    const entries = [];
    for (const file of paths) {
      for (const size of await window.__tarvex.App.GetPDFPageSizes(file, 0, 0)) {
        const name = file.slice(file.lastIndexOf('/') + 1);
        entries.push({ filePath: file, pageNo: size.pageNo, widthMM: size.widthMM, heightMM: size.heightMM, sourceName: name });
      }
    }
    return entries;
  }, files);
  const id = await openEntriesTab(page, title, entries);
  await page.evaluate(() => {
    window.__tarvex.pageCore.activeSession().dirty = true;
    window.__tarvex.pageCore.renderTabStrip();
  });
  return id;
}

// Sizes in mm as the program reads them back, and the page count of an outside reader.
async function savedPages(page, file) {
  const sizes = await page.evaluate((f) => window.__tarvex.App.GetPDFPageSizes(f, 0, 0), file);
  return sizes.map((s) => [Math.round(s.widthMM), Math.round(s.heightMM)]);
}

async function qpdfPageCount(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('qpdf', ['--show-npages', file]);
  return Number(stdout.trim());
}

const mm = ({ width, height }) => [Math.round(width * MM_PER_POINT), Math.round(height * MM_PER_POINT)];

// Presses the keys of a save and waits until the tab is saved to `file`; answers the toast.
async function saveWith(page, keys, file) {
  // Pictures of the files drawn first: a file read by ranges while the save replaces it is
  // the display library's race, not what these tests look at.
  await waitForRenderIdle(page);
  await page.locator('body').press(keys);
  await waitForSaved(page, file);
  return page.$$eval('#toastContainer .toast.success .toast-message', (list) => list.at(-1)?.textContent ?? '');
}

test('Save As writes the reordered, turned list and binds the tab; Save then writes over that file', async () => {
  const page = await startWorkspace();
  const { dir, a, b } = await writeSources('save-as');
  const outDir = path.join(dir, 'out');
  await mkdir(outDir);
  await openTab(page, '결합문서 (2개 PDF)', [a, b]);

  // b2 b1 a2 a1, then the first page (b2) turned a quarter.
  await page.evaluate(async () => {
    const { commands, pageCore } = window.__tarvex;
    await commands.run('reverseOrder');
    const session = pageCore.activeSession();
    session.selectedIds = new Set([session.items[0].id]);
    session.anchorId = session.items[0].id;
    await commands.run('rotate', 90);
  });

  // The dialog's answer has no extension: the program adds ".pdf".
  assert.deepEqual(await answerNextDialog(page, path.join(outDir, '책자')), { result: null });
  const target = path.join(outDir, '책자.pdf');
  const toast = await saveWith(page, 'Control+Shift+S', target);
  assert.ok(toast.endsWith(`\n${target}`), toast);

  const turned = mm(B_PAGES[1]).reverse();
  const expected = [turned, mm(B_PAGES[0]), mm(A_PAGES[1]), mm(A_PAGES[0])];
  assert.deepEqual(await savedPages(page, target), expected);
  assert.equal(await page.evaluate((f) => window.__tarvex.App.GetPDFPageCount(f), target), 4);
  assert.equal(await qpdfPageCount(target), 4);

  const tab = await page.evaluate(() => {
    const session = window.__tarvex.pageCore.activeSession();
    return { title: session.title, dirty: session.dirty, bound: session.boundSavePath };
  });
  assert.deepEqual(tab, { title: '책자.pdf', dirty: false, bound: target });
  assert.equal(await page.textContent('#documentTabs .document-tab.active .document-tab-title'), '책자.pdf');
  assert.equal(await page.textContent('#outputPath'), target);

  // Delete the turned page and save: no dialog, the bound file is written over.
  await page.evaluate(() => window.__tarvex.commands.run('deletePages'));
  await saveWith(page, 'Control+S', target);
  assert.deepEqual(await savedPages(page, target), expected.slice(1));

  // Undo brings the page back; Save still goes to the bound file.
  await page.evaluate(() => window.__tarvex.commands.run('undo'));
  await saveWith(page, 'Control+S', target);
  assert.deepEqual(await savedPages(page, target), expected);
  assert.equal(await qpdfPageCount(target), 4);

  // The recorded output is the one file that may be taken back.
  await assert.rejects(
    page.evaluate((f) => window.__tarvex.App.DeleteSavedOutput(f), a),
    /마지막 저장 파일만 취소할 수 있습니다/,
  );
  await page.evaluate((f) => window.__tarvex.App.DeleteSavedOutput(f), target);
  await assert.rejects(access(target));
  assert.deepEqual(browser.pageErrors, []);
});

test('closing with an unsaved tab and choosing save writes it beside its sources, then the program ends', async () => {
  const page = await startWorkspace();
  const { dir, a, b } = await writeSources('close');
  // The default name is taken: Save picks the first free numbered one and leaves that file be.
  const taken = path.join(dir, '결합문서.pdf');
  await writeMarkedPdf(taken, [{ width: 100, height: 100 }]);
  await openTab(page, '견적서', [a, b]);
  await page.evaluate(() => window.__tarvex.commands.run('reverseOrder'));

  await closeAttempt(page);
  await page.waitForSelector('#closeSaveOverlay:not([hidden])');
  assert.equal(await page.textContent('#closeSaveMessage'), '견적서에 저장되지 않은 변경사항이 있습니다. 저장한 후 종료할까요?');
  await page.click('#btnCloseWithSave');
  const { code } = await program.waitForExit(30_000);
  assert.equal(code, 0);

  // Two sources: Save names the file after "결합문서" in the first source's folder.
  const combined = path.join(dir, '결합문서_1.pdf');
  assert.equal(await qpdfPageCount(combined), 4);
  assert.equal(await qpdfPageCount(taken), 1);
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '4', combined]);
  const sizes = [...stdout.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map((m) => [Math.round(Number(m[1])), Math.round(Number(m[2]))]);
  assert.deepEqual(
    sizes,
    [B_PAGES[1], B_PAGES[0], A_PAGES[1], A_PAGES[0]].map((p) => [p.width, p.height]),
  );
});

test('Save on a tab of one PDF writes over it, and the tab then reads the pages of the new file', async () => {
  const page = await startWorkspace();
  const { a } = await writeSources('over');
  await openTab(page, 'a.pdf', [a]);
  await page.evaluate(() => window.__tarvex.commands.run('reverseOrder'));
  const toast = await saveWith(page, 'Control+S', a);
  assert.ok(toast.endsWith(`\n${a}`), toast);
  assert.deepEqual(await savedPages(page, a), [mm(A_PAGES[1]), mm(A_PAGES[0])]);

  // Reversed once more, the list is the file's first order again; with entries still naming the
  // old page numbers this save would write the reversed order a second time.
  await page.evaluate(() => window.__tarvex.commands.run('reverseOrder'));
  await saveWith(page, 'Control+S', a);
  assert.deepEqual(await savedPages(page, a), [mm(A_PAGES[0]), mm(A_PAGES[1])]);
  assert.equal(await qpdfPageCount(a), 2);

  // The grid draws the new file: the first card is the portrait page again.
  await page.waitForFunction(
    () => {
      const canvas = document.querySelector('#pageGrid .page-card canvas');
      return canvas?.dataset.thumbnailReady === '1' && canvas.height > canvas.width;
    },
    null,
    { timeout: 20_000 },
  );
  assert.deepEqual(browser.pageErrors, []);
});
