// The object select and edit tool in the real page against the real program: a clicked square
// dragged 10 mm lands 10 mm further in the saved file (MuPDF render), undo gives back the page
// and the back end's workspace, undo across two pages steps back each page, Delete with the
// focus in the page grid leaves the objects alone, a save with an arrow-key move still waiting
// sends it first, and the properties panel sends only a rotation when only the angle changes.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, beforeEach, test } from 'node:test';

import { pdfBytes } from './pdf-writer.js';
import {
  addFiles,
  grayLevelsAt,
  answerNextDialog,
  makeFolder,
  startWorkbench,
  stopWorkbench,
  waitForEntries,
  waitForRenderIdle,
  waitForSaved,
} from './workbench.js';

const run = promisify(execFile);
const PT = 200; // page side in points
const MM_PER_PT = 25.4 / 72;

let folder;
let source;
let program;
let browser;

// Two 200 × 200 pt pages, each with one black 40 × 40 pt square whose top-left corner is at
// (20, 20) pt from the page's top-left.
async function writeSquares(file) {
  const content = `0 0 0 rg 20 ${PT - 60} 40 40 re f\n`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PT} ${PT}] /Contents 3 0 R >>`,
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PT} ${PT}] /Contents 3 0 R >>`,
  ];
  await writeFile(file, pdfBytes(objects, 1));
}

// The grey level of pixel (x, y) (pt from the top-left) of `pageNo` rendered at 72 dpi.
const pixelOf = async (file, pageNo, x, y) => (await grayLevelsAt(folder, file, [[x, y]], pageNo))[0];

before(async () => {
  folder = await makeFolder('objselect');
  source = path.join(folder, 'squares.pdf');
  await writeSquares(source);
  ({ program, browser } = await startWorkbench());
});

after(() => stopWorkbench({ program, browser, folder }));

const entries = (page) =>
  page.evaluate(() =>
    window.__tarvex.pageCore.activeSession().items.map((e) => ({
      id: e.id,
      filePath: e.filePath,
      pageNo: e.pageNo,
      live: Boolean(e.objectEditLive),
      rev: e.objectEditRev ?? 0,
    })),
  );

// A fresh tab of the two pages, page `n` shown, the tool on and the preview drawn.
async function openPages(page, n = 1) {
  await page.evaluate(() => {
    const { commands } = window.__tarvex;
    commands.run('setObjectSelectMode', false);
    window.__tarvex.pageCore.openNewTab('left');
  });
  await addFiles(page, [source]);
  await waitForEntries(page, 2);
  await showPage(page, n);
  await page.evaluate(() => window.__tarvex.commands.run('setObjectSelectMode', true));
  assert.equal(await page.getAttribute('#btnObjectSelect', 'aria-pressed'), 'true');
}

async function showPage(page, n) {
  await page.evaluate((index) => {
    const { pageCore } = window.__tarvex;
    const session = pageCore.activeSession();
    const id = session.items[index - 1].id;
    session.selectedIds = new Set([id]);
    session.anchorId = id;
    pageCore.renderAll();
  }, n);
  await page.waitForFunction((index) => {
    const canvas = document.getElementById('largePreview');
    const wrapper = canvas?.closest('.preview-page-wrapper');
    const id = window.__tarvex.pageCore.activeSession().items[index - 1].id;
    return wrapper?.dataset.itemId === id && canvas.getBoundingClientRect().width > 100;
  }, n);
  await waitForRenderIdle(page);
}

// The client point of (x, y) pt from the page's top-left on the large preview.
async function clientPoint(page, x, y) {
  const r = await page.evaluate(() => {
    const b = document.getElementById('largePreview').getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };
  });
  return { x: r.left + (x / PT) * r.width, y: r.top + (y / PT) * r.height, pxPerPt: r.width / PT };
}

async function selectSquare(page) {
  // An earlier save's or undo's toast may lie over the square; the user would close it first.
  await page.$$eval('#toastContainer .toast-close', (buttons) => buttons.forEach((b) => b.click()));
  await page.waitForFunction(() => document.querySelectorAll('#toastContainer .toast').length === 0);
  const p = await clientPoint(page, 40, 40);
  await page.mouse.click(p.x, p.y);
  await page.waitForFunction(() => document.getElementById('objectSelectStatus').textContent === '1개 선택됨');
  return p;
}

