// Printing in the real page through the tests' own scheduler (scripts/print-scheduler.sh, whose
// environment scripts/test.sh hands on): its test back end keeps every job's document in
// TARVEX_TEST_PRINT_OUT, read back here with pdftotext. Without that scheduler the cases are
// skipped, except under CI=true, where they fail.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, afterEach, before, test } from 'node:test';

import { writeNumberedPdf } from './pdf-writer.js';
import { answerNextDialog, makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const run = promisify(execFile);
const OUT = process.env.TARVEX_TEST_PRINT_OUT;
const noScheduler = !OUT || !process.env.CUPS_SERVER;
if (noScheduler && process.env.CI === 'true') {
  throw new Error('no test scheduler: run the tests through scripts/test.sh');
}
const skip = noScheduler ? 'no test scheduler (scripts/print-scheduler.sh)' : false;

let folder;
let program;
let browser;
let source;

before(async () => {
  folder = await makeFolder('print');
  source = path.join(folder, 'three.pdf');
  await writeNumberedPdf(source, 3);
});

after(() => stopWorkbench({ folder }));

afterEach(async () => {
  await stopWorkbench({ program, browser });
  browser = null;
  program = null;
});

async function startWithThreePages() {
  ({ program, browser } = await startWorkbench({ env: { HOME: process.env.TARVEX_TEST_PRINT_HOME ?? folder } }));
  const { page } = browser;
  const entries = await page.evaluate(async (file) => {
    const sizes = await window.__tarvex.App.GetPDFPageSizes(file, 0, 0);
    return sizes.map((s) => ({ filePath: file, pageNo: s.pageNo, widthMM: s.widthMM, heightMM: s.heightMM, sourceName: 'three.pdf' }));
  }, source);
  await openEntriesTab(page, 'print', entries);
  return page;
}

const jobFiles = async () => (await readdir(OUT)).filter((name) => /^job-\d+\.pdf$/.test(name));
const pendingJobs = async () => (await run('lpstat', ['-W', 'not-completed', '-o'])).stdout;

async function openDialog(page) {
  await page.keyboard.press('Control+p');
  await page.locator('#printOverlay').waitFor({ state: 'visible' });
}

// Until the scheduler's back end keeps a job that was not there in `before`; its file.
async function waitForNewJob(beforeJobs) {
  for (const deadline = Date.now() + 30_000; Date.now() < deadline;) {
    const added = (await jobFiles()).filter((name) => !beforeJobs.includes(name));
    if (added.length > 0) return path.join(OUT, added[0]);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('no job reached the queue');
}

test('Ctrl+P prints the range 1,3 twice collated as one job holding 1, 3, 1, 3', { skip }, async () => {
  const page = await startWithThreePages();
  const beforeJobs = await jobFiles();
  await openDialog(page);
  assert.equal(await page.inputValue('#selPrintPrinter'), 'tarvex-test', 'the default printer');
  await page.check('#printScopeRange');
  await page.fill('#inpPrintPageRange', '1,3');
  assert.equal(await page.textContent('#printPageRangeHint'), '지정한 2페이지');
  await page.fill('#inpPrintCopies', '2');
  assert.equal(await page.isChecked('#chkPrintCollate'), true);
  await page.click('#btnPrintConfirm');
  await page.waitForFunction(() => document.getElementById('statusText').textContent === '인쇄 요청을 보냈습니다.', null, {
    timeout: 30_000,
  });
  await page.locator('#printProgressOverlay').waitFor({ state: 'hidden' });
  const printed = await waitForNewJob(beforeJobs);
  const { stdout } = await run('pdftotext', [printed, '-']);
  assert.deepEqual(
    stdout
      .split('\f')
      .map((t) => t.trim())
      .filter(Boolean),
    ['1', '3', '1', '3'],
  );
  assert.equal(await page.evaluate(() => localStorage.getItem('pdf-merge-last-printer')), 'tarvex-test');
});

test('the remembered printer is chosen while it exists, else the default', { skip }, async () => {
  const page = await startWithThreePages();
  for (const [remembered, chosen] of [
    ['tarvex-second', 'tarvex-second'],
    ['tarvex-gone', 'tarvex-test'],
  ]) {
    await page.evaluate((name) => localStorage.setItem('pdf-merge-last-printer', name), remembered);
    await openDialog(page);
    assert.equal(await page.inputValue('#selPrintPrinter'), chosen, remembered);
    assert.equal(await page.textContent('#selPrintPrinter option[value="tarvex-test"]'), 'tarvex-test (기본)');
    await page.keyboard.press('Escape');
    await page.locator('#printOverlay').waitFor({ state: 'hidden' });
  }
});

// The back end's print preparation waits `ms` (its test route) before it writes, so a cancel
// lands while it runs.
async function delayPrintPreparation(page, ms) {
  const status = await page.evaluate(async (wait) => {
    const response = await fetch('/__bridge/test/print-delay', { method: 'POST', body: JSON.stringify([wait]) });
    return response.status;
  }, ms);
  assert.equal(status, 200);
}

test('a cancel while the print file is prepared queues no job and leaves no print folder', { skip }, async () => {
  const page = await startWithThreePages();
  const beforeJobs = await jobFiles();
  await delayPrintPreparation(page, 20_000);
  await openDialog(page);
  await page.click('#btnPrintConfirm');
  await page.locator('#printProgressOverlay').waitFor({ state: 'visible' });
  await page.click('#btnPrintProgressCancel');
  await page.waitForFunction(() => document.getElementById('statusText').textContent === '인쇄를 취소했습니다.', null, {
    timeout: 15_000,
  });
  await page.locator('#printProgressOverlay').waitFor({ state: 'hidden' });
  assert.deepEqual(await jobFiles(), beforeJobs);
  assert.equal(await pendingJobs(), '');
  const privateFolder = path.join(program.home, 'tmp', `tarvex-${process.getuid()}`);
  for (const deadline = Date.now() + 30_000; ;) {
    const left = (await readdir(privateFolder).catch(() => [])).filter((n) => n.startsWith('tarvex-print-'));
    if (left.length === 0) break;
    assert.ok(Date.now() < deadline, `print folders left: ${left}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
});

// The browser opens six connections to the program, and the page's event stream holds one. Five
// more preparations of the job (long calls, as renders and saves are on a busy machine) waiting on
// the same delay beside the dialog's own would hold every other one: the cancel still reaches them.
test('a cancel reaches the preparation while long calls take every connection the browser opens', { skip }, async () => {
  const page = await startWithThreePages();
  const beforeJobs = await jobFiles();
  await delayPrintPreparation(page, 20_000);
  await openDialog(page);
  const preparing = page.waitForRequest((request) => request.url().endsWith('/__bridge/call/PreparePrintPDF'));
  await page.click('#btnPrintConfirm');
  await preparing;
  await page.evaluate(() => {
    const { App, pageCore, saving } = window.__tarvex;
    const items = saving.toSavePayload(pageCore.activeSession().items, false);
    window.__held = Promise.all(Array.from({ length: 5 }, () => App.PreparePrintPDF(items).then((r) => r?.cancelled === true)));
  });
  await page.click('#btnPrintProgressCancel');
  await page.waitForFunction(() => document.getElementById('statusText').textContent === '인쇄를 취소했습니다.', null, {
    timeout: 15_000,
  });
  assert.deepEqual(await page.evaluate(() => window.__held), [true, true, true, true, true]);
  assert.deepEqual(await jobFiles(), beforeJobs);
});

test('paper chosen in the printer preferences reaches the next job', { skip }, async () => {
  const page = await startWithThreePages();
  await openDialog(page);
  await page.selectOption('#selPrintPrinter', 'tarvex-second');
  // The answer is saved where lp reads it: until it is there.
  const lpoptions = path.join(process.env.TARVEX_TEST_PRINT_HOME ?? folder, '.cups', 'lpoptions');
  const choose = async (media) => {
    await answerNextDialog(page, { media });
    await page.click('#btnPrintPrinterPreferences');
    for (const deadline = Date.now() + 10_000; ;) {
      const saved = await readFile(lpoptions, 'utf8').catch(() => '');
      if (saved.includes(`Dest tarvex-second media=${media}`)) break;
      assert.ok(Date.now() < deadline, `not saved: ${saved}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  await choose('iso_a5_148x210mm');
  const beforeJobs = await jobFiles();
  await page.click('#btnPrintConfirm');
  await page.locator('#printProgressOverlay').waitFor({ state: 'hidden', timeout: 30_000 });
  const printed = await waitForNewJob(beforeJobs);
  const options = await readFile(printed.replace(/\.pdf$/, '.options'), 'utf8');
  assert.match(options, /PageSize=A5/);
  const { stdout } = await run('pdfinfo', [printed]);
  assert.match(stdout, /Page size:\s+420 x 595/);
  // The queue's paper as it was, for the cases after this one.
  await openDialog(page);
  await page.selectOption('#selPrintPrinter', 'tarvex-second');
  await choose('iso_a4_210x297mm');
  await page.keyboard.press('Escape');
});
