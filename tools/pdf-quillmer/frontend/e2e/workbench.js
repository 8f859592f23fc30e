// The workbench as the browser tests meet it: the program started with its test hooks and a
// headless browser on its page, ready once the workspace has started; and the steps most tests
// take through the real page: a scripted answer for the next native dialog, files opened through
// it, waits for the entries, the drawn cards, an idle render queue or a finished save, and
// readers of the active tab and of a canvas's picture.
//
// Every function takes the Playwright page (or a locator) it acts on; nothing here keeps state
// between tests.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { launchBrowser } from './browser.js';
import { startProgram } from './server.js';

// Page `pageNo` of `file` rendered in grey by MuPDF at 72 dpi into `folder` (one pixel a pt):
// {width, height, levelAt(x, y)} with x, y from the top-left.
export async function renderGray(folder, file, pageNo = 1) {
  const out = path.join(folder, `${path.basename(file)}-${pageNo}.pgm`);
  await promisify(execFile)('mutool', ['draw', '-q', '-r', '72', '-c', 'gray', '-o', out, file, String(pageNo)]);
  const pgm = await readFile(out);
  const [, width, height] = pgm.toString('latin1', 0, 20).split(/\s+/).map(Number);
  const offset = pgm.length - width * height;
  return { width, height, levelAt: (x, y) => pgm[offset + y * width + x] };
}

// The grey levels at pixels [x, y] of page `pageNo` of `file`, rendered as renderGray does.
export async function grayLevelsAt(folder, file, points, pageNo = 1) {
  const { levelAt } = await renderGray(folder, file, pageNo);
  return points.map(([x, y]) => levelAt(x, y));
}

// A fresh folder for a test's files, named `tarvex-<name>-…` in the system's temp folder.
export const makeFolder = (name) => mkdtemp(path.join(tmpdir(), `tarvex-${name}-`));

export const waitForWorkspace = (page) => page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 15_000 });

// Starts the program and a browser; with `open` (the default) the browser goes to the program's
// page (at `viewport` when given) and waits until the workspace has started. Answers
// {program, browser}; when a step fails, what was started is ended before the error is thrown.
// `testHooks: false` starts the program the way users do, without its test hooks; `prepare` and
// `cwd` and `env` are handed to startProgram.
export async function startWorkbench({ open = true, viewport, testHooks = true, prepare, cwd, env } = {}) {
  const program = await startProgram({ testHooks, prepare, cwd, env });
  let browser;
  try {
    browser = await launchBrowser();
    if (open) {
      if (viewport) await browser.page.setViewportSize(viewport);
      await browser.page.goto(program.url);
      await waitForWorkspace(browser.page);
    }
  } catch (err) {
    await browser?.close();
    await program.stop();
    throw err;
  }
  return { program, browser };
}

// Ends what startWorkbench started (either may be missing) and removes the test's folder.
export async function stopWorkbench({ program, browser, folder } = {}) {
  await browser?.close();
  await program?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
}

// The next native dialog answers `answer` (a path or a list of paths); answers the hook's reply.
export async function answerNextDialog(page, answer) {
  const { status, reply } = await page.evaluate(async (a) => {
    const response = await fetch('/__bridge/test/dialog', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify([a]),
    });
    return { status: response.status, reply: await response.json() };
  }, answer);
  assert.equal(status, 200);
  return reply;
}

// "PDF 추가" with the open dialog answering `files`.
export async function addFiles(page, files) {
  await answerNextDialog(page, files);
  await page.locator('#btnAddFiles').click();
}

// Ctrl+O in a new empty tab with the open dialog answering `files`.
export async function openInNewTab(page, files) {
  await page.evaluate(() => window.__tarvex.pageCore.openNewTab('left'));
  await answerNextDialog(page, files);
  await page.keyboard.press('Control+o');
}

// Until the active tab holds `count` entries.
export const waitForEntries = (page, count) =>
  page.waitForFunction((n) => window.__tarvex.pageCore.activeSession()?.items.length === n, count, {
    timeout: 20_000,
  });

