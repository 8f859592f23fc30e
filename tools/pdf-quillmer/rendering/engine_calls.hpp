// The engine layer's calls into MuPDF, the only place that catches MuPDF's errors.
//
// MuPDF reports errors with setjmp/longjmp (`fz_try`). A longjmp that crosses a C++ object with a
// destructor is undefined behaviour, so every `fz_try` lives in one small C-style function here
// whose frame holds plain pointers and numbers only; the caught message becomes our `Error` in the
// `fz_catch` branch and the function returns a null/false result. Callers above this file never see
// a MuPDF exception. Only files of rendering/'s engine layer include this header.
//
// Thread rules: a context is used by one thread at a time (the rendering gate makes sure of it);
// functions that take a context must be given a live one.
#pragma once

#include <cstddef>
#include <memory>

#include <mupdf/fitz.h>

#include "base/error.hpp"

namespace tarvex::rendering::engine {

// A fresh context: a store of at most `storeBytes`, MuPDF's own warnings and error prints sent
// nowhere, document handlers registered. Null on failure with `*failure` set.
fz_context* newContext(size_t storeBytes, Error* failure);
// Drops a context and everything in its store; null is allowed. Never fails.
void dropContext(fz_context* ctx);

struct ContextDropper {
  void operator()(fz_context* ctx) const { dropContext(ctx); }
};
using OwnedContext = std::unique_ptr<fz_context, ContextDropper>;

// Opens the file at `openPath` as a document whose type `name` tells by its extension (PDF when
// unknown), or from a copy of `size` bytes; `magic` names the type ("application/pdf", "pdf",
// "png", ...). Null on failure.
fz_document* openDocumentFile(fz_context* ctx, const char* openPath, const char* name,
                              Error* failure);
fz_document* openDocumentBytes(fz_context* ctx, const unsigned char* data, size_t size,
                               const char* magic, Error* failure);
// 1 when the document stays locked after trying the empty password, 0 when it is readable,
// -1 on failure.
int documentLocked(fz_context* ctx, fz_document* doc, Error* failure);
void dropDocument(fz_context* ctx, fz_document* doc);

// Number of pages, -1 on failure.
int countPages(fz_context* ctx, fz_document* doc, Error* failure);

// A page as it is shown: bounds after /Rotate and /UserUnit (points, starting at 0,0 for PDF),
// and the raw /Rotate value (0 for documents that are not PDF).
struct PageGeometry {
  float x0, y0, x1, y1;
  int rotate;
};
bool loadPageGeometry(fz_context* ctx, fz_document* doc, int pageIndex, PageGeometry* out,
                      Error* failure);

struct RasterRequest {
  int widthPx;
  int heightPx;
  bool alpha;        // RGBA pixmap (premultiplied, as MuPDF keeps it) instead of RGB
  bool transparent;  // start from alpha 0 instead of opaque white
  bool annotations;  // draw annotations and form fields over the page contents
  // The part of the page shown: the page (as it shows) turned clockwise by `turn` degrees (0,
  // 90, 180 or 270), then the window of it given as fractions from its bottom-left corner.
  int turn = 0;
  float windowLeft = 0, windowBottom = 0, windowRight = 1, windowTop = 1;
};

// Renders the request's part of the page stretched over exactly widthPx x heightPx pixels. `cookie`
// lets another thread stop the interpretation; a stopped render still returns its partial pixmap,
// so the caller checks the cookie. Null on failure.
fz_pixmap* renderPage(fz_context* ctx, fz_document* doc, int pageIndex,
                      const RasterRequest* request, fz_cookie* cookie, Error* failure);
void dropPixmap(fz_context* ctx, fz_pixmap* pixmap);

// Drops everything the context's resource store keeps that nothing holds (decoded images,
// fonts). Never fails.
void emptyStore(fz_context* ctx);

// Decodes the image XObject with PDF object number `objectNumber` into a pixmap in the image's
// own colour space (an indexed image expanded to its base space). Null on failure.
fz_pixmap* decodePdfImageObject(fz_context* ctx, fz_document* doc, int objectNumber,
                                Error* failure);

// Page `pageIndex` of a PDF grafted alone into a new document, written whole (no incremental
// update) into a buffer the caller drops. Null on failure, and for documents that are not PDF.
fz_buffer* copyPdfPage(fz_context* ctx, fz_document* doc, int pageIndex, Error* failure);
void dropBuffer(fz_context* ctx, fz_buffer* buffer);

}  // namespace tarvex::rendering::engine
