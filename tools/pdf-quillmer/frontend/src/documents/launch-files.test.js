import { describe, expect, it } from 'vitest';

import { launchPdfPaths } from './launch-files.js';

describe('launchPdfPaths', () => {
  it.each([
    ['an event payload', { paths: [' /a.pdf ', '/b.PDF'] }, ['/a.pdf', '/b.PDF']],
    ['nested arrays and objects', [['/a.pdf', { paths: ['/c.pdf'] }], '/d.txt', 7, null], ['/a.pdf', '/c.pdf']],
    ['the same path in two spellings, first kept', ['/Docs/A.pdf', '/docs/a.PDF', '/Docs/A.pdf'], ['/Docs/A.pdf']],
    ['nothing usable', { files: ['/a.pdf'] }, []],
  ])('%s', (_, value, paths) => {
    expect(launchPdfPaths(value)).toEqual(paths);
  });
});
