// For tests: the page's hooks with every declaration of the page, and `values` provided.

import { createPageHooks } from './boot-hooks.js';

export function testHooks(values = {}) {
  const hooks = createPageHooks();
  hooks.provideAll(values);
  return hooks;
}
