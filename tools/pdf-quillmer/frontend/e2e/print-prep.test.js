// The print-preparation panel in the real page against the real program: a three-page file
// whose first page has white paint that overprints, a spot-coloured (Separation) fill and a
// line of text in an embedded TrueType font, inspected from the panel, fixed into a new tab
// and saved, the saved file read back with qpdf and pdftotext and rendered by MuPDF; then the
// fix in place and its undo; and Escape on the panel.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import {
  activeTab,
  addFiles,
  answerNextDialog,
  makeFolder,
  renderGray,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const SIZE = { width: 300, height: 200 };
// The largest grey step between the page as it was and as fixed: four decimals of CMYK.
const RENDER_TOLERANCE = 2;

let folder;
let source;
let program;
let browser;

// White letters in the top right, drawn from the embedded program one glyph a text object, so
// their places depend on no widths.
const TEXT_BOX = { x0: 150, x1: 270, y0: 0, y1: 60 };
const FONT_FILE = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

const GOLD = '[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.6 0.9 0.1] /N 1 >>]';

// Page 1: a black ground, a gold square, a white square that overprints. Pages 2 and 3: gray.
async function writePrintFile(file) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const tree = add(null);
  const stream = (content) => add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`);
  const program = (await readFile(FONT_FILE)).toString('hex');
  const fontFile = add(`<< /Length ${program.length + 1} /Length1 ${program.length / 2} /Filter /ASCIIHexDecode >>\nstream\n${program}>endstream`);
  const descriptor = add(
    `<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 ${fontFile} 0 R >>`,
  );
  const font = add(`<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor ${descriptor} 0 R >>`);
  const contents = [
    '0 g 0 0 300 200 re f\n1 g BT /F1 30 Tf 160 160 Td (A) Tj ET BT /F1 30 Tf 200 160 Td (B) Tj ET\n' +
      '/Gold cs 0.5 scn 200 60 60 60 re f\n/OP1 gs 1 g 40 40 100 100 re f\n',
    '0.5 g 0 0 150 200 re f\n',
    '0.3 g 0 0 150 200 re f\n',
  ].map(stream);
  const resources = `<< /ExtGState << /OP1 << /op true /OP true >> >> /ColorSpace << /Gold ${GOLD} >> /Font << /F1 ${font} 0 R >> >>`;
  const kids = contents.map((c) =>
    add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${SIZE.width} ${SIZE.height}] /Resources ${resources} /Contents ${c} 0 R >>`),
  );
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  await writeFile(file, pdfBytes(objects, catalog));
}

