// The big scan, and pages joined from many small files, opened and scrolled in the program's own
// window (WebKitGTK, driven through WebKitWebDriver on a virtual screen) beside the same page in
// headless Chromium (`--serve`), in the same run, on the same input: Ctrl+O → the first thumbnail and → the first screen of cards,
// the grid scrolled to the middle → every card there drawn, Save As (Ctrl+Shift+S) → the tab saved
// (the back end has written and checked the file); and the peak memory of the page's process
// (the window's web process, Chromium's renderer) through opening and scrolling, and through the
// save as well. Users work in the window; bench/large_files_bench.mjs measures the same steps
// beside the engines in Chromium, so this is where the window's own cost on those inputs shows.
// The saved file is counted by qpdf and removed.
//
// The inputs are bench/scan_fixture.mjs's: the scan (A4 pages, each a 300 dpi JPEG of its own, one
// flat page tree, written page by page, as many pages as a minute of writing allows, at most
// `maxPages`) and the joined file (pages joined from many small files of different producers'
// shapes, a third of them with a crop box). The two sides alternate round by round, so a change of
// the machine's load reaches both alike; the load is printed with the figures.
//
// Run: TARVEXPDF_BIN=build/tools/pdf-quillmer/shell/tarvexpdf node bench/window_scan_bench.mjs [rounds] [maxPages] [scan,joined]
// With TARVEX_BENCH_INPUTS=folder the inputs are written there once and used again by later runs.
// Without a display it starts itself again on a virtual screen with a session bus.

import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { runOnVirtualScreen } from './virtual_screen.mjs';

const ROUNDS = Number(process.argv[2]) || 2;
const MAX_PAGES = Number(process.argv[3]) || 5000;
const CHOSEN = process.argv[4] ? new Set(process.argv[4].split(',')) : null;
const TARGET_RATIO = 1.5;
const WINDOW_MEMORY_LIMIT = 1024 * 1024 * 1024;
const CHROMIUM_MEMORY_LIMIT = 600 * 1024 * 1024;
const WINDOW = { width: 1560, height: 920 };
const SETTLE_MS = 1500;
const STEP_TIMEOUT_MS = 300_000;
const KEPT_INPUTS = process.env.TARVEX_BENCH_INPUTS || '';

await runOnVirtualScreen(import.meta.url, 'window scan bench');

const { launchBrowser } = await import('../tools/pdf-quillmer/frontend/e2e/browser.js');
const { programPath, startProgram } = await import('../tools/pdf-quillmer/frontend/e2e/server.js');
const { answerNextDialog } = await import('../tools/pdf-quillmer/frontend/e2e/workbench.js');
const { startWindow } = await import('../tools/pdf-quillmer/frontend/e2e-window/webdriver.js');
const { max, median, mib, peakRss, printTable, rendererPeakRss, watchFirstScreen, windowHome } = await import('./page_bench_tools.mjs');
const { writeJoinedFile, writeScanPdf } = await import('./scan_fixture.mjs');

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ms = (v) => `${v.toFixed(0)} ms`;
const load = () => loadavg()[0].toFixed(1);

// In the page, once the first screen is in: the grid scrolled to the middle of the file, then
// every card of the view drawn; answers the time it took.
async function middleDrawn(timeout) {
  const grid = document.getElementById('pageGrid');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const drawn = () => {
    const view = grid.getBoundingClientRect();
    let seen = 0;
    for (const card of grid.querySelectorAll(':scope > .page-card')) {
      const r = card.getBoundingClientRect();
      if (r.top >= view.bottom) break;
      if (r.bottom <= view.top) continue;
      if (card.querySelector('canvas')?.dataset.thumbnailReady !== '1') return false;
      seen += 1;
    }
    return seen > 0;
  };
  const started = performance.now();
  grid.scrollTop = Math.floor(grid.scrollHeight / 2 - grid.clientHeight / 2);
  while (!drawn() && performance.now() - started < timeout) await frame();
  return performance.now() - started;
}

