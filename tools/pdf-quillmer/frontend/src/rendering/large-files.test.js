import { describe, expect, test, vi } from 'vitest';

import { createLargeFiles } from './large-files.js';
import { largeFileBytes } from './pdf-documents.js';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('large files', () => {
  test('the render queue’s question over every file of a tab asks the back end nothing', async () => {
    const sizes = { '/big.pdf': largeFileBytes, '/small.pdf': largeFileBytes - 1 };
    const App = { PDFFileBytes: vi.fn(async (path) => sizes[path] ?? 0) };
    const onLearned = vi.fn();
    const large = createLargeFiles(App, { onLearned });
    const results = Array.from({ length: 2000 }, (_, i) => `/tmp/pdf-merge-pagenum-${i}.pdf`);
    expect(large.anyLarge(new Set([...results, '/big.pdf']))).toBe(false);
    await flush();
    expect(App.PDFFileBytes).not.toHaveBeenCalled();

    // A drawn card asks for its own file; the import waits for the answer.
    expect(large.isLargeFile('/big.pdf')).toBe(false);
    expect(await large.checkLargeFile('/small.pdf')).toBe(false);
    await flush();
    expect(App.PDFFileBytes).toHaveBeenCalledTimes(2);
    expect(onLearned).toHaveBeenCalledWith('/big.pdf');
    expect(large.isLargeFile('/big.pdf')).toBe(true);
    expect(large.anyLarge(new Set([...results, '/big.pdf']))).toBe(true);
    expect(large.anyLarge(new Set(['/small.pdf', ...results]))).toBe(false);
    expect(App.PDFFileBytes).toHaveBeenCalledTimes(2);
  });

  test('a failed question counts as not large and is not asked again', async () => {
    const App = { PDFFileBytes: vi.fn(async () => Promise.reject(new Error('파일 없음'))) };
    const large = createLargeFiles(App);
    expect(await large.checkLargeFile('/gone.pdf')).toBe(false);
    expect(large.isLargeFile('/gone.pdf')).toBe(false);
    expect(App.PDFFileBytes).toHaveBeenCalledTimes(1);
  });
});
