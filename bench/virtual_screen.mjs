// The window benches need a display (the window is a real GTK window; Chromium runs headless).
// Without one, a bench starts itself again under a virtual screen with a session bus and ends
// with that run's exit code. Kept free of heavy imports: the first process only waits.

import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

// Returns at once where a display is there (or this is the run started under one); otherwise
// runs the script at `scriptUrl` again under xvfb-run and exits with its code. `name` names the
// bench in the one line said when no virtual screen can be started.
export async function runOnVirtualScreen(scriptUrl, name) {
  if (process.env.DISPLAY || process.env.WAYLAND_DISPLAY || process.env.TARVEX_BENCH_WRAPPED) return;
  const child = spawn(
    'dbus-run-session',
    ['--', 'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', process.execPath, fileURLToPath(scriptUrl), ...process.argv.slice(2)],
    { stdio: ['ignore', 'inherit', 'pipe'], env: { ...process.env, NO_AT_BRIDGE: '1', TARVEX_BENCH_WRAPPED: '1' } },
  );
  // The session bus and the virtual screen talk on standard error; shown only when the run fails.
  let noise = '';
  child.stderr.on('data', (d) => (noise = (noise + d).slice(-20_000)));
  const code = await new Promise((resolve) => {
    child.on('exit', (c) => {
      if (c !== 0) process.stderr.write(noise);
      resolve(c ?? 1);
    });
    child.on('error', (err) => {
      console.error(`${name}: cannot start a virtual screen (${err.message})`);
      resolve(1);
    });
  });
  process.exit(code);
}
