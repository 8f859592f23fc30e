import { describe, expect, test, vi } from 'vitest';
import { createRequestRunner } from './request-runner.js';

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A task whose answer the test gives by hand, and whether it ever ran.
function request() {
  const answer = deferred();
  const task = vi.fn(() => answer.promise);
  return { task, answer };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('one request at a time, the newest wins', () => {
  test('a lone request answers its value', async () => {
    const runner = createRequestRunner();
    const a = request();
    const got = runner.run(a.task);
    a.answer.resolve(42);
    await expect(got).resolves.toEqual({ stale: false, value: 42 });
    expect(runner.isRunning()).toBe(false);
  });

  test('a request made while one runs waits for it, and the older answer is dropped', async () => {
    const runner = createRequestRunner();
    const a = request();
    const b = request();
    const first = runner.run(a.task);
    const second = runner.run(b.task);
    await settled();
    expect(a.task).toHaveBeenCalledTimes(1);
    expect(b.task).not.toHaveBeenCalled();
    a.answer.resolve('old');
    await expect(first).resolves.toEqual({ stale: true });
    await settled();
    expect(b.task).toHaveBeenCalledTimes(1);
    b.answer.resolve('new');
    await expect(second).resolves.toEqual({ stale: false, value: 'new' });
  });

  test('a waiting request superseded by a newer one never runs', async () => {
    const runner = createRequestRunner();
    const [a, b, c] = [request(), request(), request()];
    const answers = [runner.run(a.task), runner.run(b.task), runner.run(c.task)];
    await expect(answers[1]).resolves.toEqual({ stale: true });
    a.answer.resolve('a');
    await settled();
    c.answer.resolve('c');
    await expect(Promise.all(answers)).resolves.toEqual([{ stale: true }, { stale: true }, { stale: false, value: 'c' }]);
    expect(b.task).not.toHaveBeenCalled();
  });

  test('drop makes the running answer stale and the waiting request never run', async () => {
    const runner = createRequestRunner();
    const [a, b] = [request(), request()];
    const answers = [runner.run(a.task), runner.run(b.task)];
    runner.drop();
    a.answer.resolve('a');
    await expect(Promise.all(answers)).resolves.toEqual([{ stale: true }, { stale: true }]);
    await settled();
    expect(b.task).not.toHaveBeenCalled();
    expect(runner.isRunning()).toBe(false);
  });

  test('a failure rejects while its request is the newest and is dropped once it is stale', async () => {
    const runner = createRequestRunner();
    const [a, b] = [request(), request()];
    const current = runner.run(a.task);
    a.answer.reject(new Error('no file'));
    await expect(current).rejects.toThrow('no file');

    const stale = runner.run(b.task);
    const thrown = runner.run(() => {
      throw new Error('at once');
    });
    b.answer.reject(new Error('late'));
    await expect(stale).resolves.toEqual({ stale: true });
    await expect(thrown).rejects.toThrow('at once');
    const after = runner.run(async () => 'still runs');
    await expect(after).resolves.toEqual({ stale: false, value: 'still runs' });
  });
});
