// The program's own window, driven through WebKitGTK's automation session: users work in this
// web engine, not in the Chromium that the browser suite drives. A small, fast set: the page
// boots with every hook provided, a file given at launch opens, the grid's first screen draws,
// the large preview draws text as MuPDF does, the docked panels lay their fields out inside them,
// a drag reorders (and its cards are drawn) and Save As writes the list.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { access, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { dockedPanelFaults, openDockedPanel } from '../e2e/panel-faults.js';
import { startWindow } from './webdriver.js';

const run = promisify(execFile);
const program = process.env.TARVEXPDF_BIN;

let folder;
let window;
let userWindow;
const fixture = () => path.join(folder, '창 시험.pdf');

// Two A4 pages: small text in several sizes (the glyph rows a clipped draw loses) and a picture.
async function writeFixture() {
  const width = 64;
  const height = 48;
  const pixels = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i += 1) pixels.set([(i * 7) % 256, 80, 200], i * 3);
  await writeFile(path.join(folder, 'picture.ppm'), Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), pixels]));
  const lines = ['%%MediaBox 0 0 595 842', '%%Font F1 Times-Roman', `%%Image Im1 ${path.join(folder, 'picture.ppm')}`];
  lines.push('BT /F1 9 Tf 60 780 Td (- 1 - of the page, small text: gjpqy) Tj ET');
  lines.push('BT /F1 12 Tf 60 750 Td (Proof reading in the window: Hamburgefonstiv) Tj ET');
  lines.push('BT /F1 7 Tf 60 730 Td (seven point text: 0123456789 of og pq) Tj ET');
  lines.push('q 200 0 0 150 60 500 cm /Im1 Do Q');
  await writeFile(path.join(folder, 'page1.txt'), `${lines.join('\n')}\n`);
  await writeFile(path.join(folder, 'page2.txt'), '%%MediaBox 0 0 595 842\n%%Font F1 Helvetica\nBT /F1 24 Tf 60 700 Td (Page two) Tj ET\n');
  await run('mutool', ['create', '-o', fixture(), path.join(folder, 'page1.txt'), path.join(folder, 'page2.txt')]);
}

before(async () => {
  assert.ok(program, 'TARVEXPDF_BIN names the program');
  folder = await mkdtemp(path.join(tmpdir(), 'tarvex-window-'));
  await writeFixture();
  const home = path.join(folder, 'home');
  const runtime = path.join(folder, 'runtime');
  await mkdir(runtime, { mode: 0o700 });
  const homeOf = (base) => ({
    XDG_CONFIG_HOME: path.join(base, 'config'),
    XDG_DATA_HOME: path.join(base, 'data'),
    XDG_CACHE_HOME: path.join(base, 'cache'),
    XDG_RUNTIME_DIR: runtime,
  });
  // The user's own window is open already: the driven window must not hand its file to it (it
  // did, and the driver waited for a window that never came).
  userWindow = spawn(program, [], { env: { ...process.env, ...homeOf(path.join(folder, 'user')) }, stdio: 'ignore' });
  const socket = path.join(runtime, 'com.tarvex.tarvexpdf.sock');
  for (const until = Date.now() + 60_000; ;) {
    if (
      await access(socket).then(
        () => true,
        () => false,
      )
    )
      break;
    assert.ok(userWindow.exitCode === null && Date.now() < until, "the user's window never took its place");
    await delay(50);
  }
  window = await startWindow({ program, args: [fixture()], env: homeOf(home) });
});

