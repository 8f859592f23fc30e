// Every docked settings panel at the two window sizes users meet most, 1560 × 920 and the
// smallest common laptop screen, 1280 × 720: each visible field and button lies inside the panel,
// the panel never scrolls sideways, and its footer buttons stay inside the window.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { writeNumberedPdf } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries } from './workbench.js';

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('panel-fit');
  ({ program, browser } = await startWorkbench({ viewport: { width: 1560, height: 920 } }));
  const source = path.join(folder, 'pages.pdf');
  await writeNumberedPdf(source, 4);
  await addFiles(browser.page, [source]);
  await waitForEntries(browser.page, 4);
});

after(() => stopWorkbench({ program, browser, folder }));

// The plug-ins that open a docked panel (the print preparation has its own issue).
const PANELS = [
  'page-numbers-js',
  'numbering-js',
  'nup-js',
  'custom-nup-js',
  'cut-stack-js',
  'saddle-stitch-js',
  'partial-saddle-stitch-js',
  'book-cover-js',
  'interleave-documents-js',
  'masking-tape-js',
  'draw-rect-js',
  'page-overlay-js',
  'page-rotate-js',
  'page-bleed-js',
  'scan-center-js',
  'scan-deskew-js',
];

// What lies wrong in the open docked panel: controls outside it, a sideways scroll, a footer
// outside the window.
const panelFaults = (page) =>
  page.evaluate(() => {
    const panel = [...document.querySelectorAll('.numbering-inspector')].find((el) => !el.hidden && el.getBoundingClientRect().width > 0);
    if (!panel) return { panel: null };
    const box = panel.getBoundingClientRect();
    const outside = [...panel.querySelectorAll('input, select, button, textarea')]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') return false;
        return r.left < box.left - 0.5 || r.right > box.right + 0.5;
      })
      .map((el) => el.id || el.textContent.trim() || el.name);
    const sideways = [panel, ...panel.querySelectorAll('*')].some(
      (el) => el.scrollWidth > el.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(el).overflowX),
    );
    const footer = panel.querySelector('.modal-footer');
    const f = footer?.getBoundingClientRect();
    const footerOut = f && f.height > 0 ? f.bottom > window.innerHeight + 0.5 || f.top < 0 : false;
    return { panel: panel.id, outside, sideways, footerOut };
  });

for (const size of [
  { width: 1560, height: 920 },
  { width: 1280, height: 720 },
]) {
  test(`every docked panel fits at ${size.width} × ${size.height}`, async () => {
    const { page } = browser;
    await page.setViewportSize(size);
    const faults = [];
    for (const id of PANELS) {
      await page.evaluate((plugin) => window.__tarvex.commands.run('runPlugin', plugin), id);
      await page
        .waitForFunction(() => [...document.querySelectorAll('.numbering-inspector')].some((el) => !el.hidden && el.getBoundingClientRect().width > 0), null, { timeout: 10_000 })
        .catch(() => faults.push({ id, opened: false }));
      const found = await panelFaults(page);
      if (found.panel && (found.outside.length > 0 || found.sideways || found.footerOut)) faults.push({ id, ...found });
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => ![...document.querySelectorAll('.numbering-inspector')].some((el) => !el.hidden && el.getBoundingClientRect().width > 0), null, { timeout: 10_000 }).catch(() => {});
    }
    assert.deepEqual(faults, []);
  });
}
