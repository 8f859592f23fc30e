// Page numbers on a rounded bar on every page of a 2,000-page A4 tab, in one run:
// - ours: the page numbers dialog in the page (`--serve --test-hooks`), timed from the click on
//   "현재 탭에 적용" to the frame in which every entry of the tab is its stamped result; split
//   on the page's own clock (its fetch of the call, seen from inside the page) into the page's
//   part before the request, the request to its answer's arrival, and the page's part after it
//   (the browser's network events, as a driver gets them, come late by the body's size);
// - the direct call: StampPageNumberPages posted from here on the same program's bridge with
//   the very body the page sent in the round before (same items, options and font), so what the
//   dialog adds is the difference;
// - the peer: `qpdf in.pdf --overlay labels.pdf -- --split-pages out-%d.pdf`, one-page outputs as
//   ours, where labels.pdf holds the same labels on bars, written before timing.
// One untimed round of ours first (it parses the file and gives the body), then ROUNDS rounds of
// the three, each round starting with the next one of them, so load drifts and a warm back end
// touch all alike; the medians are set side by side. Each round of ours stamps a fresh tab of the
// file, and both tabs are closed afterwards, so no round carries the last one's entries.
// With the live stamp on, 60 typed start numbers per round: the page's handling of each input
// event (p95), and the page renders queued meanwhile (none should be).
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/page_numbers_bench.mjs [rounds]

import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

import { pdfBytes, writeMarkedPdf } from '../tools/pdf-quillmer/frontend/e2e/pdf-writer.js';
import { startWorkbench, stopWorkbench, waitForWorkspace } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { median, openFileAsTab, printTable, timeProgram } from './page_bench_tools.mjs';

const PAGES = 2000;
const A4 = { width: 595.28, height: 841.89 };
const PT_PER_MM = 72 / 25.4;
const BAR = { widthMM: 30, heightMM: 9, offsetMM: 10, sizePt: 10 };
const TYPED = 60;
const ROUNDS = 5;
const TARGETS = { qpdf: 1.75, direct: 1.15, eventMs: 16 };

// One page per label: a rounded bar (as the stamp draws it) and the label in Helvetica.
function labelsPdf(pages) {
  const bw = BAR.widthMM * PT_PER_MM;
  const bh = BAR.heightMM * PT_PER_MM;
  const x = (A4.width - bw) / 2;
  const yTop = A4.height - BAR.offsetMM * PT_PER_MM - 0.35 * BAR.sizePt - bh / 2;
  const y = A4.height - yTop - bh;
  const r = bh / 2;
  const k = 0.5523 * r;
  const bar = [
    `${x + r} ${y} m ${x + bw - r} ${y} l`,
    `${x + bw - r + k} ${y} ${x + bw} ${y + r - k} ${x + bw} ${y + r} c`,
    `${x + bw} ${y + r + k} ${x + bw - r + k} ${y + bh} ${x + bw - r} ${y + bh} c`,
    `${x + r} ${y + bh} l ${x + r - k} ${y + bh} ${x} ${y + r + k} ${x} ${y + r} c`,
    `${x} ${y + r - k} ${x + r - k} ${y} ${x + r} ${y} c f`,
  ].join('\n');
  const objects = [null, null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let i = 1; i <= pages; i += 1) {
    const label = `- ${i} -`;
    const width = label.length * 0.556 * BAR.sizePt;
    const content = `0.09 0.31 0.46 rg\n${bar}\nBT 1 g /F1 ${BAR.sizePt} Tf ${(A4.width - width) / 2} ${y + bh / 2 - 0.35 * BAR.sizePt} Td (${label}) Tj ET\n`;
    objects.push(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`);
    const stream = objects.length;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${A4.width} ${A4.height}] /Resources << /Font << /F1 3 0 R >> >> /Contents ${stream} 0 R >>`);
    kids.push(`${objects.length} 0 R`);
  }
  objects[0] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  return pdfBytes(objects, 1);
}

