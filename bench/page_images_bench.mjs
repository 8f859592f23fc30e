// Scanned files through page images: on a generated 300-page file whose every page paints one
// JPEG, the time to the first screenful of thumbnails and to the large preview of a page, the
// program drawing the pages' own images against the display library rendering the same pages in
// the same browser.
//
// Ours: the program (`--serve --test-hooks`) opens the file through the page (open dialog answered
// by the test hooks, Ctrl+O, after the page settled); timed from the key press to the frame in
// which every card of the first screenful shows its picture; then cards are clicked one by one and
// each preview's time is read from the page's own render-time record. Peer: a plain page with
// nothing but pdfjs-dist renders the same first-screen pages at the grid's thumbnail size (2 at a
// time, from getDocument on) and the same pages at the preview's size.
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/page_images_bench.mjs [rounds]

import { mkdtemp, open, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { median, mib, printTable, startPeerServer, watchFirstScreen } from './page_bench_tools.mjs';

const ROUNDS = Number(process.argv[2]) || 3;
const PAGES = 300;
const DISTINCT_SCANS = 12;
const SCAN_PX = { width: 1240, height: 1754 }; // A4 at 150 dpi
const TARGET_RATIO = 3;
const THUMB_BOX = 106;
const THUMB_DENSITY = 2;
const PEER_SLOTS = 2;
const PREVIEW_CLICKS = 5;
const SETTLE_MS = 1500;

// ---- input ----

// Scan-like JPEGs (text lines on white, a little noise), made by the browser's encoder.
async function makeScans() {
  const browser = await launchBrowser();
  try {
    return await browser.page.evaluate(
      async ({ count, width, height }) => {
        const out = [];
        for (let n = 0; n < count; n += 1) {
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = height;
          const ctx = canvas.getContext('2d');
          ctx.fillStyle = '#fbfaf6';
          ctx.fillRect(0, 0, width, height);
          ctx.fillStyle = '#222';
          ctx.font = '28px serif';
          for (let y = 160; y < height - 120; y += 64) {
            const words = 8 + ((y * 7 + n * 13) % 6);
            ctx.fillText(`${'스캔 문서 줄 '.repeat(words).slice(0, 60)} ${n}`, 120, y);
          }
          ctx.font = 'bold 60px sans-serif';
          ctx.fillText(`Scan ${n + 1}`, 120, 100);
          const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.5));
          out.push(Array.from(new Uint8Array(await blob.arrayBuffer())));
        }
        return out;
      },
      { count: DISTINCT_SCANS, ...SCAN_PX },
    );
  } finally {
    await browser.close();
  }
}

// Every page an A4 page painting its own JPEG image object over the whole page.
async function writeScannedPdf(file, scans) {
  const handle = await open(file, 'w');
  let offset = 0;
  const offsets = [];
  const write = async (data) => {
    const buffer = typeof data === 'string' ? Buffer.from(data, 'latin1') : data;
    await handle.write(buffer);
    offset += buffer.length;
  };
  const object = async (n, body, stream = null) => {
    offsets[n] = offset;
    await write(`${n} 0 obj\n${body}\n`);
    if (stream) {
      await write('stream\n');
      await write(stream);
      await write('\nendstream\n');
    }
    await write('endobj\n');
  };
  await write('%PDF-1.4\n%\xE2\xE3\xCF\xD3\n');
  const content = 'q 595.28 0 0 841.89 0 0 cm /Im0 Do Q';
  const kids = [];
  for (let i = 0; i < PAGES; i += 1) kids.push(`${3 + i * 3} 0 R`);
  await object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  await object(2, `<< /Type /Pages /Count ${PAGES} /Kids [${kids.join(' ')}] >>`);
  for (let i = 0; i < PAGES; i += 1) {
    const page = 3 + i * 3;
    const jpeg = Buffer.from(scans[i % scans.length]);
    await object(
      page,
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents ${page + 1} 0 R ` +
        `/Resources << /XObject << /Im0 ${page + 2} 0 R >> >> >>`,
    );
    await object(page + 1, `<< /Length ${content.length} >>`, Buffer.from(content));
    await object(
      page + 2,
      `<< /Type /XObject /Subtype /Image /Width ${SCAN_PX.width} /Height ${SCAN_PX.height} ` +
        `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>`,
      jpeg,
    );
  }
  const count = 3 + PAGES * 3;
  const xref = offset;
  let table = `xref\n0 ${count}\n0000000000 65535 f \n`;
  for (let n = 1; n < count; n += 1) table += `${String(offsets[n]).padStart(10, '0')} 00000 n \n`;
  await write(`${table}trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  await handle.close();
  return offset;
}

// ---- ours ----

async function oursRound(file) {
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    await page.evaluate(watchFirstScreen, PAGES);
    await answerNextDialog(page, [file]);
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => window.__bench.firstScreen !== null, null, { timeout: 300_000, polling: 50 });
    const first = await page.evaluate(() => ({
      ms: window.__bench.firstScreen - window.__bench.start,
      visible: window.__bench.visible,
      box: (() => {
        const frame = document.getElementById('largePreviewFrame').getBoundingClientRect();
        return { width: Math.max(180, frame.width - 40), height: Math.max(240, frame.height - 40) };
      })(),
      stored: window.__tarvexRenderPerformance?.snapshot()?.['pdf-page-render']?.count ?? 0,
      thumbnail: window.__tarvexRenderPerformance?.snapshot()?.thumbnail?.medianMS ?? null,
      firstCard: window.__bench.firstCard - window.__bench.start,
      timings: Object.fromEntries(
        Object.entries(window.__tarvexRenderPerformance?.snapshot() ?? {}).map(([k, v]) => [k, `${v.count}× median ${Math.round(v.medianMS)} ms`]),
      ),
    }));
    const previews = [];
    const cards = page.locator('#pageGrid > .page-card');
    for (let i = 1; i <= PREVIEW_CLICKS; i += 1) {
      const before = await page.evaluate(() => window.__tarvexRenderPerformance.snapshot()['selected-page-preview']?.count ?? 0);
      await cards.nth(i).click();
      await page.waitForFunction(
        (n) => (window.__tarvexRenderPerformance.snapshot()['selected-page-preview']?.count ?? 0) > n,
        before,
        { timeout: 60_000, polling: 20 },
      );
      previews.push(await page.evaluate(() => window.__tarvexRenderPerformance.snapshot()['selected-page-preview'].latestMS));
    }
    return { ...first, preview: median(previews), errors: browser.pageErrors.map((e) => e.message) };
  } finally {
    await browser.close();
    await program.stop();
  }
}

