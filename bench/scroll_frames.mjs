// Frames while a scroller is wheeled from its top to its bottom: every frame's interval
// (requestAnimationFrame deltas), the browser's long tasks with their attribution, and its long
// animation frames with the scripts that ran in them (which tell what a long frame spent its
// time on). The peer is a bare list of the same number of empty rows and the same scroll height,
// wheeled the same way in the same browser: what the browser itself costs at that speed.

export const FRAME_LIMIT_MS = 50;
// A steady wheel: this many pixels a notch, a notch every WHEEL_INTERVAL_MS.
export const WHEEL_STEP_PX = 600;
export const WHEEL_INTERVAL_MS = 16;

// Installs the recorder in the page as `window.__frames`; `window.__frames.stop()` answers the
// summary. Runs in the page (passed to page.evaluate), so it must hold everything it uses.
export function recordFrames(limitMs) {
  const frames = { deltas: [], longTasks: [], loafs: [], running: true, observers: [] };
  let last = performance.now();
  const tick = (now) => {
    frames.deltas.push(now - last);
    last = now;
    if (frames.running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const observe = (type, onEntry) => {
    try {
      const observer = new PerformanceObserver((list) => list.getEntries().forEach(onEntry));
      observer.observe({ type, buffered: false });
      frames.observers.push(observer);
    } catch {
      // A browser without the entry type gives the other figures alone.
    }
  };
  observe('longtask', (entry) => {
    const where = (entry.attribution ?? []).map((a) => `${a.name}/${a.containerType || '-'}`).join(',');
    frames.longTasks.push({ duration: entry.duration, where: `${entry.name}:${where || '-'}` });
  });
  observe('long-animation-frame', (entry) => {
    frames.loafs.push({
      duration: entry.duration,
      blocking: entry.blockingDuration ?? 0,
      render: entry.renderStart ? entry.startTime + entry.duration - entry.renderStart : 0,
      layout: entry.styleAndLayoutStart ? entry.startTime + entry.duration - entry.styleAndLayoutStart : 0,
      scripts: (entry.scripts ?? []).map((s) => ({
        duration: s.duration,
        layout: s.forcedStyleAndLayoutDuration ?? 0,
        what: `${s.invokerType ?? ''} ${s.invoker ?? ''} ${s.sourceFunctionName ?? ''} ${(s.sourceURL ?? '').split('/').pop()}:${s.sourceCharPosition ?? ''}`.trim(),
      })),
    });
  });
  frames.stop = () => {
    frames.running = false;
    for (const observer of frames.observers) observer.disconnect();
    const sorted = [...frames.deltas].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] ?? 0;
    // Where the long frames' script time went, largest first.
    const scripts = new Map();
    for (const loaf of frames.loafs.filter((l) => l.duration > limitMs)) {
      for (const s of loaf.scripts) {
        const known = scripts.get(s.what) ?? { ms: 0, layout: 0, count: 0 };
        known.ms += s.duration;
        known.layout += s.layout;
        known.count += 1;
        scripts.set(s.what, known);
      }
    }
    const longLoafs = frames.loafs.filter((l) => l.duration > limitMs);
    const attribution = new Map();
    for (const task of frames.longTasks) attribution.set(task.where, (attribution.get(task.where) ?? 0) + 1);
    return {
      count: frames.deltas.length,
      max: sorted.at(-1) ?? 0,
      p95: at(0.95),
      p99: at(0.99),
      over: frames.deltas.filter((d) => d > limitMs).length,
      longTasks: frames.longTasks.length,
      longestTask: frames.longTasks.reduce((a, t) => Math.max(a, t.duration), 0),
      taskAttribution: [...attribution].map(([where, n]) => `${where} ×${n}`).join('; '),
      longAnimationFrames: longLoafs.length,
      longestAnimationFrame: frames.loafs.reduce((a, l) => Math.max(a, l.duration), 0),
      renderInLongFrames: longLoafs.reduce((a, l) => a + l.render, 0),
      longestFrames: [...longLoafs].sort((a, b) => b.duration - a.duration).slice(0, 8),
      scriptsInLongFrames: [...scripts]
        .sort((a, b) => b[1].ms - a[1].ms)
        .slice(0, 6)
        .map(([what, s]) => `${s.ms.toFixed(0)} ms (${s.layout.toFixed(0)} ms forced layout) ×${s.count} ${what}`),
    };
  };
  window.__frames = frames;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Wheels the element (a selector) from its top to its bottom at the steady wheel speed, with
// the frames recorded; answers the summary with the elapsed time. `sample()` (optional, run in
// the page every 25 notches) answers figures to keep the largest of (e.g. cards in the page);
// `maxNotches` stops early; `stepPx` and `intervalMs` set another speed.
export async function wheelThrough(
  page,
  selector,
  { sample = null, maxNotches = Infinity, stepPx = WHEEL_STEP_PX, intervalMs = WHEEL_INTERVAL_MS } = {},
) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate((s) => {
    document.querySelector(s).scrollTop = 0;
  }, selector);
  await page.evaluate(recordFrames, FRAME_LIMIT_MS);
  const started = performance.now();
  const most = {};
  for (let notch = 0; notch < maxNotches; notch += 1) {
    const next = sleep(intervalMs);
    await page.mouse.wheel(0, stepPx);
    if (notch % 25 === 0) {
      const atEnd = await page.evaluate((s) => {
        const el = document.querySelector(s);
        return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      }, selector);
      const figures = sample ? await page.evaluate(sample) : {};
      for (const [k, v] of Object.entries(figures)) most[k] = Math.max(most[k] ?? 0, v);
      if (atEnd) break;
    }
    await next;
  }
  const elapsed = performance.now() - started;
  const frames = await page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => r(window.__frames.stop()))),
  );
  return { ...frames, elapsed, most };
}

// The peer: a bare scroller of `rows` empty rows of the given scroll height, at the grid's size.
export async function bareListScroll(context, { rows, width, height, scrollHeight }) {
  const page = await context.newPage();
  try {
    await page.setViewportSize({ width: Math.ceil(width) + 40, height: Math.ceil(height) + 40 });
    await page.setContent('<!doctype html><html><body style="margin:0"><div id="list"></div></body></html>');
    await page.evaluate(
      ({ rows: n, width: w, height: h, scrollHeight: total }) => {
        const list = document.getElementById('list');
        Object.assign(list.style, { width: `${w}px`, height: `${h}px`, overflowY: 'auto' });
        const rowHeight = total / n;
        const fragment = document.createDocumentFragment();
        for (let i = 0; i < n; i += 1) {
          const row = document.createElement('div');
          row.style.height = `${rowHeight}px`;
          fragment.append(row);
        }
        list.append(fragment);
      },
      { rows, width, height, scrollHeight },
    );
    return await wheelThrough(page, '#list');
  } finally {
    await page.close();
  }
}