// In the page, before the save's keys: the time of the Ctrl+Shift+S press and of the first frame
// in which the tab holds `target` as its saved file with the progress card gone.
function watchSave(target) {
  const save = { start: null, done: null };
  window.__benchSave = save;
  document.addEventListener(
    'keydown',
    (event) => {
      if (save.start === null && event.ctrlKey && event.shiftKey && event.key.toLowerCase() === 's') save.start = performance.now();
    },
    true,
  );
  const check = () => {
    const saved = window.__tarvex.pageCore.activeSession()?.savedOutput?.path === target;
    const overlay = document.getElementById('saveProgressOverlay');
    if (save.start !== null && saved && (!overlay || overlay.hidden || getComputedStyle(overlay).display === 'none')) {
      save.done = performance.now();
      return;
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

// The import holds the tab until its last card is in, and keys with Ctrl pressed meanwhile are
// swallowed: the save is pressed once every page is listed and the tab is free.
const IMPORT_ENDED = (pages) =>
  `const core = window.__tarvex.pageCore; return (core.activeSession()?.items.length ?? 0) >= ${pages} && !core.isContextLocked();`;
const READ_SAVED = 'const s = window.__benchSave; return s.done === null ? null : s.done - s.start;';

// The saved file has every page (qpdf reads its cross-reference and page tree), then goes.
async function checkSaved(target, pages) {
  const { stdout } = await promisify(execFile)('qpdf', ['--show-npages', target]);
  await rm(target, { force: true });
  if (Number(stdout.trim()) !== pages) throw new Error(`the saved file has ${stdout.trim()} pages, not ${pages}`);
}

const READ_OPENED = 'const b = window.__bench; return { firstPicture: b.firstPicture - b.start, firstScreen: b.firstScreen - b.start };';

// The window's web process: the WebKitWebProcess child of the program started with `home` as its
// configuration folder (other windows may run on the machine).
async function webProcessOf(home) {
  const parents = new Map();
  const names = new Map();
  for (const name of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = await readFile(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[1]));
      names.set(Number(name), (await readFile(`/proc/${name}/cmdline`, 'utf8')).split('\0')[0]);
    } catch {
      // A process that ended while we looked is not ours.
    }
  }
  for (const [pid, command] of names) {
    if (!command.endsWith('WebKitWebProcess')) continue;
    const parent = parents.get(pid);
    const environ = await readFile(`/proc/${parent}/environ`, 'utf8').catch(() => '');
    if (environ.split('\0').includes(`XDG_CONFIG_HOME=${path.join(home, 'config')}`)) return pid;
  }
  return 0;
}

async function windowRound(file, pages, folder) {
  const { home, env } = await windowHome(folder);
  const window = await startWindow({ program: programPath(), env });
  const answer = (value) =>
    window.runAsync(
      `const done = arguments[arguments.length - 1];
       fetch('/__bridge/test/dialog', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify([arguments[0]]) })
         .then((r) => done(r.status), (e) => done(String(e)));`,
      value,
    );
  try {
    const size = await window.resize(WINDOW.width, WINDOW.height);
    await window.waitFor("return document.body.dataset.workspace === 'started'", { what: 'the workspace', timeoutMs: 30_000 });
    const webProcess = await webProcessOf(home);
    await pause(SETTLE_MS);
    await window.run(`(${watchFirstScreen.toString()})(arguments[0])`, Number.MAX_SAFE_INTEGER);
    const status = await answer([file]);
    if (status !== 200) throw new Error(`the window's dialog answer was refused: ${status}`);
    await window.run("document.getElementById('pageGrid')?.focus()");
    await window.chord(['\uE009', 'o']);
    await window.waitFor('return window.__bench.firstScreen !== null', {
      what: 'the first screen',
      timeoutMs: STEP_TIMEOUT_MS,
    });
    const opened = await window.run(READ_OPENED);
    const middle = await window.runAsync(`(${middleDrawn.toString()})(arguments[0]).then(arguments[arguments.length - 1]);`, STEP_TIMEOUT_MS);
    const shownRss = webProcess ? await peakRss(webProcess) : 0;
    await window.waitFor(IMPORT_ENDED(pages), { what: 'the import ended', timeoutMs: STEP_TIMEOUT_MS });
    const target = path.join(folder, 'window-saved.pdf');
    await window.run(`(${watchSave.toString()})(arguments[0])`, target);
    const saveStatus = await answer(target);
    if (saveStatus !== 200) throw new Error(`the window's dialog answer was refused: ${saveStatus}`);
    await window.run("document.getElementById('pageGrid')?.focus()");
    await window.chord(['\uE009', '\uE008', 's']);
    const saved = await window.waitFor(READ_SAVED, {
      what: 'the file saved',
      timeoutMs: STEP_TIMEOUT_MS,
    });
    const pageRss = webProcess ? await peakRss(webProcess) : 0;
    await checkSaved(target, pages);
    return { ...opened, middle, saved, size, shownRss, pageRss };
  } finally {
    await window.stop();
    await rm(home, {
      recursive: true,
      force: true,
      maxRetries: 20,
      retryDelay: 100,
    });
  }
}

async function chromiumRound(file, pages, size, folder) {
  const program = await startProgram();
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    await page.setViewportSize(size);
    await page.goto(program.url);
    await page.waitForFunction(() => document.body.dataset.workspace === 'started', null, { timeout: 30_000 });
    await pause(SETTLE_MS);
    await page.evaluate(watchFirstScreen, Number.MAX_SAFE_INTEGER);
    await answerNextDialog(page, [file]);
    await page.evaluate(() => document.getElementById('pageGrid')?.focus());
    await page.keyboard.press('Control+o');
    await page.waitForFunction(() => window.__bench.firstScreen !== null, null, { timeout: STEP_TIMEOUT_MS, polling: 50 });
    const opened = await page.evaluate(`(() => { ${READ_OPENED} })()`);
    const middle = await page.evaluate(middleDrawn, STEP_TIMEOUT_MS);
    const shownRss = await rendererPeakRss();
    await page.waitForFunction(`(() => { ${IMPORT_ENDED(pages)} })()`, null, { timeout: STEP_TIMEOUT_MS, polling: 50 });
    const target = path.join(folder, 'chromium-saved.pdf');
    await page.evaluate(watchSave, target);
    await answerNextDialog(page, target);
    await page.evaluate(() => document.getElementById('pageGrid')?.focus());
    await page.keyboard.press('Control+Shift+S');
    await page.waitForFunction(() => window.__benchSave.done !== null, null, {
      timeout: STEP_TIMEOUT_MS,
      polling: 50,
    });
    const saved = await page.evaluate(`(() => { ${READ_SAVED} })()`);
    const pageRss = await rendererPeakRss();
    await checkSaved(target, pages);
    return { ...opened, middle, saved, shownRss, pageRss };
  } finally {
    await browser.close();
    await program.stop();
  }
}

