// The first screenful of thumbnails after a file is opened in the page, beside MuPDF's
// `mutool draw -r 20` of the same pages (process start included), on inputs the display library
// reads by byte ranges (1,000 and 5,000 pages, the latter a large file), on one whose
// cross-reference table is damaged (the library reads it whole and rebuilds the table) and on one
// whose page dictionaries are spread over the whole file (the library fetches every part of it
// before it opens the document). Then, on the first input, thumbnails painted per second while
// the grid is scrolled through every page, beside a bare pdfjs-dist loop in the same browser.
//
// Ours: the program (`--serve --test-hooks`) opens the file through the page (open dialog answered
// by the test hooks, Ctrl+O, 1.5 s after the page started); timed from the key press to the frame
// in which every card of the first screenful shows its picture, in several rounds (a fresh program and browser each). Each
// round also counts the 256 KiB chunks of the file that the page asked for before its first
// thumbnail, and reads the peak memory: the page's JS heap, the page process and the program.
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/thumbnail_bench.mjs [rounds] [inputs]
// `inputs`: the positions in INPUTS to run, comma-separated (all when left out); the scrolling
// part runs only with every input.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import {
  heapSampler,
  max,
  median,
  mib,
  peakRss,
  printTable,
  rendererPeakRss,
  sampleWhile,
  startPeerServer,
  timeProgram,
  watchFirstScreen,
} from './page_bench_tools.mjs';
import { writeMixedPdf } from './thumbnail_fixture.mjs';

const ROUNDS = Number(process.argv[2]) || 3;
const CHOSEN = process.argv[3] ? new Set(process.argv[3].split(',').map(Number)) : null;
const CHUNK_BYTES = 262144;
const TARGET_RATIO = 3;
// What the grid draws a thumbnail at: a 106 px box (120 px card less its padding), density 2.
const THUMB_BOX = 106;
const THUMB_DENSITY = 2;
const PEER_SLOTS = 2;
const SCROLL_PAGES = 1000;
// The file is opened once the page has settled after its start, as a user picks a file: the
// display library's worker starts with the page, and its start-up (most of a second on a busy
// machine) is the page's, not the file's.
const SETTLE_MS = 1500;

const INPUTS = [
  { name: '1,000 pages', pages: 1000, options: {} },
  { name: '5,000 pages (a large file)', pages: 5000, options: {} },
  { name: '1,000 pages, damaged cross-reference table', pages: 1000, options: { damagedXref: true } },
  { name: '1,000 pages, page dictionaries spread over the file', pages: 1000, options: { layout: 'spread' } },
];

// ---- ours ----

// Before the page's own code: every request to a preview URL, with its range, on the page's clock.
function recordPreviewRequests() {
  const original = window.fetch;
  window.__previewRequests = [];
  window.fetch = function (url, init) {
    if (String(url).includes('/__tarvex_pdf__/')) {
      window.__previewRequests.push({ at: performance.now(), range: init?.headers?.Range ?? '' });
    }
    return original.apply(this, arguments);
  };
}

// The 256 KiB chunks of the file the requests asked for (a HEAD asks for none).
function chunksOf(requests) {
  const chunks = new Set();
  for (const { range } of requests) {
    const m = /bytes=(\d+)-(\d+)/.exec(range);
    if (!m) continue;
    for (let c = Math.floor(Number(m[1]) / CHUNK_BYTES); c <= Math.floor(Number(m[2]) / CHUNK_BYTES); c += 1) chunks.add(c);
  }
  return chunks.size;
}

// One round: a fresh program and browser, the file opened with Ctrl+O. With `scrollThrough`, the
// grid is then scrolled screen by screen through every page.
async function firstScreenRound(input, { scrollThrough = false } = {}) {
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page, context } = browser;
    await page.addInitScript(recordPreviewRequests);
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const stopHeap = sampleWhile(await heapSampler(context, page), 100);
    await page.evaluate(watchFirstScreen, input.pages);
    await answerNextDialog(page, [input.path]);
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => window.__bench.firstScreen !== null, null, { timeout: 300_000, polling: 50 });
    const seen = await page.evaluate(() => {
      const b = window.__bench;
      const before = (t) => window.__previewRequests.filter((r) => r.at <= t);
      return {
        ms: b.firstScreen - b.start,
        visible: b.visible,
        firstCard: b.firstCard - b.start,
        firstPicture: b.firstPicture - b.start,
        beforeFirstPicture: before(b.firstPicture),
        beforeFirstScreen: before(b.firstScreen),
        loads: window.__tarvexRenderPerformance?.snapshot()?.['document-load']?.latestMS ?? null,
      };
    });
    const heap = max(await stopHeap());
    const result = {
      ...seen,
      chunksBeforeFirstPicture: chunksOf(seen.beforeFirstPicture),
      requestsBeforeFirstPicture: seen.beforeFirstPicture.length,
      chunksBeforeFirstScreen: chunksOf(seen.beforeFirstScreen),
      heap,
      rendererRss: await rendererPeakRss(),
      programRss: await peakRss(program.pid),
      errors: browser.pageErrors.map((e) => e.message),
    };
    if (scrollThrough) result.scroll = await scrollThroughGrid(page, context, input.pages);
    return result;
  } finally {
    await browser.close();
    await program.stop();
  }
}

