// The page's document loader over the real display library: its range transport class and the
// page's one document opener (worker, character maps, standard fonts, image decoders).

import { PDFDataRangeTransport } from 'pdfjs-dist';
import { openPdfSource } from './display-library.js';
import { createPdfDocumentLoader } from './pdf-documents.js';

// `collaborators`: App, and optionally savedOutputs and recordRenderTime (see pdf-documents.js).
export function createDisplayDocuments(collaborators) {
  return createPdfDocumentLoader({
    RangeTransport: PDFDataRangeTransport,
    openDocument: openPdfSource,
    ...collaborators,
  });
}
