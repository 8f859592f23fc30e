// The layer views in the real page against the real program, on files with two radio layers
// ("Print" shown, "Cut" hidden, one group): checking one layer unchecks its partner; sending the
// states the file already has changes nothing and leaves no undo step; adding, renaming by
// double click and ↑ on a first sibling; a paint move over two files, then hiding its layer
// blanks the red in the preview; a selected path moved onto "Cut" in the properties panel, then
// undone; saved and reopened, each layer listed once. Result files are read with MuPDF and qpdf.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import {
  addFiles,
  answerNextDialog,
  grayLevelsAt,
  makeFolder,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const PT = 200;

let folder;
let program;
let browser;
let first;
let second;

// One 200 × 200 pt page: a red square (top-left) and a black triangle (top-right) on no layer, a
// blue square (bottom-left) on "Print" and a green one (bottom-right) on "Cut". /Order lists
// Print, then a group "Tools" holding Cut; the two layers form one radio group.
async function writeLayersPdf(file) {
  const content = [
    '1 0 0 rg 20 120 60 60 re f',
    '0 0 0 rg 120 140 m 160 140 l 140 180 l h f',
    '/OC /oc1 BDC 0 0 1 rg 20 20 40 40 re f EMC',
    '/OC /oc2 BDC 0 1 0 rg 120 20 40 40 re f EMC',
    '',
  ].join('\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R [(Tools) 6 0 R]] /ON [5 0 R] /OFF [6 0 R] /RBGroups [[5 0 R 6 0 R]] >> >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PT} ${PT}] /Resources << /Properties << /oc1 5 0 R /oc2 6 0 R >> >> /Contents 4 0 R >>`,
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    '<< /Type /OCG /Name (Print) >>',
    '<< /Type /OCG /Name (Cut) >>',
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

before(async () => {
  folder = await makeFolder('layers');
  first = path.join(folder, 'first.pdf');
  second = path.join(folder, 'second.pdf');
  await writeLayersPdf(first);
  await writeLayersPdf(second);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

// The grey levels at the centres of the four squares of page 1 of `file` (MuPDF at 72 dpi):
// red, black, blue, green.
const squareLevels = (file) =>
  grayLevelsAt(folder, file, [
    [50, 50],
    [140, 40],
    [40, 160],
    [140, 160],
  ]);
const WHITE = 255;

// A fresh tab of `files`, the first page current, the preview drawn.
async function openTab(page, files) {
  await page.evaluate(() => {
    window.__tarvex.commands.run('setObjectSelectMode', false);
    window.__tarvex.pageCore.openNewTab('left');
  });
  // One file at a time: several at once ask for their order first.
  for (const [i, file] of files.entries()) {
    await addFiles(page, [file]);
    await waitForEntries(page, i + 1);
  }
  await page.evaluate(() => {
    const { pageCore } = window.__tarvex;
    const session = pageCore.activeSession();
    session.selectedIds = new Set([session.items[0].id]);
    session.anchorId = session.items[0].id;
    pageCore.renderAll();
  });
  await waitForRenderIdle(page);
}

const entryFiles = (page) => page.evaluate(() => window.__tarvex.pageCore.activeSession().items.map((e) => e.filePath));
const undoLabels = (page) => page.evaluate(() => window.__tarvex.pageCore.activeSession().editUndoStack.map((s) => s.label));
const statusText = (page) => page.locator('#statusText').textContent();
const layerNames = (page, list) => page.$$eval(`#${list} .layer-name`, (els) => els.map((el) => el.textContent));

async function closeToasts(page) {
  await page.$$eval('#toastContainer .toast-close', (buttons) => buttons.forEach((b) => b.click()));
  await page.waitForFunction(() => document.querySelectorAll('#toastContainer .toast').length === 0);
}

// The pop-up opened and its list read for the current page's file.
async function openPopup(page) {
  if (!(await page.locator('#layerTogglePanel').isVisible())) await page.locator('#btnLayers').click();
  await page.waitForFunction(() => document.querySelectorAll('#layerToggleList input[type="checkbox"]').length > 0);
}

// Until no layer operation runs and the views show the current page's file.
const waitForLayersIdle = (page) =>
  page.waitForFunction(() => {
    const { layers, pageCore } = window.__tarvex;
    const state = layers.panels.state();
    const entry = pageCore.selectedItem();
    const listed = !document.querySelector('#layerToggleList .layer-panel-empty, #layerEditorList .layer-panel-empty')?.textContent.includes('읽는 중');
    return !layers.ops.isBusy() && state.layerPanelFilePath === (entry?.filePath ?? '') && listed;
  });

const checks = (page) =>
  page.$$eval('#layerToggleList input[type="checkbox"]', (boxes) => boxes.map((b) => [b.closest('.layer-row').textContent.trim(), b.checked]));

test('checking a layer of the radio group unchecks its partner in a new file', async () => {
  const { page } = browser;
  await openTab(page, [first]);
  await openPopup(page);
  assert.deepEqual(await checks(page), [
    ['Print', true],
    ['Cut', false],
  ]);
  const rows = await page.$$eval('#layerToggleList .layer-row', (els) => els.map((el) => [el.textContent.trim(), el.style.paddingLeft]));
  assert.deepEqual(rows, [
    ['Print', '6px'],
    ['Tools', '6px'],
    ['Cut', '20px'],
  ]);

  await page.locator('#layerToggleList .layer-row', { hasText: 'Cut' }).locator('input').check();
  await page.waitForFunction((old) => window.__tarvex.pageCore.activeSession().items[0].filePath !== old, first);
  await waitForLayersIdle(page);
  assert.deepEqual(await checks(page), [
    ['Print', false],
    ['Cut', true],
  ]);
  assert.equal(await statusText(page), '레이어 표시를 바꿨습니다. 저장하면 PDF에 남습니다.');
  assert.deepEqual(await undoLabels(page), ['레이어 표시']);
  const [file] = await entryFiles(page);
  assert.match(path.basename(file), /^pdf-merge-layers-/);
  await run('qpdf', ['--check', file]);
  const [red, , blue, green] = await squareLevels(file);
  assert.ok(red < 200, 'the red square is on no layer and stays');
  assert.equal(blue, WHITE, 'Print is hidden');
  assert.ok(green < 250, 'Cut is shown');

  // The same states again: nothing to write, no undo step.
  await page.evaluate(() => window.__tarvex.layers.panels.applyVisibility());
  await waitForLayersIdle(page);
  assert.equal(await statusText(page), '레이어 표시는 그대로입니다.');
  assert.deepEqual(await undoLabels(page), ['레이어 표시']);
  assert.deepEqual(await entryFiles(page), [file]);

  // Escape closes the pop-up.
  await page.locator('body').press('Escape');
  await page.waitForFunction(() => document.getElementById('layerTogglePanel').hidden);
  assert.equal(await page.getAttribute('#btnLayers', 'aria-expanded'), 'false');
});

test('the editor adds a layer, renames it by double click, and ↑ on a first sibling changes nothing', async () => {
  const { page } = browser;
  await openTab(page, [first]);
  await openPopup(page);
  await page.locator('#btnLayerEdit').click();
  await page.waitForFunction(() => !document.getElementById('layerPanel').hidden && document.querySelectorAll('#layerEditorList .layer-name').length === 2);
  assert.equal(await page.locator('#layerTogglePanel').isHidden(), true);
  assert.deepEqual(await layerNames(page, 'layerEditorList'), ['Print', 'Cut']);

  await page.locator('#layerAddForm button[type="submit"]').click();
  await page.waitForFunction(() => document.querySelectorAll('#layerEditorList .layer-name').length === 3);
  await waitForLayersIdle(page);
  assert.deepEqual(await layerNames(page, 'layerEditorList'), ['Print', 'Cut', '레이어 3']);
  assert.equal(await page.locator('#layerMoveTarget').inputValue(), '레이어 3');

  await page.locator('#layerEditorList .layer-name', { hasText: '레이어 3' }).dblclick();
  const box = page.locator('#layerEditorList .layer-rename');
  await box.fill('Trim');
  await box.press('Enter');
  await page.waitForFunction(() => [...document.querySelectorAll('#layerEditorList .layer-name')].some((el) => el.textContent === 'Trim'));
  await waitForLayersIdle(page);
  assert.deepEqual(await layerNames(page, 'layerEditorList'), ['Print', 'Cut', 'Trim']);
  assert.equal(await page.locator('#layerMoveTarget').inputValue(), 'Trim');
  assert.deepEqual(await undoLabels(page), ['레이어 추가', '레이어 이름']);

  // Cut is the first in its group: moving it up keeps the order.
  const before = await entryFiles(page);
  await page.locator('#layerEditorList .layer-row', { hasText: 'Cut' }).getByRole('button', { name: '레이어 위로' }).click();
  await page.waitForFunction(() => document.getElementById('statusText').textContent === '레이어 순서는 그대로입니다.');
  assert.deepEqual(await entryFiles(page), before);
  assert.deepEqual(await undoLabels(page), ['레이어 추가', '레이어 이름']);
  await page.locator('#btnLayerPanelClose').click();
});

// The share of red pixels in the top-left quarter of the large preview.
const previewRed = (page) =>
  page.locator('#largePreview').evaluate((canvas) => {
    const { width, height } = canvas;
    const data = canvas.getContext('2d').getImageData(0, 0, Math.floor(width / 2), Math.floor(height / 2)).data;
    let red = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] > 180 && data[i + 1] < 90 && data[i + 2] < 90) red += 1;
    return red / (data.length / 4);
  });

test('a paint move over two files adopts both, and hiding its layer blanks the red in the preview', async () => {
  const { page } = browser;
  await openTab(page, [first, second]);
  const labels = await undoLabels(page);
  assert.ok((await previewRed(page)) > 0.1, 'the preview shows the red square');
  await openPopup(page);
  await page.locator('#btnLayerEdit').click();
  await page.waitForFunction(() => document.querySelectorAll('#layerEditorList .layer-name').length === 2);
  // No objects were selected: the colour is typed (255, 0, 0 by default).
  assert.equal(await page.locator('input[name="layerColorSource"][value="typed"]').isChecked(), true);
  await page.locator('input[name="layerMoveScope"][value="all"]').check();
  await page.locator('#layerMoveTarget').selectOption('Print');
  await closeToasts(page);
  await page.locator('#btnLayerMoveApply').click();
  await page.locator('#toastContainer .toast.success', { hasText: '곳을 Print 레이어로 옮겼습니다.' }).waitFor();
  await waitForLayersIdle(page);
  const moved = await entryFiles(page);
  assert.notEqual(moved[0], first);
  assert.notEqual(moved[1], second);
  assert.deepEqual(await undoLabels(page), [...labels, '색 개체를 레이어로']);
  for (const file of moved) {
    await run('qpdf', ['--check', file]);
    const [red] = await squareLevels(file);
    assert.ok(red < 200, 'Print is shown: the red stays visible');
  }

  await page.locator('#btnLayerPanelClose').click();
  await openPopup(page);
  await page.locator('#layerToggleList .layer-row', { hasText: 'Print' }).locator('input').uncheck();
  await page.waitForFunction((old) => window.__tarvex.pageCore.activeSession().items[0].filePath !== old, moved[0]);
  await waitForLayersIdle(page);
  await waitForRenderIdle(page);
  await page.waitForFunction(() => {
    const canvas = document.getElementById('largePreview');
    return canvas && canvas.getBoundingClientRect().width > 100;
  });
  assert.ok((await previewRed(page)) < 0.001, 'the red moved onto Print, which is hidden now');
  const [hidden] = await entryFiles(page);
  assert.equal((await squareLevels(hidden))[0], WHITE);
  await page.locator('body').press('Escape');
});

test('a selected path moved onto "Cut" in the properties panel, then undone', async () => {
  const { page } = browser;
  await openTab(page, [first]);
  await page.evaluate(() => window.__tarvex.commands.run('setObjectSelectMode', true));
  // The black triangle: x 120..160, y 20..60 pt from the top-left.
  await page.evaluate(() => window.__tarvex.objectTool.tool.selectObjectAtPoint(0.7, 0.2, false));
  await page.waitForFunction(() => document.getElementById('objectSelectStatus').textContent === '1개 선택됨');
  // A lone path is taken over by the draw-rectangles panel; closing it gives it back.
  await page.locator('#pageDrawRectOverlay.is-property-mode').waitFor({ state: 'visible' });
  await page.click('#btnPageDrawRectCloseTop');
  await page.locator('#objectRotateOverlay').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.getElementById('selObjectLayer').dataset.ready === '1');
  const options = await page.$$eval('#selObjectLayer option', (list) => list.map((o) => o.textContent));
  assert.deepEqual(options, ['레이어 없음', 'Print', 'Cut']);
  assert.equal(await page.locator('#selObjectLayer').inputValue(), '');

  await closeToasts(page);
  await page.locator('#selObjectLayer').selectOption('Cut');
  await page.locator('#btnObjectRotateApply').click();
  await page.locator('#toastContainer .toast.success', { hasText: '1개 개체를 Cut 레이어로 옮겼습니다.' }).waitFor();
  const [file] = await entryFiles(page);
  assert.notEqual(file, first);
  assert.deepEqual(await undoLabels(page), ['개체 레이어']);
  await run('qpdf', ['--check', file]);
  const [red, black] = await squareLevels(file);
  assert.ok(red < 200, 'the red square did not move');
  assert.equal(black, WHITE, 'the black triangle is on the hidden Cut');
  await page.waitForFunction(() => document.getElementById('objectSelectStatus').textContent === '1개 선택됨');

  await page.evaluate(() => window.__tarvex.commands.run('undo'));
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[0].filePath === f, first);
  assert.deepEqual(await undoLabels(page), []);
  await page.evaluate(() => window.__tarvex.commands.run('setObjectSelectMode', false));
});

test('a file saved after a layer edit and reopened lists each layer once', async () => {
  const { page } = browser;
  await openTab(page, [first]);
  await openPopup(page);
  await page.locator('#layerToggleList .layer-row', { hasText: 'Cut' }).locator('input').check();
  await page.waitForFunction((old) => window.__tarvex.pageCore.activeSession().items[0].filePath !== old, first);
  await waitForLayersIdle(page);
  await page.locator('body').press('Escape');

  const saved = path.join(folder, 'saved.pdf');
  await waitForRenderIdle(page);
  await answerNextDialog(page, saved);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, saved);
  await run('qpdf', ['--check', saved]);

  await openTab(page, [saved]);
  await openPopup(page);
  assert.deepEqual(await checks(page), [
    ['Print', false],
    ['Cut', true],
  ]);
  await page.locator('body').press('Escape');
});
