// The thumbnail grid against a bare display-library loop, on the same 1,000-page mixed PDF, in
// the same run and the same browser (Debian's chromium, headless).
//
// Ours: the program (`--serve --test-hooks`) opens the file through the page (open dialog
// answered by the test hooks, Ctrl+O), and we time (a) from the key press until every card of
// the first screenful shows its picture (median of a few rounds, each beside the peer's), then
// (b) thumbnails painted per second while the grid is scrolled screen by screen through all
// pages (each screen waited for), sampling the JS heap and the bytes of the page's canvas caches
// against their budgets.
// Peer: a plain page with nothing but pdfjs-dist opens the same file from a URL and renders the
// same pages at the same thumbnail size (106 px box, density 2) into canvases, 2 at a time.
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/thumbnail_bench.mjs [pages]

import { createReadStream } from 'node:fs';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { writeMixedPdf } from './thumbnail_fixture.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const PDFJS_DIR = path.resolve(HERE, '../tools/pdf-quillmer/frontend/node_modules/pdfjs-dist');
const PAGES = Number(process.argv[2]) || 1000;
// What the grid draws a thumbnail at: a 106 px box (120 px card less its padding), density 2.
const THUMB_BOX = 106;
const THUMB_DENSITY = 2;
const PEER_SLOTS = 2;
const FIRST_SCREEN_TARGET = 1.3;
// The first screen takes a second or two and moves with the machine's load: it is measured in
// several rounds (a fresh program and browser each), the last of which goes on to the scroll.
const FIRST_SCREEN_ROUNDS = 3;
const MIB = 1024 * 1024;

const TYPES = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.html': 'text/html', '.pdf': 'application/pdf' };

