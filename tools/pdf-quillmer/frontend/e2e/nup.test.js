// The n-up dialog against the real program: five A4 pages two to a sheet in the current tab
// (checked with qpdf and pdfinfo, then undone), and the custom layout editor: a handle dragged
// one cell to the right merges two slots, the layout is saved as a preset and comes back through
// the scripted open dialog.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { addFiles, answerNextDialog, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const run = promisify(execFile);
const A4 = { width: 595.2756, height: 841.8898 };

let folder;
let five;
let program;
let browser;
let dataHome;

before(async () => {
  folder = await makeFolder('nup');
  five = path.join(folder, 'five.pdf');
  await writeMarkedPdf(
    five,
    [1, 2, 3, 4, 5].map(() => A4),
  );
  ({ program, browser } = await startWorkbench({
    prepare: ({ dataHome: home }) => {
      dataHome = home;
    },
  }));
});

after(() => stopWorkbench({ program, browser, folder }));

const items = (page) => page.evaluate(() => (window.__tarvex.pageCore.activeSession()?.items ?? []).map((e) => ({ ...e })));

async function fill(page, values) {
  for (const [id, value] of Object.entries(values)) {
    await page.fill(`#${id}`, String(value));
    await page.locator(`#${id}`).dispatchEvent('change');
  }
}

test('five A4 pages two to an automatic sheet replace the tab in place, and Ctrl+Z brings them back', async () => {
  const { page } = browser;
  await addFiles(page, [five]);
  await waitForEntries(page, 5);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'nup-js');
  });
  await page.locator('#nupOverlay').waitFor({ state: 'visible' });
  await page.locator('#nupScopeAll').check();
  await page.locator('#nupPaperAuto').check();
  await fill(page, { inpNUpCols: 2, inpNUpRows: 1, inpNUpMarginTop: 0, inpNUpMarginBottom: 0, inpNUpMarginLeft: 0, inpNUpMarginRight: 0 });
  await page.waitForFunction(() => document.getElementById('nupHintValue').textContent === '자동 대지 420.0×297.0 mm');
  assert.equal(await page.locator('#nupLayoutSummary').textContent(), '2×1 단면 · 5페이지 → 3쪽');
  await page.locator('#btnNUpApplyCurrent').click();
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.every((e) => /pdf-merge-nup-/.test(e.filePath)), null, {
    timeout: 20_000,
  });
  const sheets = await items(page);
  assert.equal(sheets.length, 3);
  assert.deepEqual(
    sheets.map((e) => [e.pageNo, Math.round(e.widthMM), Math.round(e.heightMM)]),
    [
      [1, 420, 297],
      [2, 420, 297],
      [3, 420, 297],
    ],
  );
  const file = sheets[0].filePath;
  await run('qpdf', ['--check', file]);
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '3', file]);
  const sizes = [...stdout.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/g)].map((m) => [Math.round(m[1]), Math.round(m[2])]);
  assert.deepEqual(sizes, [
    [1191, 842],
    [1191, 842],
    [1191, 842],
  ]);
  await page.locator('#pageGrid').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 5);
  assert.ok((await items(page)).every((e) => e.filePath === five));
});

test('a handle dragged one cell merges two slots, saved as a preset and opened again', async () => {
  const { page } = browser;
  if ((await items(page)).length === 0) {
    await addFiles(page, [five]);
    await waitForEntries(page, 5);
  }
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'custom-nup-js');
  });
  const dialog = page.locator('#nupOverlay[data-custom-nup-only="true"]');
  await dialog.waitFor({ state: 'visible' });
  await page.locator('#nupCustomEditor').waitFor({ state: 'visible' });
  await fill(page, { inpNUpCols: 2, inpNUpRows: 1 });
  await page.waitForFunction(() => document.querySelectorAll('#nupCustomSlotGrid .nup-slot').length === 2);

  // The panel's footer stays in view over its lower part, as a user sees it: bring the grid up
  // to the middle before reaching for its handle.
  await page.locator('#nupCustomSlotGrid').evaluate((grid) => grid.scrollIntoView({ block: 'center' }));
  const handle = page.locator('#nupCustomSlotGrid .nup-slot[data-index="0"] .nup-slot-handle-e');
  const target = await page.locator('#nupCustomSlotGrid .nup-slot[data-index="1"]').boundingBox();
  const from = await handle.boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + target.width * 0.7, target.y + target.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelectorAll('#nupCustomSlotGrid .nup-slot').length === 1);
  assert.equal(await page.locator('#nupCustomSlotGrid .nup-slot.is-merged').count(), 1);

  await page.fill('#inpNUpPresetName', '한 장 크게');
  await page.locator('#btnNUpPresetSave').click();
  const saved = path.join(dataHome, 'TarvexPDF', '한 장 크게.set');
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('프리셋을 저장했습니다: 한 장 크게.set')));
  const preset = JSON.parse(await readFile(saved, 'utf8'));
  assert.equal(preset.format, 'tarvex-pdf-custom-nup');
  assert.deepEqual(preset.settings.customSlots, [{ pageNo: 1, rotation: 0, col: 0, row: 0, colSpan: 2, rowSpan: 1 }]);

  // Another grid, then the preset back through the open dialog.
  await fill(page, { inpNUpCols: 3, inpNUpRows: 2 });
  await page.waitForFunction(() => document.querySelectorAll('#nupCustomSlotGrid .nup-slot').length === 6);
  await answerNextDialog(page, saved);
  await page.locator('#btnNUpPresetLoad').click();
  await page.waitForFunction(() => document.querySelectorAll('#nupCustomSlotGrid .nup-slot').length === 1);
  assert.equal(await page.inputValue('#inpNUpCols'), '2');
  assert.equal(await page.inputValue('#inpNUpRows'), '1');
  assert.equal(await page.locator('#nupCustomSlotGrid .nup-slot.is-merged').count(), 1);
  assert.equal(
    await page
      .locator('#nupHint')
      .textContent()
      .then((t) => t.startsWith('모든 페이지')),
    true,
  );
});
