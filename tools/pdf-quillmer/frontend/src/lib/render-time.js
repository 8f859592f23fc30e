// Render-time recorder: how long previews and thumbnails take, per kind of render. It keeps the
// last records per key so that the figures follow the current document, not the whole session.

export const RENDER_RECORDS_PER_KEY = 200;

function quantile(sorted, q) {
  if (sorted.length === 0) return 0;
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
}

// `now` is the high-resolution clock the start times come from; `wallClock` stamps the records.
export function createRenderTimeRecorder({ now = () => performance.now(), wallClock = () => Date.now() } = {}) {
  const records = new Map();

  function record(key, startTime, extra = {}) {
    const list = records.get(key) ?? [];
    list.push({ ...extra, durationMS: now() - startTime, at: wallClock() });
    if (list.length > RENDER_RECORDS_PER_KEY) list.splice(0, list.length - RENDER_RECORDS_PER_KEY);
    records.set(key, list);
  }

  function snapshot() {
    const result = {};
    for (const [key, list] of records) {
      const sorted = list.map((r) => r.durationMS).sort((a, b) => a - b);
      result[key] = {
        count: list.length,
        medianMS: quantile(sorted, 0.5),
        p95MS: quantile(sorted, 0.95),
        latestMS: list.length > 0 ? list[list.length - 1].durationMS : 0,
      };
    }
    return result;
  }

  return {
    record,
    snapshot,
    reset: () => records.clear(),
  };
}