async function dragSquareRight(page, mm) {
  const p = await selectSquare(page);
  const dx = (mm / MM_PER_PT) * p.pxPerPt;
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i += 1) await page.mouse.move(p.x + (dx * i) / 5, p.y);
  await page.mouse.up();
}

const waitForRev = (page, index, rev) =>
  page.waitForFunction(([i, r]) => (window.__tarvex.pageCore.activeSession().items[i].objectEditRev ?? 0) === r, [index, rev], {
    timeout: 20_000,
  });

// Ctrl+Z, answered once the undo has ended: the list is restored before the back end steps the
// workspace back, and the selection comes back after that, so the list alone is no sign.
async function undo(page) {
  await page.evaluate(() => {
    window.__undoEnded = false;
    const container = document.getElementById('toastContainer');
    // Only a toast that arrives from now on counts: an earlier undo's may still be shown.
    const observer = new MutationObserver((changes) => {
      const texts = changes.flatMap((c) => [...c.addedNodes].map((n) => n.textContent ?? ''));
      if (texts.some((t) => t.includes('되돌렸습니다.') || t.includes('되돌리기 실패'))) {
        window.__undoEnded = true;
        observer.disconnect();
      }
    });
    observer.observe(container, { childList: true });
  });
  await page.locator('body').press('Control+z');
  await page.waitForFunction(() => window.__undoEnded === true);
}

async function saveAs(page, file) {
  await waitForRenderIdle(page);
  await answerNextDialog(page, file);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, file);
}

beforeEach(async () => {
  await browser.page.evaluate(() => window.__tarvex?.commands.run('setObjectSelectMode', false));
});

test('a clicked square dragged 10 mm is saved 10 mm further right', async () => {
  const { page } = browser;
  await openPages(page, 1);
  await dragSquareRight(page, 10);
  await waitForRev(page, 0, 1);
  const [first] = await entries(page);
  assert.equal(first.live, true);

  const out = path.join(folder, 'moved.pdf');
  await saveAs(page, out);
  await run('qpdf', ['--check', out]);
  // The square spanned 20..60 pt; 10 mm (28.3 pt) further it spans 48.3..88.3 pt.
  assert.equal(await pixelOf(out, 1, 30, 40), 255);
  assert.equal(await pixelOf(out, 1, 80, 40), 0);
  // Page 2 was not edited.
  assert.equal(await pixelOf(out, 2, 30, 40), 0);
  assert.equal((await entries(page))[0].live, false);
});

test('undo gives back the page and the workspace: the next save shows the square where it was', async () => {
  const { page } = browser;
  await openPages(page, 1);
  const original = (await entries(page))[0];
  await dragSquareRight(page, 10);
  await waitForRev(page, 0, 1);
  await undo(page);
  await page.waitForFunction((file) => window.__tarvex.pageCore.activeSession().items[0].filePath === file, original.filePath);
  assert.equal((await entries(page))[0].live, false);
  // The square selected before the move is selected again, where it was.
  const shown = await page.evaluate(() => {
    const item = document.querySelector('#objectSelectItems .object-select-item');
    return { count: document.querySelectorAll('#objectSelectItems .object-select-item').length, left: item?.style.left };
  });
  assert.equal(shown.count, 1);
  assert.equal(Math.round(parseFloat(shown.left)), 10);

  // The workspace stepped back too: the square moved again from its original place lands
  // 10 mm right of it, not 20 mm.
  await page.evaluate(() => window.__tarvex.commands.run('setObjectSelectMode', true));
  await dragSquareRight(page, 10);
  await waitForRev(page, 0, 3);
  const out = path.join(folder, 'undone.pdf');
  await saveAs(page, out);
  assert.equal(await pixelOf(out, 1, 80, 40), 0);
  assert.equal(await pixelOf(out, 1, 100, 40), 255);
});