// Before the page's own code: the page's fetch of the stamp call, its start, the arrival of its
// answer and its body, on the page's clock.
function recordStampRequests() {
  const original = window.fetch;
  window.__stampRequest = null;
  window.fetch = function (url, init) {
    const answer = original.apply(this, arguments);
    if (String(url).endsWith('/StampPageNumberPages')) {
      const seen = { at: performance.now(), answeredAt: null, body: init?.body ?? '' };
      window.__stampRequest = seen;
      answer.then(() => (seen.answeredAt = performance.now()), () => {});
    }
    return answer;
  };
}

// Opens a fresh tab of the file's pages and the dialog on it, types the start numbers with the
// live stamp on, then applies: {ms, before, request, after, body, typing}. `before` runs from the
// click to the page's fetch of the call, `request` to its answer's arrival, `after` to the frame of the
// stamped tab; `body` is the request body the page posted.
async function ours(page, file) {
  await openFileAsTab(page, file, PAGES);
  await page.evaluate(() => window.__tarvex.stampPanels.pageNumbers.openPageNumbersDialog({ scope: 'all', drawBackground: true }));
  await page.locator('#pageNumOverlay').waitFor({ state: 'visible' });
  await page.check('#pageNumScopeAll');
  await page.check('#chkPageNumBackground');
  await page.check('#chkPageNumLivePreview');
  const typing = await page.evaluate(async (count) => {
    const input = document.getElementById('inpPageNumStart');
    const queue = window.__tarvex.rendering.queue;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const before = queue.waitingCount + queue.runningCount;
    const times = [];
    let queued = 0;
    for (let i = 0; i < count; i += 1) {
      input.value = String(1 + (i % 9));
      const t = performance.now();
      input.dispatchEvent(new Event('input', { bubbles: true }));
      times.push(performance.now() - t);
      queued = Math.max(queued, queue.waitingCount + queue.runningCount - before);
      await new Promise((r) => requestAnimationFrame(r));
    }
    input.value = '1';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    times.sort((a, b) => a - b);
    return { p95: times[Math.floor(times.length * 0.95)], queued };
  }, TYPED);
  await page.uncheck('#chkPageNumLivePreview');

  const clicked = await page.evaluate(async () => {
    const tab = window.__tarvex.pageCore.activeSession();
    window.__stampRequest = null;
    const started = performance.now();
    document.getElementById('btnPageNumApplyCurrent').click();
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      if (tab.items.every((e) => e.filePath.includes('pdf-merge-pagenum-'))) {
        const ended = performance.now();
        const seen = window.__stampRequest;
        return { ms: ended - started, before: seen.at - started, answered: seen.answeredAt - started };
      }
      if (performance.now() - started > 900_000) throw new Error('the stamped tab never came');
    }
  });
  // A long body goes as a Blob.
  const body = await page.evaluate(async () => {
    const sent = window.__stampRequest.body;
    return typeof sent === 'string' ? sent : sent.text();
  });
  const stamped = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.length);
  if (stamped !== PAGES) throw new Error(`${stamped} entries after the stamp`);
  const { before, answered } = clicked;

  // The stamped tab does not stay: the next round starts from the same page state.
  await page.evaluate(async () => {
    const core = window.__tarvex.pageCore;
    window.__tarvex.stampPanels.pageNumbers.closePageNumbersDialog(true);
    for (const tab of core.store.tabList()) {
      tab.dirty = false;
      await core.closeTab(tab.id);
    }
  });
  return { ms: clicked.ms, before, request: answered - before, after: clicked.ms - answered, body, typing };
}

// The page's request body posted from here: the call's time to its parsed answer.
async function direct(program, body) {
  const started = performance.now();
  const response = await fetch(`${program.origin}/__bridge/call/StampPageNumberPages`, {
    method: 'POST',
    headers: { 'X-Tarvex-Token': program.token, 'Content-Type': 'application/json' },
    body,
  });
  const answer = await response.json();
  const ms = performance.now() - started;
  if (answer.error) throw new Error(`StampPageNumberPages: ${answer.error}`);
  if (answer.result?.length !== PAGES) throw new Error(`${answer.result?.length} results of the direct call`);
  return ms;
}