after(async () => {
  // The program ends with the session that drove it, whatever the tests left in its window.
  const ended = await window?.stop();
  if (userWindow && userWindow.exitCode === null) {
    userWindow.kill('SIGTERM');
    await once(userWindow, 'exit');
  }
  // The web view's helper processes may still write their caches for a moment.
  if (folder) await rm(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  if (window) assert.ok(ended, 'the program ended with its session');
});

test('the window boots with every hook provided and opens the launch file', async () => {
  await window.waitFor("return document.getElementById('app')?.classList.contains('app-ready') && window.__tarvex", {
    what: 'a ready page',
  });
  assert.deepEqual(await window.run('return window.__tarvex.missingHooks'), []);
  // The workspace has started once the command line's files were opened; the load-time event,
  // sent before the page's readiness was answered, has had its chance to open a second tab.
  await window.waitFor("return document.body.dataset.workspace === 'started' && window.__tarvex.pageCore.activeSession()?.items.length === 2", {
    what: 'two pages listed',
  });
  // One tab: the launch file is not opened twice.
  assert.equal(await window.run('return window.__tarvex.pageCore.store.sessions.size'), 1);
});

test("the grid's first screen draws every card", async () => {
  await window.waitFor(
    `const cards = [...document.querySelectorAll('#pageGrid .page-card')];
     return cards.length === 2 && cards.every((c) => c.querySelector('.page-thumb canvas')?.dataset.thumbnailReady === '1');`,
    { what: 'both thumbnails drawn' },
  );
  // The picture's card has ink: a blank canvas would pass the flag alone.
  const inked = await window.run(`
    const canvas = document.querySelector('#pageGrid .page-card .page-thumb canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 600) dark += 1;
    return dark;`);
  assert.ok(inked > 20, `dark pixels on the first thumbnail: ${inked}`);
});

// The gray levels of a binary PGM (P5) as MuPDF draws the page at that pixel size.
async function mupdfGray(file, width, height) {
  const out = path.join(folder, `page-${width}x${height}.pgm`);
  await run('mutool', ['draw', '-q', '-F', 'pgm', '-w', String(width), '-h', String(height), '-o', out, file, '1']);
  const bytes = await readFile(out);
  const header = bytes.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  return { width: Number(header[1]), height: Number(header[2]), gray: bytes.subarray(header[0].length) };
}

for (const zoom of ['fit', '100%', '144%']) {
  test(`the large preview draws small text whole, as MuPDF draws it (${zoom})`, async () => {
    if (zoom === '100%') await window.run("window.__tarvex.commands.run('zoomReset')");
    if (zoom === '144%') {
      // 100 % and two steps of the zoom keys' 1.2.
      await window.run("window.__tarvex.commands.run('zoomReset')");
      await window.run("window.__tarvex.commands.run('zoomIn')");
      await window.run("window.__tarvex.commands.run('zoomIn')");
    }
    await window.waitFor(
      `const c = document.getElementById('largePreview');
     const q = window.__tarvex.rendering.queue;
     return c instanceof HTMLCanvasElement && c.width > 300 && q.waitingCount === 0 && q.runningCount === 0;`,
      { what: 'the preview drawn' },
    );
    const shown = await window.run(`
    const c = document.getElementById('largePreview');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const gray = new Array(c.width * c.height);
    for (let i = 0; i < gray.length; i += 1) gray[i] = Math.round(0.299 * d[4 * i] + 0.587 * d[4 * i + 1] + 0.114 * d[4 * i + 2]);
    return { width: c.width, height: c.height, gray: gray.join(',') };`);
    const ours = shown.gray.split(',').map(Number);
    // TARVEX_WINDOW_SHOTS=folder keeps both pictures for a look.
    const shots = process.env.TARVEX_WINDOW_SHOTS;
    if (shots) {
      const url = await window.run("return document.getElementById('largePreview').toDataURL('image/png')");
      const name = zoom.replace('%', '');
      await writeFile(path.join(shots, `preview-${name}.png`), Buffer.from(url.split(',')[1], 'base64'));
      const size = ['-w', String(shown.width), '-h', String(shown.height)];
      await run('mutool', ['draw', '-q', ...size, '-o', path.join(shots, `mupdf-${name}.png`), fixture(), '1']);
    }
    const ref = await mupdfGray(fixture(), shown.width, shown.height);
    assert.equal(ref.width, shown.width);
    // The text band (the top fifth of the page). A draw that clips glyph rows loses whole pixel
    // rows of a line (descenders, the tops of capitals); the two engines' anti-aliasing and the
    // substitute for an unembedded font differ in weight only. So every row MuPDF inks must be
    // inked in the preview too (a row either way), and the columns must carry ink in both.
    const rows = Math.floor(shown.height / 5);
    const inkedRows = (gray, level) => {
      const out = new Set();
      for (let y = 0; y < rows; y += 1) {
        for (let x = 0; x < shown.width; x += 1) {
          if (gray[y * shown.width + x] < level) {
            out.add(y);
            break;
          }
        }
      }
      return out;
    };
    const refRows = inkedRows(ref.gray, 160);
    const ourRows = inkedRows(ours, 216);
    const lost = [...refRows].filter((y) => !ourRows.has(y) && !ourRows.has(y - 1) && !ourRows.has(y + 1));
    assert.ok(refRows.size > 20, `MuPDF inks rows of text: ${refRows.size}`);
    assert.deepEqual(lost, [], `rows of text MuPDF draws and the preview does not (of ${refRows.size})`);
    let refInk = 0;
    let ourInk = 0;
    for (let i = 0; i < rows * shown.width; i += 1) {
      if (ref.gray[i] < 200) refInk += 1;
      if (ours[i] < 200) ourInk += 1;
    }
    assert.ok(ourInk >= refInk * 0.6 && ourInk <= refInk * 1.6, `text ink: the preview ${ourInk}, MuPDF ${refInk}`);
  });
}

// The panels users found cut in the window, at the two window sizes, the box-drawing ones again
// once a box is drawn: every visible field and button inside the panel, no sideways scroll, the
// footer in view (the browser suite opens every docked panel the same way).
const FIT_PANELS = [
  { plugin: 'page-numbers-js' },
  { plugin: 'draw-rect-js', draw: 'btnDrawRectAddBox' },
  { plugin: 'masking-tape-js', draw: 'btnMaskTapeAddBox' },
  { plugin: 'scan-center-js' },
  { plugin: 'scan-deskew-js' },
  // (The saddle-stitch panel wants four pages; the browser suite opens it on its own file.)
];

for (const size of [
  { width: 1560, height: 920 },
  { width: 1280, height: 720 },
]) {
  test(`the docked panels lay every visible control out inside them at ${size.width} × ${size.height}`, async () => {
    await window.resize(size.width, size.height);
    const faults = [];
    for (const { plugin, draw } of FIT_PANELS) {
      await window.run("window.__tarvex.commands.run('runPlugin', arguments[0])", plugin);
      await window.waitFor(`return (${openDockedPanel})()`, { what: `the panel of ${plugin}` });
      const looks = [await window.run(`return (${dockedPanelFaults})()`)];
      if (draw) {
        await window.run('document.getElementById(arguments[0]).click()', draw);
        looks.push({ ...(await window.run(`return (${dockedPanelFaults})()`)), drawn: true });
      }
      for (const found of looks) {
        if (found.outside.length > 0 || found.cut.length > 0 || found.sideways.length > 0 || found.footerOut) faults.push({ plugin, ...found });
      }
      const shots = process.env.TARVEX_WINDOW_SHOTS;
      if (shots) await writeFile(path.join(shots, `${plugin}-${size.width}.png`), await window.screenshot());
      await window.run(`document.getElementById((${openDockedPanel})())?.querySelector('.modal-close')?.click()`);
      await window.waitFor(`return !(${openDockedPanel})()`, { what: `the panel of ${plugin} closed` });
    }
    assert.deepEqual(faults, []);
  });
}

// Every card of the grid shows a drawn picture with ink on it.
const everyCardDrawn = `return [...document.querySelectorAll('#pageGrid .page-card')].every((c) => {
  const canvas = c.querySelector('.page-thumb canvas');
  if (canvas?.dataset.thumbnailReady !== '1' || canvas.width < 8) return false;
  const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 600) return true;
  return false;
});`;
const listOrder = 'return window.__tarvex.pageCore.activeSession().items.map((e) => e.pageNo).join()';
const cardCenters = `return [...document.querySelectorAll('#pageGrid .page-card')].map((c) => {
  const r = c.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, right: r.right - 4 };
});`;

test('a drag reorders the grid and undo restores it', async () => {
  const order = 'return window.__tarvex.pageCore.activeSession().items.map((e) => e.pageNo).join()';
  assert.equal(await window.run(order), '1,2');
  const [first, second] = await window.run(`
    return [...document.querySelectorAll('#pageGrid .page-card')].map((c) => {
      const r = c.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, right: r.right - 4 };
    });`);
  // Card 1 dropped on the right half of card 2: after it. WebKit's automation moves the pointer
  // but starts no drag and drop of the page's own, so the drag's events are sent in the page,
  // with one DataTransfer carried from the start to the drop, as the engine would.
  await window.run(
    `const [a, b] = [...document.querySelectorAll('#pageGrid .page-card')];
     const data = new DataTransfer();
     const at = (type, el, x, y) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: data }));
     at('dragstart', a, arguments[0].x, arguments[0].y);
     at('dragenter', b, arguments[1].x, arguments[1].y);
     at('dragover', b, arguments[1].x, arguments[1].y);
     at('drop', b, arguments[1].x, arguments[1].y);
     at('dragend', a, arguments[1].x, arguments[1].y);`,
    first,
    { x: second.right - 6, y: second.y },
  );
  await window.waitFor(`${order} === '2,1'`, { what: 'the new order', timeoutMs: 20_000 }).catch(async (err) => {
    throw new Error(`${err.message}: ${await window.run(order)}`);
  });
  // Both moved cards show their pictures again (one stayed blank in the window until a save).
  await window.waitFor(everyCardDrawn, { what: 'both cards drawn after the drop', timeoutMs: 20_000 });
  // Their tooltips name the user's file and its pages, not a working file of the program.
  const tips = await window.run("return [...document.querySelectorAll('#pageGrid .page-card')].map((c) => c.title.split('\\n')[0])");
  assert.deepEqual(tips, ['창 시험.pdf - 2페이지', '창 시험.pdf - 1페이지']);
  await window.chord(['\uE009', 'z']);
  await window.waitFor(`return window.__tarvex.pageCore.activeSession().items.map((e) => e.pageNo).join() === '1,2'`, {
    what: 'the order undone',
  });
});

// The drag GTK itself runs from the pointer of the virtual screen (the one users make): the drop
// reaches the page through WebKit's own drag and drop, not through events the test sends.
test('a drag of the window system reorders the grid with every card drawn, and undo restores it', async () => {
  assert.equal(await window.run(listOrder), '1,2');
  const [first, second] = await window.run(cardCenters);
  await window.systemDrag(
    first,
    { x: second.right - 6, y: second.y },
    {
      over: "return [...document.querySelectorAll('#pageGrid .page-card')].at(-1)?.classList.contains('drop-after')",
    },
  );
  await window.waitFor(`${listOrder} === '2,1'`, { what: 'the order after the drop', timeoutMs: 20_000 }).catch(async (err) => {
    throw new Error(`${err.message}: ${await window.run(listOrder)}`);
  });
  await window.waitFor(everyCardDrawn, { what: 'both cards drawn after the drop', timeoutMs: 20_000 });
  assert.equal(await window.run("return document.querySelectorAll('.page-grid-held .page-card').length"), 0, 'no card left held');
  await window.chord(['\uE009', 'z']);
  await window.waitFor(`${listOrder} === '1,2'`, { what: 'the order undone' });
});

test('Save As writes the list, read back with qpdf', async () => {
  const target = path.join(folder, '저장 결과.pdf');
  await window.runAsync(
    `const done = arguments[arguments.length - 1];
     fetch('/__bridge/test/dialog', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify([arguments[0]]) })
       .then((r) => done(r.status), (e) => done(String(e)));`,
    target,
  );
  await window.run("document.getElementById('pageGrid').focus()");
  await window.chord(['\uE009', '\uE008', 's']);
  await window.waitFor('return window.__tarvex.pageCore.activeSession().savedOutput?.path === arguments[0]', { what: 'the saved tab' }, target);
  await run('qpdf', ['--check', target]);
  const { stdout } = await run('qpdf', ['--show-npages', target]);
  assert.equal(stdout.trim(), '2');
  const text = (await run('pdftotext', ['-f', '1', '-l', '1', target, '-'])).stdout;
  assert.match(text, /Proof reading in the window/);
});
