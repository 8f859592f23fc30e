// The first screenful of thumbnails of a 1,000-page file with a picture on every page, opened
// with Ctrl+O in the program's own window (WebKitGTK, driven through WebKitWebDriver on a virtual
// screen) beside the same page in headless Chromium (`--serve`), in the same run, on the same
// input, at the same page size. Users work in the window; the browser suite and the other page
// benchmarks measure Chromium, so this is where the window's own cost shows.
//
// Each round starts a fresh program (and window or browser), lets the page settle as a user
// would before picking a file, answers the open dialog through the test hooks, presses Ctrl+O
// and times, on the page's own clock, from the key press to the frame in which every card of the
// first screen shows its picture (bench/page_bench_tools.mjs, watchFirstScreen). The two sides
// alternate round by round, so a change of the machine's load reaches both alike.
//
// Run: TARVEXPDF_BIN=build/tools/pdf-quillmer/shell/tarvexpdf node bench/window_bench.mjs [rounds]
// Without a display it starts itself again on a virtual screen with a session bus, as the window
// tests do (xvfb-run, dbus-run-session).

import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';

import { runOnVirtualScreen } from './virtual_screen.mjs';

const ROUNDS = Number(process.argv[2]) || 3;
const PAGES = 1000;
const TARGET_RATIO = 1.5;
// The window's outer size asked for; the Chromium page gets the size the window's page got.
const WINDOW = { width: 1560, height: 920 };
// As in thumbnail_bench.mjs: the display library's worker starts with the page, and its start-up
// is the page's, not the file's.
const SETTLE_MS = 1500;
const FIRST_SCREEN_TIMEOUT_MS = 300_000;

await runOnVirtualScreen(import.meta.url, 'window bench');

const { launchBrowser } = await import('../tools/pdf-quillmer/frontend/e2e/browser.js');
const { programPath, startProgram } = await import('../tools/pdf-quillmer/frontend/e2e/server.js');
const { answerNextDialog } = await import('../tools/pdf-quillmer/frontend/e2e/workbench.js');
const { startWindow } = await import('../tools/pdf-quillmer/frontend/e2e-window/webdriver.js');
const { median, mib, printTable, watchFirstScreen, windowHome } = await import('./page_bench_tools.mjs');
const { writeMixedPdf } = await import('./thumbnail_fixture.mjs');

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ms = (v) => `${v.toFixed(0)} ms`;

// What the watcher saw, read once it saw the whole first screen.
const READ_BENCH = 'const b = window.__bench; return { ms: b.firstScreen - b.start, visible: b.visible, firstPicture: b.firstPicture - b.start };';

async function windowRound(file, folder) {
  const { home, env } = await windowHome(folder);
  const window = await startWindow({ program: programPath(), env });
  try {
    const size = await window.resize(WINDOW.width, WINDOW.height);
    await window.waitFor("return document.body.dataset.workspace === 'started'", { what: 'the workspace', timeoutMs: 30_000 });
    await pause(SETTLE_MS);
    await window.run(`(${watchFirstScreen.toString()})(arguments[0])`, PAGES);
    const status = await window.runAsync(
      `const done = arguments[arguments.length - 1];
       fetch('/__bridge/test/dialog', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify([[arguments[0]]]) })
         .then((r) => done(r.status), (e) => done(String(e)));`,
      file,
    );
    if (status !== 200) throw new Error(`the window's dialog answer was refused: ${status}`);
    await window.run("document.getElementById('pageGrid')?.focus()");
    await window.chord(['\uE009', 'o']);
    await window.waitFor('return window.__bench.firstScreen !== null', { what: 'the first screen', timeoutMs: FIRST_SCREEN_TIMEOUT_MS });
    return { ...(await window.run(READ_BENCH)), size };
  } finally {
    await window.stop();
    await rm(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

async function chromiumRound(file, size) {
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.setViewportSize(size);
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 30_000 });
    await pause(SETTLE_MS);
    await page.evaluate(watchFirstScreen, PAGES);
    await answerNextDialog(page, [file]);
    await page.evaluate(() => document.getElementById('pageGrid')?.focus());
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => window.__bench.firstScreen !== null, null, { timeout: FIRST_SCREEN_TIMEOUT_MS, polling: 50 });
    return await page.evaluate(`(() => { ${READ_BENCH} })()`);
  } finally {
    await browser.close();
    await program.stop();
  }
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-windowbench-'));
  try {
    const file = path.join(folder, 'pages-with-pictures.pdf');
    const bytes = await writeMixedPdf(file, PAGES, { pictures: true });
    const ours = [];
    const peer = [];
    const load = [loadavg()[0]];
    for (let i = 0; i < ROUNDS; i += 1) {
      const shown = await windowRound(file, folder);
      ours.push(shown);
      peer.push(await chromiumRound(file, shown.size));
      load.push(loadavg()[0]);
    }
    const windowMs = median(ours.map((r) => r.ms));
    const chromiumMs = median(peer.map((r) => r.ms));
    const ratio = windowMs / chromiumMs;
    const { width, height } = ours[0].size;
    console.log(`First screenful of thumbnails after Ctrl+O, ${PAGES} pages with a picture each (${mib(bytes)}), page ${width} × ${height}`);
    console.log(`(load average ${load.map((l) => l.toFixed(1)).join(' → ')} over the run; ${ROUNDS} rounds each, alternating)`);
    printTable([
      ['', 'the window (WebKitGTK)', 'the page in Chromium', 'window/Chromium'],
      ['first screen (median)', ms(windowMs), ms(chromiumMs), `${ratio.toFixed(2)}×`],
      ['first picture (median)', ms(median(ours.map((r) => r.firstPicture))), ms(median(peer.map((r) => r.firstPicture))), ''],
      ['cards on the first screen', String(ours[0].visible), String(peer[0].visible), ''],
      ['rounds', ours.map((r) => ms(r.ms)).join(', '), peer.map((r) => ms(r.ms)).join(', '), ''],
    ]);
    console.log(ratio <= TARGET_RATIO ? `within the ${TARGET_RATIO}× target` : `OVER the ${TARGET_RATIO}× target`);
  } finally {
    await rm(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

await main();
