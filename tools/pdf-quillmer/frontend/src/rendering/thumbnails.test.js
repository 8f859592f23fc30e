import { describe, expect, test } from 'vitest';

import { createThumbnailRenderer } from './thumbnails.js';

// A page whose render is cancelled (its card left) after it sized its work canvas.
function cancelledLibraryPage() {
  return {
    rotate: 0,
    getViewport: ({ rotation }) => ({ width: 200, height: 300, rotation }),
    render: () => ({
      promise: Promise.reject(Object.assign(new Error('Rendering cancelled'), { name: 'RenderingCancelledException' })),
      cancel() {},
    }),
    cleanup() {},
  };
}

describe('thumbnail renderer', () => {
  test('a cancelled render gives its work canvas back at once and keeps nothing', async () => {
    // A canvas with just what the drawing of a page asks of it.
    const made = [];
    const ctx = { fillRect() {}, drawImage() {} };
    const doc = {
      createElement: () => {
        const canvas = { width: 300, height: 150, dataset: {}, getContext: () => ctx };
        made.push(canvas);
        return canvas;
      },
    };
    const renderer = createThumbnailRenderer({
      documents: { loadPdfDocument: async () => ({}), getPdfPage: async () => cancelledLibraryPage() },
      groups: { renderInGroup: (page, parameters) => page.render(parameters).promise },
      fileInUse: () => true,
      budget: 1 << 20,
      doc,
    });
    const entry = { id: 'p1', filePath: '/docs/a.pdf', pageNo: 1, widthMM: 70, heightMM: 105, rotation: 0 };
    await expect(renderer.renderThumbnail(entry)).rejects.toMatchObject({ name: 'RenderingCancelledException' });
    expect(made).toHaveLength(1);
    expect([made[0].width, made[0].height]).toEqual([0, 0]);
    expect(renderer.thumbnailCanvasCache.totalBytes).toBe(0);
  });
});
