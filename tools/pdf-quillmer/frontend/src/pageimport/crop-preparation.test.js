import { describe, expect, test, vi } from 'vitest';

import { createCropPreparation, PREPARE_FAILED_LOG } from './crop-preparation.js';

const SRC = '/docs/book.pdf';
const BAKED = '/tmp/tarvex-0/pdf-merge-crop-bake-ab12.pdf';
const MESSAGE = 'Acrobat 오려내기(CropBox) 2페이지를 실제 오려내기로 적용했습니다.';

function setUp(answer) {
  const App = {
    EnsurePhysicalCropBoxes: vi.fn(async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    }),
  };
  const doc = { destroy: vi.fn() };
  const pdfDocuments = new Map([[SRC, doc]]);
  const logger = { warn: vi.fn() };
  return { App, pdfDocuments, logger, doc, ...createCropPreparation({ App, pdfDocuments, logger }) };
}

describe('preparePhysicalCropBoxes', () => {
  const cases = [
    {
      name: 'a rewritten file is taken and its old document dropped',
      answer: { success: true, filePath: BAKED, pageCount: 3, message: MESSAGE },
      want: { filePath: BAKED, converted: true, message: MESSAGE },
      dropped: true,
    },
    {
      name: 'the same file back is no conversion',
      answer: { success: true, filePath: SRC, pageCount: 3, message: '' },
      want: { filePath: SRC, converted: false, message: '' },
    },
    {
      name: 'another path without a message is no conversion, but its path is used',
      answer: { success: true, filePath: '/docs/clean/book.pdf', pageCount: 3, message: '' },
      want: { filePath: '/docs/clean/book.pdf', converted: false, message: '' },
    },
    {
      name: 'an answer without success keeps the given file',
      answer: { success: false, filePath: BAKED, message: MESSAGE },
      want: { filePath: SRC, converted: false, message: '' },
    },
    {
      name: 'an answer without a path keeps the given file',
      answer: { success: true, filePath: '', message: MESSAGE },
      want: { filePath: SRC, converted: false, message: '' },
    },
    {
      name: 'no answer at all keeps the given file',
      answer: null,
      want: { filePath: SRC, converted: false, message: '' },
    },
  ];

  test.each(cases)('$name', async ({ answer, want, dropped = false }) => {
    const { App, pdfDocuments, logger, doc, preparePhysicalCropBoxes } = setUp(answer);
    await expect(preparePhysicalCropBoxes(SRC)).resolves.toEqual(want);
    expect(App.EnsurePhysicalCropBoxes).toHaveBeenCalledWith(SRC);
    expect(pdfDocuments.has(SRC)).toBe(!dropped);
    expect(doc.destroy).not.toHaveBeenCalled();
    expect(logger.warn).not.toHaveBeenCalled();
  });

  test('a thrown error is logged and the file opens as it is', async () => {
    const error = new Error('PDF 열기 실패');
    const { pdfDocuments, logger, preparePhysicalCropBoxes } = setUp(error);
    await expect(preparePhysicalCropBoxes(SRC)).resolves.toEqual({ filePath: SRC, converted: false, message: '' });
    expect(logger.warn).toHaveBeenCalledWith(PREPARE_FAILED_LOG, error);
    expect(pdfDocuments.has(SRC)).toBe(true);
  });
});
