// The document font dialog in the real page against the real program: a tab with two embedded
// fonts and one missing shows both groups with their counts after Ctrl+D and closes on Escape;
// an empty tab opens nothing; page numbers stamped in NanumGothic then show as a NanumGothic
// subset among the fonts the document carries.

import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes, writeMarkedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, openInNewTab, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

const DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

let folder;
let fontsPdf;
let plainPdf;
let program;
let browser;

// One page selecting a subset and a fully embedded TrueType (both over one real program, hex
// coded so the file stays text) and Helvetica, which is not embedded.
async function writeFontsPdf(file) {
  const program = (await readFile(DEJAVU)).toString('hex');
  const content = 'BT /F1 12 Tf 20 60 Td (Sub) Tj /F2 12 Tf (Full) Tj /F3 12 Tf (Base) Tj ET\n';
  const trueType = (name) =>
    `<< /Type /Font /Subtype /TrueType /BaseFont /${name} /FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    trueType('ABCDEF+DejaVuSans'),
    trueType('DejaVuSans'),
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    '<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>',
    `<< /Filter /ASCIIHexDecode /Length ${program.length + 1} >>\nstream\n${program}>\nendstream`,
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

before(async () => {
  folder = await makeFolder('document-fonts');
  fontsPdf = path.join(folder, 'fonts.pdf');
  plainPdf = path.join(folder, 'plain.pdf');
  await writeFontsPdf(fontsPdf);
  await writeMarkedPdf(plainPdf, [{ width: 595, height: 842 }]);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// The dialog's groups as {title, fonts: [heading text]} once its list is rendered.
async function shownGroups(page) {
  await page.locator('#documentFontsOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.querySelectorAll('#documentFontsList .document-font-group').length === 2);
  return page.evaluate(() =>
    [...document.querySelectorAll('#documentFontsList .document-font-group')].map((group) => ({
      title: group.querySelector('h3').textContent,
      fonts: [...group.querySelectorAll('.document-font-item h4')].map((h) => h.textContent),
    })),
  );
}

test('Ctrl+D shows the embedded and the missing fonts with their counts; Escape closes', async () => {
  const { page } = browser;
  await addFiles(page, [fontsPdf]);
  await waitForEntries(page, 1);
  await page.waitForFunction(() => !document.getElementById('menuDocumentFonts').classList.contains('disabled'));
  await page.keyboard.press('Control+d');
  assert.deepEqual(await shownGroups(page), [
    { title: '문서에 포함된 글꼴 2', fonts: ['DejaVuSans (포함된 서브세트)', 'DejaVuSans (전체 포함)'] },
    { title: '포함되지 않은 글꼴 1', fonts: ['Helvetica (포함되지 않음)'] },
  ]);
  assert.equal(await page.textContent('#documentFontsSummary'), '포함 2 · 포함되지 않음 1');
  await page.keyboard.press('Escape');
  await page.locator('#documentFontsOverlay').waitFor({ state: 'hidden' });
});

test('an empty tab opens nothing', async () => {
  const { page } = browser;
  await page.evaluate(() => window.__tarvex.pageCore.openNewTab('left'));
  await page.waitForFunction(() => document.getElementById('menuDocumentFonts').classList.contains('disabled'));
  await page.keyboard.press('Control+d');
  const state = await page.evaluate(() => ({
    hidden: document.getElementById('documentFontsOverlay').hidden,
    toasts: document.body.textContent.includes('열린 문서가 없습니다.'),
  }));
  assert.deepEqual(state, { hidden: true, toasts: false });
});

test('page numbers stamped in NanumGothic show as a NanumGothic subset', async () => {
  const { page } = browser;
  await openInNewTab(page, [plainPdf]);
  await waitForEntries(page, 1);
  await page.evaluate(() => {
    window.__tarvex.commands.run('runPlugin', 'page-numbers-js');
  });
  await page.locator('#pageNumOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => /\/NanumGothic\.ttf$/.test(document.getElementById('selPageNumFont').value));
  await page.check('#pageNumScopeAll');
  await page.click('#btnPageNumApplyCurrent');
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.every((e) => /pdf-merge-pagenum-/.test(e.filePath)), null, {
    timeout: 20_000,
  });
  await page.keyboard.press('Escape');
  await page.locator('#pageNumOverlay').waitFor({ state: 'hidden' });
  await page.keyboard.press('Control+d');
  assert.deepEqual(await shownGroups(page), [
    { title: '문서에 포함된 글꼴 1', fonts: ['NanumGothic (포함된 서브세트)'] },
    { title: '포함되지 않은 글꼴 0', fonts: [] },
  ]);
});
