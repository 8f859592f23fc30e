// Big real files opened through the page in Chromium, step by step, beside the engines doing the
// same work on the same pages in the same run: Ctrl+O → the first thumbnail (beside `mutool
// draw -r 20` of page 1), → the first screen of cards (beside `mutool draw -r 20` of those
// pages), → every page listed (beside `pdfinfo -f 1 -l N`), then the grid scrolled to the middle
// of the file → every card there drawn (beside `mutool draw -r 20` of those pages). Peers' times
// include their process start. The inputs come from bench/scan_fixture.mjs: the scan, as many
// pages as a minute of writing allows (at most 5,000), and pages joined from many small files,
// a third of them with a crop box. The machine's load is printed with the figures: they move
// with it.
//
// Ours: the program (`--serve --test-hooks`) opens the file through the page (open dialog answered
// by the test hooks, Ctrl+O once the page has settled), in several rounds (a fresh program and
// browser each); the page process's and the program's peak memory are read in each round.
//
// Run: TARVEXPDF_BIN=build/tools/pdf-quillmer/shell/tarvexpdf node bench/large_files_bench.mjs [rounds] [maxPages] [scan,joined]
// With TARVEX_BENCH_INPUTS=folder the inputs are written there once and used again by later runs
// (a before/after comparison then measures the same file).

import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { max, median, mib, peakRss, printTable, rendererPeakRss, timeProgram, watchFirstScreen } from './page_bench_tools.mjs';
import { writeJoinedFile, writeScanPdf } from './scan_fixture.mjs';

const ROUNDS = Number(process.argv[2]) || 3;
const MAX_PAGES = Number(process.argv[3]) || 5000;
const CHOSEN = process.argv[4] ? new Set(process.argv[4].split(',')) : null;
const TARGET_RATIO = 3;
const SETTLE_MS = 1500;
const STEP_TIMEOUT_MS = 300_000;

const KEPT_INPUTS = process.env.TARVEX_BENCH_INPUTS || '';

const load = () =>
  loadavg()
    .map((v) => v.toFixed(2))
    .join(' ');

// In the page: the frame in which every card of the grid's view shows its picture, and the page
// numbers of those cards.
function viewDrawn() {
  const grid = document.getElementById('pageGrid');
  const view = grid.getBoundingClientRect();
  const items = window.__tarvex.pageCore.activeSession()?.items ?? [];
  const byId = new Map(items.map((e) => [e.id, e]));
  const pages = [];
  for (const card of grid.querySelectorAll(':scope > .page-card')) {
    const r = card.getBoundingClientRect();
    if (r.top >= view.bottom) break;
    if (r.bottom <= view.top) continue;
    if (card.querySelector('canvas')?.dataset.thumbnailReady !== '1') return null;
    pages.push(byId.get(card.dataset.id)?.pageNo ?? 0);
  }
  return pages.length > 0 ? pages : null;
}

async function round(file, total) {
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    await page.evaluate(watchFirstScreen, total);
    // Every page listed: the frame in which the tab holds them all.
    await page.evaluate((n) => {
      const check = () => {
        const b = window.__bench;
        if (b.start !== null && (window.__tarvex.pageCore.activeSession()?.items.length ?? 0) >= n) {
          b.allListed = performance.now();
          return;
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, total);
    await answerNextDialog(page, [file]);
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => window.__bench.firstScreen !== null && window.__bench.allListed, null, {
      timeout: STEP_TIMEOUT_MS,
      polling: 50,
    });
    const opened = await page.evaluate(() => {
      const b = window.__bench;
      return { firstPicture: b.firstPicture - b.start, firstScreen: b.firstScreen - b.start, visible: b.visible, allListed: b.allListed - b.start };
    });
    // The middle of the file, once every page is listed.
    const middle = await page.evaluate(
      async ({ viewDrawnSource, timeout }) => {
        const viewDrawn = new Function(`return (${viewDrawnSource})()`);
        const grid = document.getElementById('pageGrid');
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const started = performance.now();
        grid.scrollTop = Math.floor(grid.scrollHeight / 2 - grid.clientHeight / 2);
        let pages = null;
        while (!(pages = viewDrawn()) && performance.now() - started < timeout) await frame();
        return { ms: performance.now() - started, pages: pages ?? [] };
      },
      { viewDrawnSource: viewDrawn.toString(), timeout: STEP_TIMEOUT_MS },
    );
    return {
      ...opened,
      middle,
      rendererRss: await rendererPeakRss(),
      programRss: await peakRss(program.pid),
      errors: browser.pageErrors.map((e) => e.message),
    };
  } finally {
    await browser.close();
    await program.stop();
  }
}

async function mutool(file, pages, folder) {
  const list = pages.join(',');
  const runs = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    runs.push(await timeProgram('mutool', ['draw', '-q', '-r', '20', '-o', path.join(folder, 'peer-%d.png'), file, list]));
  }
  return median(runs.map((r) => r.ms));
}

