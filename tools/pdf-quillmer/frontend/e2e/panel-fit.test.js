// Every docked settings panel at the two window sizes users meet most, 1560 × 920 and the
// smallest common laptop screen, 1280 × 720: each visible field and button lies inside the panel,
// the panel never scrolls sideways, and its footer buttons stay inside the window. The panels
// that draw boxes are checked again once a box is drawn (their box lists widened them).

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { dockedPanelFaults, openDockedPanel } from './panel-faults.js';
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
  await browser.page.evaluate(() => window.__tarvex.pageCore.selectAll?.());
});

after(() => stopWorkbench({ program, browser, folder }));

// The plug-ins that open a docked panel, and the edit panels of the menus. `draw`: the button
// that adds a box, pressed before a second look.
const PANELS = [
  { plugin: 'page-numbers-js' },
  { plugin: 'numbering-js' },
  { plugin: 'nup-js' },
  { plugin: 'custom-nup-js' },
  { plugin: 'cut-stack-js' },
  { plugin: 'saddle-stitch-js' },
  { plugin: 'partial-saddle-stitch-js' },
  { plugin: 'book-cover-js' },
  { plugin: 'interleave-documents-js' },
  { plugin: 'masking-tape-js', draw: 'btnMaskTapeAddBox' },
  { plugin: 'draw-rect-js', draw: 'btnDrawRectAddBox' },
  { plugin: 'page-overlay-js' },
  { plugin: 'page-rotate-js' },
  { plugin: 'page-bleed-js' },
  { plugin: 'print-prep-js' },
  { plugin: 'scan-center-js' },
  { plugin: 'scan-deskew-js' },
  ...[
    'menuOrientFit',
    'menuSplitVertical',
    'menuJoinHorizontal',
    'menuPageCrop',
    'menuPageShift',
    'menuPageResize',
    'menuPageCropMarks',
    'menuPageEraseBorders',
    'menuPageDuplicate',
    'menuPageTile',
    'menuGrayPages',
    'menuCreateSamplePages',
  ].map((menu) => ({ menu })),
  { command: 'extractPagesInput' },
];

const faultsOf = (page) => page.evaluate(dockedPanelFaults);
const noPanelOpen = `!(${openDockedPanel})()`;

async function openPanel(page, { plugin, menu, command }) {
  // The plug-in's run waits for the panel's answer: it is not waited for here.
  if (plugin) await page.evaluate((id) => void window.__tarvex.commands.run('runPlugin', id), plugin);
  else if (command) await page.evaluate((name) => void window.__tarvex.commands.run(name), command);
  else await page.evaluate((id) => document.getElementById(id).click(), menu);
  await page.waitForFunction(openDockedPanel, null, { timeout: 10_000 });
}

async function closePanel(page) {
  await page.evaluate((id) => document.getElementById(id)?.querySelector('.modal-close')?.click(), await page.evaluate(openDockedPanel));
  if (await page.evaluate(openDockedPanel)) await page.keyboard.press('Escape');
  await page.waitForFunction(noPanelOpen, null, { timeout: 10_000 });
}

for (const size of [
  { width: 1560, height: 920 },
  { width: 1280, height: 720 },
]) {
  test(`every docked panel fits at ${size.width} × ${size.height}`, async () => {
    const { page } = browser;
    await page.setViewportSize(size);
    const faults = [];
    for (const panel of PANELS) {
      const name = panel.plugin ?? panel.menu ?? panel.command;
      await openPanel(page, panel);
      const looks = [await faultsOf(page)];
      if (panel.draw) {
        await page.evaluate((id) => document.getElementById(id).click(), panel.draw);
        looks.push({ ...(await faultsOf(page)), drawn: true });
      }
      for (const found of looks) {
        if (found.outside.length > 0 || found.cut.length > 0 || found.sideways.length > 0 || found.footerOut) faults.push({ name, ...found });
      }
      await closePanel(page);
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(browser.pageErrors, []);
  });
}