before(async () => {
  folder = await makeFolder('print-prep');
  source = path.join(folder, 'print.pdf');
  await writePrintFile(source);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

const panelShown = (page) => page.locator('#printPrepOverlay').waitFor({ state: 'visible' });
const idle = (page) => page.waitForFunction(() => document.getElementById('printPrepOverlay').getAttribute('aria-busy') === 'false');

// The largest grey step between the page as it was and as fixed outside the text (four
// decimals of CMYK), and the share of the text's pixels that differ by more than an
// anti-aliased edge does.
async function renderSteps(a, b) {
  const ra = await renderGray(folder, a);
  const rb = await renderGray(folder, b);
  assert.deepEqual([ra.width, ra.height], [rb.width, rb.height]);
  let worst = 0;
  let textOff = 0;
  let textPixels = 0;
  let textInk = 0;
  for (let y = 0; y < ra.height; y += 1) {
    for (let x = 0; x < ra.width; x += 1) {
      const step = Math.abs(ra.levelAt(x, y) - rb.levelAt(x, y));
      if (x >= TEXT_BOX.x0 && x < TEXT_BOX.x1 && y >= TEXT_BOX.y0 && y < TEXT_BOX.y1) {
        textPixels += 1;
        if (step > 96) textOff += 1;
        if (ra.levelAt(x, y) > 128) textInk += 1;
      } else {
        worst = Math.max(worst, step);
      }
    }
  }
  return { worst, textShare: textOff / textPixels, textInk };
}

test('the panel inspects the pages and its fixes go to a new tab that saves without spot colour or text', async () => {
  const { page } = browser;
  await addFiles(page, [source]);
  await waitForEntries(page, 3);
  await waitForRenderIdle(page);
  // The plug-in row's button is enabled (its host members exist); it runs the plug-in's command.
  await page.waitForFunction(() => !document.getElementById('btnPluginPrintPrep').disabled);
  await page.evaluate(() => window.__tarvex.commands.run('runPlugin', 'print-prep-js'));
  await panelShown(page);
  await idle(page);

  await page.locator('input[name="printPrepScope"][value="all"]').check();
  await page.locator('#chkPrintPrepSpot').check();
  await page.locator('#chkPrintPrepOutline').check();
  await page.waitForFunction(
    () => document.getElementById('printPrepSummary').textContent === '적용 범위 3페이지\n고칠 항목: 흰색 오버프린트 · 글꼴 윤곽선 · 별색 CMYK',
  );

  await page.locator('#btnPrintPrepInspect').click();
  // The resting text names overprint too: wait for a finding's level label.
  await page.waitForFunction(() => /참고 · 오버프린트/.test(document.getElementById('printPrepFindings').textContent), null, { timeout: 30_000 });
  const findings = await page.textContent('#printPrepFindings');
  assert.match(findings, /참고 · 오버프린트 \(1쪽\)/);
  assert.match(findings, /참고 · 별색 \(1쪽\)/);

  const before = await activeTab(page);
  await page.locator('#btnPrintPrepNewTab').click();
  await page.waitForFunction((id) => window.__tarvex.pageCore.activeSession().id !== id, before.id, { timeout: 30_000 });
  await idle(page);
  const tab = await activeTab(page);
  assert.ok(tab.title.endsWith('_[인쇄준비]'), tab.title);
  assert.equal(tab.items.length, 3);
  assert.match(tab.items[0].filePath, /pdf-merge-prep-[^/]*\.pdf$/);
  assert.equal(tab.items[1].filePath, source);
  assert.equal(tab.items[2].filePath, source);
  assert.deepEqual(
    tab.items.map((e) => e.pageNo),
    [1, 2, 3],
  );
  const note = await page.textContent('#printPrepResult');
  assert.match(note, /^1페이지 수정 · 2페이지 유지\n1쪽: 흰색 오버프린트 1곳 해제\. 별색 1곳 CMYK 변환\. 글자 2곳 곡선 변환\./);

  const saved = path.join(folder, 'fixed.pdf');
  await answerNextDialog(page, saved);
  await waitForRenderIdle(page);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, saved);
  await run('qpdf', ['--check', saved]);
  const { stdout } = await run('qpdf', ['--qdf', '--object-streams=disable', saved, '-'], { maxBuffer: 64 << 20 });
  assert.doesNotMatch(stdout, /\/Gold\s+cs/);
  assert.doesNotMatch(stdout, /\bscn\b/);
  assert.match(stdout, /\/op false/);
  assert.doesNotMatch(stdout, /\/FontFile2/, 'no font program is left');
  const text = await run('pdftotext', [saved, '-']);
  assert.equal(text.stdout.trim(), '', 'no text can be extracted');
  const steps = await renderSteps(source, saved);
  assert.ok(steps.worst <= RENDER_TOLERANCE, `largest step ${steps.worst}`);
  assert.ok(steps.textInk > 50, 'the white letters show on the source');
  assert.ok(steps.textShare <= 0.02, `text differs at ${steps.textShare}`);
});

test('the fix in place is one undo step', async () => {
  const { page } = browser;
  await page.locator('#documentTabs .document-tab').first().click();
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[0].filePath === f, source);
  await page.locator('#btnPrintPrepApply').click();
  await page.waitForFunction(() => /pdf-merge-prep-/.test(window.__tarvex.pageCore.activeSession().items[0].filePath), null, { timeout: 30_000 });
  await idle(page);
  await page.locator('body').press('Control+z');
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[0].filePath === f, source);
  const tab = await activeTab(page);
  assert.deepEqual(
    tab.items.map((e) => e.filePath),
    [source, source, source],
  );
});

test('Escape collapses the panel and leaves it open', async () => {
  const { page } = browser;
  await panelShown(page);
  await page.locator('#printPrepFindings').click();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('workspace').classList.contains('inspector-collapsed'));
  assert.equal(await page.$eval('#printPrepOverlay', (el) => el.hidden), false);
});