// The import finishes and the queue settles; then the grid is scrolled a screen at a time, each
// screen waited for until its cards show their pictures.
async function scrollThroughGrid(page, context, total) {
  await page.waitForFunction(
    (n) => {
      const q = window.__tarvex.rendering.queue;
      return window.__tarvex.pageCore.activeSession()?.items.length === n && q.waitingCount === 0 && q.runningCount === 0;
    },
    total,
    { timeout: 300_000, polling: 100 },
  );
  const stopHeap = sampleWhile(await heapSampler(context, page), 200);
  const scroll = await page.evaluate(async () => {
    const grid = document.getElementById('pageGrid');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let painted = 0;
    const watch = new MutationObserver((changes) => {
      for (const c of changes) if (c.target.dataset.thumbnailReady === '1') painted += 1;
    });
    watch.observe(grid, { subtree: true, attributes: true, attributeFilter: ['data-thumbnail-ready'] });
    const screenReady = () => {
      const view = grid.getBoundingClientRect();
      for (const card of grid.querySelectorAll(':scope > .page-card')) {
        const r = card.getBoundingClientRect();
        if (r.top >= view.bottom) break;
        if (r.bottom <= view.top) continue;
        if (card.querySelector('canvas')?.dataset.thumbnailReady !== '1') return false;
      }
      return true;
    };
    const started = performance.now();
    let screens = 0;
    for (let top = 0; ; top += grid.clientHeight) {
      grid.scrollTop = top;
      const deadline = performance.now() + 20_000;
      await frame();
      while (!screenReady() && performance.now() < deadline) await frame();
      screens += 1;
      if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1) break;
    }
    watch.disconnect();
    return { painted, screens, elapsed: performance.now() - started };
  });
  return { ...scroll, heap: max(await stopHeap()) };
}

// ---- peers ----

async function mutoolFirstScreen(input, pages, folder) {
  const runs = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    runs.push(await timeProgram('mutool', ['draw', '-q', '-r', '20', '-o', path.join(folder, 'peer-%d.png'), input.path, `1-${pages}`]));
  }
  return { ms: median(runs.map((r) => r.ms)), peakRss: max(runs.map((r) => r.peakRss)) };
}

// A plain page with nothing but pdfjs-dist renders every page at the thumbnail size, 2 at a time.
async function pdfjsPeerRate(pdfPath, total) {
  const server = await startPeerServer(pdfPath);
  const browser = await launchBrowser();
  try {
    const { page, context } = browser;
    await page.goto(`${server.origin}/`);
    const stopHeap = sampleWhile(await heapSampler(context, page), 200);
    const result = await page.evaluate(
      async ({ total, box, density, slots }) => {
        const lib = await import('/pdfjs/build/pdf.min.mjs');
        lib.GlobalWorkerOptions.workerSrc = '/pdfjs/build/pdf.worker.min.mjs';
        const grid = document.getElementById('grid');
        const task = lib.getDocument({ url: '/file.pdf', standardFontDataUrl: '/pdfjs/standard_fonts/' });
        const pdf = await task.promise;
        let next = 1;
        let done = 0;
        let firstRender = null;
        const render = async () => {
          while (next <= total) {
            const n = next;
            next += 1;
            const p = await pdf.getPage(n);
            firstRender ??= performance.now();
            const base = p.getViewport({ scale: 1 });
            const viewport = p.getViewport({ scale: Math.min(box / base.width, box / base.height) * density });
            const canvas = document.createElement('canvas');
            canvas.width = Math.floor(viewport.width);
            canvas.height = Math.floor(viewport.height);
            grid.append(canvas);
            await p.render({ canvas, viewport }).promise;
            p.cleanup();
            done += 1;
          }
        };
        await Promise.all(Array.from({ length: slots }, render));
        const elapsed = performance.now() - firstRender;
        await task.destroy();
        return { renders: done, elapsed };
      },
      { total, box: THUMB_BOX, density: THUMB_DENSITY, slots: PEER_SLOTS },
    );
    return { ...result, heap: max(await stopHeap()) };
  } finally {
    await browser.close();
    await server.close();
  }
}

