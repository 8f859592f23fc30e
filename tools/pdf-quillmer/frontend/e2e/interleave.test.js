// Interleaving in the real page against the real program: a scan of the fronts opened as a tab,
// the backs (scanned from the last sheet) picked as an outside PDF through a scripted answer of
// the open dialog, merged with the backs reversed into a new tab, and saved with Save As; the
// saved file is read back by an outside reader. A PDF dropped on a side card goes to that side
// and into no tab.
//
// Page n of the double-sided document is (300 + 10 n) pt wide, so sizes in order tell the order.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { launchBrowser } from './browser.js';
import { writeMarkedPdf } from './pdf-writer.js';
import { startProgram } from './server.js';

const run = promisify(execFile);
const sheet = (n) => ({ width: 300 + 10 * n, height: 500 });
const widthOf = (n) => 300 + 10 * n;

let folder;
let fronts;
let backs;
let program;
let browser;

before(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'tarvex-interleave-'));
  fronts = path.join(folder, 'fronts.pdf');
  backs = path.join(folder, 'backs.pdf');
  await writeMarkedPdf(fronts, [1, 3, 5].map(sheet));
  await writeMarkedPdf(backs, [6, 4, 2].map(sheet));
  program = await startProgram();
  browser = await launchBrowser();
  await browser.page.goto(program.url);
  await browser.page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 15_000 });
});

after(async () => {
  await browser?.close();
  await program?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
});

const queueDialogAnswer = (page, answer) =>
  page.evaluate(
    (body) => fetch('/__bridge/test/dialog', { method: 'POST', body }).then((r) => r.status),
    JSON.stringify([answer]),
  );

const activeTab = (page) =>
  page.evaluate(() => {
    const tab = window.__tarvex.pageCore.activeSession();
    return {
      id: tab.id,
      title: tab.title,
      dirty: tab.dirty,
      items: tab.items.map((e) => ({
        file: e.filePath,
        pageNo: e.pageNo,
        width: Math.round((e.widthMM * 72) / 25.4),
        suggest: e.saveSuggestName,
      })),
    };
  });

// Page widths in pt as poppler reads them.
async function savedWidths(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '100', file]);
  return [...stdout.matchAll(/^Page\s+\d+\s+size:\s+([\d.]+) x [\d.]+ pts/gm)].map((m) => Math.round(Number(m[1])));
}

test('fronts and reversed backs interleave into a new tab in page order, and Save As writes that order', async () => {
  const { page } = browser;
  assert.equal(await queueDialogAnswer(page, [fronts]), 200);
  await page.locator('#btnAddFiles').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession()?.items.length === 3, null, { timeout: 20_000 });
  const frontTab = await activeTab(page);

  // The toolbar's plug-in button opens the dialog; with one filled tab both sides show it.
  await page.locator('#btnToggleAdditionalTools').click();
  await page.locator('#btnPluginInterleave').click();
  const overlay = page.locator('#interleaveDocumentsOverlay');
  await overlay.waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#interleaveFirstDescription'), 'fronts.pdf · 3페이지');
  assert.equal(await page.textContent('#interleaveSecondDescription'), 'fronts.pdf · 3페이지');

  // The backs come from the open dialog as an outside file.
  assert.equal(await queueDialogAnswer(page, [backs]), 200);
  await page.locator('#btnInterleaveSecondPick').click();
  await page.waitForFunction(
    () => document.getElementById('interleaveSecondDescription').textContent === 'backs.pdf · 3페이지',
    null,
    { timeout: 10_000 },
  );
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
    [['fronts.pdf', 1], ['backs.pdf', 3], ['fronts.pdf', 2], ['backs.pdf', 2], ['fronts.pdf', 3], ['backs.pdf', 1]],
  );
  assert.ok(made.items.every((e) => e.suggest === 'fronts_backs_[교차합치기].pdf'));
  const toast = await page.$$eval('#toastContainer .toast.success .toast-message', (l) => l.at(-1)?.textContent);
  assert.equal(toast, '두 문서를 6페이지로 교차 합쳐 새 탭에 만들었습니다.');
  // The source tab keeps its pages.
  const sourcePages = await page.evaluate(
    (id) => window.__tarvex.pageCore.store.sessionById(id).items.map((e) => e.pageNo),
    frontTab.id,
  );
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
    await page.waitForFunction(
      () => document.getElementById('interleaveFirstDescription').textContent === 'backs.pdf · 3페이지',
      null,
      { timeout: 10_000 },
    );
    assert.equal((await activeTab(page)).items.length, 6);
    await page.locator('#btnInterleaveCancel').click();
    await overlay.waitFor({ state: 'hidden' });
  }

  // Save As with a scripted answer writes the six pages in that order.
  const outDir = path.join(folder, 'out');
  await mkdir(outDir);
  const target = path.join(outDir, 'duplex.pdf');
  assert.equal(await queueDialogAnswer(page, target), 200);
  await page.waitForFunction(
    () => {
      const q = window.__tarvex.rendering.queue;
      return q.waitingCount === 0 && q.runningCount === 0;
    },
    null,
    { timeout: 20_000 },
  );
  await page.locator('body').press('Control+Shift+S');
  await page.waitForFunction(
    (f) => {
      const session = window.__tarvex.pageCore.activeSession();
      return session.savedOutput?.path === f && !session.dirty;
    },
    target,
    { timeout: 30_000 },
  );
  assert.deepEqual(await savedWidths(target), [1, 2, 3, 4, 5, 6].map(widthOf));
});