// The peer's origin: its page, the library's files and the PDF (with byte ranges, as any web
// server gives them).
async function startPeerServer(pdfPath) {
  const page = '<!doctype html><meta charset="utf-8"><body style="margin:0"><div id="grid"></div></body>';
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(page);
      return;
    }
    const file = url.pathname === '/file.pdf' ? pdfPath : path.join(PDFJS_DIR, path.normalize(url.pathname.replace(/^\/pdfjs\//, '')));
    if (url.pathname !== '/file.pdf' && !file.startsWith(PDFJS_DIR)) {
      res.writeHead(404).end();
      return;
    }
    let size;
    try {
      size = (await stat(file)).size;
    } catch {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (range) {
      const first = Number(range[1]);
      const last = range[2] ? Math.min(size - 1, Number(range[2])) : size - 1;
      res.writeHead(206, {
        'Content-Type': type,
        'Content-Length': last - first + 1,
        'Content-Range': `bytes ${first}-${last}/${size}`,
        'Accept-Ranges': 'bytes',
      });
      createReadStream(file, { start: first, end: last }).pipe(res);
      return;
    }
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': size, 'Accept-Ranges': 'bytes' });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// JS heap of a page (bytes), through the browser's own metrics.
async function heapSampler(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  };
}

function sampleWhile(sample, everyMs) {
  const samples = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      try {
        samples.push(await sample());
      } catch {
        // A sample lost to a busy page is just one sample fewer.
      }
      await new Promise((r) => setTimeout(r, everyMs));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return samples;
  };
}

// ---- ours ----

async function measureOurs(browser, program, pdfPath, context, { scrollThrough = true } = {}) {
  const { page } = browser;
  await page.goto(program.url);
  await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
  const heap = await heapSampler(context, page);

  // From the Ctrl+O key press to the frame in which every card of the first screenful shows its
  // picture. A screenful is complete once the cards reach past the grid's bottom edge (or the
  // whole file is in).
  await page.evaluate((total) => {
    const bench = { start: null, firstScreen: null, visible: 0, firstCard: null, firstPicture: null };
    window.__bench = bench;
    document.addEventListener(
      'keydown',
      (event) => {
        if (bench.start === null && event.ctrlKey && event.key.toLowerCase() === 'o') bench.start = performance.now();
      },
      true,
    );
    const check = () => {
      if (bench.start !== null) {
        const grid = document.getElementById('pageGrid');
        const view = grid.getBoundingClientRect();
        const cards = grid.querySelectorAll('.page-card');
        if (cards.length > 0) bench.firstCard ??= performance.now() - bench.start;
        if (grid.querySelector('canvas[data-thumbnail-ready="1"]')) bench.firstPicture ??= performance.now() - bench.start;
        let visible = 0;
        let ready = 0;
        let full = false;
        for (const card of cards) {
          const r = card.getBoundingClientRect();
          if (r.top >= view.bottom) {
            full = true;
            break;
          }
          if (r.bottom <= view.top) continue;
          visible += 1;
          if (card.querySelector('canvas')?.dataset.thumbnailReady === '1') ready += 1;
        }
        if (cards.length >= total) full = true;
        if (visible > 0 && full && ready === visible) {
          bench.firstScreen = performance.now() - bench.start;
          bench.visible = visible;
          return;
        }
      }
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }, PAGES);
  await answerNextDialog(page, [pdfPath]);
  await page.keyboard.press('Control+o');
  await page.waitForFunction(() => window.__bench.firstScreen !== null, null, { timeout: 120_000, polling: 100 });
  const first = await page.evaluate(() => ({
    ms: window.__bench.firstScreen,
    visible: window.__bench.visible,
    firstCard: window.__bench.firstCard,
    firstPicture: window.__bench.firstPicture,
    times: window.__tarvexRenderPerformance?.snapshot() ?? {},
  }));

  if (!scrollThrough) return { first, errors: browser.pageErrors.map((e) => e.message) };

  // The import finishes and the queue settles before the scroll.
  await page.waitForFunction(
    (total) => {
      const q = window.__tarvex.rendering.queue;
      return (
        window.__tarvex.pageCore.activeSession()?.items.length === total &&
        document.querySelectorAll('#pageGrid .page-card').length === total &&
        q.waitingCount === 0 &&
        q.runningCount === 0
      );
    },
    PAGES,
    { timeout: 120_000, polling: 100 },
  );

  const stopHeap = sampleWhile(heap, 200);
  const scroll = await page.evaluate(async () => {
    const { rendering } = window.__tarvex;
    const grid = document.getElementById('pageGrid');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let painted = 0;
    const watch = new MutationObserver((changes) => {
      for (const c of changes) if (c.target.dataset.thumbnailReady === '1') painted += 1;
    });
    watch.observe(grid, { subtree: true, attributes: true, attributeFilter: ['data-thumbnail-ready'] });

    const screenReady = () => {
      const view = grid.getBoundingClientRect();
      for (const card of grid.querySelectorAll('.page-card')) {
        const r = card.getBoundingClientRect();
        if (r.top >= view.bottom) break;
        if (r.bottom <= view.top) continue;
        if (card.querySelector('canvas')?.dataset.thumbnailReady !== '1') return false;
      }
      return true;
    };
    const cacheBytes = () => {
      let cards = 0;
      for (const c of grid.querySelectorAll('.page-card canvas')) cards += c.width * c.height * 4;
      return {
        thumbnailCache: rendering.thumbnails.thumbnailCanvasCache.totalBytes,
        cardCanvases: cards,
        previewCache: rendering.previews.previewRenderCache.totalBytes,
      };
    };

    const samples = [];
    const screens = [];
    const started = performance.now();
    for (let top = 0; ; top += grid.clientHeight) {
      grid.scrollTop = top;
      const at = performance.now();
      const deadline = at + 20_000;
      await frame();
      while (!screenReady() && performance.now() < deadline) await frame();
      screens.push(performance.now() - at);
      samples.push(cacheBytes());
      if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1) break;
    }
    const elapsed = performance.now() - started;
    watch.disconnect();
    return { painted, elapsed, screens, samples };
  });
  const heapSamples = await stopHeap();
  const budgets = await page.evaluate(() => {
    const memory = Number(navigator.deviceMemory) > 0 ? Number(navigator.deviceMemory) : 8;
    const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
    return { deviceMemory: memory, thumbnails: clamp(memory * 8, 32, 128) * 1048576, previews: clamp(memory * 32, 64, 384) * 1048576 };
  });
  const errors = browser.pageErrors.map((e) => e.message);
  return { first, scroll, heapSamples, budgets, errors };
}

// ---- the peer ----

async function measurePeer(context, origin, visible, total) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  await page.goto(`${origin}/`);
  const heap = await heapSampler(context, page);
  const stopHeap = sampleWhile(heap, 200);
  const result = await page.evaluate(
    async ({ visible, total, box, density, slots }) => {
      const lib = await import('/pdfjs/build/pdf.min.mjs');
      lib.GlobalWorkerOptions.workerSrc = '/pdfjs/build/pdf.worker.min.mjs';
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const grid = document.getElementById('grid');
      const started = performance.now();
      const task = lib.getDocument({ url: '/file.pdf', standardFontDataUrl: '/pdfjs/standard_fonts/' });
      const pdf = await task.promise;
      const loaded = performance.now() - started;
      let next = 1;
      let done = 0;
      let firstScreen = null;
      let firstRender = null;
      const render = async () => {
        while (next <= total) {
          const n = next;
          next += 1;
          const page = await pdf.getPage(n);
          firstRender ??= performance.now();
          const base = page.getViewport({ scale: 1 });
          const scale = Math.min(box / base.width, box / base.height) * density;
          const viewport = page.getViewport({ scale });
          const canvas = document.createElement('canvas');
          canvas.width = Math.floor(viewport.width);
          canvas.height = Math.floor(viewport.height);
          canvas.style.width = `${canvas.width / density}px`;
          grid.append(canvas);
          await page.render({ canvas, viewport }).promise;
          page.cleanup();
          done += 1;
          if (done === visible) {
            await frame();
            firstScreen = performance.now() - started;
          }
        }
      };
      await Promise.all(Array.from({ length: slots }, render));
      const elapsed = performance.now() - firstRender;
      let bytes = 0;
      for (const c of grid.querySelectorAll('canvas')) bytes += c.width * c.height * 4;
      await task.destroy();
      return { firstScreen, loaded, renders: done, elapsed, canvasBytes: bytes };
    },
    { visible, total, box: THUMB_BOX, density: THUMB_DENSITY, slots: PEER_SLOTS },
  );
  const heapSamples = await stopHeap();
  await page.close();
  return { ...result, heapSamples, errors };
}

// ---- report ----

const mib = (bytes) => `${(bytes / MIB).toFixed(2)} MiB`;
const max = (list) => list.reduce((a, b) => Math.max(a, b), 0);
const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
};

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-thumbbench-'));
  const pdfPath = path.join(folder, 'mixed.pdf');
  let program;
  let browser;
  let peerServer;
  try {
    const bytes = await writeMixedPdf(pdfPath, PAGES);
    console.log(`input: ${PAGES} pages (text; every other page a picture), ${mib(bytes)}`);
    peerServer = await startPeerServer(pdfPath);
    const rounds = [];
    for (let round = 1; round < FIRST_SCREEN_ROUNDS; round += 1) {
      program = await startProgram();
      browser = await launchBrowser();
      const early = await measureOurs(browser, program, pdfPath, browser.context, { scrollThrough: false });
      const peerEarly = await measurePeer(browser.context, peerServer.origin, early.first.visible, early.first.visible);
      rounds.push({ ours: early.first.ms, peer: peerEarly.firstScreen });
      await browser.close();
      await program.stop();
      browser = null;
      program = null;
    }
    program = await startProgram();
    browser = await launchBrowser();
    const ours = await measureOurs(browser, program, pdfPath, browser.context);
    const phase = (key) => {
      const t = ours.first.times[key];
      return t ? `${key} ${t.count}× median ${t.medianMS.toFixed(0)} ms` : `${key} none`;
    };
    console.log(
      `ours, first screen: cards shown at ${ours.first.firstCard?.toFixed(0)} ms, first picture at ` +
        `${ours.first.firstPicture?.toFixed(0)} ms; ${['document-load', 'thumbnail', 'pdf-page-render', 'selected-page-preview'].map(phase).join('; ')}`,
    );
    console.log(
      `ours: first screen ${ours.first.ms.toFixed(0)} ms (${ours.first.visible} cards), ` +
        `${ours.scroll.painted} painted in ${(ours.scroll.elapsed / 1000).toFixed(1)} s while scrolling`,
    );
    const peer = await measurePeer(browser.context, peerServer.origin, ours.first.visible, PAGES);

    console.log(`peer, first screen: document loaded at ${peer.loaded.toFixed(0)} ms`);
    const ourRate = ours.scroll.painted / (ours.scroll.elapsed / 1000);
    const peerRate = peer.renders / (peer.elapsed / 1000);
    rounds.push({ ours: ours.first.ms, peer: peer.firstScreen });
    const firstOurs = median(rounds.map((r) => r.ours));
    const firstPeer = median(rounds.map((r) => r.peer));
    const ratio = firstOurs / firstPeer;
    console.log(
      `first screen by round (ours/peer ms): ${rounds.map((r) => `${r.ours.toFixed(0)}/${r.peer.toFixed(0)}`).join(', ')}`,
    );
    const most = (key) => max(ours.scroll.samples.map((s) => s[key]));
    const cachePeak = max(ours.scroll.samples.map((s) => s.thumbnailCache + s.cardCanvases));
    const rows = [
      ['', 'ours', 'peer (pdfjs-dist)', 'ours/peer'],
      [
        `first screenful (${ours.first.visible} thumbnails), median`,
        `${firstOurs.toFixed(0)} ms`,
        `${firstPeer.toFixed(0)} ms`,
        `${ratio.toFixed(2)}×`,
      ],
      [
        `renders/s through ${PAGES} pages`,
        `${ourRate.toFixed(1)} (${ours.scroll.painted} in ${(ours.scroll.elapsed / 1000).toFixed(1)} s)`,
        `${peerRate.toFixed(1)} (${peer.renders} in ${(peer.elapsed / 1000).toFixed(1)} s)`,
        `${(peerRate / ourRate).toFixed(2)}× slower`,
      ],
      ['JS heap, peak while scrolling', mib(max(ours.heapSamples)), mib(max(peer.heapSamples)), ''],
      ['canvas bytes held at the end', mib(ours.scroll.samples.at(-1).thumbnailCache + ours.scroll.samples.at(-1).cardCanvases), mib(peer.canvasBytes), ''],
    ];
    const widths = rows[0].map((_, i) => max(rows.map((r) => r[i].length)));
    for (const row of rows) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join('  '));
    console.log(
      `median wait per screen while scrolling: ${median(ours.scroll.screens).toFixed(0)} ms over ${ours.scroll.screens.length} screens`,
    );
    const { budgets } = ours;
    console.log(
      `caches (device memory ${budgets.deviceMemory} GB): thumbnail picture cache peak ${mib(most('thumbnailCache'))} + ` +
        `card canvases peak ${mib(most('cardCanvases'))}, together at most ${mib(cachePeak)} of the ${mib(budgets.thumbnails)} ` +
        `thumbnail budget; preview cache peak ${mib(most('previewCache'))} of ${mib(budgets.previews)}`,
    );
    const withinTarget = ratio <= FIRST_SCREEN_TARGET;
    // The cards near the view (300 px margin) are pinned and may stand above the budget: a few
    // MiB at the default thumbnail size.
    const PINNED_ALLOWANCE = 4 * MIB;
    const withinBudget = cachePeak <= budgets.thumbnails + PINNED_ALLOWANCE && most('previewCache') <= budgets.previews;
    console.log(
      `first screen ${withinTarget ? 'within' : 'OVER'} the ${FIRST_SCREEN_TARGET}× target; ` +
        `canvas caches ${withinBudget ? 'within' : 'OVER'} budget`,
    );
    const errors = [...ours.errors, ...peer.errors];
    if (errors.length > 0) console.log(`page errors: ${errors.slice(0, 5).join(' | ')}`);
  } finally {
    await browser?.close();
    await program?.stop();
    await peerServer?.close();
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