async function pdfinfo(file, total) {
  const runs = [];
  for (let i = 0; i < ROUNDS; i += 1) runs.push(await timeProgram('pdfinfo', ['-f', '1', '-l', String(total), file]));
  return median(runs.map((r) => r.ms));
}

const ms = (v) => `${v.toFixed(0)} ms`;

const INPUTS = [
  {
    name: 'scan',
    write: async (file) => {
      const made = await writeScanPdf(file, { maxPages: MAX_PAGES });
      return {
        ...made,
        text: `${made.pages} A4 pages, each a 300 dpi JPEG of its own, one flat page tree, written page by page`,
      };
    },
  },
  {
    name: 'joined',
    write: async (file) => {
      const started = performance.now();
      const made = await writeJoinedFile(file);
      return {
        ...made,
        ms: performance.now() - started,
        text: `${made.pages} pages joined from ${made.files} small files of three producers' shapes, ${made.cropped} with a /CropBox`,
      };
    },
  },
];

// The input written now, or the one a former run kept (with what was said of it).
async function inputFile(input, folder) {
  if (!KEPT_INPUTS) {
    const file = path.join(folder, `${input.name}.pdf`);
    return { file, written: await input.write(file), kept: false };
  }
  await mkdir(KEPT_INPUTS, { recursive: true });
  const file = path.join(KEPT_INPUTS, `${input.name}-${MAX_PAGES}.pdf`);
  const about = `${file}.json`;
  try {
    return { file, written: { ...JSON.parse(await readFile(about, 'utf8')), ms: 0 }, kept: true };
  } catch {
    const written = await input.write(file);
    await writeFile(about, JSON.stringify(written));
    return { file, written, kept: true };
  }
}

async function benchInput(input, folder) {
  const { file, written, kept } = await inputFile(input, folder);
  console.log(`\nInput: ${written.text}: ${mib(written.bytes)} written in ${ms(written.ms)}; load ${load()}`);
  const rounds = [];
  for (let i = 0; i < ROUNDS; i += 1) rounds.push(await round(file, written.pages));
  const loadOurs = load();
  const firstScreenPages = Array.from({ length: median(rounds.map((r) => r.visible)) }, (_, i) => i + 1);
  const middlePages = rounds.at(-1).middle.pages;
  const peers = {
    first: await mutool(file, [1], folder),
    screen: await mutool(file, firstScreenPages, folder),
    listed: await pdfinfo(file, written.pages),
    middle: middlePages.length > 0 ? await mutool(file, middlePages, folder) : 0,
  };
  const loadPeers = load();
  const rows = [['step (through the page, Chromium)', 'ours (median)', 'rounds', 'peer', 'peer', 'ours/peer']];
  const row = (label, values, peerName, peer) => {
    const ours = median(values);
    const ratio = peer > 0 ? ours / peer : 0;
    rows.push([label, ms(ours), values.map(ms).join(', '), peerName, ms(peer), `${ratio.toFixed(2)}×${ratio > TARGET_RATIO ? ' OVER' : ''}`]);
  };
  row('Ctrl+O → first thumbnail', rounds.map((r) => r.firstPicture), 'mutool draw -r 20 page 1', peers.first);
  row(
    `Ctrl+O → first screen (${firstScreenPages.length} cards)`,
    rounds.map((r) => r.firstScreen),
    `mutool draw -r 20 1-${firstScreenPages.length}`,
    peers.screen,
  );
  row(`Ctrl+O → all ${written.pages} listed`, rounds.map((r) => r.allListed), `pdfinfo -f 1 -l ${written.pages}`, peers.listed);
  row(
    `scroll to the middle, ${middlePages.length} cards drawn`,
    rounds.map((r) => r.middle.ms),
    `mutool draw -r 20 ${middlePages[0] ?? '?'}-${middlePages.at(-1) ?? '?'}`,
    peers.middle,
  );
  printTable(rows);
  console.log(
    `Peak memory: page process ${mib(max(rounds.map((r) => r.rendererRss)))}, program ${mib(max(rounds.map((r) => r.programRss)))}; ` +
      `load while ours ran ${loadOurs}, after the peers ${loadPeers}`,
  );
  const errors = rounds.flatMap((r) => r.errors);
  if (errors.length > 0) console.log(`page errors: ${errors.slice(0, 3).join(' | ')}`);
  if (!kept) await rm(file, { force: true });
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-largefiles-'));
  try {
    for (const input of INPUTS) if (!CHOSEN || CHOSEN.has(input.name)) await benchInput(input, folder);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