// Until the active tab holds `count` entries and every one of its cards shows its thumbnail.
export const waitForCards = (page, count) =>
  page.waitForFunction(
    (n) =>
      window.__tarvex.pageCore.activeSession()?.items.length === n &&
      document.querySelectorAll('#pageGrid .page-card canvas[data-thumbnail-ready="1"]').length === n,
    count,
    { timeout: 20_000 },
  );

// Until the render queue has nothing waiting or running.
export const waitForRenderIdle = (page) =>
  page.waitForFunction(
    () => {
      const q = window.__tarvex.rendering.queue;
      return q.waitingCount === 0 && q.runningCount === 0;
    },
    null,
    { timeout: 20_000 },
  );

// Until the active tab is saved to `file`, clean, with the save progress closed.
export const waitForSaved = (page, file) =>
  page.waitForFunction(
    (f) => {
      const session = window.__tarvex.pageCore.activeSession();
      return session.savedOutput?.path === f && !session.dirty && document.getElementById('saveProgressOverlay').hidden;
    },
    file,
    { timeout: 30_000 },
  );

// A tab of `entries` ({filePath, pageNo, widthMM, heightMM, sourceName, ...}) through the page
// core's handle: ids `<title>-1`, `<title>-2` …, unturned, the first entry selected. Answers the
// tab's id.
export function openEntriesTab(page, title, entries) {
  return page.evaluate(
    ([t, list]) => {
      const core = window.__tarvex.pageCore;
      const session = core.openNewTab('left');
      session.title = t;
      session.items = list.map((entry, i) => ({
        id: `${t}-${i + 1}`,
        originalFilePath: entry.filePath,
        rotation: 0,
        isBlank: false,
        ...entry,
      }));
      session.selectedIds = new Set([session.items[0].id]);
      session.anchorId = session.items[0].id;
      core.renderTabStrip();
      core.renderAll();
      return session.id;
    },
    [title, entries],
  );
}

// The active tab ({id, title, dirty, items}) with the plain fields of its entries, or null.
export const activeTab = (page) =>
  page.evaluate(() => {
    const tab = window.__tarvex.pageCore.activeSession();
    return tab
      ? {
          id: tab.id,
          title: tab.title,
          dirty: tab.dirty,
          items: tab.items.map((e) => ({
            id: e.id,
            filePath: e.filePath,
            originalFilePath: e.originalFilePath,
            pageNo: e.pageNo,
            rotation: e.rotation,
            widthMM: e.widthMM,
            heightMM: e.heightMM,
            sourceName: e.sourceName,
            saveSuggestName: e.saveSuggestName,
          })),
        }
      : null;
  });

// The picture of the canvas `locator` points at: its pixel size, its shown size, its thumbnail key
// and the share of dark pixels per quarter (top-left, top-right, bottom-left, bottom-right),
// reading every `step`-th pixel of every `step`-th row.
export const canvasPicture = (locator, { step = 1 } = {}) =>
  locator.evaluate((canvas, every) => {
    const { width, height } = canvas;
    const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const dark = [0, 0, 0, 0];
    const all = [0, 0, 0, 0];
    for (let y = 0; y < height; y += every) {
      for (let x = 0; x < width; x += every) {
        const q = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
        const at = (y * width + x) * 4;
        all[q] += 1;
        if (data[at] + data[at + 1] + data[at + 2] < 150) dark[q] += 1;
      }
    }
    const r = canvas.getBoundingClientRect();
    return { width, height, shown: [r.width, r.height], key: canvas.dataset.thumbnailKey, dark: dark.map((d, q) => d / all[q]) };
  }, step);

// The same close attempt the window's close button makes; answers the HTTP status.
export const closeAttempt = (page) => page.evaluate(() => fetch('/__bridge/runtime/Quit', { method: 'POST', body: '[]' }).then((r) => r.status));
