// Requests a tool on the preview sends for what the user just did (what lies under a click, a
// measurement), where only the answer to the newest matters: one request runs at a time, the
// newest wins, stale answers are dropped.
//
// `run(task)` starts `task()` when nothing runs, else keeps it as the next, in place of an
// earlier next that then never runs. It resolves {stale: false, value} when no newer run and no
// `drop()` came while it waited or ran, else {stale: true}; a failure rejects only while the
// request is the newest, and a stale one is dropped like its answer.
//
//   const answer = await picks.run(() => App.ListPageObjects(item));
//   if (answer.stale) return;

export function createRequestRunner() {
  let newest = 0;
  let running = false;
  let next = null; // {ticket, task, resolve, reject}

  function pump() {
    const job = next;
    next = null;
    if (!job) return;
    running = true;
    // Started at once, so a request goes out in the same turn as the gesture that asked for it.
    let answer;
    try {
      answer = Promise.resolve(job.task());
    } catch (error) {
      answer = Promise.reject(error);
    }
    answer
      .then(
        (value) => job.resolve(job.ticket === newest ? { stale: false, value } : { stale: true }),
        (error) => (job.ticket === newest ? job.reject(error) : job.resolve({ stale: true })),
      )
      .finally(() => {
        running = false;
        pump();
      });
  }

  function run(task) {
    const ticket = ++newest;
    return new Promise((resolve, reject) => {
      next?.resolve({ stale: true });
      next = { ticket, task, resolve, reject };
      if (!running) pump();
    });
  }

  // Every request sent or waiting becomes stale; the one waiting never runs.
  function drop() {
    newest += 1;
    next?.resolve({ stale: true });
    next = null;
  }

  // `newest()` changes with every run and every drop: a caller that kept it knows whether a newer
  // request came meanwhile.
  return { run, drop, isRunning: () => running, newest: () => newest };
}
