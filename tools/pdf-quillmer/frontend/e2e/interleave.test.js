// Interleaving in the real page against the real program, started from the toolbar's plug-in
// button (the "interleave-documents-js" plug-in asks its host for the dialog): a scan of the
// fronts opened as a tab, the backs (scanned from the last sheet) picked as an outside PDF
// through a scripted answer of the open dialog, merged with the backs reversed into a new tab,
// and saved with Save As; the saved file is read back by an outside reader. A PDF dropped on a
// side card goes to that side and into no tab. A tab with a long name keeps the docked panel's
// buttons inside it. An outside PDF with crop boxes enters as a tab's file does, as its crop
// copy, so the result saves at the sizes shown.
//
// Page n of the double-sided document is (300 + 10 n) pt wide, so sizes in order tell the order.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import {
  activeTab as readActiveTab,
  addFiles,
  answerNextDialog,
  makeFolder,
  openEntriesTab,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const sheet = (n) => ({ width: 300 + 10 * n, height: 500 });
const widthOf = (n) => 300 + 10 * n;

let folder;
let fronts;
let backs;
let cropped;
let program;
let browser;

before(async () => {
  folder = await makeFolder('interleave');
  fronts = path.join(folder, 'fronts.pdf');
  backs = path.join(folder, 'backs.pdf');
  await writeMarkedPdf(fronts, [1, 3, 5].map(sheet));
  await writeMarkedPdf(backs, [6, 4, 2].map(sheet));
  // Pages of 600 × 500 pt whose crop boxes show 320, 340 and 360 pt of them.
  cropped = path.join(folder, 'cropped.pdf');
  await writeMarkedPdf(
    cropped,
    [320, 340, 360].map((w) => ({ width: 600, height: 500, cropBox: [50, 0, 50 + w, 500] })),
  );
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// The active tab with its entries' files, page numbers, widths in pt and suggested save names.
async function activeTab(page) {
  const { id, title, dirty, items } = await readActiveTab(page);
  return {
    id,
    title,
    dirty,
    items: items.map((e) => ({
      file: e.filePath,
      pageNo: e.pageNo,
      width: Math.round((e.widthMM * 72) / 25.4),
      suggest: e.saveSuggestName,
    })),
  };
}

// Page widths in pt as poppler reads them.
async function savedWidths(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '100', file]);
  return [...stdout.matchAll(/^Page\s+\d+\s+size:\s+([\d.]+) x [\d.]+ pts/gm)].map((m) => Math.round(Number(m[1])));
}

test('fronts and reversed backs interleave into a new tab in page order, and Save As writes that order', async () => {
  const { page } = browser;
  await addFiles(page, [fronts]);
  await waitForEntries(page, 3);
  const frontTab = await activeTab(page);

  // The toolbar's plug-in button opens the dialog; with one filled tab both sides show it.
  await page.locator('#btnToggleAdditionalTools').click();
  await page.locator('#btnPluginInterleave').click();
  const overlay = page.locator('#interleaveDocumentsOverlay');
  await overlay.waitFor({ state: 'visible' });
  // It is the plug-in's dialog: the switcher at its top lists the plug-ins with this one chosen.
  await page.waitForFunction(() => document.querySelector('#interleaveDocumentsOverlay #pluginSwitcherBar'));
  assert.deepEqual(await page.$eval('#pluginSwitcherBar', (bar) => [bar.dataset.category, document.getElementById('pluginSwitcher').value]), [
    'plugin',
    'interleave-documents-js',
  ]);
  assert.equal(await page.textContent('#interleaveFirstDescription'), 'fronts.pdf · 3페이지');
  assert.equal(await page.textContent('#interleaveSecondDescription'), 'fronts.pdf · 3페이지');

  // The backs come from the open dialog as an outside file.
  await answerNextDialog(page, [backs]);
  await page.locator('#btnInterleaveSecondPick').click();
  await page.waitForFunction(() => document.getElementById('interleaveSecondDescription').textContent === 'backs.pdf · 3페이지', null, { timeout: 10_000 });
  assert.equal(await page.textContent('#interleaveSummary'), '결과: 6페이지 (1번 1쪽 → 2번 1쪽 순서)');
  await page.locator('#chkInterleaveSecondReverse').check();
  await page.locator('#btnInterleaveApplyNewTab').click();

  await page.waitForFunction((id) => window.__tarvex.pageCore.activeSession()?.id !== id, frontTab.id, { timeout: 10_000 });
  const made = await activeTab(page);
  assert.equal(made.title, 'fronts_backs_[교차합치기]');
  assert.equal(made.dirty, true);
  assert.deepEqual(
    made.items.map((e) => e.width),
    [1, 2, 3, 4, 5, 6].map(widthOf),
  );
  assert.deepEqual(
    made.items.map((e) => [path.basename(e.file), e.pageNo]),
    [
      ['fronts.pdf', 1],
      ['backs.pdf', 3],
      ['fronts.pdf', 2],
      ['backs.pdf', 2],
      ['fronts.pdf', 3],
      ['backs.pdf', 1],
    ],
  );
  assert.ok(made.items.every((e) => e.suggest === 'fronts_backs_[교차합치기].pdf'));
  const toast = await page.$$eval('#toastContainer .toast.success .toast-message', (l) => l.at(-1)?.textContent);
  assert.equal(toast, '두 문서를 6페이지로 교차 합쳐 새 탭에 만들었습니다.');
  // The source tab keeps its pages.
  const sourcePages = await page.evaluate((id) => window.__tarvex.pageCore.store.sessionById(id).items.map((e) => e.pageNo), frontTab.id);
  assert.deepEqual(sourcePages, [1, 2, 3]);

  // A PDF dropped on the first card while the dialog is open goes to that side, into no tab.
  {
    if (!(await overlay.isVisible())) await page.locator('#btnPluginInterleave').click();
    await overlay.waitFor({ state: 'visible' });
    const box = await page.locator('#interleaveSourceFirst').boundingBox();
    const handed = await page.evaluate(
      ([x, y, file]) => window.__tarvex.opening.handleFileDrop(x, y, [file]),
      [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2), backs],
    );
    assert.equal(handed.handedTo, 'interleave');
    await page.waitForFunction(() => document.getElementById('interleaveFirstDescription').textContent === 'backs.pdf · 3페이지', null, { timeout: 10_000 });
    assert.equal((await activeTab(page)).items.length, 6);
    await page.locator('#btnInterleaveCancel').click();
    await overlay.waitFor({ state: 'hidden' });
  }

  // Save As with a scripted answer writes the six pages in that order.
  const outDir = path.join(folder, 'out');
  await mkdir(outDir);
  const target = path.join(outDir, 'duplex.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  assert.deepEqual(await savedWidths(target), [1, 2, 3, 4, 5, 6].map(widthOf));
});