// ---- peer ----

// The display library alone: the first screen's pages as thumbnails, then previews of the pages
// the program's round clicked, each at the preview's box and density 2.
async function peerRound(pdfPath, visible, box) {
  const server = await startPeerServer(pdfPath);
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.goto(`${server.origin}/`);
    await page.evaluate(async () => {
      const lib = await import('/pdfjs/build/pdf.min.mjs');
      lib.GlobalWorkerOptions.workerSrc = '/pdfjs/build/pdf.worker.min.mjs';
      window.__lib = lib;
      // The worker starts with the page, as the program's does before a file is opened.
      await lib.getDocument({ data: new Uint8Array([37, 80, 68, 70]) }).promise.catch(() => {});
    });
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    return await page.evaluate(
      async ({ visible, thumbBox, density, slots, box, clicks }) => {
        const lib = window.__lib;
        const grid = document.getElementById('grid');
        const started = performance.now();
        const task = lib.getDocument({ url: '/file.pdf', standardFontDataUrl: '/pdfjs/standard_fonts/' });
        const pdf = await task.promise;
        const draw = async (n, w, h, d) => {
          const p = await pdf.getPage(n);
          const base = p.getViewport({ scale: 1 });
          const viewport = p.getViewport({ scale: Math.min(w / base.width, h / base.height) * d });
          const canvas = document.createElement('canvas');
          canvas.width = Math.floor(viewport.width);
          canvas.height = Math.floor(viewport.height);
          grid.append(canvas);
          await p.render({ canvas, viewport }).promise;
          p.cleanup();
        };
        let next = 1;
        const worker = async () => {
          while (next <= visible) {
            const n = next;
            next += 1;
            await draw(n, thumbBox, thumbBox, density);
          }
        };
        await Promise.all(Array.from({ length: slots }, worker));
        const firstScreen = performance.now() - started;
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const previews = [];
        for (let i = 2; i <= clicks + 1; i += 1) {
          const t = performance.now();
          await draw(i, box.width, box.height, density);
          previews.push(performance.now() - t);
        }
        await task.destroy();
        previews.sort((a, b) => a - b);
        return { firstScreen, preview: previews[Math.floor(previews.length / 2)] };
      },
      { visible, thumbBox: THUMB_BOX, density: THUMB_DENSITY, slots: PEER_SLOTS, box, clicks: PREVIEW_CLICKS },
    );
  } finally {
    await browser.close();
    await server.close();
  }
}

// ---- report ----

const ms = (v) => `${v.toFixed(0)} ms`;

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-pageimagebench-'));
  try {
    const file = path.join(folder, 'scanned-300.pdf');
    const bytes = await writeScannedPdf(file, await makeScans());
    const ours = [];
    const peers = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      const round = await oursRound(file);
      ours.push(round);
      peers.push(await peerRound(file, round.visible, round.box));
    }
    const row = (label, pick) => {
      const a = median(ours.map(pick.ours));
      const b = median(peers.map(pick.peer));
      return [label, ms(a), ms(b), `${(b / a).toFixed(2)}× faster`, b / a >= TARGET_RATIO ? '' : `under the ${TARGET_RATIO}× target`];
    };
    console.log(`Scanned file: ${PAGES} pages, one ${SCAN_PX.width} x ${SCAN_PX.height} px JPEG each, ${mib(bytes)}`);
    printTable([
      ['', 'ours: page images (median)', 'display library, same browser', 'peer/ours', ''],
      row(`first screen of thumbnails (${ours[0].visible} cards)`, { ours: (r) => r.ms, peer: (r) => r.firstScreen }),
      row(`large preview (median of ${PREVIEW_CLICKS} pages)`, { ours: (r) => r.preview, peer: (r) => r.preview }),
    ]);
    console.log(
      `rounds: ours ${ours.map((r) => `${ms(r.ms)}/${ms(r.preview)}`).join(', ')}; ` +
        `peer ${peers.map((r) => `${ms(r.firstScreen)}/${ms(r.preview)}`).join(', ')}; ` +
        `first card ${ms(ours[0].firstCard)}, a thumbnail's median ${ours[0].thumbnail === null ? 'n/a' : ms(ours[0].thumbnail)}; ` +
        `pages the program rendered with the display library in the first round: ${ours[0].stored}`,
    );
    console.log(`render times up to the first screen (first round): ${JSON.stringify(ours[0].timings)}`);
    const errors = ours.flatMap((r) => r.errors);
    if (errors.length > 0) console.log(`page errors: ${errors.slice(0, 3).join(' | ')}`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
