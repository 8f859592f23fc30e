// The saddle-stitch booklet of a 1,000-page tab through the page (500 SaddleStitchPages calls,
// one per printed side, then one commit), beside `pdfbook2 --no-crop` of the same file (process
// start included), and how much the page's JS heap grew over the run.
//
// Ours: the program (`--serve --test-hooks`) with a tab of the file's pages; the booklet dialog
// opened through its plug-in, scope all pages, no finished-size cut and no bleed (what
// pdfbook2 --no-crop does); timed from the click on "현재 탭에 적용" to the frame in which the
// tab holds the 500 sides. A fresh program and browser for each round. Beside it, how much of
// that time the page spent waiting for its 500 calls (each timed from the page's request to the
// answer read), and the same 500 calls made straight to the bridge from here, one after
// another, on a fresh program with the same tab open ("direct").
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/booklet_page_bench.mjs [rounds]

import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

import { startWorkbench, stopWorkbench } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { callBridge, heapSampler, max, median, mib, openFileAsTab, peakRss, printTable, sampleWhile, timeProgram } from './page_bench_tools.mjs';
import { writeMixedPdf } from './thumbnail_fixture.mjs';

const ROUNDS = Number(process.argv[2]) || 1;
const PAGES = 1000;
const TARGET_RATIO = 1.25;
const HEAP_LIMIT = 64 * 1024 * 1024;

async function ours(file) {
  const { program, browser } = await startWorkbench();
  try {
    const { page, context } = browser;
    await openFileAsTab(page, file, PAGES);
    await page.evaluate(() => {
      window.__tarvex.commands.run('runPlugin', 'saddle-stitch-js');
    });
    await page.locator('#saddleStitchOverlay').waitFor({ state: 'visible' });
    await page.locator('#saddleStitchScopeAll').check();
    await page.locator('#chkSaddleStitchFinishSize').uncheck();
    await page.fill('#inpSaddleStitchBleed', '0');
    const sample = await heapSampler(context, page);
    await page.evaluate(() => window.gc?.());
    const heapBefore = await sample();
    const heap = sampleWhile(sample, 200);
    // The page's own calls, timed where it makes them; their bodies are what the direct round sends.
    await page.evaluate(() => {
      const calls = [];
      window.__benchSaddleCalls = calls;
      const plain = window.fetch;
      window.fetch = async (url, init) => {
        if (!String(url).endsWith('/SaddleStitchPages')) return plain(url, init);
        const started = performance.now();
        const response = await plain(url, init);
        const body = await response.text();
        calls.push({ ms: performance.now() - started, body: init.body });
        return new Response(body, { status: response.status, headers: response.headers });
      };
    });
    const started = performance.now();
    await page.locator('#btnSaddleStitchApplyCurrent').click();
    await page.waitForFunction((n) => window.__tarvex.pageCore.activeSession().items.length === n, PAGES / 2, {
      timeout: 1_800_000,
      polling: 'raf',
    });
    const ms = performance.now() - started;
    const heaps = await heap();
    const calls = await page.evaluate(() => window.__benchSaddleCalls);
    if (calls.length !== PAGES / 2) throw new Error(`${calls.length} SaddleStitchPages calls`);
    return {
      ms,
      callsMs: calls.reduce((sum, call) => sum + call.ms, 0),
      bodies: calls.map((call) => JSON.parse(call.body)),
      growth: Math.max(0, max([...heaps, await sample()]) - heapBefore), program: await peakRss(program.pid) };
  } finally {
    await stopWorkbench({ program, browser });
  }
}

// The page's calls, made one after another straight to the bridge of a fresh program that shows
// the same tab; answers the total ms.
async function direct(file, bodies) {
  const { program, browser } = await startWorkbench();
  try {
    await openFileAsTab(browser.page, file, PAGES);
    const started = performance.now();
    for (const args of bodies) {
      const answer = await callBridge(program, 'SaddleStitchPages', args);
      if (!answer?.filePath) throw new Error('SaddleStitchPages gave no file');
    }
    return performance.now() - started;
  } finally {
    await stopWorkbench({ program, browser });
  }
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-booklet-bench-'));
  try {
    const file = path.join(folder, 'bench.pdf');
    await writeMixedPdf(file, PAGES);
    const rows = [['round', 'TarvexPDF', 'its 500 calls', 'direct 500 calls', 'pdfbook2 --no-crop', 'ratio', 'page heap growth', 'program peak', 'pdfbook2 peak', 'load']];
    const ratios = [];
    for (let round = 1; round <= ROUNDS; round += 1) {
      const mine = await ours(file);
      const directMs = await direct(file, mine.bodies);
      const peerInput = path.join(folder, `peer-${round}.pdf`);
      await copyFile(file, peerInput);
      const peer = await timeProgram('pdfbook2', ['--no-crop', peerInput]);
      const ratio = mine.ms / peer.ms;
      ratios.push(ratio);
      rows.push([
        round,
        `${(mine.ms / 1000).toFixed(2)} s`,
        `${(mine.callsMs / 1000).toFixed(2)} s`,
        `${(directMs / 1000).toFixed(2)} s`,
        `${(peer.ms / 1000).toFixed(2)} s`,
        `${ratio.toFixed(2)}×`,
        `${mib(mine.growth)}${mine.growth < HEAP_LIMIT ? '' : ' (over 64 MiB)'}`,
        mib(mine.program),
        mib(peer.peakRss),
        loadavg()[0].toFixed(1),
      ]);
    }
    printTable(rows);
    const typical = median(ratios);
    console.log(`target: within ${TARGET_RATIO}× of pdfbook2; median ${typical.toFixed(2)}×${typical <= TARGET_RATIO ? '' : ' (missed)'}`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
