import { describe, expect, it, vi } from 'vitest';

import { createOverlayRun } from './overlay-run.js';

const entries = (n) => Array.from({ length: n }, (_, i) => ({ id: `e${i + 1}`, filePath: `/d/${i + 1}.pdf`, pageNo: 1, widthMM: 210, heightMM: 297 }));
const row = (name, pageCount, startPage, extra = {}) => ({ name, path: `/o/${name}.pdf`, pageCount, startPage, pageMode: 'all', twoUp: false, ...extra });

describe('the overlay run', () => {
  it('reports the file and the overlay pages used so far on each call', async () => {
    const session = { items: entries(4), selectedIds: new Set() };
    const App = { OverlayPage: vi.fn(async (page) => ({ filePath: `${page.filePath}+`, pageNo: 1 })) };
    const details = vi.fn();
    const run = createOverlayRun({
      App,
      pageCore: {
        store: { activeSession: () => session },
        prepareObjectEdits: async () => {},
        canOpenTab: () => true,
        commitResultItems: () => ({ ok: true }),
      },
      ui: { showToast: vi.fn(), setBusy: vi.fn(), errorText: (e) => e.message },
      progress: { show: vi.fn(), set: vi.fn(), hide: vi.fn(), details, hideDetails: vi.fn() },
    });
    // A 3-page two-up file on base pages 1 and 2, then a 2-page file on 3 and 4.
    const result = await run({ session }, { files: [row('a', 3, 1, { twoUp: true }), row('b', 2, 3)], pageGap: 0, resultDestination: 'current' });
    expect(result).toMatchObject({ ok: true, count: 4, fileCount: 2 });
    expect(details.mock.calls.map(([d]) => [d.fileNumber, d.fileCount, d.pagesUsed, d.pageCount])).toEqual([
      [1, 2, 2, 3],
      [1, 2, 3, 3],
      [2, 2, 1, 2],
      [2, 2, 2, 2],
    ]);
  });
});
