// The bleed panel in the real page against the real program: an A4 document and one page
// already larger than the finished size, grown to 216 × 303 mm from the "page-bleed-js"
// plug-in's panel, saved and read back with qpdf and poppler (sizes and trim boxes).

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { activeTab, addFiles, answerNextDialog, makeFolder, startWorkbench, stopWorkbench, waitForEntries, waitForRenderIdle, waitForSaved } from './workbench.js';

const run = promisify(execFile);
const A4 = { width: 595.2756, height: 841.8898 };
const LARGE = { width: 623.622, height: 878.74 }; // 220 × 310 mm

let folder;
let source;
let program;
let browser;

before(async () => {
  folder = await makeFolder('bleed');
  source = path.join(folder, 'book.pdf');
  await writeMarkedPdf(source, [A4, LARGE, A4]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

async function savedBoxes(file) {
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-box', '-f', '1', '-l', '10', file]);
  const sizes = [...stdout.matchAll(/^Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  const trims = [...stdout.matchAll(/^Page\s+\d+\s+TrimBox:\s+([\d.\s]+)$/gm)].map((m) => m[1].trim().split(/\s+/).map(Number));
  return { sizes, trims };
}

test('the bleed panel grows A4 pages to 216 × 303 mm, keeps the larger page, and the saved file says so', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 3);

  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'page-bleed-js');
  });
  const panel = page.locator('#pageBleedOverlay');
  await panel.waitFor({ state: 'visible' });
  // The AI method waits for the AI connection: it is offered disabled, and the hint says why.
  assert.equal(await page.$eval('#selPageBleedMethod option[value="ai"]', (o) => o.disabled), true);
  assert.match(await page.textContent('#pageBleedMethodHint'), /AI 연결 설정 기능이 준비된 뒤/);

  await page.locator('input[name="pageBleedScope"][value="all"]').check();
  await page.selectOption('#selPageBleedMethod', 'symmetric');
  await page.waitForFunction(() => document.getElementById('pageBleedSizeSummary').textContent.includes('적용 범위 3페이지'));
  assert.match(await page.textContent('#pageBleedSizeSummary'), /2페이지 확장 · 1페이지 유지/);

  await page.locator('#btnPageBleedApply').click();
  await page.waitForFunction(
    () => window.__tarvex.pageCore.activeSession().items.filter((e) => Math.abs(e.widthMM - 216) < 0.01).length === 2,
    null,
    { timeout: 30_000 },
  );
  const tab = await activeTab(page);
  assert.deepEqual(
    tab.items.map((e) => [Math.round(e.widthMM * 10) / 10, Math.round(e.heightMM * 10) / 10]),
    [
      [216, 303],
      [220, 310],
      [216, 303],
    ],
  );
  await page.waitForFunction(() => !document.getElementById('pageBleedResult').hidden);
  assert.match(await page.textContent('#pageBleedResult'), /2페이지 확장 · 1페이지 유지 \(완성 크기 이상\)/);

  const target = path.join(folder, 'bled.pdf');
  await answerNextDialog(page, target);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, target);
  const { sizes, trims } = await savedBoxes(target);
  const round = (v) => Math.round(v * 10) / 10;
  assert.deepEqual(sizes.map(([w, h]) => [round(w), round(h)]), [
    [612.3, 858.9],
    [623.6, 878.7],
    [612.3, 858.9],
  ]);
  assert.deepEqual(trims[0].map(round), [8.5, 8.5, 603.8, 850.4]);
});
