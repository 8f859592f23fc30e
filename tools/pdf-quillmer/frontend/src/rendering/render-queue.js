// The page's one render queue: large and split previews, neighbour prefetches and thumbnails.
//
// A job is {kind, target, priority, distance, isStale, skip, render, commit}:
//   kind      "preview" (a picture the user looks at), "prefetch" (a neighbour of the preview,
//             rendered into the cache) or "thumbnail";
//   target    what the job draws into (a card's canvas); the queue never holds a target twice;
//   priority  RENDER_PRIORITY of a thumbnail, lower first;
//   distance  for background thumbnails: pixels from the viewport, asked when the job is picked;
//   isStale   true when the result is no longer wanted (an older generation, a canvas that left
//             the page, a key that changed); checked before the job starts and again before its
//             result is committed, so a slow render never paints over a newer picture;
//   skip      true when the job should not run now (handed back to the grid's viewport watcher);
//   held      true while the job must not start yet; it keeps its place (a thumbnail while its
//             grid is flung past its card); whoever holds it pumps the queue on release;
//   render    async, makes the picture; commit(result) puts it in place. It is called with
//             {park}: `park(promise)` answers the promise, and while it waits the job counts as
//             not running (a picture waiting for its file's crop preparation holds no slot, and
//             a preview so waiting does not hold up the thumbnails).
// A cancelled render (its render group was cancelled) ends the job quietly: cancelling is how
// stale work is stopped, not a failure.
//
// Each job's promise resolves with its outcome: "done", "stale", "cancelled", "skipped",
// "dropped" or "failed" (with `error`).

import { isRenderCancellation } from './render-groups.js';

export const RENDER_PRIORITY = Object.freeze({
  selection: 0,
  selectionNear: 5,
  front: 10,
  viewport: 20,
  background: 40,
});

const THUMBNAIL_SLOTS = 2;
const IDLE_TIMEOUT_MS = 250;
const IDLE_FALLBACK_MS = 100;

function defaultWhenIdle(fn) {
  if (typeof globalThis.requestIdleCallback === 'function') {
    globalThis.requestIdleCallback(() => fn(), { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(fn, IDLE_FALLBACK_MS);
  }
}

function defaultNextFrame() {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });
}