// ---- report ----

const ms = (v) => `${v.toFixed(0)} ms`;

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-thumbbench-'));
  try {
    const rows = [
      [
        'input',
        'ours (median)',
        'mutool draw -r 20',
        'ours/peer',
        'chunks before 1st thumbnail',
        'JS heap',
        'page RSS',
        'program RSS',
        'mutool RSS',
      ],
    ];
    const notes = [];
    let scrollInput = null;
    for (const input of INPUTS) {
      if (CHOSEN && !CHOSEN.has(INPUTS.indexOf(input))) continue;
      input.path = path.join(folder, `input-${INPUTS.indexOf(input)}.pdf`);
      const started = performance.now();
      input.bytes = await writeMixedPdf(input.path, input.pages, input.options);
      const written = performance.now() - started;
      const rounds = [];
      for (let i = 0; i < ROUNDS; i += 1) rounds.push(await firstScreenRound(input));
      const visible = median(rounds.map((r) => r.visible));
      const peer = await mutoolFirstScreen(input, visible, folder);
      const ours = median(rounds.map((r) => r.ms));
      const last = rounds.at(-1);
      const fileChunks = Math.ceil(input.bytes / CHUNK_BYTES);
      rows.push([
        `${input.name}, ${mib(input.bytes)}`,
        ms(ours),
        ms(peer.ms),
        `${(ours / peer.ms).toFixed(2)}×`,
        `${last.chunksBeforeFirstPicture} of ${fileChunks} (${last.requestsBeforeFirstPicture} requests)`,
        mib(max(rounds.map((r) => r.heap))),
        mib(max(rounds.map((r) => r.rendererRss))),
        mib(max(rounds.map((r) => r.programRss))),
        mib(peer.peakRss),
      ]);
      notes.push(
        `${input.name}: ${visible} thumbnails on the first screen; rounds ${rounds.map((r) => ms(r.ms)).join(', ')}; ` +
          `first card ${ms(median(rounds.map((r) => r.firstCard)))}, first picture ${ms(median(rounds.map((r) => r.firstPicture)))}, ` +
          `document load ${last.loads === null ? 'n/a' : ms(last.loads)}; chunks read by the first screen ${last.chunksBeforeFirstScreen}; ` +
          `input written in ${ms(written)}` +
          (ours / peer.ms <= TARGET_RATIO ? '' : ` — OVER the ${TARGET_RATIO}× target`),
      );
      const errors = rounds.flatMap((r) => r.errors);
      if (errors.length > 0) notes.push(`  page errors: ${errors.slice(0, 3).join(' | ')}`);
      if (input.pages === SCROLL_PAGES && !input.options.layout && !input.options.damagedXref) scrollInput = input;
    }
    console.log('First screenful of thumbnails after Ctrl+O (the machine may be busy: figures move with its load)');
    printTable(rows);
    for (const note of notes) console.log(note);

    if (scrollInput && !CHOSEN) {
      const ours = (await firstScreenRound(scrollInput, { scrollThrough: true })).scroll;
      const peer = await pdfjsPeerRate(scrollInput.path, scrollInput.pages);
      const ourRate = ours.painted / (ours.elapsed / 1000);
      const peerRate = peer.renders / (peer.elapsed / 1000);
      console.log(`\nScrolling the ${scrollInput.name} screen by screen (${ours.screens} screens)`);
      printTable([
        ['', 'ours', 'peer (bare pdfjs-dist, 2 at a time)', 'ours/peer'],
        [
          'thumbnails painted per second',
          `${ourRate.toFixed(1)} (${ours.painted} in ${(ours.elapsed / 1000).toFixed(1)} s)`,
          `${peerRate.toFixed(1)} (${peer.renders} in ${(peer.elapsed / 1000).toFixed(1)} s)`,
          `${(ourRate / peerRate).toFixed(2)}×`,
        ],
        ['JS heap, peak', mib(ours.heap), mib(peer.heap), ''],
      ]);
    }
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
