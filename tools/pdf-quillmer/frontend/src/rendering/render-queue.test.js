import { describe, expect, test, vi } from 'vitest';

import { RENDER_PRIORITY, createRenderQueue } from './render-queue.js';
import { withResolvers as deferred } from '../shell/boot-shims.js';

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

// A queue whose idle callbacks and thumbnail frames the test releases by hand; every job's render
// waits for the test too, and the order in which renders start is recorded.
function harness({ slots = 1 } = {}) {
  const idle = [];
  const started = [];
  const renders = new Map();
  const onError = vi.fn();
  const queue = createRenderQueue({
    slots: () => slots,
    whenIdle: (fn) => idle.push(fn),
    afterThumbnail: () => Promise.resolve(),
    onError,
  });
  const add = (name, spec = {}) =>
    queue.enqueue({
      kind: 'thumbnail',
      target: name,
      ...spec,
      render: () => {
        started.push(name);
        const d = deferred();
        renders.set(name, d);
        return d.promise;
      },
    });
  const finish = async (name, value = name) => {
    renders.get(name).resolve(value);
    await settle();
  };
  const becomeIdle = async () => {
    for (const fn of idle.splice(0)) fn();
    await settle();
  };
  return { queue, add, finish, becomeIdle, started, renders, onError };
}

