// What leaves the page besides saving, in the real page against the real back end: pages
// dragged out of the window (the save dialog fallback, the delete question, undo), the image
// export of three pages, the gray-pages dialog filled from a spreadsheet, and a sample PDF
// appended to the tab.

import assert from 'node:assert/strict';
import { mkdir, open, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { answerNextDialog, makeFolder, openEntriesTab, startWorkbench, stopWorkbench, waitForCards, waitForEntries } from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
const A4 = { width: 595.2756, height: 841.8898 };

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('docs-out');
});
after(() => stopWorkbench({ folder }));
afterEach(async () => {
  await stopWorkbench({ program, browser });
  browser = null;
  program = null;
});

async function tabOf(page, name, count) {
  const file = path.join(folder, `${name}.pdf`);
  await writeMarkedPdf(file, Array(count).fill(A4));
  const entries = Array.from({ length: count }, (_, i) => ({
    filePath: file,
    pageNo: i + 1,
    widthMM: A4.width * MM_PER_POINT,
    heightMM: A4.height * MM_PER_POINT,
    sourceName: `${name}.pdf`,
  }));
  await openEntriesTab(page, name, entries);
  await waitForCards(page, count);
  return file;
}

// Width and height from a PNG's header.
async function pngSize(file) {
  const handle = await open(file);
  try {
    const { buffer } = await handle.read(Buffer.alloc(24), 0, 24, 0);
    assert.equal(buffer.toString('latin1', 1, 4), 'PNG');
    return [buffer.readUInt32BE(16), buffer.readUInt32BE(20)];
  } finally {
    await handle.close();
  }
}

const waitForToast = (page, text) =>
  page.waitForFunction((t) => [...document.querySelectorAll('.toast')].some((n) => n.textContent.includes(t)), text, {
    timeout: 20_000,
  });

test('a drag ending outside the window saves through the dialog; Ctrl asks to delete and undo restores', async () => {
  ({ program, browser } = await startWorkbench());
  const { page } = browser;
  await tabOf(page, 'drag', 3);
  const target = path.join(folder, 'dragged.pdf');
  await answerNextDialog(page, target);

  // The second card starts the drag; the drag ends left of the window with Ctrl held.
  await page.evaluate(() => {
    const card = document.querySelectorAll('#pageGrid .page-card')[1];
    const transfer = new DataTransfer();
    card.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: transfer }));
    card.dispatchEvent(new DragEvent('dragend', { bubbles: true, clientX: -5, clientY: 40, ctrlKey: true, dataTransfer: transfer }));
  });
  await page.locator('#confirmCardOverlay:not([hidden])').waitFor({ timeout: 20_000 });
  assert.equal(await page.locator('#confirmCardMessage').textContent(), '선택페이지를 삭제하시겠습니까?');
  const saved = await page.evaluate((f) => window.__tarvex.App.GetPDFPageSizes(f, 0, 0), target);
  assert.equal(saved.length, 1);
  await page.locator('#btnConfirmCardAccept').click();
  await waitForEntries(page, 2);
  const ids = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => e.id));
  assert.deepEqual(ids, ['drag-1', 'drag-3']);

  await page.keyboard.press('Control+z');
  await waitForEntries(page, 3);

  // A drag that ends inside the window saves nothing.
  await page.evaluate(() => {
    const card = document.querySelectorAll('#pageGrid .page-card')[0];
    card.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: new DataTransfer() }));
    card.dispatchEvent(new DragEvent('dragend', { bubbles: true, clientX: 50, clientY: 50 }));
  });
  assert.deepEqual(
    (await readdir(folder)).filter((n) => n.startsWith('dragged')),
    ['dragged.pdf'],
  );
});

test('three pages export as page-001.png to page-003.png of the shown size', async () => {
  ({ program, browser } = await startWorkbench());
  const { page } = browser;
  await tabOf(page, 'export', 3);
  await page.evaluate(() => {
    const session = window.__tarvex.pageCore.activeSession();
    session.items[1].rotation = 90;
  });
  const out = path.join(folder, 'export-out');
  await mkdir(out);
  await page.evaluate(() => window.__tarvex.commands.run('exportImages', {}));
  await page.locator('#imageExportOverlay:not([hidden])').waitFor();
  assert.equal(await page.locator('#imageExportHint').textContent(), '3페이지를 PNG로 저장합니다. “그림 내보내기” 폴더를 만듭니다.');
  await page.locator('#inpImageExportDpi').fill('35');
  assert.equal(await page.locator('#btnImageExportApply').isDisabled(), true);
  await page.locator('#inpImageExportDpi').fill('72');
  await answerNextDialog(page, out);
  await page.locator('#btnImageExportApply').click();
  await waitForToast(page, '3개 그림 파일을 저장했습니다.');

  const sub = path.join(out, '그림 내보내기');
  assert.deepEqual((await readdir(sub)).sort(), ['page-001.png', 'page-002.png', 'page-003.png']);
  assert.deepEqual(await pngSize(path.join(sub, 'page-001.png')), [595, 842]);
  assert.deepEqual(await pngSize(path.join(sub, 'page-002.png')), [842, 595]);
});

test('the spreadsheet button fills the gray pages from a CSV', async () => {
  ({ program, browser } = await startWorkbench());
  const { page } = browser;
  await tabOf(page, 'gray', 12);
  const csv = path.join(folder, 'pages.csv');
  await writeFile(csv, '"3, 5-7"\n7;9\n12-10\n');
  await page.evaluate(() => window.__tarvex.commands.run('grayPagesDialog'));
  await page.locator('#grayPagesOverlay:not([hidden])').waitFor();
  await answerNextDialog(page, csv);
  await page.locator('#btnGrayPagesExcel').click();
  await page.waitForFunction(() => document.getElementById('inpGrayPages').value !== '', null, { timeout: 20_000 });
  assert.equal(await page.locator('#inpGrayPages').inputValue(), '3,5,6,7,9,10,11,12');
  await waitForToast(page, '엑셀에서 페이지 번호를 가져왔습니다.');
});

test('a sample PDF is appended to the tab as one undo step', async () => {
  const home = path.join(folder, 'home');
  await mkdir(home);
  ({ program, browser } = await startWorkbench({ env: { HOME: home } }));
  const { page } = browser;
  await tabOf(page, 'base', 2);
  await page.evaluate(() => window.__tarvex.commands.run('createSamplePages'));
  await page.locator('#samplePageOverlay:not([hidden])').waitFor();
  await page.locator('#inpSamplePageCount').fill('5001');
  await page.locator('#btnSamplePageCreate').click();
  await waitForToast(page, '페이지 수는 1~5000 사이의 정수로 입력하세요.');
  await page.locator('#inpSamplePageCount').fill('3');
  await page.locator('#btnSamplePageCreate').click();
  await waitForEntries(page, 5);
  assert.deepEqual(await readdir(path.join(home, 'Documents')), ['sample.pdf']);
  const last = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.at(-1).filePath);
  assert.ok(last.length > 0);
  // The docked dialog keeps the focus in its count field: undo through the command.
  await page.locator('#btnSamplePageCancel').click();
  await page.evaluate(() => window.__tarvex.commands.run('undo'));
  await waitForEntries(page, 2);
});