test("a tab with a 60-character name keeps the docked panel's buttons inside the panel and the window", async () => {
  const { page } = browser;
  const viewport = { width: 1560, height: 920 };
  await page.setViewportSize(viewport);
  const title = '결합문서 (3개 PDF)_b-side_[교차합치기] (14페이지)_스캔_양면_2024_최종본_확인_재검토본!';
  assert.equal(title.length, 60);
  await openEntriesTab(
    page,
    title,
    [1, 2, 3].map((n) => ({ filePath: fronts, pageNo: n, widthMM: 100, heightMM: 150, sourceName: 'fronts.pdf' })),
  );
  // The plug-in waits for the panel's answer: it is started, not awaited.
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'interleave-documents-js');
  });
  const panel = page.locator('#interleaveDocumentsOverlay');
  await panel.waitFor({ state: 'visible' });
  assert.ok(await panel.evaluate((el) => el.classList.contains('numbering-inspector')), 'the dialog is docked');
  assert.equal(await page.inputValue('#selInterleaveFirstTab'), await page.evaluate(() => window.__tarvex.pageCore.activeSession().id));

  const box = await panel.boundingBox();
  const ids = ['btnInterleaveFirstPick', 'btnInterleaveSecondPick', 'btnInterleaveApplyNewTab', 'btnInterleaveApplyCurrent'];
  for (const id of ids) {
    const button = await page.locator(`#${id}`).boundingBox();
    assert.ok(button.x >= box.x && button.x + button.width <= box.x + box.width + 0.5, `${id} ${JSON.stringify(button)} in ${JSON.stringify(box)}`);
    assert.ok(button.x + button.width <= viewport.width, id);
  }
  // The name is cut on one whole line and keeps the whole text as its tooltip.
  const description = await page.locator('#interleaveFirstDescription').evaluate((el) => ({
    title: el.title,
    cut: el.scrollWidth > el.clientWidth,
    lineShown: el.clientHeight >= parseFloat(getComputedStyle(el).fontSize),
  }));
  assert.deepEqual(description, { title: `${title} · 3페이지`, cut: true, lineShown: true });
  await page.locator('#btnInterleaveCancel').click();
  await panel.waitFor({ state: 'hidden' });
});

test('an outside PDF with crop boxes interleaves as its crop copy, and the result saves as shown', async () => {
  const { page } = browser;
  const frontsId = await page.evaluate(() => window.__tarvex.pageCore.store.tabList().find((t) => t.title === 'fronts.pdf').id);
  await page.locator('#btnPluginInterleave').click();
  const overlay = page.locator('#interleaveDocumentsOverlay');
  await overlay.waitFor({ state: 'visible' });
  await page.locator('#selInterleaveFirstTab').selectOption(frontsId);
  await answerNextDialog(page, [cropped]);
  await page.locator('#btnInterleaveSecondPick').click();
  await page.waitForFunction(() => document.getElementById('interleaveSecondDescription').textContent === 'cropped.pdf · 3페이지', null, { timeout: 20_000 });
  await page.locator('#btnInterleaveApplyNewTab').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession()?.title === 'fronts_cropped_[교차합치기]', null, {
    timeout: 10_000,
  });
  const made = await activeTab(page);
  assert.deepEqual(
    made.items.map((e) => e.width),
    [310, 320, 330, 340, 350, 360],
  );
  const outside = made.items.filter((e) => e.pageNo && path.basename(e.file) !== 'fronts.pdf');
  assert.ok(
    outside.every((e) => /^pdf-merge-crop-bake-/.test(path.basename(e.file))),
    JSON.stringify(outside),
  );

  const target = path.join(folder, 'out', 'with-crops.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  assert.deepEqual(await savedWidths(target), [310, 320, 330, 340, 350, 360]);
  assert.deepEqual(browser.pageErrors, []);
});