test('edits on pages 1 and 2 then two undos give both pages back', async () => {
  const { page } = browser;
  await openPages(page, 1);
  const [one, two] = await entries(page);
  await dragSquareRight(page, 10);
  await waitForRev(page, 0, 1);
  await showPage(page, 2);
  await dragSquareRight(page, 10);
  await waitForRev(page, 1, 1);

  const errors = () => page.$$eval('#toastContainer .toast.error .toast-message', (list) => list.map((t) => t.textContent));
  await undo(page);
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[1].filePath === f, two.filePath);
  await undo(page);
  await page.waitForFunction((f) => window.__tarvex.pageCore.activeSession().items[0].filePath === f, one.filePath);
  assert.deepEqual(await errors(), []);

  // Both workspaces stepped back to their loaded page: none holds an edit left to commit (an
  // undo of the page used last only would leave page 1's workspace edited).
  assert.deepEqual(await page.evaluate(() => window.__tarvex.App.FlushObjectEditSession()), []);
});

test('Delete with the focus in the page grid leaves the selected objects alone', async () => {
  const { page } = browser;
  await openPages(page, 1);
  await page.evaluate(() => {
    window.__deletes = 0;
    const { App } = window.__tarvex;
    const real = App.DeletePageObjects;
    App.DeletePageObjects = (...args) => {
      window.__deletes += 1;
      return real(...args);
    };
  });
  await selectSquare(page);
  await page.locator('#pageGrid .page-card').nth(1).focus();
  await page.keyboard.press('Delete');
  // The grid took the key: its own delete removed the selected page, and no object went.
  await page.waitForFunction(() => window.__tarvex.pageCore.activeSession().items.length === 1);
  assert.equal(await page.evaluate(() => window.__deletes), 0);
  assert.ok((await entries(page)).every((e) => !e.live));

  // With the focus on the preview the same key deletes the selection (the grid's Delete was
  // the page list's own, so the square is picked again on the page shown now).
  await waitForRenderIdle(page);
  await selectSquare(page);
  await page.locator('#largePreviewFrame').focus();
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => document.getElementById('objectSelectStatus').textContent === '삭제 완료 · 다시 선택하세요');
  assert.equal(await page.evaluate(() => window.__deletes), 1);
});

test('a save while an arrow-key move waits sends the move first', async () => {
  const { page } = browser;
  await openPages(page, 1);
  await selectSquare(page);
  await page.locator('#largePreviewFrame').focus();
  // Three quick presses with Ctrl: 3 × 5 mm, sent as one move.
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('Control+ArrowRight');
  const out = path.join(folder, 'nudged.pdf');
  await answerNextDialog(page, out);
  await page.locator('body').press('Control+Shift+S');
  await waitForSaved(page, out);
  // 15 mm = 42.5 pt: the square spans 62.5..102.5 pt.
  assert.equal(await pixelOf(out, 1, 50, 40), 255);
  assert.equal(await pixelOf(out, 1, 95, 40), 0);
});

test('the properties panel sends only a rotation when only the angle changes', async () => {
  const { page } = browser;
  await openPages(page, 1);
  await page.evaluate(() => {
    window.__calls = [];
    const { App } = window.__tarvex;
    for (const name of ['TransformPageObjects', 'RotatePageObjects', 'MovePageObjects']) {
      const real = App[name];
      App[name] = (...args) => {
        window.__calls.push([name, args[1]]);
        return real(...args);
      };
    }
  });
  await selectSquare(page);
  // A lone square is a rectangle the draw-rectangles panel takes over; closing that panel
  // gives the selection back to this one.
  await page.locator('#pageDrawRectOverlay.is-property-mode').waitFor({ state: 'visible' });
  await page.click('#btnPageDrawRectCloseTop');
  await page.locator('#objectRotateOverlay').waitFor({ state: 'visible' });
  assert.equal(await page.inputValue('#inpObjectRotateAngle'), '0.0');
  await page.fill('#inpObjectRotateAngle', '30');
  await page.locator('#btnObjectRotateApply').click();
  await waitForRev(page, 0, 1);
  const calls = await page.evaluate(() => window.__calls);
  assert.deepEqual(
    calls.map(([name]) => name),
    ['RotatePageObjects'],
  );
  assert.equal(calls[0][1].angleDegrees, 30);
});