// `slots()`: how many thumbnails and prefetches may run at once (1 while a large file is open);
// `whenIdle(fn)`: calls fn once the page is idle; `afterThumbnail()`: what a thumbnail waits for
// before freeing its slot (one animation frame, so drawing never starves input).
export function createRenderQueue({
  slots = () => THUMBNAIL_SLOTS,
  whenIdle = defaultWhenIdle,
  afterThumbnail = defaultNextFrame,
  onError = (err) => console.error(err),
} = {}) {
  const waiting = [];
  const byTarget = new Map(); // target → job, queued or running
  const running = { preview: 0, prefetch: 0, thumbnail: 0 };
  let sequence = 0;

  const rank = (job) => (job.kind === 'preview' ? -1 : job.kind === 'prefetch' ? 30 : job.priority);

  // Picks the next job to start, or null.
  //
  // Priority order:
  //   1. visible pages: previews first (they start at once, beside anything running), then
  //      thumbnails on screen by priority: the selection, its neighbours, the first cards, the
  //      cards in the viewport;
  //   2. the preview's neighbours (prefetch), one at a time and only once the page was idle;
  //   3. thumbnails outward from the viewport (background), nearest first.
  // Thumbnails and prefetches wait while a preview renders; background thumbnails also wait
  // while a prefetch is queued or running. Ties go by arrival.
  function pickNext() {
    const preview = waiting.find((job) => job.kind === 'preview');
    if (preview) return preview;
    if (running.preview > 0) return null;
    if (running.thumbnail + running.prefetch >= Math.max(1, slots())) return null;
    const prefetchPending = running.prefetch > 0 || waiting.some((job) => job.kind === 'prefetch');
    // One pass for the least (rank, distance, arrival): the queue is asked on every change, and
    // a grid scrolled fast hands it many jobs. A distance is asked only of background jobs that
    // could still win on rank.
    let best = null;
    for (const job of waiting) {
      const waits = job.kind === 'prefetch' ? !(job.idle && running.prefetch === 0) : job.priority >= RENDER_PRIORITY.background && prefetchPending;
      if (waits || job.held?.()) continue;
      const r = rank(job);
      if (best && r > best.rank) continue;
      const d = job.priority >= RENDER_PRIORITY.background ? (job.distance?.() ?? 0) : 0;
      if (!best || r < best.rank || d < best.distance || (d === best.distance && job.sequence < best.job.sequence)) {
        best = { job, rank: r, distance: d };
      }
    }
    return best?.job ?? null;
  }

  // Jobs whose result is no longer wanted leave the queue at once, not one per pick.
  function dropStale() {
    for (const job of [...waiting]) {
      if (!job.isStale?.()) continue;
      take(job);
      finish(job, { status: 'stale' });
    }
  }

  function finish(job, outcome) {
    if (job.target != null && byTarget.get(job.target) === job) byTarget.delete(job.target);
    job.resolve(outcome);
  }

  function take(job) {
    const at = waiting.indexOf(job);
    if (at >= 0) waiting.splice(at, 1);
  }

  function pump() {
    if (waiting.length > 0) dropStale();
    for (;;) {
      const job = pickNext();
      if (!job) return;
      take(job);
      if (job.isStale?.()) {
        finish(job, { status: 'stale' });
        continue;
      }
      if (job.skip?.()) {
        finish(job, { status: 'skipped' });
        continue;
      }
      start(job);
    }
  }

  async function start(job) {
    running[job.kind] += 1;
    const park = async (promise) => {
      running[job.kind] -= 1;
      pump();
      try {
        return await promise;
      } finally {
        running[job.kind] += 1;
      }
    };
    let outcome;
    try {
      const result = await job.render({ park });
      if (job.isStale?.()) outcome = { status: 'stale' };
      else {
        job.commit?.(result);
        outcome = { status: 'done', result };
      }
    } catch (err) {
      if (isRenderCancellation(err)) outcome = { status: 'cancelled' };
      else {
        if (job.kind !== 'preview') onError(err);
        outcome = { status: 'failed', error: err };
      }
    }
    if (job.kind === 'thumbnail') {
      try {
        await afterThumbnail();
      } catch {
        // A frame that never comes must not hold the slot.
      }
    }
    running[job.kind] -= 1;
    finish(job, outcome);
    pump();
  }

  // Adds a job; answers the promise of its outcome. A target that is already queued only moves
  // to the new priority when that is more urgent; a running one is left alone. A target whose job
  // went stale (a canvas used again for another page) is free: that job gives way, a waiting one
  // at once, a running one when it ends, and its result is not committed.
  function enqueue(spec) {
    let existing = spec.target != null ? byTarget.get(spec.target) : null;
    if (existing?.isStale?.()) {
      byTarget.delete(spec.target);
      if (waiting.includes(existing)) {
        take(existing);
        finish(existing, { status: 'stale' });
      }
      existing = null;
    }
    if (existing) {
      if (waiting.includes(existing) && spec.priority < existing.priority) {
        existing.priority = spec.priority;
        pump();
      }
      return existing.promise;
    }
    const job = { priority: RENDER_PRIORITY.background, ...spec, sequence: (sequence += 1), idle: false };
    job.promise = new Promise((resolve) => {
      job.resolve = resolve;
    });
    waiting.push(job);
    if (job.target != null) byTarget.set(job.target, job);
    if (job.kind === 'prefetch') {
      whenIdle(() => {
        job.idle = true;
        pump();
      });
    }
    pump();
    return job.promise;
  }

  // Removes the waiting jobs for which `match(job)` answers true; running jobs carry on.
  function drop(match) {
    for (const job of [...waiting]) {
      if (!match(job)) continue;
      take(job);
      finish(job, { status: 'dropped' });
    }
  }

  return {
    enqueue,
    drop,
    pump,
    isQueued: (target) => byTarget.has(target),
    previewRunning: () => running.preview > 0,
    prefetchPending: () => running.prefetch > 0 || waiting.some((job) => job.kind === 'prefetch'),
    get waitingCount() {
      return waiting.length;
    },
    get runningCount() {
      return running.preview + running.prefetch + running.thumbnail;
    },
  };
}
