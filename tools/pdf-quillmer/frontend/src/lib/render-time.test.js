import { describe, expect, it } from 'vitest';

import { createRenderTimeRecorder, RENDER_RECORDS_PER_KEY } from './render-time.js';

function recorder() {
  let clock = 0;
  const r = createRenderTimeRecorder({ now: () => clock, wallClock: () => 1_700_000_000_000 });
  // Records one render that took `ms`.
  r.took = (key, ms) => {
    const start = clock;
    clock += ms;
    r.record(key, start);
  };
  return r;
}

describe('render-time recorder', () => {
  it('reports one duration as median, 95th percentile and latest', () => {
    const r = recorder();
    r.took('thumbnail', 42);
    expect(r.snapshot()).toEqual({ thumbnail: { count: 1, medianMS: 42, p95MS: 42, latestMS: 42 } });
  });

  it('takes the quantiles from sorted durations and keeps the last 200 records per key', () => {
    const r = recorder();
    for (const ms of [50, 10, 40, 20, 30]) r.took('preview', ms);
    // n = 5: median is element floor(2.5) = 2, the 95th element min(4, floor(4.75)) = 4.
    expect(r.snapshot().preview).toEqual({ count: 5, medianMS: 30, p95MS: 50, latestMS: 30 });

    for (let i = 0; i < RENDER_RECORDS_PER_KEY; i += 1) r.took('preview', 1);
    expect(r.snapshot().preview).toEqual({ count: 200, medianMS: 1, p95MS: 1, latestMS: 1 });
    r.reset();
    expect(r.snapshot()).toEqual({});
  });
});
