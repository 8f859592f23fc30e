// What the page benchmarks share: the program's bridge called from here, the peak memory of the
// program and of the browser's page processes, the page's JS heap, the time a peer program takes
// (process start included), medians and the printed table; the watch for the first screenful
// of thumbnails, the plain origin from which a pdfjs-dist peer reads its file, and a tab made of
// a file's first pages.

import { spawn } from 'node:child_process';
import { createReadStream } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { openEntriesTab } from '../tools/pdf-quillmer/frontend/e2e/workbench.js';

export const MIB = 1024 * 1024;

// A home of its own for one window round (settings, caches, temporary files), with the update
// check pointed at a port nobody listens on, so a round never talks to the outside.
export async function windowHome(folder) {
  const home = await mkdtemp(path.join(folder, 'window-home-'));
  const env = {
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    TMPDIR: path.join(home, 'tmp'),
    TARVEX_PDF_UPDATE_URL: 'http://127.0.0.1:1',
  };
  await mkdir(env.TMPDIR);
  return { home, env };
}

export const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
};
export const max = (list) => list.reduce((a, b) => Math.max(a, b), 0);
export const mib = (bytes) => `${(bytes / MIB).toFixed(1)} MiB`;

// A bound operation of the program, called the way the page calls it; answers the result.
export async function callBridge(program, name, args) {
  const response = await fetch(`${program.origin}/__bridge/call/${name}`, {
    method: 'POST',
    headers: { 'X-Tarvex-Token': program.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (body.error) throw new Error(`${name}: ${body.error}`);
  return body.result;
}

// The peak resident set of a process (VmHWM, bytes), or 0 where /proc does not tell.
export async function peakRss(pid) {
  try {
    const status = await readFile(`/proc/${pid}/status`, 'utf8');
    const kb = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
    return kb * 1024;
  } catch {
    return 0;
  }
}

// The peak resident sets of the browser's renderer processes started under this node process
// (the page of a benchmark is one of them): the largest, in bytes.
export async function rendererPeakRss() {
  const children = new Map();
  const commands = new Map();
  for (const name of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
      commands.set(Number(name), (await readFile(`/proc/${name}/cmdline`, 'utf8')).replaceAll('\0', ' '));
    } catch {
      // A process that ended while we looked is not ours to count.
    }
  }
  const ours = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      ours.push(child);
      walk(child);
    }
  };
  walk(process.pid);
  const renderers = ours.filter((pid) => commands.get(pid)?.includes('--type=renderer'));
  return max(await Promise.all(renderers.map(peakRss)));
}

// The JS heap of a page in use (bytes), through the browser's own metrics.
export async function heapSampler(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  };
}

// Calls `sample` every `everyMs` until the returned stop function is called; answers the samples.
export function sampleWhile(sample, everyMs) {
  const samples = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      try {
        samples.push(await sample());
      } catch {
        // A sample lost to a busy page is just one sample fewer.
      }
      await new Promise((r) => setTimeout(r, everyMs));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return samples;
  };
}

// Runs a program to its end: {ms, peakRss} (wall time from the spawn, process start included;
// the peak resident set from GNU time when it is there). A failure throws with its output.
export async function timeProgram(command, args) {
  const timed = ['-f', '%M', command, ...args];
  const useTime = await readFile('/usr/bin/time').then(
    () => true,
    () => false,
  );
  const started = performance.now();
  const child = spawn(useTime ? '/usr/bin/time' : command, useTime ? timed : args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  const ms = performance.now() - started;
  if (code !== 0) throw new Error(`${command} failed (${code}): ${stderr}`);
  const kb = useTime ? Number(stderr.trim().split('\n').at(-1)) : 0;
  return { ms, peakRss: Number.isFinite(kb) ? kb * 1024 : 0 };
}

// Prints rows of cells as aligned columns.
export function printTable(rows) {
  const widths = rows[0].map((_, i) => max(rows.map((r) => String(r[i] ?? '').length)));
  for (const row of rows) console.log(row.map((cell, i) => String(cell ?? '').padEnd(widths[i])).join('  '));
}

// Watches, every frame from the Ctrl+O key press on, for the first card, the first picture and the
// frame in which every card of the first screenful shows its picture (the cards reach past the
// grid's bottom edge, or the whole file is in).
export function watchFirstScreen(total) {
  const bench = { start: null, firstScreen: null, visible: 0, firstCard: null, firstPicture: null };
  window.__bench = bench;
  document.addEventListener(
    'keydown',
    (event) => {
      if (bench.start === null && event.ctrlKey && event.key.toLowerCase() === 'o') bench.start = performance.now();
    },
    true,
  );
  const check = () => {
    if (bench.start !== null) {
      const now = performance.now();
      const grid = document.getElementById('pageGrid');
      const view = grid.getBoundingClientRect();
      const cards = grid.querySelectorAll(':scope > .page-card');
      if (cards.length > 0) bench.firstCard ??= now;
      if (grid.querySelector('canvas[data-thumbnail-ready="1"]')) bench.firstPicture ??= now;
      let visible = 0;
      let ready = 0;
      let full = false;
      for (const card of cards) {
        const r = card.getBoundingClientRect();
        if (r.top >= view.bottom) {
          full = true;
          break;
        }
        if (r.bottom <= view.top) continue;
        visible += 1;
        if (card.querySelector('canvas')?.dataset.thumbnailReady === '1') ready += 1;
      }
      if ((window.__tarvex.pageCore.activeSession()?.items.length ?? 0) >= total) full = true;
      if (visible > 0 && full && ready === visible) {
        bench.firstScreen = now;
        bench.visible = visible;
        return;
      }
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}


const PDFJS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tools/pdf-quillmer/frontend/node_modules/pdfjs-dist');

const TYPES = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.html': 'text/html', '.pdf': 'application/pdf' };

// The pdfjs peer's origin: its page, the library's files and the PDF (with byte ranges, as any
// web server gives them).
export async function startPeerServer(pdfPath) {
  const html = '<!doctype html><meta charset="utf-8"><body style="margin:0"><div id="grid"></div></body>';
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(html);
      return;
    }
    const file = url.pathname === '/file.pdf' ? pdfPath : path.join(PDFJS_DIR, path.normalize(url.pathname.replace(/^\/pdfjs\//, '')));
    if (url.pathname !== '/file.pdf' && !file.startsWith(PDFJS_DIR)) {
      res.writeHead(404).end();
      return;
    }
    let size;
    try {
      size = (await stat(file)).size;
    } catch {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (range) {
      const first = Number(range[1]);
      const last = range[2] ? Math.min(size - 1, Number(range[2])) : size - 1;
      res.writeHead(206, {
        'Content-Type': type,
        'Content-Length': last - first + 1,
        'Content-Range': `bytes ${first}-${last}/${size}`,
        'Accept-Ranges': 'bytes',
      });
      createReadStream(file, { start: first, end: last }).pipe(res);
      return;
    }
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': size, 'Accept-Ranges': 'bytes' });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}


// The first `count` pages of `file` as a new tab, sized by the back end as an import sizes them.
export async function openFileAsTab(page, file, count) {
  const sizes = await page.evaluate((f) => window.__tarvex.App.GetPDFPageSizes(f, 0, 0), file);
  const entries = sizes.slice(0, count).map((s) => ({
    filePath: file,
    pageNo: s.pageNo,
    widthMM: s.widthMM,
    heightMM: s.heightMM,
    sourceName: 'bench.pdf',
  }));
  await openEntriesTab(page, 'bench', entries);
}
