// A bound on how many tasks of one kind run at once. `run(task)` starts the task at once while
// fewer than `limit()` run (at least 1), else when a running one ends, in the order asked; its
// promise settles as the task's does. The limit is asked afresh at every start, so it can follow
// the page's state (a large file open).

export function createConcurrencyLimit(limit) {
  const waiting = [];
  let running = 0;

  function startNext() {
    while (waiting.length > 0 && running < Math.max(1, Number(limit()) || 1)) {
      running += 1;
      waiting.shift()();
    }
  }

  async function run(task) {
    await new Promise((resolve) => {
      waiting.push(resolve);
      startNext();
    });
    try {
      return await task();
    } finally {
      running -= 1;
      startNext();
    }
  }

  return {
    run,
    get running() {
      return running;
    },
    get waiting() {
      return waiting.length;
    },
  };
}
