// The numbering panel on a 2,000-page tab: how long the page takes to handle each event of a
// number-box drag and of typing into the start-number field (listeners, the boxes' redraw and
// the layout it causes), beside the frame budget and a bare peer in the same page: eight plain
// boxes moved by a pointer listener that only sets their styles. Also counts the page renders
// queued while the gesture runs, which should be none: the boxes are drawn over the preview,
// never into it.
//
// Ours: the program (`--serve --test-hooks`) with the file opened through the page; the
// "numbering-js" plug-in opens the panel, one box is drawn, then the drag and the typing run.
// Each event is timed from a document capture listener (first to run) to a document bubble
// listener (last to run) that also forces the layout.
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/numbering_panel_bench.mjs

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../tools/pdf-quillmer/frontend/e2e/browser.js';
import { writeMarkedPdf } from '../tools/pdf-quillmer/frontend/e2e/pdf-writer.js';
import { startProgram } from '../tools/pdf-quillmer/frontend/e2e/server.js';
import { answerNextDialog } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { printTable } from './page_bench_tools.mjs';

const PAGES = 2000;
const DRAG_STEPS = 300;
const TYPED = '1234567890'.repeat(6);
const FRAME_MS = 1000 / 60;

const percentile = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : 0;
};
const ms = (v) => `${v.toFixed(2)} ms`;

// In the page: per-event handling times of `types`, and the render jobs queued meanwhile.
function startTiming(types) {
  const queue = window.__tarvex.rendering.queue;
  const timing = { samples: [], queued: 0, busyAtEvent: 0, start: 0 };
  window.__timing = timing;
  const enqueue = queue.enqueue;
  queue.enqueue = (...args) => {
    timing.queued += 1;
    return enqueue(...args);
  };
  for (const type of types) {
    document.addEventListener(type, () => (timing.start = performance.now()), true);
    document.addEventListener(type, () => {
      void document.body.offsetHeight;
      timing.samples.push(performance.now() - timing.start);
      timing.busyAtEvent = Math.max(timing.busyAtEvent, queue.waitingCount + queue.runningCount);
    });
  }
}

// In the page: eight plain boxes over the preview, moved by a pointer listener of its own.
function startPeer() {
  const layer = document.createElement('div');
  Object.assign(layer.style, { position: 'fixed', inset: '0', zIndex: '9999' });
  const boxes = Array.from({ length: 8 }, (_, i) => {
    const el = document.createElement('div');
    Object.assign(el.style, { position: 'absolute', width: '40px', height: '12px', border: '1px solid #000', top: `${20 * i}px` });
    el.textContent = String(i + 1).padStart(3, '0');
    layer.append(el);
    return el;
  });
  layer.addEventListener('pointermove', (event) => {
    boxes.forEach((el, i) => {
      el.style.left = `${event.clientX}px`;
      el.style.top = `${event.clientY + 20 * i}px`;
    });
  });
  document.body.append(layer);
}

async function dragAcross(page, from, to) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: DRAG_STEPS });
  await page.mouse.up();
}

async function takeTiming(page) {
  const t = await page.evaluate(() => {
    const result = { ...window.__timing, samples: [...window.__timing.samples] };
    window.__timing.samples = [];
    window.__timing.queued = 0;
    window.__timing.busyAtEvent = 0;
    return result;
  });
  return t;
}

const row = (name, t) => [name, String(t.samples.length), ms(percentile(t.samples, 50)), ms(percentile(t.samples, 95)), ms(Math.max(...t.samples)), String(t.queued ?? '-')];

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-numbering-bench-'));
  const file = path.join(folder, 'pages.pdf');
  await writeMarkedPdf(file, Array.from({ length: PAGES }, () => ({ width: 595, height: 842 })));
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 20_000 });
    await answerNextDialog(page, [file]);
    await page.keyboard.press('Control+o');
    await page.waitForFunction((n) => window.__tarvex.pageCore.activeSession()?.items.length === n, PAGES, { timeout: 120_000 });
    await page.evaluate(() => {
      window.__tarvex.commands.run('runPlugin', 'numbering-js');
    });
    await page.waitForFunction(() => {
      const overlay = document.getElementById('numberingSelectOverlay');
      return overlay && !overlay.hidden && overlay.getBoundingClientRect().width > 50;
    });
    // The preview and the thumbnails of the first screen settle before anything is timed.
    await page.waitForFunction(() => {
      const q = window.__tarvex.rendering.queue;
      return q.waitingCount === 0 && q.runningCount === 0;
    }, null, { timeout: 60_000 });
    const r = await page.evaluate(() => {
      const b = document.getElementById('numberingSelectOverlay').getBoundingClientRect();
      return { x: b.x, y: b.y, w: b.width, h: b.height };
    });
    const at = (fx, fy) => [r.x + fx * r.w, r.y + fy * r.h];
    await dragAcross(page, at(0.1, 0.1), at(0.3, 0.15));
    await page.evaluate(startTiming, ['pointermove', 'input']);

    const box = await page.locator('#numberingSelectBoxes .numbering-box[data-index="0"]').boundingBox();
    const centre = [box.x + box.width / 2, box.y + box.height / 2];
    await dragAcross(page, centre, at(0.7, 0.8));
    const drag = await takeTiming(page);

    await page.locator('#inpNumberingStart').fill('');
    await takeTiming(page);
    await page.locator('#inpNumberingStart').pressSequentially(TYPED);
    const typing = await takeTiming(page);

    await page.evaluate(startPeer);
    await page.mouse.move(10, 10);
    await page.mouse.move(600, 500, { steps: DRAG_STEPS });
    const peer = await takeTiming(page);

    console.log(`Numbering panel on a ${PAGES}-page tab (frame budget ${ms(FRAME_MS)})`);
    printTable([
      ['events', 'count', 'p50', 'p95', 'max', 'renders queued'],
      row('ours: box drag (pointermove)', drag),
      row('ours: typing the start number (input)', typing),
      row('peer: 8 plain boxes moved (pointermove)', { ...peer, queued: '-' }),
    ]);
    const worst = Math.max(percentile(drag.samples, 95), percentile(typing.samples, 95));
    console.log(`p95 ${worst <= FRAME_MS ? 'within' : 'OVER'} one frame; renders queued during the gestures: ${drag.queued + typing.queued}`);
  } finally {
    await browser.close();
    await program.stop();
    await rm(folder, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
