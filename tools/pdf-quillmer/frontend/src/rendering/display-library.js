// The display library (PDF.js): its worker, the base addresses of its run-time files and the
// one way the page opens a document with it. Importing this module loads the library, so it is
// imported after the compatibility shims.

import { GlobalWorkerOptions, PDFWorker, getDocument } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';

let runtime = null;
// Every document is opened in one worker, started with the page: a worker per document would
// make each document wait for a worker's start (most of a second on a busy machine) before its
// first byte is asked for, and leave a worker per file behind until its document ends.
let sharedWorker = null;

function displayWorker() {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new PDFWorker({ name: 'tarvex-display' });
  return sharedWorker;
}

// Points the worker at the compatibility build and resolves the run-time folders against the
// document's base address. Runs once at boot, before any document is opened.
export function configureDisplayLibrary(baseURI = document.baseURI) {
  GlobalWorkerOptions.workerSrc = workerUrl;
  runtime = {
    // Image decoders and the colour-management module live together with the colour profiles.
    wasmUrl: new URL('pdfjs-wasm/', baseURI).href,
    cMapUrl: new URL('pdfjs-cmaps/', baseURI).href,
    standardFontDataUrl: new URL('pdfjs-standard-fonts/', baseURI).href,
  };
  displayWorker();
  return runtime;
}

// The options for one source: a text is a URL read by range requests; an object with `range`
// (a range transport) is merged as it is; anything else is the document's bytes. `worker`: the
// worker the document is opened in (the library starts one of its own without it).
export function displayLibraryOptions(source, folders = runtime, worker = null) {
  const options = {
    ...(worker ? { worker } : {}),
    wasmUrl: folders.wasmUrl,
    iccUrl: folders.wasmUrl,
    cMapUrl: folders.cMapUrl,
    cMapPacked: true,
    standardFontDataUrl: folders.standardFontDataUrl,
    useWorkerFetch: true,
    useSystemFonts: true,
    // Fonts are drawn by the interpreter, never by functions compiled from a file's bytes.
    isEvalSupported: false,
  };
  if (typeof source === 'string') {
    return { ...options, url: source, disableRange: false, disableStream: true, disableAutoFetch: true };
  }
  if (source && typeof source === 'object' && 'range' in source) return { ...options, ...source };
  return { ...options, data: source };
}

// The loading task of the display library for a URL, a range source or bytes.
export function openPdfSource(source) {
  if (!runtime) configureDisplayLibrary();
  return getDocument(displayLibraryOptions(source, runtime, displayWorker()));
}
