// The page-wide render-time recorder, also reachable from the console and the browser tests as
// `__tarvexRenderPerformance` (snapshot, reset).

import { createRenderTimeRecorder } from '../lib/render-time.js';

export const renderPerformance = createRenderTimeRecorder();

// One record for `key`: the time from `startTime` (performance.now()) until now, with extra fields.
export function recordRenderTime(key, startTime, extra = {}) {
  renderPerformance.record(key, startTime, extra);
}

export function exposeRenderPerformance(global = globalThis) {
  global.__tarvexRenderPerformance = {
    snapshot: () => renderPerformance.snapshot(),
    reset: () => renderPerformance.reset(),
  };
}
