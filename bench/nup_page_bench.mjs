// N-up 2 × 1 with crop marks over a 1,000-page tab through the page, beside
// `pdfjam --nup 2x1 --frame true` of the same file (process start included), and the page's JS
// heap growth over the run.
//
// Ours: the program (`--serve --test-hooks`) with a tab of the file's pages; the n-up dialog set
// to all pages, an automatic sheet, 2 × 1, crop marks; timed from the click on "현재 탭에 적용"
// to the frame in which the tab holds the committed sheets, so the payload, the one NUpPageSet
// call, the writing and the commit are all in. A fresh program and browser each round.
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/nup_page_bench.mjs [rounds]

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { startWorkbench, stopWorkbench } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { heapSampler, max, median, mib, openFileAsTab, peakRss, printTable, sampleWhile, timeProgram } from './page_bench_tools.mjs';
import { writeMixedPdf } from './thumbnail_fixture.mjs';

const ROUNDS = Number(process.argv[2]) || 3;
const PAGES = 1000;
const TARGET_RATIO = 0.5;
const HEAP_LIMIT_MIB = 64;

async function ours(file) {
  const { program, browser } = await startWorkbench();
  try {
    const { page, context } = browser;
    await openFileAsTab(page, file, PAGES);
    await page.evaluate(() => {
      window.__tarvex.commands.run('runPlugin', 'nup-js');
    });
    await page.locator('#nupOverlay').waitFor({ state: 'visible' });
    await page.locator('#nupScopeAll').check();
    await page.locator('#nupPaperAuto').check();
    await page.locator('#chkNUpCropMarks').check();
    for (const [id, value] of [
      ['inpNUpCols', 2],
      ['inpNUpRows', 1],
    ]) {
      await page.fill(`#${id}`, String(value));
      await page.locator(`#${id}`).dispatchEvent('change');
    }
    // The one back-end call's share of the run.
    await page.evaluate(() => {
      const app = window.__tarvex.App;
      const call = app.NUpPageSet;
      app.NUpPageSet = async (...args) => {
        const t0 = performance.now();
        try {
          return await call(...args);
        } finally {
          window.__nupCallMs = performance.now() - t0;
        }
      };
    });
    const sample = await heapSampler(context, page);
    const before = await sample();
    const heap = sampleWhile(sample, 100);
    const started = performance.now();
    await page.locator('#btnNUpApplyCurrent').click();
    await page.waitForFunction(
      (n) => {
        const items = window.__tarvex.pageCore.activeSession().items;
        return items.length === n && items.every((e) => /pdf-merge-nup-/.test(e.filePath));
      },
      PAGES / 2,
      { timeout: 600_000, polling: 'raf' },
    );
    const ms = performance.now() - started;
    const growth = max(await heap()) - before;
    const callMs = await page.evaluate(() => window.__nupCallMs);
    return { ms, callMs, growth, program: await peakRss(program.pid) };
  } finally {
    await stopWorkbench({ program, browser });
  }
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-nup-bench-'));
  try {
    const file = path.join(folder, 'bench.pdf');
    await writeMixedPdf(file, PAGES);
    const mine = [];
    const peer = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      mine.push(await ours(file));
      peer.push(await timeProgram('pdfjam', ['--nup', '2x1', '--frame', 'true', '--quiet', '--outfile', path.join(folder, `peer-${round}.pdf`), file]));
    }
    const ms = median(mine.map((m) => m.ms));
    const peerMs = median(peer.map((p) => p.ms));
    const growth = max(mine.map((m) => m.growth));
    const ratio = ms / peerMs;
    printTable([
      ['input', 'TarvexPDF', 'of which NUpPageSet', 'pdfjam --nup 2x1', 'ratio', 'page heap growth', 'program peak', 'pdfjam peak'],
      [
        `${PAGES} pages`,
        `${(ms / 1000).toFixed(2)} s`,
        `${(median(mine.map((m) => m.callMs)) / 1000).toFixed(2)} s`,
        `${(peerMs / 1000).toFixed(2)} s`,
        `${ratio.toFixed(2)}×`,
        mib(growth),
        mib(max(mine.map((m) => m.program))),
        mib(max(peer.map((p) => p.peakRss))),
      ],
    ]);
    const heapOk = growth < HEAP_LIMIT_MIB * 1024 * 1024;
    console.log(
      `target: at most ${TARGET_RATIO}× of pdfjam; ${ratio.toFixed(2)}×${ratio <= TARGET_RATIO ? '' : ' (missed)'}; ` +
        `heap growth under ${HEAP_LIMIT_MIB} MiB${heapOk ? '' : ' (missed)'}`,
    );
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
