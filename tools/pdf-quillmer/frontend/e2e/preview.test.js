// The preview file server against the real program and the real display library: a PDF
// registered through App.OpenPDFPreviewURL is opened in the page by byte ranges (only the parts
// it needs cross the connection), counted and drawn, with every file the library needs served
// by the program itself.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import { makeFolder, startWorkbench, stopWorkbench } from './workbench.js';

const PAGE_COUNT = 3;
// Unused bytes between the pages and the cross-reference table: a range reader never needs
// them, a whole-file transfer would carry them.
const PADDING_BYTES = 1_200_000;

// A small valid PDF: PAGE_COUNT A5 pages, each with a black bar and its number in Helvetica.
function buildPdf() {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add('');
  const pages = add('');
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = [];
  for (let n = 1; n <= PAGE_COUNT; n += 1) {
    const content = `0 0 0 rg 40 300 340 60 re f BT /F1 24 Tf 40 200 Td (Page ${n}) Tj ET`;
    const contentRef = add(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    kids.push(
      add(`<< /Type /Page /Parent ${pages} 0 R /MediaBox [0 0 420 595] ` + `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${contentRef} 0 R >>`),
    );
  }
  add(`<< /Length ${PADDING_BYTES} >>\nstream\n${'%'.repeat(PADDING_BYTES)}\nendstream`);
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pages} 0 R >>`;
  objects[pages - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${PAGE_COUNT} >>`;

  return pdfBytes(objects, catalog);
}

let program;
let browser;
let folder;
let fixture;
let fixtureSize;

before(async () => {
  folder = await makeFolder('preview-e2e');
  fixture = path.join(folder, 'three pages.pdf');
  const bytes = buildPdf();
  fixtureSize = bytes.length;
  await writeFile(fixture, bytes);
  ({ program, browser } = await startWorkbench({ open: false }));
});

after(() => stopWorkbench({ program, browser, folder }));

test('a PDF opened through its preview URL is read by ranges and drawn in the page', async () => {
  const { page } = browser;
  const previewAnswers = [];
  const elsewhere = [];
  const failed = [];
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.protocol.startsWith('http') && url.origin !== program.origin) elsewhere.push(request.url());
  });
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (response.status() >= 400) failed.push(`${response.status()} ${url.pathname}`);
    if (!url.pathname.startsWith('/__tarvex_pdf__/')) return;
    previewAnswers.push({
      method: response.request().method(),
      range: response.request().headers().range ?? null,
      status: response.status(),
      contentRange: response.headers()['content-range'] ?? null,
      length: Number(response.headers()['content-length']),
    });
  });

  await page.goto(program.url);
  await page.waitForFunction(() => document.body.dataset.boot === 'ready', null, { timeout: 10_000 });

  const result = await page.evaluate(async (file) => {
    const { pdfDocuments } = window.__tarvex;
    const [doc, shared] = await Promise.all([pdfDocuments.loadPdfDocument(file), pdfDocuments.loadPdfDocument(file)]);
    const second = await pdfDocuments.getPdfPage(doc, 2);
    const viewport = second.getViewport({ scale: 1 });
    const canvas = document.createElement('canvas');
    canvas.width = viewport.width;
    canvas.height = viewport.height;
    const context = canvas.getContext('2d');
    await second.render({ canvasContext: context, viewport }).promise;
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] > 0 && pixels[i] < 64) dark += 1;
    const outside = await pdfDocuments.getPdfPage(doc, 4).then(
      () => null,
      (err) => err.message,
    );
    return { numPages: doc.numPages, shared: doc === shared, width: viewport.width, dark, outside };
  }, fixture);

  assert.equal(result.numPages, PAGE_COUNT);
  assert.equal(result.shared, true);
  assert.equal(result.width, 420);
  // The bar of 340 x 60 points, drawn at scale 1.
  assert.ok(result.dark >= 340 * 60 * 0.9, `dark pixels: ${result.dark}`);
  assert.equal(result.outside, '페이지 번호가 올바르지 않습니다: 4 / 3');

  // One size query (the two callers shared one load), then range reads that stay within the
  // file and carry less than the whole of it.
  assert.deepEqual(previewAnswers[0], { method: 'HEAD', range: null, status: 200, contentRange: null, length: fixtureSize });
  const reads = previewAnswers.slice(1);
  assert.ok(reads.length >= 1, JSON.stringify(previewAnswers));
  let carried = 0;
  for (const read of reads) {
    const [, first, last] = /^bytes=(\d+)-(\d+)$/.exec(read.range).map(Number);
    assert.equal(read.status, 206);
    assert.equal(read.contentRange, `bytes ${first}-${last}/${fixtureSize}`);
    assert.equal(read.length, last - first + 1);
    carried += read.length;
  }
  assert.ok(carried < fixtureSize, `carried ${carried} of ${fixtureSize} bytes`);
  assert.equal(previewAnswers.filter((a) => a.method === 'HEAD').length, 1);

  // Not the whole-file fallback.
  assert.deepEqual(
    warnings.filter((w) => w.includes('falling back')),
    [],
  );
  assert.deepEqual(elsewhere, []);
  assert.deepEqual(failed, []);
  assert.deepEqual(browser.pageErrors, []);
});

test('an unknown token answers 404, and a path that is not a PDF gets no URL', async () => {
  const answers = await browser.page.evaluate(async (file) => {
    const { App } = window.__tarvex;
    const url = await App.OpenPDFPreviewURL(file);
    const unknown = await fetch('/__tarvex_pdf__/0123456789abcdef0123456789abcdef');
    const refused = await App.OpenPDFPreviewURL(`${file}.txt`).then(
      () => null,
      (err) => err.message,
    );
    return {
      url,
      unknown: [unknown.status, await unknown.text()],
      refused,
    };
  }, fixture);
  assert.match(answers.url, /^\/__tarvex_pdf__\/[0-9a-f]{32}$/);
  assert.deepEqual(answers.unknown, [404, '404 page not found\n']);
  assert.equal(answers.refused, 'PDF 파일이 아닙니다: three pages.pdf.txt');
});
