// Render groups: the display library's running render tasks by purpose ("primary" large
// preview, "continuous" preview, "split" right-pane preview, "prefetch" neighbours), so that a
// new picture can cancel the work of the one it replaces.

export const RENDER_GROUP_NAMES = Object.freeze(['primary', 'continuous', 'split', 'prefetch']);

// A render that was cancelled on purpose: by its group, or by an abort of its caller.
export function isRenderCancellation(err) {
  return err?.name === 'RenderingCancelledException' || err?.name === 'AbortError';
}

export function createRenderGroups() {
  const groups = new Map(RENDER_GROUP_NAMES.map((name) => [name, new Set()]));

  // Cancels every task of the group (errors of cancelling are ignored) and empties it.
  function cancelRenderGroup(name) {
    const tasks = groups.get(name);
    if (!tasks) return;
    for (const task of tasks) {
      try {
        task.cancel();
      } catch {
        // A task that has just finished may refuse; it is gone either way.
      }
    }
    tasks.clear();
  }

  // Starts page.render(parameters), keeps the task in the group until it ends, and waits for it.
  // Without a group the render simply runs. `keepGoing()`, when given, is asked at every pause of
  // the render (the library draws in slices): a render nobody wants any more is cancelled there.
  async function renderInGroup(page, parameters, group, { keepGoing = null } = {}) {
    const task = page.render(parameters);
    if (keepGoing) {
      task.onContinue = (next) => {
        if (keepGoing()) next();
        else task.cancel();
      };
    }
    const tasks = group ? groups.get(group) : null;
    tasks?.add(task);
    try {
      await task.promise;
    } finally {
      tasks?.delete(task);
    }
  }

  return {
    cancelRenderGroup,
    renderInGroup,
    runningIn: (name) => groups.get(name)?.size ?? 0,
  };
}