const INPUTS = [
  {
    name: 'scan',
    write: (file) => writeScanPdf(file, { maxPages: MAX_PAGES }),
    text: (made) => `The scan in the window and in Chromium: ${made.pages} A4 pages, each a 300 dpi JPEG of its own (${mib(made.bytes)})`,
  },
  {
    name: 'joined',
    write: (file) => writeJoinedFile(file),
    text: (made) =>
      `The joined file in the window and in Chromium: ${made.pages} pages joined from ${made.files} small files of three producers' shapes, ${made.cropped} with a /CropBox (${mib(made.bytes)})`,
  },
];

// The input written now, or the one a former run kept (with what was said of it).
async function inputFile(input, folder) {
  const file = KEPT_INPUTS ? path.join(KEPT_INPUTS, `window-${input.name}-${MAX_PAGES}.pdf`) : path.join(folder, `${input.name}.pdf`);
  if (KEPT_INPUTS) {
    await mkdir(KEPT_INPUTS, { recursive: true });
    const kept = await stat(file).catch(() => null);
    const about = await readFile(`${file}.json`, 'utf8').catch(() => null);
    if (kept && about) return { file, made: JSON.parse(about) };
  }
  const made = await input.write(file);
  if (KEPT_INPUTS) await writeFile(`${file}.json`, JSON.stringify(made));
  return { file, made };
}

async function measure(input, folder) {
  const { file, made } = await inputFile(input, folder);
  const { pages } = made;
  const ours = [];
  const peer = [];
  const loads = [load()];
  for (let i = 0; i < ROUNDS; i += 1) {
    const shown = await windowRound(file, pages, folder);
    ours.push(shown);
    peer.push(await chromiumRound(file, pages, shown.size, folder));
    loads.push(load());
  }
  console.log(`${input.text(made)}, page ${ours[0].size.width} × ${ours[0].size.height}`);
  console.log(`(load average ${loads.join(' → ')} over the run; ${ROUNDS} rounds each, alternating)`);
  const rows = [['step', 'the window (WebKitGTK)', 'the page in Chromium', 'window/Chromium', 'rounds (window | Chromium)']];
  const row = (label, pick) => {
    const w = median(ours.map(pick));
    const c = median(peer.map(pick));
    const ratio = c > 0 ? w / c : 0;
    rows.push([
      label,
      ms(w),
      ms(c),
      `${ratio.toFixed(2)}×${ratio > TARGET_RATIO ? ' OVER' : ''}`,
      `${ours.map(pick).map(ms).join(', ')} | ${peer.map(pick).map(ms).join(', ')}`,
    ]);
  };
  row('Ctrl+O → first thumbnail', (r) => r.firstPicture);
  row('Ctrl+O → first screen', (r) => r.firstScreen);
  row('scroll to the middle → view drawn', (r) => r.middle);
  row('Ctrl+Shift+S → saved', (r) => r.saved);
  const peaks = (label, pick) => {
    const w = max(ours.map(pick));
    const c = max(peer.map(pick));
    rows.push([label, mib(w), mib(c), '', `${ours.map(pick).map(mib).join(', ')} | ${peer.map(pick).map(mib).join(', ')}`]);
    return { w, c };
  };
  peaks('page process peak: open, scroll', (r) => r.shownRss);
  const { w: windowRss, c: chromiumRss } = peaks('page process peak: open, scroll, save', (r) => r.pageRss);
  printTable(rows);
  console.log(windowRss <= WINDOW_MEMORY_LIMIT ? "the window's web process stayed under 1 GiB" : "the window's web process went OVER 1 GiB");
  console.log(chromiumRss <= CHROMIUM_MEMORY_LIMIT ? "Chromium's page process stayed under 600 MiB" : "Chromium's page process went OVER 600 MiB");
}

async function main() {
  const folder = await mkdtemp(path.join(tmpdir(), 'tarvex-windowscan-'));
  try {
    for (const input of INPUTS) {
      if (!CHOSEN || CHOSEN.has(input.name)) await measure(input, folder);
    }
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
