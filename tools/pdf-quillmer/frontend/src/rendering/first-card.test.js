import { expect, test } from 'vitest';

import { FIRST_CARD_WAIT_MS, createFirstCardGate } from './first-card.js';

// A gate with a hand-driven timer: `timers` holds what is due, `fire()` runs it.
function gate() {
  const timers = [];
  const g = createFirstCardGate({
    later: (fn, ms) => {
      const timer = { fn, ms, cancelled: false };
      timers.push(timer);
      return timer;
    },
    cancel: (timer) => {
      timer.cancelled = true;
    },
  });
  const fire = () => timers.filter((t) => !t.cancelled).forEach((t) => t.fn());
  return { g, timers, fire };
}

const entry = (filePath, pageNo, more = {}) => ({ filePath, pageNo, ...more });

// Only the picture of the file's own first page opens the gate; what else is painted first
// (another card of the file, another file's first page, a blank page) leaves the preview waiting.
test.each([
  ['the first page of the file', (g) => g.painted(entry('/a.pdf', 1)), true],
  ['a later page of the file', (g) => g.painted(entry('/a.pdf', 2)), false],
  ['the first page of another file', (g) => g.painted(entry('/b.pdf', 1)), false],
  ['a blank page', (g) => g.painted(entry('/a.pdf', 1, { isBlank: true })), false],
  ['the file dropped', (g) => g.release('/a.pdf'), true],
  ['the file released with the unused caches', (g) => g.releaseFiles((path) => path !== '/a.pdf'), true],
  ['another file released', (g) => g.releaseFiles((path) => path === '/a.pdf'), false],
])('a preview waiting for the first card: %s opens it: %s', async (_, act, opens) => {
  const { g, timers } = gate();
  expect(g.pending('/a.pdf')).toBeNull();
  g.expect('/a.pdf');
  const waiting = g.pending('/a.pdf');
  let opened = false;
  waiting.then(() => (opened = true));
  act(g);
  await Promise.resolve();
  expect(opened).toBe(opens);
  expect(g.pending('/a.pdf')).toBe(opens ? null : waiting);
  expect(timers[0].cancelled).toBe(opens);
});

test('a first card that never draws keeps the preview away for the wait at most', async () => {
  const { g, timers, fire } = gate();
  g.expect('/a.pdf');
  const waiting = g.pending('/a.pdf');
  expect(timers.map((t) => t.ms)).toEqual([FIRST_CARD_WAIT_MS]);
  fire();
  await waiting;
  expect(g.pending('/a.pdf')).toBeNull();
  // Asked again for a file that is opened anew, it waits anew.
  g.expect('/a.pdf');
  expect(g.pending('/a.pdf')).not.toBeNull();
});
