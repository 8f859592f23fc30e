// The drag-to-shift tool's applies, one at a time: a move made while another runs waits for it.
//
// Moves wait per entry: a second move of the same entry adds to the waiting one, a move of
// another entry waits beside it. (A single waiting slot that a move of another entry replaced
// dropped a move the ghost had already shown.) When a run replaces its entry by a new one, the
// moves waiting for the old entry follow it to the new one, so they land on the page the first
// move produced.
//
// `run({entryId, dx, dy, notify})` → Promise of {ok, newEntryId}; its failures are its own.

import { isNoMove, roundTenth } from './shift-rules.js';

export function createShiftApplyQueue({ run }) {
  const waiting = new Map(); // entryId → {dx, dy, notify}, in the order the entries first waited
  let running = null;

  async function drain() {
    while (waiting.size > 0) {
      const [entryId, request] = waiting.entries().next().value;
      waiting.delete(entryId);
      running = entryId;
      let answer = null;
      try {
        answer = await run({ entryId, ...request });
      } catch {
        answer = null;
      }
      running = null;
      const newId = answer?.ok ? answer.newEntryId : null;
      if (newId && newId !== entryId && waiting.has(entryId)) rekey(entryId, newId);
    }
  }

  // The moves waiting for `from` now wait for `to`, in their place in the order.
  function rekey(from, to) {
    const order = [...waiting.entries()];
    waiting.clear();
    for (const [id, request] of order) {
      if (id === from) merge(to, request);
      else if (id === to) merge(to, request);
      else waiting.set(id, request);
    }
  }

  function merge(entryId, { dx, dy, notify }) {
    const before = waiting.get(entryId);
    if (!before) {
      waiting.set(entryId, { dx: roundTenth(dx), dy: roundTenth(dy), notify: Boolean(notify) });
      return;
    }
    before.dx = roundTenth(before.dx + dx);
    before.dy = roundTenth(before.dy + dy);
    before.notify = before.notify || Boolean(notify);
  }

  // Queues a move; the promise settles once everything queued so far has run.
  let draining = null;
  function apply(entryId, dx, dy, { notify = false } = {}) {
    const x = roundTenth(dx);
    const y = roundTenth(dy);
    if (isNoMove(x, y)) return draining ?? Promise.resolve();
    merge(entryId, { dx: x, dy: y, notify });
    if (!draining) {
      draining = drain().finally(() => {
        draining = null;
      });
    }
    return draining;
  }

  return {
    apply,
    isRunning: () => running !== null,
    pendingFor: (entryId) => waiting.get(entryId) ?? null,
  };
}

// Arrow keys add up per entry and are applied once the keys rest for `delayMs`; a key for
// another entry applies the earlier entry's sum at once. Keys pressed while an apply replaced
// their entry follow it (`retarget`), or their sum would be sent for a page that is gone.
export function createArrowAccumulator({ delayMs, apply, timers = globalThis }) {
  let pending = null; // {entryId, dx, dy}
  let timer = null;

  function flush() {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    const done = pending;
    pending = null;
    if (done && !isNoMove(done.dx, done.dy)) apply(done.entryId, roundTenth(done.dx), roundTenth(done.dy));
  }

  function add(entryId, dx, dy) {
    if (pending && pending.entryId !== entryId) flush();
    if (!pending) pending = { entryId, dx: 0, dy: 0 };
    pending.dx += dx;
    pending.dy += dy;
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(flush, delayMs);
  }

  function drop() {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    pending = null;
  }

  function retarget(from, to) {
    if (pending && pending.entryId === from && to) pending.entryId = to;
  }

  return { add, flush, drop, retarget, pending: () => (pending ? { ...pending } : null) };
}
