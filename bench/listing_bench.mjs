// Listing a 20,000-page file in the page, beside the back end's own geometry read of that file,
// and the frames while the grid is then scrolled through all 20,000 cards.
//
// Ours: the program (`--serve --test-hooks`) adds the file through the page ("PDF 추가" with the
// open dialog answered by the test hooks); timed from the click to the frame in which the tab
// holds every entry. Then the grid is wheeled through every card at a steady speed while the
// thumbnails near the view are drawn; every frame's interval (requestAnimationFrame), the long
// tasks and the long animation frames with their scripts are recorded (scroll_frames.mjs).
// The scroll's peer: a bare list of as many empty rows and the same scroll height, wheeled the
// same way in the same browser.
// Peer: the bridge's `GetPDFPageSizes` of all pages of the same file, called from here on a
// freshly started program (its first geometry read of the file), and once more (from its cache).
// Both inputs are written by the fixture script: text only (a small file) and text with a picture
// on every page (a large file, which the page lists with the large-file rules).
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/listing_bench.mjs [pages] [text|pictures]
// (the second argument runs one of the two inputs only).

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import {
  callBridge,
  heapSampler,
  max,
  mib,
  peakRss,
  printTable,
  rendererPeakRss,
  sampleWhile,
} from './page_bench_tools.mjs';
import { FRAME_LIMIT_MS, WHEEL_INTERVAL_MS, WHEEL_STEP_PX, bareListScroll, recordFrames, wheelThrough } from './scroll_frames.mjs';
import { writeMixedPdf } from './thumbnail_fixture.mjs';

const PAGES = Number(process.argv[2]) || 20_000;
const ONLY = process.argv[3] ?? null;
const TARGET_RATIO = 3;

const INPUTS = [
  { name: 'text only', only: 'text', options: { pictures: false } },
  { name: 'text and a picture on every page', only: 'pictures', options: {} },
].filter((input) => ONLY === null || input.only === ONLY);

async function bridgeGeometry(file) {
  const program = await startProgram();
  try {
    let started = performance.now();
    const first = await callBridge(program, 'GetPDFPageSizes', [file, 1, PAGES]);
    const cold = performance.now() - started;
    started = performance.now();
    await callBridge(program, 'GetPDFPageSizes', [file, 1, PAGES]);
    const warm = performance.now() - started;
    if (first?.length !== PAGES) throw new Error(`GetPDFPageSizes answered ${first?.length} records`);
    return { cold, warm, programRss: await peakRss(program.pid) };
  } finally {
    await program.stop();
  }
}

