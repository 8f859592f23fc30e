// The preview stage in the real page: the large preview of a real PDF page shows that page, the
// two-page views stand pages where a book would, and the continuous view of a long document
// keeps only a bounded number of pages rendered while it is scrolled through.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeMarkedPdf } from './pdf-writer.js';
import { canvasPicture, makeFolder, openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

const MM_PER_POINT = 25.4 / 72;
const LONG_COUNT = 500;
// Every page has a black square in its top-left quarter (pdf-writer.js).
const PAGE = { width: 300, height: 420 };

let program;
let browser;
let folder;
let shortPdf;
let longPdf;

before(async () => {
  folder = await makeFolder('stage');
  shortPdf = path.join(folder, 'three.pdf');
  longPdf = path.join(folder, 'long.pdf');
  await writeMarkedPdf(shortPdf, [PAGE, { width: 420, height: 300 }, PAGE]);
  await writeMarkedPdf(
    longPdf,
    Array.from({ length: LONG_COUNT }, () => PAGE),
  );
  ({ program, browser } = await startWorkbench({ viewport: { width: 1280, height: 900 } }));
});

after(() => stopWorkbench({ program, browser, folder }));

// A tab with one entry per size in `pages` (page 1, 2 … of the file), the first selected.
const openTab = (title, file, pages) =>
  openEntriesTab(
    browser.page,
    title,
    pages.map((page, i) => ({
      filePath: file,
      pageNo: i + 1,
      widthMM: page.width * MM_PER_POINT,
      heightMM: page.height * MM_PER_POINT,
      sourceName: 'marked.pdf',
    })),
  );

// The share of dark pixels of the large preview per quarter (top-left, top-right, bottom-left,
// bottom-right), its pixel size and its shown size.
const largePreviewPicture = () => canvasPicture(browser.page.locator('#largePreview'), { step: 2 });

const waitForLargePreview = (itemId) =>
  browser.page.waitForFunction(
    (id) => {
      const canvas = document.getElementById('largePreview');
      return canvas && canvas.width > 1 && canvas.closest('.preview-page-wrapper')?.dataset.itemId === id;
    },
    itemId,
    { timeout: 20_000 },
  );

test('the large preview shows the current page of a real PDF, and the facing view pairs it', async () => {
  await openTab('세 쪽', shortPdf, [PAGE, { width: 420, height: 300 }, PAGE]);
  await waitForLargePreview('세 쪽-1');
  const picture = await largePreviewPicture();
  const [tl, tr, bl, br] = picture.dark;
  assert.ok(tl > 0.9, `top-left quarter dark (${picture.dark})`);
  assert.ok(tr < 0.05 && bl < 0.05 && br < 0.05, `other quarters white (${picture.dark})`);
  // Fitted into the frame: as high as the frame allows, at the page's aspect.
  const [w, h] = picture.shown;
  assert.ok(Math.abs(w / h - 300 / 420) < 0.02, `shown ${w} × ${h}`);
  // Rendered at more than one device pixel per CSS pixel.
  assert.ok(picture.width >= w * 1.4, `${picture.width} pixels for ${w} CSS px`);
  // The colour label follows once the back end answered the page's colour mode.
  const statusReads = (text) =>
    browser.page.waitForFunction((want) => document.getElementById('statusPageInfo').textContent === want, text, {
      timeout: 15_000,
    });
  await statusReads('1 / 3 · 105.8 × 148.2 mm · RGB');
  const summary = await browser.page.evaluate(() => [
    document.getElementById('inpCurrentPage').value,
    document.getElementById('pageSummaryTotal').textContent,
    document.getElementById('previewPageSize').textContent,
    document.getElementById('previewColorMode').textContent,
  ]);
  assert.deepEqual(summary, ['1', '/ 3 페이지', '105.8 × 148.2 mm', 'RGB']);

  // Facing: page 1 stands alone on the right; a step goes to page 3, paired with page 2.
  const showsSides = (expected) =>
    browser.page.waitForFunction(
      (want) =>
        [...document.querySelectorAll('#largePreviewFrame .preview-page-wrapper')]
          .map((w) => (w.classList.contains('is-placeholder') ? 'empty' : w.dataset.itemId))
          .join(',') === want,
      expected.join(','),
      { timeout: 20_000 },
    );
  await browser.page.evaluate(() => window.__tarvex.commands.run('viewMode', 'facing'));
  await showsSides(['empty', '세 쪽-1']);
  await browser.page.evaluate(() => window.__tarvex.commands.run('stepPreviewPage', 1));
  await showsSides(['세 쪽-2', '세 쪽-3']);
  await waitForLargePreview('세 쪽-3');
  await statusReads('2–3 / 3 · 105.8 × 148.2 mm · RGB');
  assert.deepEqual(browser.pageErrors, []);
});

test('continuous view of 500 pages keeps at most 20 pages rendered while scrolling through', async () => {
  await openTab(
    '긴 문서',
    longPdf,
    Array.from({ length: LONG_COUNT }, () => PAGE),
  );
  await browser.page.evaluate(() => {
    const { commands } = window.__tarvex;
    commands.run('viewMode', 'single');
    commands.run('toggleContinuous');
  });
  await browser.page.waitForFunction((n) => document.querySelectorAll('#largePreviewFrame .preview-slot').length === n, LONG_COUNT, { timeout: 20_000 });

  // Rendered canvases, and whether every page meeting the frame's view is drawn.
  const state = () =>
    browser.page.evaluate(() => {
      const frame = document.getElementById('largePreviewFrame');
      const view = frame.getBoundingClientRect();
      const wrappers = [...frame.querySelectorAll('.preview-page-wrapper[data-item-id]')];
      const inView = wrappers.filter((w) => {
        const r = w.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      });
      const session = window.__tarvex.pageCore.activeSession();
      return {
        rendered: wrappers.filter((w) => w.querySelector('canvas').width > 1).length,
        viewDrawn: inView.length > 0 && inView.every((w) => w.querySelector('canvas').width > 1),
        current: session.anchorId,
      };
    });
  const settle = async () => {
    await browser.page.waitForFunction(
      () => {
        const frame = document.getElementById('largePreviewFrame');
        const view = frame.getBoundingClientRect();
        const q = window.__tarvex.rendering.queue;
        const inView = [...frame.querySelectorAll('.preview-page-wrapper[data-item-id]')].filter((w) => {
          const r = w.getBoundingClientRect();
          return r.bottom > view.top && r.top < view.bottom;
        });
        return q.runningCount === 0 && frame.dataset.continuousIdle === '1' && inView.length > 0 && inView.every((w) => w.querySelector('canvas').width > 1);
      },
      null,
      { timeout: 30_000 },
    );
    return state();
  };

  let most = 0;
  let first = await settle();
  most = Math.max(most, first.rendered);
  // Page after page from the top (each step shows new pages), then jumps to the middle and
  // the end: the rendered total never passes 20.
  const frameHeight = await browser.page.$eval('#largePreviewFrame', (f) => f.clientHeight);
  for (let step = 1; step <= 30; step += 1) {
    await browser.page.$eval(
      '#largePreviewFrame',
      (f, by) => {
        f.scrollTop += by;
      },
      frameHeight,
    );
    const now = await settle();
    assert.ok(now.rendered <= 20, `step ${step}: ${now.rendered} pages rendered`);
    most = Math.max(most, now.rendered);
  }
  assert.ok(most >= 20, `the keep limit was reached (${most})`);
  for (const share of [0.5, 1]) {
    await browser.page.$eval(
      '#largePreviewFrame',
      (f, s) => {
        f.scrollTop = (f.scrollHeight - f.clientHeight) * s;
      },
      share,
    );
    const now = await settle();
    assert.ok(now.rendered <= 20, `at ${share}: ${now.rendered} pages rendered`);
    assert.ok(now.viewDrawn);
  }
  // The page on the reading line became the current page: the last one at the end.
  await browser.page.waitForFunction((id) => window.__tarvex.pageCore.activeSession().anchorId === id, `긴 문서-${LONG_COUNT}`, { timeout: 5_000 });
  assert.notEqual(first.current, `긴 문서-${LONG_COUNT}`);
  assert.deepEqual(browser.pageErrors, []);
});