describe('render queue', () => {
  test.each([
    ['a preview', 'preview'],
    ['a thumbnail', 'thumbnail'],
  ])('%s waiting for its file gives way to the thumbnails until it goes on', async (_name, kind) => {
    const queue = createRenderQueue({ slots: () => 1, afterThumbnail: () => Promise.resolve() });
    const file = deferred();
    const started = [];
    let resumed = false;
    const waiting = queue.enqueue({
      kind,
      target: 'waiting',
      priority: RENDER_PRIORITY.viewport,
      render: async ({ park }) => {
        started.push('waiting');
        await park(file.promise);
        resumed = true;
        return 'drawn';
      },
    });
    const card = queue.enqueue({
      kind: 'thumbnail',
      target: 'card',
      priority: RENDER_PRIORITY.viewport,
      render: async () => {
        started.push('card');
        return 'card';
      },
    });
    await expect(card).resolves.toMatchObject({ status: 'done' });
    expect(started).toEqual(['waiting', 'card']);
    expect(resumed).toBe(false);
    file.resolve();
    await expect(waiting).resolves.toMatchObject({ status: 'done', result: 'drawn' });
    expect(queue.runningCount).toBe(0);
  });

  test('visible pages first, then the preview neighbours, then thumbnails outward from the viewport', async () => {
    const h = harness();
    h.add('busy', { priority: RENDER_PRIORITY.viewport }); // holds the only slot while the rest queue up
    h.add('far', { priority: RENDER_PRIORITY.background, distance: () => 900 });
    h.add('near', { priority: RENDER_PRIORITY.background, distance: () => 100 });
    h.add('neighbour', { kind: 'prefetch' });
    h.add('in-view', { priority: RENDER_PRIORITY.viewport });
    h.add('front', { priority: RENDER_PRIORITY.front });
    h.add('around-selection', { priority: RENDER_PRIORITY.selectionNear });
    h.add('clicked', { priority: RENDER_PRIORITY.selection });
    await h.becomeIdle();
    expect(h.started).toEqual(['busy']);

    // A preview starts at once beside the running thumbnail, and holds every other job back.
    const preview = h.add('preview', { kind: 'preview', target: null });
    await settle();
    expect(h.started).toEqual(['busy', 'preview']);
    await h.finish('busy');
    expect(h.started).toEqual(['busy', 'preview']);
    await h.finish('preview');
    expect(await preview).toEqual({ status: 'done', result: 'preview' });

    // One slot: each finished job lets exactly the next one start.
    while (h.renders.size < 9) await h.finish(h.started.at(-1));
    expect(h.started).toEqual(['busy', 'preview', 'clicked', 'around-selection', 'front', 'in-view', 'neighbour', 'near', 'far']);
  });

  test('a prefetch waits for an idle page, and background thumbnails wait for the prefetch', async () => {
    const h = harness({ slots: 2 });
    h.add('neighbour', { kind: 'prefetch' });
    h.add('background', { priority: RENDER_PRIORITY.background });
    h.add('in-view', { priority: RENDER_PRIORITY.viewport });
    await settle();
    expect(h.started).toEqual(['in-view']);
    await h.becomeIdle();
    expect(h.started).toEqual(['in-view', 'neighbour']);
    await h.finish('in-view');
    expect(h.started).toEqual(['in-view', 'neighbour']);
    await h.finish('neighbour');
    expect(h.started).toEqual(['in-view', 'neighbour', 'background']);
  });

  test('a queued target moves only to a more urgent priority and is never queued twice', async () => {
    const h = harness();
    h.add('busy', { priority: RENDER_PRIORITY.front });
    const first = h.add('a', { priority: RENDER_PRIORITY.viewport });
    h.add('b', { priority: RENDER_PRIORITY.front });
    expect(h.add('a', { priority: RENDER_PRIORITY.background })).toBe(first);
    h.add('a', { priority: RENDER_PRIORITY.selection });
    expect(h.queue.waitingCount).toBe(2);
    await h.finish('busy');
    await h.finish('a');
    expect(h.started).toEqual(['busy', 'a', 'b']);
  });

  test('stale jobs are dropped before they start and their late results are never committed', async () => {
    const h = harness({ slots: 2 });
    let generation = 1;
    const commit = vi.fn();
    const ofGeneration = (g) => ({ isStale: () => g !== generation, commit });
    const late = h.add('late', { priority: RENDER_PRIORITY.front, ...ofGeneration(1) });
    const busy = h.add('busy', { priority: RENDER_PRIORITY.front });
    const never = h.add('never', { priority: RENDER_PRIORITY.front, ...ofGeneration(1) });
    await settle();
    generation = 2;
    const current = h.add('current', { priority: RENDER_PRIORITY.front, ...ofGeneration(2) });
    // A waiting job that went stale leaves at the next change, not when a slot frees.
    expect(h.queue.waitingCount).toBe(1);
    expect(await never).toEqual({ status: 'stale' });
    await h.finish('late');
    await h.finish('busy');
    expect(await late).toEqual({ status: 'stale' });
    expect(await never).toEqual({ status: 'stale' });
    expect(await busy).toMatchObject({ status: 'done' });
    await h.finish('current', 'picture');
    expect(await current).toEqual({ status: 'done', result: 'picture' });
    expect(h.started).toEqual(['late', 'busy', 'current']);
    expect(commit.mock.calls).toEqual([['picture']]);
  });

  test('a cancelled render is no error; a failed one is reported and the queue goes on', async () => {
    const h = harness();
    const cancelled = h.add('cancelled', { priority: RENDER_PRIORITY.front });
    const failed = h.add('failed', { priority: RENDER_PRIORITY.front });
    const next = h.add('next', { priority: RENDER_PRIORITY.front });
    await settle();
    h.renders.get('cancelled').reject(Object.assign(new Error('Rendering cancelled'), { name: 'RenderingCancelledException' }));
    await settle();
    h.renders.get('failed').reject(new Error('broken page'));
    await settle();
    await h.finish('next');
    expect(await cancelled).toEqual({ status: 'cancelled' });
    expect(await failed).toMatchObject({ status: 'failed', error: expect.objectContaining({ message: 'broken page' }) });
    expect(await next).toMatchObject({ status: 'done' });
    expect(h.onError.mock.calls.map(([e]) => e.message)).toEqual(['broken page']);
  });

  test('a held job keeps its place while later ones start, and starts once released and pumped', async () => {
    const h = harness();
    let held = true;
    const first = h.add('first', { priority: RENDER_PRIORITY.viewport, held: () => held });
    h.add('other', { priority: RENDER_PRIORITY.background });
    await settle();
    expect(h.started).toEqual(['other']);
    await h.finish('other');
    expect(h.started).toEqual(['other']);
    expect(h.queue.isQueued('first')).toBe(true);
    held = false;
    h.queue.pump();
    await h.finish('first');
    expect(await first).toMatchObject({ status: 'done' });
  });

  test('a target whose job went stale is queued anew, and the stale result is never committed', async () => {
    const h = harness();
    // A canvas that shows page 1, then (used again by its grid) page 2.
    let shows = 1;
    const commit = vi.fn();
    const forPage = (page) => ({ priority: RENDER_PRIORITY.viewport, isStale: () => shows !== page, commit: () => commit(page) });
    h.add('busy', { priority: RENDER_PRIORITY.front });
    const waitingOne = h.add('canvas', forPage(1));
    shows = 2;
    const two = h.add('canvas', forPage(2));
    expect(two).not.toBe(waitingOne);
    expect(await waitingOne).toEqual({ status: 'stale' });
    await h.finish('busy');
    // Page 2 is drawing when the canvas moves on to page 3: page 3 waits for the slot, and page
    // 2's picture, once made, is thrown away.
    shows = 3;
    const three = h.add('canvas', forPage(3));
    await h.finish('canvas', 'page 2');
    expect(await two).toEqual({ status: 'stale' });
    await h.finish('canvas', 'page 3');
    expect(await three).toMatchObject({ status: 'done' });
    expect(commit.mock.calls).toEqual([[3]]);
  });

  test('drop removes waiting jobs only; skip hands a job back without running it', async () => {
    const h = harness();
    h.add('running', { priority: RENDER_PRIORITY.front, file: '/a.pdf' });
    const waiting = h.add('waiting', { priority: RENDER_PRIORITY.front, file: '/a.pdf' });
    const skipped = h.add('skipped', { priority: RENDER_PRIORITY.front, skip: () => true });
    h.queue.drop((job) => job.file === '/a.pdf');
    expect(await waiting).toEqual({ status: 'dropped' });
    await h.finish('running');
    expect(await skipped).toEqual({ status: 'skipped' });
    expect(h.started).toEqual(['running']);
    expect(h.queue.isQueued('waiting')).toBe(false);
  });
});
