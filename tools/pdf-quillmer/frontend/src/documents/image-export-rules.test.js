import { describe, expect, it } from 'vitest';
import {
  MAX_EXPORT_PIXELS,
  exportPlan,
  imageExportBatches,
  imageExportEntries,
  imageExportFileNames,
  imageExportHint,
  readDpi,
  dpiIsValid,
} from './image-export-rules.js';

const items = [1, 2, 3, 4, 5].map((n) => ({ id: `p${n}` }));

describe('image export rules', () => {
  it('chooses entries by scope and by parity over the whole list', () => {
    const ids = (list) => list.map((e) => e.id);
    const selected = new Set(['p2', 'p3', 'p4']);
    expect(ids(imageExportEntries(items, selected, { scope: 'all', parity: 'odd' }))).toEqual(['p1', 'p3', 'p5']);
    expect(ids(imageExportEntries(items, selected, { scope: 'selected', parity: 'even' }))).toEqual(['p2', 'p4']);
    expect(ids(imageExportEntries(items, selected, { scope: 'selected', parity: 'all' }))).toEqual(['p2', 'p3', 'p4']);
  });

  it('reads the dpi as an integer and accepts 36 to 300', () => {
    const cases = [
      ['72', true],
      ['72.5', true],
      ['35.9', false],
      ['35', false],
      ['301', false],
      ['300', true],
      ['', false],
    ];
    for (const [text, valid] of cases) expect([text, dpiIsValid(readDpi(text))]).toEqual([text, valid]);
  });

  it('sizes pictures from the shown millimetres', () => {
    const a4 = { widthMM: 210, heightMM: 297 };
    expect(exportPlan([a4], 72).sizes).toEqual([{ width: 595, height: 842 }]);
    expect(exportPlan([{ widthMM: 297, heightMM: 210 }], 72).sizes).toEqual([{ width: 842, height: 595 }]);
    expect(exportPlan([{ widthMM: 0.1, heightMM: 0.1 }], 36).sizes).toEqual([{ width: 1, height: 1 }]);
  });

  it('refuses an export past the pixel bound before anything renders', () => {
    const a4 = { widthMM: 210, heightMM: 297 };
    expect(exportPlan(Array(100).fill(a4), 150).fits).toBe(true);
    const huge = exportPlan(Array(200).fill(a4), 300);
    expect(huge.fits).toBe(false);
    expect(huge.pixels).toBeGreaterThan(MAX_EXPORT_PIXELS);
  });

  it('names one file after the export and many by their place', () => {
    expect(imageExportFileNames(1, ' 표지 ')).toEqual(['표지.png']);
    expect(imageExportFileNames(1, '')).toEqual(['page.png']);
    expect(imageExportFileNames(3, 'x')).toEqual(['page-001.png', 'page-002.png', 'page-003.png']);
    const many = imageExportFileNames(1200, 'x');
    expect([many[0], many[1199]]).toEqual(['page-0001.png', 'page-1200.png']);
  });

  it('cuts the export into calls that keep each page with its own name and size', () => {
    const items = Array.from({ length: 20 }, (_, i) => ({ pageNo: i + 1 }));
    const names = imageExportFileNames(20, 'x');
    const sizes = items.map((_, i) => ({ width: 100 + i, height: 200 }));
    const batches = imageExportBatches(items, names, sizes, 8);
    expect(batches.map((b) => b.length)).toEqual([8, 8, 4]);
    const pages = batches.flat();
    expect(pages.map((p) => p.name)).toEqual(names);
    expect(pages[17]).toEqual({ name: 'page-018.png', item: { pageNo: 18 }, widthPx: 117, heightPx: 200 });
    expect(imageExportBatches([], [], [])).toEqual([]);
  });

  it('says where the files go, or what is wrong', () => {
    expect(imageExportHint({ dpi: 35, count: 3, name: '' })).toEqual({ text: '해상도는 36~300 dpi 범위로 입력하세요.', error: true });
    expect(imageExportHint({ dpi: 72, count: 0, name: '' }).error).toBe(true);
    expect(imageExportHint({ dpi: 72, count: 3, name: '' }).text).toBe('3페이지를 PNG로 저장합니다. “그림 내보내기” 폴더를 만듭니다.');
    expect(imageExportHint({ dpi: 72, count: 1, name: 'a' }).text).toBe('1페이지를 PNG로 저장합니다. 선택한 폴더에 바로 저장합니다.');
  });
});
