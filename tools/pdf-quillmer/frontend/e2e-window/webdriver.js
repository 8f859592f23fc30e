// A small WebDriver client for the program's own window: WebKitWebDriver starts the program
// with --test-hooks --automation, and WebKit's automation session hands the driver the window's
// view. Only what the window tests use: run script in the page, wait for a state, key presses,
// pointer drags and the session's end.

import { execFile, spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';

const xdotool = async (...args) => (await promisify(execFile)('xdotool', args.map(String))).stdout.trim();

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

async function call(base, method, path, body, { timeoutMs } = {}) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeoutMs === undefined ? undefined : AbortSignal.timeout(timeoutMs),
  });
  const reply = await response.json();
  if (!response.ok || reply?.value?.error) {
    const { error, message } = reply?.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error ?? response.status} ${message ?? ''}`);
  }
  return reply.value;
}

// Starts the driver and, through it, the program with `args` (launch files among them) and `env`.
export async function startWindow({ program, args = [], env = {} }) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  driver.stdout.on('data', (d) => (log += d));
  driver.stderr.on('data', (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  // The driver listens a moment after it starts; no answer yet is no failure.
  for (let i = 0; ; i += 1) {
    try {
      await call(base, 'GET', '/status');
      break;
    } catch (err) {
      if (i > 200 || driver.exitCode !== null) throw new Error(`WebKitWebDriver did not start: ${err.message}\n${log}`);
      await delay(50);
    }
  }
  let session;
  try {
    // The driver waits without end for a program that ended before it allowed automation.
    session = await call(
      base,
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: program, args: ['--test-hooks', '--automation', ...args] },
          },
        },
      },
      { timeoutMs: 120_000 },
    );
  } catch (err) {
    // The program's own words (it writes to the driver's output) tell why no window came; the
    // driver left running would keep the test process alive after the failure.
    driver.kill('SIGTERM');
    throw new Error(`no window session: ${err.message}\n${log}`);
  }
  const at = `/session/${session.sessionId}`;

  const window = {
    log: () => log,
    run: (script, ...values) => call(base, 'POST', `${at}/execute/sync`, { script, args: values }),
    runAsync: (script, ...values) => call(base, 'POST', `${at}/execute/async`, { script, args: values }),
    // Until `script` returns a truthy value; it is asked again after every answer, not on a clock.
    async waitFor(script, { timeoutMs = 60_000, what = script } = {}, ...values) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const value = await window.run(script, ...values);
        if (value) return value;
        if (Date.now() > until) throw new Error(`the window never reached: ${what}`);
        // One frame of the page's own time between questions.
        await window.runAsync('requestAnimationFrame(() => arguments[arguments.length - 1]())');
      }
    },
    // The window's outer size; answers the page's own size it leaves (no window manager runs on
    // the virtual screen, so the two are near, but the page's is what counts).
    async resize(width, height) {
      await call(base, 'POST', `${at}/window/rect`, { width, height });
      return window.run('return { width: window.innerWidth, height: window.innerHeight }');
    },
    // The window's page as a PNG.
    screenshot: async () => Buffer.from(await call(base, 'GET', `${at}/screenshot`), 'base64'),
    keys: (keys) =>
      call(base, 'POST', `${at}/actions`, {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: keys.flatMap((k) => [
              { type: 'keyDown', value: k },
              { type: 'keyUp', value: k },
            ]),
          },
        ],
      }),
    // A drag of the window system from one point of the page to another (CSS px of the page, at
    // the view's zoom of 1): the virtual screen's pointer is pressed, moved in steps and let go
    // through xdotool, so GTK runs its own drag and drop and WebKit hands the page the events it
    // makes of it, as for a user (the automation's pointer actions start no drag). The page's
    // place on the screen is read from a pointer move first. `over(x, y)` (optional) is asked
    // after each step until the drop may go (a script that answers whether the page took the
    // drag over the target).
    async systemDrag(from, to, { over = null } = {}) {
      await window.run(`window.__screenOffset = null;
        document.addEventListener('mousemove', (e) => { window.__screenOffset = { x: e.screenX - e.clientX, y: e.screenY - e.clientY }; }, { capture: true, once: true });`);
      await xdotool('mousemove', Math.round(from.x) + 40, Math.round(from.y) + 40);
      await xdotool('mousemove', Math.round(from.x) + 41, Math.round(from.y) + 41);
      const offset = await window.waitFor('return window.__screenOffset', { what: 'the page seeing the pointer', timeoutMs: 10_000 });
      const at = (p) => [Math.round(p.x + offset.x), Math.round(p.y + offset.y)];
      const [fx, fy] = at(from);
      const [tx, ty] = at(to);
      await xdotool('mousemove', fx, fy);
      await xdotool('mousedown', 1);
      const steps = 12;
      for (let i = 1; i <= steps; i += 1) {
        await xdotool('mousemove', Math.round(fx + ((tx - fx) * i) / steps), Math.round(fy + ((ty - fy) * i) / steps));
        await window.runAsync('requestAnimationFrame(() => arguments[arguments.length - 1]())');
      }
      // GTK lets go where its last position was answered: the pointer wiggles on the target
      // until the page has taken the drag there.
      for (let i = 0; over && !(await window.run(over)); i += 1) {
        if (i > 200) throw new Error('the page never took the drag over its target');
        await xdotool('mousemove', tx - (i % 2), ty);
        await window.runAsync('requestAnimationFrame(() => arguments[arguments.length - 1]())');
      }
      await xdotool('mouseup', 1);
    },
    // Keys held down together, then let go in reverse (Ctrl+Shift+S: ['\uE009', '\uE008', 's']).
    chord: (keys) =>
      call(base, 'POST', `${at}/actions`, {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [...keys.map((k) => ({ type: 'keyDown', value: k })), ...[...keys].reverse().map((k) => ({ type: 'keyUp', value: k }))],
          },
        ],
      }),
    // Ends the session, and with it the program; answers whether the program's own server went
    // away (a program left running holds the driver's output pipes, and the run never ends).
    async stop() {
      const origin = await window.run('return location.origin').catch(() => null);
      try {
        await call(base, 'DELETE', at);
      } catch {
        // Closing the window ends the program; the driver may answer that the window is gone.
      }
      driver.kill('SIGTERM');
      if (!origin) return false;
      for (let i = 0; i < 400; i += 1) {
        try {
          await fetch(origin, { signal: AbortSignal.timeout(1000) });
        } catch (err) {
          // Only a refused connection says the server is gone; one that is slow to answer is
          // still a program left running.
          if (err?.cause?.code === 'ECONNREFUSED') return true;
        }
        await delay(50);
      }
      return false;
    },
  };
  return window;
}
