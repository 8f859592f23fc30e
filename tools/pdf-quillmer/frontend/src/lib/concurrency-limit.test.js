import { expect, test } from 'vitest';

import { createConcurrencyLimit } from './concurrency-limit.js';
import { withResolvers as deferred } from '../shell/boot-shims.js';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('at most the limit run; the others start in the order asked as running ones end, failures included', async () => {
  const gate = createConcurrencyLimit(() => 2);
  const tasks = [deferred(), deferred(), deferred(), deferred()];
  const started = [];
  const results = tasks.map((d, i) =>
    gate.run(() => {
      started.push(i);
      return d.promise;
    }),
  );
  await settle();
  expect(started).toEqual([0, 1]);
  tasks[1].reject(new Error('broken'));
  await expect(results[1]).rejects.toThrow('broken');
  await settle();
  expect(started).toEqual([0, 1, 2]);
  tasks[0].resolve('a');
  expect(await results[0]).toBe('a');
  await settle();
  expect(started).toEqual([0, 1, 2, 3]);
  expect([gate.running, gate.waiting]).toEqual([2, 0]);
});
