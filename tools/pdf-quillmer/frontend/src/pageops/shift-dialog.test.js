import { afterEach, describe, expect, it, vi } from 'vitest';

import { createShiftDialog } from './shift-dialog.js';
import { fakeApp, makePageCore, openTabWith, pageEntry } from '../shell/pages/page-list-core-fixture.js';

const A4 = { widthMM: 210, heightMM: 297 };
// The preview canvas at pixel ratio 2: 420 × 594 px, 2 px per mm.
const CANVAS = { width: 420, height: 594 };

function setup() {
  const env = makePageCore({ App: fakeApp() });
  const dialog = createShiftDialog({ App: env.App, pageCore: env.api, ui: env.ui, hooks: env.hooks, previews: { showPagePreview: vi.fn() } });
  const session = openTabWith(env.api, [pageEntry('p1')]);
  return { dialog, session };
}

const vertical = (x) => ({ x1: x, y1: 0, x2: x, y2: CANVAS.height });
const horizontal = (y) => ({ x1: 0, y1: y, x2: CANVAS.width, y2: y });

describe('the shift preview guide lines', () => {
  afterEach(() => document.getElementById('app').classList.remove('center-guides-visible'));

  it("are the tab's ruler guides, and the centre cross with the inset box while the centre guides show", () => {
    const { dialog, session } = setup();
    session.previewGuides = [
      { id: 1, axis: 'v', mm: 50 },
      { id: 2, axis: 'h', mm: 100 },
    ];
    expect(dialog.guideLinesFor(CANVAS, A4)).toEqual([horizontal(200), vertical(100)]);

    document.getElementById('app').classList.add('center-guides-visible');
    const round = (v) => Math.round(v * 1e6) / 1e6;
    const lines = dialog.guideLinesFor(CANVAS, A4).map((l) => ({ x1: round(l.x1), y1: round(l.y1), x2: round(l.x2), y2: round(l.y2) }));
    // The stored inset is 20 mm: 40 px from each edge.
    expect(lines).toEqual([
      horizontal(200),
      vertical(100),
      vertical(210),
      horizontal(297),
      { x1: 40, y1: 40, x2: 380, y2: 40 },
      { x1: 380, y1: 40, x2: 380, y2: 554 },
      { x1: 380, y1: 554, x2: 40, y2: 554 },
      { x1: 40, y1: 554, x2: 40, y2: 40 },
    ]);
  });
});