// The page's jobs must be the bench's: every page, the bar on, one label each.
function checkBody(body) {
  const [jobs] = JSON.parse(body);
  if (jobs.length !== PAGES) throw new Error(`the page sent ${jobs.length} jobs`);
  const wrong = jobs.findIndex((j, i) => !j.opts.drawBackground || j.opts.number !== i + 1 || j.item.pageNo !== i + 1);
  if (wrong >= 0) throw new Error(`the page's job ${wrong + 1} is not the bench's`);
}

async function main() {
  const rounds = Math.max(3, Number(process.argv[2]) || ROUNDS);
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-page-numbers-bench-'));
  const { program, browser } = await startWorkbench({ open: false });
  await browser.page.addInitScript(recordStampRequests);
  await browser.page.goto(program.url);
  await waitForWorkspace(browser.page);
  try {
    const file = path.join(folder, 'bench.pdf');
    await writeMarkedPdf(file, Array.from({ length: PAGES }, () => ({ width: A4.width, height: A4.height })));
    const labels = path.join(folder, 'labels.pdf');
    await writeFile(labels, labelsPdf(PAGES));
    const peerOut = path.join(folder, 'peer');

    const runs = { ours: [], direct: [], peer: [] };
    let { body } = await ours(browser.page, file);
    checkBody(body);
    const steps = {
      ours: async () => {
        const mine = await ours(browser.page, file);
        body = mine.body;
        runs.ours.push(mine);
      },
      direct: async () => runs.direct.push(await direct(program, body)),
      peer: async () => {
        await rm(peerOut, { recursive: true, force: true });
        await mkdir(peerOut);
        const peer = await timeProgram('qpdf', [file, '--overlay', labels, '--', '--split-pages', path.join(peerOut, 'out-%d.pdf')]);
        const written = (await readdir(peerOut)).length;
        if (written !== PAGES) throw new Error(`qpdf wrote ${written} files`);
        runs.peer.push(peer.ms);
      },
    };
    const order = ['ours', 'direct', 'peer'];
    const loads = [];
    for (let r = 0; r < rounds; r += 1) {
      loads.push(loadavg()[0]);
      for (let k = 0; k < order.length; k += 1) await steps[order[(r + k) % order.length]]();
    }
    checkBody(body);

    const pick = (key) => runs.ours.map((m) => m[key]);
    const oursMs = median(pick('ms'));
    const directMs = median(runs.direct);
    const peerMs = median(runs.peer);
    const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
    console.log(`Page numbers on a bar, ${PAGES} A4 pages, ${rounds} interleaved rounds (medians; load ${list(loads.map((l) => l * 100)).replaceAll(/(\d+)/g, (d) => (d / 100).toFixed(2))}):`);
    printTable([
      ['run', 'median ms', 'ratio', 'target', 'rounds'],
      ['ours: apply click to stamped tab', oursMs.toFixed(0), '', '', list(pick('ms'))],
      ['  click to request', median(pick('before')).toFixed(0), '', '', list(pick('before'))],
      ['  request to answer', median(pick('request')).toFixed(0), '', '', list(pick('request'))],
      ['  answer to stamped tab', median(pick('after')).toFixed(0), '', '', list(pick('after'))],
      ['StampPageNumberPages called directly', directMs.toFixed(0), (oursMs / directMs).toFixed(2), `≤ ${TARGETS.direct}`, list(runs.direct)],
      ['qpdf --overlay --split-pages', peerMs.toFixed(0), (oursMs / peerMs).toFixed(2), `≤ ${TARGETS.qpdf}`, list(runs.peer)],
    ]);
    // The same round's figures side by side: a load drift between rounds touches both alike.
    const paired = (other) => median(runs.ours.map((m, r) => m.ms / other[r])).toFixed(2);
    console.log(`Median of the rounds' own ratios: ${paired(runs.direct)} of the direct call, ${paired(runs.peer)} of qpdf`);
    const typing = runs.ours.map((m) => m.typing);
    console.log(
      `Typing the start number with the live stamp on, ${TYPED} events a round: p95 ${median(typing.map((t) => t.p95)).toFixed(2)} ms per event (median of rounds; target < ${TARGETS.eventMs}), page renders queued at most: ${Math.max(...typing.map((t) => t.queued))}`,
    );
  } finally {
    await stopWorkbench({ program, browser });
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