// Lists the file through the page, then scrolls through every card.
async function listAndScroll(file) {
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page, context } = browser;
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
    const stopHeap = sampleWhile(await heapSampler(context, page), 200);
    await page.evaluate((total) => {
      const bench = { start: null, listed: null };
      window.__bench = bench;
      document.getElementById('btnAddFiles').addEventListener(
        'click',
        () => {
          bench.start = performance.now();
        },
        { capture: true, once: true },
      );
      const check = () => {
        if (bench.start !== null && (window.__tarvex.pageCore.activeSession()?.items.length ?? 0) >= total) {
          bench.listed = performance.now();
          return;
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, PAGES);
    await page.evaluate(recordFrames, FRAME_LIMIT_MS);
    await answerNextDialog(page, [file]);
    await page.locator('#btnAddFiles').click();
    await page.waitForFunction(() => window.__bench.listed !== null, null, { timeout: 600_000, polling: 100 });
    const listing = await page.evaluate(() => ({ ms: window.__bench.listed - window.__bench.start, frames: window.__frames.stop() }));
    // The import has ended (its button is back) before the scroll.
    await page.waitForFunction(() => document.getElementById('btnAddFiles').disabled === false, null, {
      timeout: 600_000,
      polling: 100,
    });

    const scroll = await wheelThrough(page, '#pageGrid', {
      sample: () => ({ cards: document.querySelectorAll('#pageGrid .page-card').length }),
    });
    // The pictures held while the grid flew are drawn once it stops.
    const settled = await page.evaluate(async () => {
      const started = performance.now();
      const grid = document.getElementById('pageGrid');
      const view = grid.getBoundingClientRect();
      for (;;) {
        const visible = [...grid.querySelectorAll(':scope > .page-card')].filter((card) => {
          const r = card.getBoundingClientRect();
          return r.bottom > view.top && r.top < view.bottom;
        });
        if (visible.length > 0 && visible.every((card) => card.querySelector('canvas')?.dataset.thumbnailReady === '1')) {
          return { ms: performance.now() - started, cards: visible.length };
        }
        if (performance.now() - started > 30_000) return { ms: Number.NaN, cards: visible.length };
        await new Promise((r) => setTimeout(r, 20));
      }
    });
    const gridBox = await page.evaluate(() => {
      const grid = document.getElementById('pageGrid');
      return { width: grid.clientWidth, height: grid.clientHeight, scrollHeight: grid.scrollHeight };
    });
    const peerScroll = await bareListScroll(context, { rows: PAGES, ...gridBox });
    return {
      listing,
      scroll,
      settled,
      peerScroll,
      heap: max(await stopHeap()),
      rendererRss: await rendererPeakRss(),
      programRss: await peakRss(program.pid),
      errors: browser.pageErrors.map((e) => e.message),
    };
  } finally {
    await browser.close();
    await program.stop();
  }
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-listbench-'));
  try {
    const rows = [
      [
        'input',
        'ours: all entries listed',
        "peer: bridge's GetPDFPageSizes (cold / cached)",
        'ours/peer (cold)',
        'JS heap',
        'page RSS',
        'program RSS',
      ],
    ];
    const frameRows = [
      [
        'scroller',
        'frames',
        'longest',
        '95th pct',
        '99th pct',
        `over ${FRAME_LIMIT_MS} ms`,
        'long tasks (longest)',
        'cards in the page (most)',
        'time',
      ],
    ];
    const frameRow = (name, f) => [
      name,
      String(f.count),
      `${f.max.toFixed(1)} ms`,
      `${f.p95.toFixed(1)} ms`,
      `${f.p99.toFixed(1)} ms`,
      String(f.over),
      `${f.longTasks} (${f.longestTask.toFixed(0)} ms)`,
      f.most.cards === undefined ? '-' : String(f.most.cards),
      `${(f.elapsed / 1000).toFixed(1)} s`,
    ];
    const notes = [];
    for (const input of INPUTS) {
      const file = path.join(folder, `listing-${INPUTS.indexOf(input)}.pdf`);
      const written = performance.now();
      const bytes = await writeMixedPdf(file, PAGES, input.options);
      const writeMs = performance.now() - written;
      const peer = await bridgeGeometry(file);
      const ours = await listAndScroll(file);
      const frames = ours.scroll;
      const ratio = ours.listing.ms / peer.cold;
      rows.push([
        `${PAGES} pages, ${input.name}, ${mib(bytes)}`,
        `${ours.listing.ms.toFixed(0)} ms`,
        `${peer.cold.toFixed(0)} ms / ${peer.warm.toFixed(0)} ms`,
        `${ratio.toFixed(2)}×`,
        mib(ours.heap),
        mib(ours.rendererRss),
        `${mib(ours.programRss)} (peer ${mib(peer.programRss)})`,
      ]);
      frameRows.push(frameRow(`ours: ${input.name}`, frames), frameRow('peer: bare list', ours.peerScroll));
      notes.push(
        `${input.name}: input written in ${writeMs.toFixed(0)} ms; longest frame while listing ${ours.listing.frames.max.toFixed(0)} ms ` +
          `(${ours.listing.frames.over} over ${FRAME_LIMIT_MS} ms of ${ours.listing.frames.count}); ` +
          `listing ${ratio <= TARGET_RATIO ? 'within' : 'OVER'} the ${TARGET_RATIO}× target, scrolling ` +
          `${frames.max <= FRAME_LIMIT_MS ? 'within' : 'OVER'} ${FRAME_LIMIT_MS} ms a frame`,
      );
      notes.push(`  the ${ours.settled.cards} cards in view at the end were drawn ${ours.settled.ms.toFixed(0)} ms after the scroll stopped`);
      if (frames.taskAttribution) notes.push(`  long tasks while scrolling: ${frames.taskAttribution}`);
      if (frames.longAnimationFrames > 0) {
        notes.push(
          `  ${frames.longAnimationFrames} long animation frames, ${frames.renderInLongFrames.toFixed(0)} ms of them in rendering; their scripts:`,
        );
        for (const line of frames.scriptsInLongFrames) notes.push(`    ${line}`);
      }
      const errors = ours.errors;
      if (errors.length > 0) notes.push(`  page errors: ${errors.slice(0, 3).join(' | ')}`);
    }
    console.log(`Listing ${PAGES} pages through the page (the machine may be busy: figures move with its load)`);
    printTable(rows);
    console.log(
      `\nWheeling through all ${PAGES} cards, ${WHEEL_STEP_PX} px a notch every ${WHEEL_INTERVAL_MS} ms, thumbnails drawn near the view`,
    );
    printTable(frameRows);
    for (const note of notes) console.log(note);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
