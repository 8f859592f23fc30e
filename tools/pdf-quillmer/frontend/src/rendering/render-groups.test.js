import { expect, test, vi } from 'vitest';

import { createRenderGroups, isRenderCancellation } from './render-groups.js';

// A display-library page whose render pauses when the test says, as the library does between
// its slices of drawing.
function pausingPage() {
  const page = { tasks: [] };
  page.render = () => {
    let settle;
    const task = {
      promise: new Promise((resolve, reject) => {
        settle = { resolve, reject };
      }),
      cancel: vi.fn(() => {
        const err = new Error('Rendering cancelled');
        err.name = 'RenderingCancelledException';
        settle.reject(err);
      }),
      // The library's pause: it goes on only through the callback's argument.
      pause: () => (task.onContinue ? task.onContinue(() => {}) : undefined),
      finish: () => settle.resolve(),
    };
    page.tasks.push(task);
    return task;
  };
  return page;
}

test('a render that is no longer wanted is cancelled at its next pause; a wanted one goes on', async () => {
  const groups = createRenderGroups();
  const page = pausingPage();
  let wanted = true;
  const keepGoing = () => wanted;
  const first = groups.renderInGroup(page, {}, null, { keepGoing });
  page.tasks[0].pause();
  expect(page.tasks[0].cancel).not.toHaveBeenCalled();
  page.tasks[0].finish();
  await expect(first).resolves.toBeUndefined();

  const second = groups.renderInGroup(page, {}, 'prefetch', { keepGoing });
  expect(groups.runningIn('prefetch')).toBe(1);
  wanted = false;
  page.tasks[1].pause();
  const err = await second.catch((e) => e);
  expect(isRenderCancellation(err)).toBe(true);
  expect(groups.runningIn('prefetch')).toBe(0);
});
