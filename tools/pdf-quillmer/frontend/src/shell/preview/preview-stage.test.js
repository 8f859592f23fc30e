import { describe, expect, test, vi } from 'vitest';

import { makePageCore, openTabWith, pageEntry } from '../pages/page-list-core-fixture.js';
import { createPreviewStage } from './preview-stage.js';

// Until the page has run its next `count` animation frames: what the code under test left for
// them is done. Counting frames, not milliseconds, holds on a loaded machine.
const frames = (count = 3) =>
  new Promise((resolve) => {
    const step = (left) => (left > 0 ? requestAnimationFrame(() => step(left - 1)) : resolve());
    step(count);
  });

// The stage on the real markup with a renderer that "draws" every page at half a pixel per
// box pixel and records what it was asked for.
function makeStage() {
  const core = makePageCore();
  const { hooks } = core;
  const asked = [];
  const previews = {
    async showPagePreview(canvas, entry, { box, group }) {
      asked.push({ id: entry.id, group });
      canvas.width = 10;
      canvas.height = 14;
      canvas.dataset.baseWidth = String(Math.round(box.width / 2));
      canvas.dataset.baseHeight = String(Math.round(box.height / 2));
      return { status: 'done' };
    },
  };
  const stage = createPreviewStage({
    pageCore: core.api,
    previews,
    groups: { cancelRenderGroup: () => {} },
    hooks,
    ui: core.ui,
  });
  hooks.provideAll(stage.hooks);
  return { ...core, stage, hooks, asked };
}

const sides = () =>
  [...document.querySelectorAll('#largePreviewFrame .preview-page-wrapper')].map((w) => (w.classList.contains('is-placeholder') ? 'empty' : w.dataset.itemId));

describe('preview stage', () => {
  test('facing view: page 1 alone on the right, a step shows 2 and 3, overlays follow the page', async () => {
    const { api, stage, hooks } = makeStage();
    openTabWith(
      api,
      ['p1', 'p2', 'p3'].map((id) => pageEntry(id)),
    );
    stage.setPreviewViewMode('facing');
    await frames();
    expect(sides()).toEqual(['empty', 'p1']);
    const wrapper = hooks.call('currentPageWrapper');
    expect(wrapper.dataset.itemId).toBe('p1');
    expect(hooks.call('previewCanvas').parentElement).toBe(wrapper);
    expect(document.getElementById('previewGuides').parentElement).toBe(wrapper);
    expect(document.getElementById('menuViewFacing').getAttribute('aria-checked')).toBe('true');

    stage.stepPreviewPage(1);
    await frames();
    expect(sides()).toEqual(['p2', 'p3']);
    expect(hooks.call('currentPageWrapper').dataset.itemId).toBe('p3');
    expect(hooks.call('currentPageWrapper').classList.contains('is-selected-page')).toBe(true);
    expect(document.getElementById('statusPageInfo').textContent).toBe('2–3 / 3 · 210.0 × 297.0 mm');
  });

  test('zoom resizes the shown page at once and stays within its range', async () => {
    const { api, stage, hooks, asked } = makeStage();
    openTabWith(api, [pageEntry('a')]);
    await frames();
    const canvas = hooks.call('previewCanvas');
    const base = Number(canvas.dataset.baseWidth);
    expect(stage.setPreviewZoom(2)).toBe(true);
    expect(canvas.style.width).toBe(`${base * 2}px`);
    stage.setPreviewZoom(20);
    expect(stage.zoom()).toBe(8);
    expect(stage.setPreviewZoom(9)).toBe(false);
    // The delayed render at the new density keeps the zoomed size.
    const rendersBefore = asked.length;
    await vi.waitFor(() => expect(asked.length).toBeGreaterThan(rendersBefore), { timeout: 10_000 });
    expect(hooks.call('previewCanvas').style.width).toBe(`${base * 8}px`);
  });

  test('continuous view lays out one slot per page and marks the current one', async () => {
    const { api, stage, hooks, asked } = makeStage();
    const session = openTabWith(
      api,
      Array.from({ length: 12 }, (_, i) => pageEntry(`c${i}`)),
    );
    stage.setPreviewContinuous(true);
    await frames();
    expect(document.querySelectorAll('#largePreviewFrame .preview-slot')).toHaveLength(12);
    expect(hooks.call('currentPageWrapper').dataset.itemId).toBe('c0');
    expect(asked.some((a) => a.group === 'continuous')).toBe(true);
    session.selectedIds = new Set(['c5']);
    session.anchorId = 'c5';
    hooks.call('renderPreview');
    expect(hooks.call('currentPageWrapper').dataset.itemId).toBe('c5');
    expect(document.querySelectorAll('#largePreview')).toHaveLength(1);
  });
});
