// Starts `tarvexpdf --serve --test-hooks` (or, with `testHooks: false`, without its test hooks)
// for a browser test, isolated in temporary configuration, data and temp folders, and ends it
// (its whole process group) afterwards. `prepare({dataHome})` runs before the start (to put files
// into the data folder); `cwd` is the folder the program starts in; `env` adds to (or replaces)
// the program's environment. The update checks are pointed at a closed loopback port unless a
// test names its own server: a test never reaches the network.
//
// The program prints its auth URL as the first line of standard output; with --test-hooks it
// also prints "tarvex: page ready" once the page has reported DomReady.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { access, constants, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const FRONTEND_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DEFAULT_BIN = path.resolve(FRONTEND_DIR, '../../../build/tools/pdf-quillmer/shell/tarvexpdf');

const URL_LINE_TIMEOUT_MS = 20_000;
const STOP_GRACE_MS = 5_000;

export function programPath() {
  return process.env.TARVEXPDF_BIN ? path.resolve(process.env.TARVEXPDF_BIN) : DEFAULT_BIN;
}

export async function startProgram({ args = [], testHooks = true, prepare = null, cwd = undefined, env: extraEnv = {} } = {}) {
  const bin = programPath();
  try {
    await access(bin, constants.X_OK);
  } catch {
    throw new Error(`tarvexpdf not found or not executable at ${bin} (set TARVEXPDF_BIN)`);
  }

  const home = await mkdtemp(path.join(tmpdir(), 'tarvex-e2e-'));
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    TMPDIR: path.join(home, 'tmp'),
    TARVEX_PDF_UPDATE_URL: 'http://127.0.0.1:1',
    ...extraEnv,
  };
  await Promise.all([env.XDG_CONFIG_HOME, env.XDG_DATA_HOME, env.TMPDIR].map((d) => mkdir(d)));
  if (prepare) await prepare({ dataHome: env.XDG_DATA_HOME });

  // A process group of its own, so that stop() reaches anything the program started too.
  const child = spawn(bin, ['--serve', ...(testHooks ? ['--test-hooks'] : []), ...args], {
    env,
    cwd,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = once(child, 'exit');

  const lines = [];
  const lineWaiters = new Set();
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const waiter of [...lineWaiters]) waiter.check();
  });

  // Resolves with the first line containing `text` (already seen or still to come).
  function waitForLine(text, timeoutMs = 10_000) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check() {
          const line = lines.find((l) => l.includes(text));
          if (line === undefined) return;
          finish();
          resolve(line);
        },
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`tarvexpdf printed no line with "${text}"; stdout: ${lines.join(' | ')}; stderr: ${stderr}`));
      }, timeoutMs);
      const onExit = (code, signal) => {
        finish();
        reject(new Error(`tarvexpdf ended (${code ?? signal}) before printing "${text}"; stderr: ${stderr}`));
      };
      function finish() {
        clearTimeout(timer);
        lineWaiters.delete(waiter);
        child.off('exit', onExit);
      }
      lineWaiters.add(waiter);
      child.on('exit', onExit);
      waiter.check();
    });
  }

  let stopped = false;
  async function stop() {
    if (stopped) return;
    stopped = true;
    if (child.exitCode === null && child.signalCode === null) {
      signalGroup(child.pid, 'SIGTERM');
      const timer = setTimeout(() => signalGroup(child.pid, 'SIGKILL'), STOP_GRACE_MS);
      await exited;
      clearTimeout(timer);
    }
    // Children of the program may outlive it; the group is ours alone.
    signalGroup(child.pid, 'SIGKILL');
    await rm(home, { recursive: true, force: true });
  }

  let url;
  try {
    url = new URL(await waitForLine('/__tarvex_auth__?token=', URL_LINE_TIMEOUT_MS));
  } catch (err) {
    await stop();
    throw err;
  }
  if (lines[0] !== url.href) {
    await stop();
    throw new Error(`tarvexpdf's first line is not its URL: ${lines[0]}`);
  }

  // Resolves with {code, signal} when the program ends by itself within `timeoutMs`.
  async function waitForExit(timeoutMs = 10_000) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`tarvexpdf still running after ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      const [code, signal] = await Promise.race([exited, timeout]);
      return { code, signal };
    } finally {
      clearTimeout(timer);
    }
  }

  return {
    url: url.href,
    origin: url.origin,
    token: url.searchParams.get('token'),
    pid: child.pid,
    home,
    lines,
    waitForLine,
    waitForExit,
    stderr: () => stderr,
    stop,
  };
}

function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch (err) {
    if (err.code !== 'ESRCH') throw err;
  }
}
