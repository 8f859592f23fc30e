// The workspace columns in a real browser: the thumbnail splitter stops where the preview keeps
// its minimum beside the settings rail, a dialog docks as a panel at the right edge and widens
// when its handle is dragged left, and the first toolbar row drops and restores its last
// controls with the window width.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openEntriesTab, startWorkbench, stopWorkbench } from './workbench.js';

let program;
let browser;

before(async () => {
  ({ program, browser } = await startWorkbench({ viewport: { width: 1300, height: 800 } }));
});

after(() => stopWorkbench({ program, browser }));

const box = (selector) =>
  browser.page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left, right: r.right, width: r.width, top: r.top, height: r.height };
  }, selector);

async function dragBy(selector, toX) {
  const from = await box(selector);
  const y = from.top + Math.min(200, from.height / 2);
  await browser.page.mouse.move(from.left + from.width / 2, y);
  await browser.page.mouse.down();
  await browser.page.mouse.move(toX, y, { steps: 5 });
  await browser.page.mouse.up();
}

test('the thumbnail splitter stops at the preview minimum beside the rail', async () => {
  await dragBy('#workspaceSplitter', 5000);
  const workspace = await box('#workspace');
  const splitter = await box('#workspaceSplitter');
  const rail = await box('#inspectorRail');
  const organizer = await box('#organizerPanel');
  const preview = await box('#previewPanel');
  assert.equal(rail.width, 38);
  assert.ok(Math.abs(organizer.width - (workspace.width - 240 - splitter.width - 38)) <= 1, JSON.stringify({ workspace, organizer }));
  assert.ok(preview.width >= 239, `preview ${preview.width}`);
  await dragBy('#workspaceSplitter', 0);
  assert.equal((await box('#organizerPanel')).width, 168);
});

test('a dialog docks at the right edge and its handle widens it', async () => {
  await openEntriesTab(browser.page, 'blank', [{ filePath: '', pageNo: 1, isBlank: true, widthMM: 210, heightMM: 297 }]);
  await browser.page.evaluate(() => window.__tarvex.commands.run('pageDuplicateDialog'));
  await browser.page.waitForFunction(() => document.querySelector('#workspace > #pageDuplicateOverlay.numbering-inspector:not([hidden])'));
  const workspace = await box('#workspace');
  let panel = await box('#pageDuplicateOverlay');
  assert.equal(panel.width, 380);
  assert.ok(Math.abs(panel.right - workspace.right) <= 1);
  assert.equal(await browser.page.isVisible('#inspectorRail'), false);
  await dragBy('#pageDuplicateOverlay > .numbering-inspector-resizer', panel.left - 100);
  panel = await box('#pageDuplicateOverlay');
  assert.ok(Math.abs(panel.width - 480) <= 1, `panel ${panel.width}`);
  // The preview keeps its minimum beside the wider panel.
  assert.ok((await box('#previewPanel')).width >= 239);
  await browser.page.click('#pageDuplicateOverlay .inspector-collapse-toggle');
  assert.equal(await browser.page.isVisible('#inspectorRail'), true);
  assert.equal(await browser.page.textContent('#inspectorRailLabel'), '페이지 사본 추가');
});

test('the first toolbar row drops its last controls in a narrow window and restores them', async () => {
  await browser.page.setViewportSize({ width: 700, height: 800 });
  await browser.page.waitForFunction(() => document.getElementById('btnCropMode').hidden);
  assert.equal(await browser.page.isVisible('#btnHelp'), true);
  await browser.page.setViewportSize({ width: 1600, height: 800 });
  await browser.page.waitForFunction(() => !document.getElementById('btnCropMode').hidden);
  assert.deepEqual(browser.pageErrors.map(String), []);
});
