// What the page benchmarks share: the program's bridge called from here, the peak memory of the
// program and of the browser's page processes, the page's JS heap, the time a peer program takes
// (process start included), medians and the printed table.

import { spawn } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';

export const MIB = 1024 * 1024;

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
