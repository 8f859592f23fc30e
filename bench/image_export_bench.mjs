// The image export of 10 and 100 A4 pages at 150 dpi through the page, beside MuPDF's
// `mutool draw -r 150 -o page-%03d.png` of the same pages (process start included), the peak
// memory of both and the bytes each wrote: the back end renders and writes a few pages a call,
// so the page's and the program's peaks should stay about flat from 10 to 100 pages, as
// MuPDF's does.
//
// Ours: the program (`--serve --test-hooks`) with a tab of the file's pages; timed from the
// click on "폴더 선택 후 내보내기" (the folder dialog answered by the test hooks) to the success
// toast, so rendering, encoding and writing are all in. A fresh program and browser for each
// size, so each peak belongs to its own export.
//
// Run: TARVEXPDF_BIN=build-x/tools/pdf-quillmer/shell/tarvexpdf node bench/image_export_bench.mjs

import { mkdir, mkdtemp, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  answerNextDialog,
  startWorkbench,
  stopWorkbench,
  waitForCards,
} from '../tools/pdf-quillmer/frontend/e2e/workbench.js';
import { heapSampler, max, mib, openFileAsTab, peakRss, printTable, rendererPeakRss, sampleWhile, timeProgram } from './page_bench_tools.mjs';
import { writeMixedPdf } from './thumbnail_fixture.mjs';

const DPI = 150;
const SIZES = [10, 100];
const TARGET_RATIO = 1.3;

async function bytesIn(folder) {
  let total = 0;
  for (const name of await readdir(folder)) total += (await stat(path.join(folder, name))).size;
  return total;
}

async function ours(file, pages, out) {
  const { program, browser } = await startWorkbench();
  try {
    const { page, context } = browser;
    await openFileAsTab(page, file, pages);
    await waitForCards(page, Math.min(pages, 12)).catch(() => {});
    await page.evaluate(() => window.__tarvex.commands.run('exportImages', {}));
    await page.locator('#inpImageExportDpi').fill(String(DPI));
    await answerNextDialog(page, out);
    const heap = sampleWhile(await heapSampler(context, page), 100);
    const started = performance.now();
    await page.locator('#btnImageExportApply').click();
    await page.waitForFunction(
      () => [...document.querySelectorAll('.toast')].some((n) => n.textContent.includes('그림 파일을 저장했습니다')),
      null,
      { timeout: 600_000, polling: 50 },
    );
    const ms = performance.now() - started;
    const heaps = await heap();
    const files = (await readdir(path.join(out, '그림 내보내기'))).length;
    if (files !== pages) throw new Error(`exported ${files} files, not ${pages}`);
    return {
      ms,
      heap: max(heaps),
      renderer: await rendererPeakRss(),
      program: await peakRss(program.pid),
      written: await bytesIn(path.join(out, '그림 내보내기')),
    };
  } finally {
    await stopWorkbench({ program, browser });
  }
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-export-bench-'));
  try {
    const file = path.join(folder, 'bench.pdf');
    await writeMixedPdf(file, Math.max(...SIZES));
    const rows = [
      ['pages', 'TarvexPDF', 'mutool draw', 'ratio', 'page heap', 'page process', 'program', 'mutool peak', 'written', 'mutool wrote'],
    ];
    let worst = 0;
    for (const pages of SIZES) {
      const outOurs = path.join(folder, `ours-${pages}`);
      const outPeer = path.join(folder, `peer-${pages}`);
      await mkdir(outOurs);
      await mkdir(outPeer);
      const mine = await ours(file, pages, outOurs);
      const peer = await timeProgram('mutool', ['draw', '-r', String(DPI), '-o', path.join(outPeer, 'page-%03d.png'), file, `1-${pages}`]);
      const ratio = mine.ms / peer.ms;
      worst = Math.max(worst, ratio);
      rows.push([
        pages,
        `${(mine.ms / 1000).toFixed(2)} s`,
        `${(peer.ms / 1000).toFixed(2)} s`,
        `${ratio.toFixed(2)}×`,
        mib(mine.heap),
        mib(mine.renderer),
        mib(mine.program),
        mib(peer.peakRss),
        mib(mine.written),
        mib(await bytesIn(outPeer)),
      ]);
    }
    printTable(rows);
    console.log(`target: within ${TARGET_RATIO}× of mutool; worst ${worst.toFixed(2)}×${worst <= TARGET_RATIO ? '' : ' (missed)'}`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
