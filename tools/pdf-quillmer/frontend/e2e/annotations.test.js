// The annotation tool in the real page against the real program, on one 400 × 400 pt page that
// another program gave a square annotation: a note placed by a click and the text dialog, an
// arrow ended by a right click, the Escape order (menu, dialog, polyline, selection, mode) and
// the foreign square, which can be selected but not moved.

import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import { addFiles, makeFolder, startWorkbench, stopWorkbench, waitForEntries, waitForRenderIdle } from './workbench.js';

let folder;
let program;
let browser;

before(async () => {
  folder = await makeFolder('annotations');
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

async function writeSquarePdf(file) {
  const content = '0.8 g 40 40 320 320 re f\n';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Annots [5 0 R] >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    '<< /Type /Annot /Subtype /Square /Rect [40 300 120 360] /Contents (box) /C [0 0.5 0] /P 3 0 R >>',
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

const entry = (page) =>
  page.evaluate(() => {
    const e = window.__tarvex.pageCore.selectedItem();
    return { filePath: e.filePath, pageNo: e.pageNo };
  });

const listed = (page) =>
  page.evaluate(async () => {
    const [item] = window.__tarvex.pageCore.store.activeSession().items.map((e) => ({
      filePath: e.filePath,
      pageNo: e.pageNo,
      widthMM: e.widthMM,
      heightMM: e.heightMM,
    }));
    return (await window.__tarvex.App.ListPageAnnotations(item)).annotations;
  });

// A point of the previewed page, once a commit's new picture is drawn.
async function previewPoint(page, fx, fy) {
  await waitForRenderIdle(page);
  const preview = page.locator('#largePreview');
  await preview.waitFor({ state: 'visible', timeout: 20_000 });
  const box = await preview.boundingBox();
  return { x: box.x + box.width * fx, y: box.y + box.height * fy };
}

const status = (page) => page.textContent('#statusText');

test('notes, arrows, the Escape order and a foreign square on the real back end', async () => {
  const { page } = browser;
  const source = path.join(folder, 'square.pdf');
  await writeSquarePdf(source);
  await addFiles(page, [source]);
  await waitForEntries(page, 1);
  await page.locator('#largePreview').waitFor({ state: 'visible', timeout: 20_000 });
  await waitForRenderIdle(page);

  await page.locator('#menuView > .menu-title').hover();
  await page.locator('#menuAnnotate').click();
  assert.equal(await page.locator('#btnAnnotate').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('#annotationInspector').isVisible(), true);
  assert.equal(await status(page), '주석: 클릭하면 메모를 붙입니다 · 기존 주석은 드래그/우클릭 · Esc 종료');
  const square = page.locator('.annotation-item.is-square');
  await square.waitFor({ timeout: 15_000 });
  assert.equal(await square.getAttribute('title'), 'box');

  // A note: a click, the dialog, Enter.
  const notePoint = await previewPoint(page, 0.5, 0.5);
  await page.mouse.click(notePoint.x, notePoint.y);
  await page.locator('#annotationNoteOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#annotationNoteTitle'), '메모 주석');
  assert.equal(await page.textContent('#btnAnnotationNoteApply'), '붙이기');
  await page.fill('#txtAnnotationNote', '  검토 메모  ');
  await page.keyboard.press('Enter');
  await page.locator('.annotation-item.is-note').waitFor({ timeout: 20_000 });
  assert.equal(await status(page), '메모를 추가했습니다.');
  const afterNote = await entry(page);
  assert.match(path.basename(afterNote.filePath), /^pdf-annot-add-.*\.pdf$/);
  let annotations = await listed(page);
  const note = annotations.find((a) => a.kind === 'note');
  assert.equal(note.contents, '검토 메모');
  assert.ok(Math.abs(note.bounds.left - 0.5) < 0.01 && Math.abs(note.bounds.top - 0.5) < 0.01, JSON.stringify(note.bounds));
  assert.equal(await page.locator('.annotation-item.is-note').getAttribute('title'), '검토 메모');

  // An arrow: a click, then a right click that adds its point and ends the line.
  await page.click('#btnAnnotationToolArrow');
  assert.equal(await page.locator('#annotationFinishHint').evaluate((el) => el.classList.contains('is-active')), true);
  const a1 = await previewPoint(page, 0.6, 0.2);
  const a2 = await previewPoint(page, 0.85, 0.4);
  await page.mouse.click(a1.x, a1.y);
  assert.equal(await status(page), '화살표: 클릭으로 꺾은선 연장 · 오른쪽 버튼으로 마침 · Esc 취소');
  await page.mouse.move(a2.x, a2.y, { steps: 3 });
  await page.mouse.click(a2.x, a2.y, { button: 'right' });
  await page.locator('.annotation-item.is-arrow').waitFor({ timeout: 20_000 });
  assert.equal(await status(page), '화살표를 추가했습니다.');
  assert.equal(await page.locator('#annotationContextMenu').isVisible(), false);
  annotations = await listed(page);
  const arrow = annotations.find((a) => a.kind === 'arrow');
  assert.equal(arrow.points.length, 2);
  assert.ok(Math.abs(arrow.points[0].x - 0.6) < 0.01 && Math.abs(arrow.points[1].y - 0.4) < 0.01, JSON.stringify(arrow.points));
  assert.deepEqual(arrow.color, { r: 220, g: 38, b: 38 });

  // Escape: the context menu first, then the dialog, the polyline, the selection, the mode.
  const noteItem = page.locator('.annotation-item.is-note');
  await noteItem.click({ button: 'right' });
  await page.locator('#annotationContextMenu').waitFor({ state: 'visible' });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#annotationContextMenu').isVisible(), false);
  assert.equal(await noteItem.evaluate((el) => el.classList.contains('is-selected')), true);
  await noteItem.dblclick();
  await page.locator('#annotationNoteOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#annotationNoteTitle'), '메모 주석 수정');
  assert.equal(await page.inputValue('#txtAnnotationNote'), '검토 메모');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#annotationNoteOverlay').isVisible(), false);
  assert.equal(await status(page), '입력을 취소했습니다.');
  const p = await previewPoint(page, 0.3, 0.8);
  await page.mouse.click(p.x, p.y);
  assert.equal(await page.locator('#annotationDrawLayer circle').count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#annotationDrawLayer circle').count(), 0);
  assert.equal(await status(page), '주석: 화살표 — 클릭으로 꺾은선 연장 · 오른쪽 버튼으로 마침 · Esc 취소 · Esc 종료');
  await noteItem.click();
  assert.equal(await noteItem.evaluate((el) => el.classList.contains('is-selected')), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.annotation-item.is-selected').count(), 0);
  await page.keyboard.press('Escape');
  assert.equal(await status(page), '주석 모드를 종료했습니다.');
  assert.equal(await page.locator('#btnAnnotate').getAttribute('aria-pressed'), 'false');
  assert.equal(await page.locator('#annotationInspector').isVisible(), false);

  // The foreign square may be selected, but a move is refused and the page stays as it was.
  await page.locator('#menuView > .menu-title').hover();
  await page.locator('#menuAnnotate').click();
  const before = await entry(page);
  await waitForRenderIdle(page);
  const box = await square.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 30, { steps: 5 });
  await page.mouse.up();
  const toast = page.locator('#toastContainer .toast', { hasText: '주석 수정 실패: 지원하지 않는 주석 종류입니다: square' });
  await toast.waitFor({ timeout: 20_000 });
  assert.deepEqual(await entry(page), before);
  assert.equal(await page.locator('.annotation-item.is-moving').count(), 0);
  assert.deepEqual(browser.pageErrors, []);
});
