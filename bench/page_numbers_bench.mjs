// Page numbers on a rounded bar on every page of a 2,000-page A4 tab, in one run:
// - ours: the page numbers dialog in the page (`--serve --test-hooks`), timed from the click on
//   "현재 탭에 적용" to the frame in which every entry of the tab is its stamped result;
// - the direct call: StampPageNumberPages with the same jobs, called on the same program's
//   bridge from here (what the dialog adds is the difference), once before and once after ours,
//   so that neither side alone has the file's pages warm; ours is set beside their mean;
// - the peer: `qpdf in.pdf --overlay labels.pdf -- --split-pages out-%d.pdf`, one-page outputs as
//   ours, where labels.pdf holds the same labels on bars, written before timing.
// Then, on that tab with the live stamp on, 60 typed start numbers: the page's handling of each
// input event (p95), and the page renders queued meanwhile (none should be).
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/page_numbers_bench.mjs

import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { pdfBytes, writeMarkedPdf } from '../tools/pdf-quillmer/frontend/e2e/pdf-writer.js';
import { startWorkbench, stopWorkbench } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { callBridge, printTable, timeProgram } from './page_bench_tools.mjs';

const PAGES = 2000;
const A4 = { width: 595.28, height: 841.89 };
const PT_PER_MM = 72 / 25.4;
const BAR = { widthMM: 30, heightMM: 9, offsetMM: 10, sizePt: 10 };
const TYPED = 60;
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

const jobOptions = (number) => ({
  format: '- {#} -',
  prefix: '',
  suffix: '',
  number,
  fontPath: '',
  fontSizePt: BAR.sizePt,
  align: 'center',
  vAlign: 'bottom',
  mirrorSide: false,
  offsetBottomMM: BAR.offsetMM,
  offsetSideMM: 12,
  drawBackground: true,
  backgroundWidthMM: BAR.widthMM,
  backgroundHeightMM: BAR.heightMM,
  backgroundColor: '#174f76',
});

const itemOf = (file, pageNo) => ({
  filePath: file,
  originalFilePath: file,
  pageNo,
  rotation: 0,
  widthMM: 210,
  heightMM: 297,
  cropLeft: 0,
  cropBottom: 0,
  cropRight: 1,
  cropTop: 1,
  scaleX: 1,
  scaleY: 1,
});

async function ours(page, file) {
  const entries = Array.from({ length: PAGES }, (_, i) => ({ filePath: file, pageNo: i + 1, widthMM: 210, heightMM: 297, sourceName: 'bench.pdf' }));
  await page.evaluate(
    ([list]) => {
      const core = window.__tarvex.pageCore;
      const tab = core.openNewTab('left');
      tab.items = list.map((e, i) => ({ id: `bench-${i + 1}`, originalFilePath: e.filePath, rotation: 0, isBlank: false, ...e }));
      tab.selectedIds = new Set([tab.items[0].id]);
      tab.anchorId = tab.items[0].id;
      core.renderAll();
    },
    [entries],
  );
  await page.evaluate(() => window.__tarvex.stampPanels.pageNumbers.openPageNumbersDialog({ scope: 'all', drawBackground: true }));
  await page.locator('#pageNumOverlay').waitFor({ state: 'visible' });
  await page.check('#pageNumScopeAll');
  await page.check('#chkPageNumBackground');
  // The typed start numbers with the live stamp on: each input event's handling and the page
  // renders queued meanwhile.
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
  const ms = await page.evaluate(async () => {
    const tab = window.__tarvex.pageCore.activeSession();
    const started = performance.now();
    document.getElementById('btnPageNumApplyCurrent').click();
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      if (tab.items.every((e) => e.filePath.includes('pdf-merge-pagenum-'))) return performance.now() - started;
      if (performance.now() - started > 900_000) throw new Error('the stamped tab never came');
    }
  });
  const stamped = await page.evaluate(() => window.__tarvex.pageCore.activeSession().items.length);
  if (stamped !== PAGES) throw new Error(`${stamped} entries after the stamp`);
  return { ms, typing };
}

async function direct(program, file) {
  const jobs = Array.from({ length: PAGES }, (_, i) => ({ item: itemOf(file, i + 1), opts: jobOptions(i + 1) }));
  const started = performance.now();
  const results = await callBridge(program, 'StampPageNumberPages', [jobs]);
  const ms = performance.now() - started;
  if (results.length !== PAGES) throw new Error(`${results.length} results of the direct call`);
  return ms;
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-page-numbers-bench-'));
  const { program, browser } = await startWorkbench();
  try {
    const file = path.join(folder, 'bench.pdf');
    await writeMarkedPdf(file, Array.from({ length: PAGES }, () => ({ width: A4.width, height: A4.height })));
    const labels = path.join(folder, 'labels.pdf');
    await writeFile(labels, labelsPdf(PAGES));

    const directBefore = await direct(program, file);
    const mine = await ours(browser.page, file);
    const directAfter = await direct(program, file);
    const directMs = (directBefore + directAfter) / 2;
    const peerOut = path.join(folder, 'peer');
    await mkdir(peerOut);
    const peer = await timeProgram('qpdf', [file, '--overlay', labels, '--', '--split-pages', path.join(peerOut, 'out-%d.pdf')]);
    const peerFiles = (await readdir(peerOut)).length;
    if (peerFiles !== PAGES) throw new Error(`qpdf wrote ${peerFiles} files`);

    console.log(`Page numbers on a bar, ${PAGES} A4 pages, one run:`);
    printTable([
      ['run', 'ms', 'ratio', 'target'],
      ['ours: apply click to stamped tab', mine.ms.toFixed(0), '', ''],
      [`StampPageNumberPages called directly (${directBefore.toFixed(0)}, ${directAfter.toFixed(0)})`, directMs.toFixed(0), (mine.ms / directMs).toFixed(2), `≤ ${TARGETS.direct}`],
      ['qpdf --overlay --split-pages', peer.ms.toFixed(0), (mine.ms / peer.ms).toFixed(2), `≤ ${TARGETS.qpdf}`],
    ]);
    console.log(
      `Typing the start number with the live stamp on, ${TYPED} events: p95 ${mine.typing.p95.toFixed(2)} ms per event (target < ${TARGETS.eventMs}), page renders queued: ${mine.typing.queued}`,
    );
  } finally {
    await stopWorkbench({ program, browser });
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
