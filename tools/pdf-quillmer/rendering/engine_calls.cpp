/*
 * Wraps MuPDF's C calls so that its errors, which travel by longjmp, come back as plain return
 * values. Calls that can throw run inside fz_try, temporaries are released in fz_always, and a
 * failure fills `failure` and returns null, false or -1. The context from newContext goes into the
 * later calls. Documents, pixmaps and buffers handed out belong to the caller and must be dropped
 * before the context. Keep C++ objects with destructors out of fz_try, since the jump would skip
 * them.
 */
#include "rendering/engine_calls.hpp"

#include <mupdf/pdf.h>

namespace tarvex::rendering::engine {
namespace {

// Called from the fz_catch branches only, after the longjmp has landed: building the string here
// skips no destructor.
void recordCaught(fz_context* ctx, Error* failure) {
  const char* text = fz_caught_message(ctx);
  failure->message = (text != nullptr && *text != '\0') ? text : "MuPDF error";
}

void discardMessage(void*, const char*) {}

}  // namespace

fz_context* newContext(size_t storeBytes, Error* failure) {
  // No lock functions are given, so the context must not be used by two threads at once.
  fz_context* ctx = fz_new_context(nullptr, nullptr, storeBytes);
  if (ctx == nullptr) {
    failure->message = "MuPDF 컨텍스트를 만들 수 없습니다";
    return nullptr;
  }
  fz_set_warning_callback(ctx, discardMessage, nullptr);
  fz_set_error_callback(ctx, discardMessage, nullptr);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
  }
  fz_catch(ctx) {
    // Has to come before the drop: the message text lives in the context.
    recordCaught(ctx, failure);
    fz_drop_context(ctx);
    return nullptr;
  }
  return ctx;
}

void dropContext(fz_context* ctx) {
  fz_drop_context(ctx);
}

fz_document* openDocumentFile(fz_context* ctx, const char* openPath, const char* name,
                              Error* failure) {
  fz_document* doc = nullptr;
  fz_stream* stream = nullptr;
  // fz_var keeps values assigned inside fz_try valid after a longjmp; without it the cleanup could
  // see the old null and leak the stream.
  fz_var(doc);
  fz_var(stream);
  fz_try(ctx) {
    // Working files do not always carry an extension; anything MuPDF does not recognise by its
    // name is read as PDF.
    const char* magic = fz_recognize_document(ctx, name) != nullptr ? name : "application/pdf";
    stream = fz_open_file(ctx, openPath);
    doc = fz_open_document_with_stream(ctx, magic, stream);
  }
  fz_always(ctx) {
    // The document holds its own reference to the stream, so this gives up only the local one.
    // Drops accept null, which covers a failure before the open.
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return nullptr;
  }
  return doc;
}

fz_document* openDocumentBytes(fz_context* ctx, const unsigned char* data, size_t size,
                               const char* magic, Error* failure) {
  fz_document* doc = nullptr;
  fz_buffer* buffer = nullptr;
  fz_stream* stream = nullptr;
  fz_var(doc);
  fz_var(buffer);
  fz_var(stream);
  fz_try(ctx) {
    // A copy: the caller's bytes may go away while the document still reads lazily from them.
    buffer = fz_new_buffer_from_copied_data(ctx, data, size);
    stream = fz_open_buffer(ctx, buffer);
    doc = fz_open_document_with_stream(ctx, magic, stream);
  }
  fz_always(ctx) {
    fz_drop_stream(ctx, stream);
    fz_drop_buffer(ctx, buffer);
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return nullptr;
  }
  return doc;
}

// Returns 1 for locked, 0 for readable and -1 for an error. A successful authentication also
// unlocks the document for later calls.
int documentLocked(fz_context* ctx, fz_document* doc, Error* failure) {
  int locked = 0;
  fz_var(locked);
  fz_try(ctx) {
    locked = fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "") ? 1 : 0;
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return -1;
  }
  return locked;
}

void dropDocument(fz_context* ctx, fz_document* doc) {
  fz_drop_document(ctx, doc);
}

int countPages(fz_context* ctx, fz_document* doc, Error* failure) {
  int count = -1;
  fz_var(count);
  fz_try(ctx) {
    count = fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return -1;
  }
  return count;
}

bool loadPageGeometry(fz_context* ctx, fz_document* doc, int pageIndex, PageGeometry* out,
                      Error* failure) {
  fz_page* page = nullptr;
  fz_var(page);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, pageIndex);
    // For a PDF these bounds already have the page's rotation applied; `rotate` reports the raw
    // /Rotate value next to them.
    const fz_rect bounds = fz_bound_page(ctx, page);
    out->x0 = bounds.x0;
    out->y0 = bounds.y0;
    out->x1 = bounds.x1;
    out->y1 = bounds.y1;
    out->rotate = 0;
    if (pdf_document* pdf = pdf_specifics(ctx, doc)) {
      pdf_obj* pageObj = pdf_lookup_page_obj(ctx, pdf, pageIndex);
      // /Rotate may come from a parent node of the page tree; when it is absent, pdf_to_int gives
      // 0. The page object is borrowed, so it is not dropped.
      out->rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate)));
    }
  }
  fz_always(ctx) {
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return false;
  }
  return true;
}

fz_pixmap* renderPage(fz_context* ctx, fz_document* doc, int pageIndex,
                      const RasterRequest* request, fz_cookie* cookie, Error* failure) {
  fz_page* page = nullptr;
  fz_pixmap* pixmap = nullptr;
  fz_device* device = nullptr;
  fz_var(page);
  fz_var(pixmap);
  fz_var(device);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, pageIndex);
    const fz_rect bounds = fz_bound_page(ctx, page);
    const float width = bounds.x1 - bounds.x0;
    const float height = bounds.y1 - bounds.y0;
    // Written as !(x > 0) so that NaN is rejected along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "empty page bounds");
    // Page space to pixels: move the shown box to the origin, turn it (device space runs y
    // downwards, so a positive angle turns clockwise) and move the turned box back to the
    // origin; then take the window (its fractions count from the bottom-left) and stretch it
    // over the pixmap.
    const fz_matrix turn = fz_rotate(static_cast<float>(request->turn));
    // A 200 x 100 page turned by 90 lands on x -100..0 and y 0..200: the turned size is 100 x 200,
    // and the later translation adds 100 to x.
    const fz_rect turned = fz_transform_rect(fz_make_rect(0, 0, width, height), turn);
    const float turnedWidth = turned.x1 - turned.x0;
    const float turnedHeight = turned.y1 - turned.y0;
    const float windowWidth = (request->windowRight - request->windowLeft) * turnedWidth;
    const float windowHeight = (request->windowTop - request->windowBottom) * turnedHeight;
    if (!(windowWidth > 0) || !(windowHeight > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "empty window");
    // fz_concat applies its left matrix first, so the steps run in written order; swapping two
    // would move or scale in the wrong space.
    fz_matrix toPixels = fz_concat(fz_translate(-bounds.x0, -bounds.y0), turn);
    toPixels = fz_concat(toPixels, fz_translate(-turned.x0, -turned.y0));
    // Pixels count from the top, hence 1 - windowTop. With a turned height of 200 and a window
    // from 0 to 0.5, the shift is -100 and brings the lower half to the origin.
    toPixels = fz_concat(toPixels, fz_translate(-request->windowLeft * turnedWidth,
                                                -(1 - request->windowTop) * turnedHeight));
    toPixels = fz_concat(toPixels, fz_scale(static_cast<float>(request->widthPx) / windowWidth,
                                            static_cast<float>(request->heightPx) / windowHeight));
    pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), request->widthPx, request->heightPx, nullptr,
                           request->alpha ? 1 : 0);
    // `transparent` has an effect only with an alpha channel; otherwise the page starts on opaque
    // white.
    if (request->alpha && request->transparent) {
      fz_clear_pixmap(ctx, pixmap);
    } else {
      fz_clear_pixmap_with_value(ctx, pixmap, 255);
    }
    device = fz_new_draw_device(ctx, toPixels, pixmap);
    if (request->annotations) {
      fz_run_page(ctx, page, device, fz_identity, cookie);
    } else {
      fz_run_page_contents(ctx, page, device, fz_identity, cookie);
    }
    // Closing finishes pending drawing and can throw, so it stays inside fz_try.
    fz_close_device(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    // A half-painted pixmap is dropped here and not in fz_always, because on success it goes to
    // the caller.
    fz_drop_pixmap(ctx, pixmap);
    recordCaught(ctx, failure);
    return nullptr;
  }
  return pixmap;
}

void emptyStore(fz_context* ctx) {
  fz_empty_store(ctx);
}

void dropPixmap(fz_context* ctx, fz_pixmap* pixmap) {
  fz_drop_pixmap(ctx, pixmap);
}

fz_pixmap* decodePdfImageObject(fz_context* ctx, fz_document* doc, int objectNumber,
                                Error* failure) {
  pdf_obj* ref = nullptr;
  fz_image* image = nullptr;
  fz_pixmap* pixmap = nullptr;
  fz_var(ref);
  fz_var(image);
  fz_var(pixmap);
  fz_try(ctx) {
    pdf_document* pdf = pdf_specifics(ctx, doc);
    if (pdf == nullptr) fz_throw(ctx, FZ_ERROR_GENERIC, "not a PDF document");
    // The reference is made with generation 0; the object number alone picks the image.
    ref = pdf_new_indirect(ctx, pdf, objectNumber, 0);
    image = pdf_load_image(ctx, pdf, ref);
    // Null for area and matrix decodes the whole image at full size. This is the last step that
    // can throw, so on failure there is no pixmap to drop.
    pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
  }
  fz_always(ctx) {
    fz_drop_image(ctx, image);
    pdf_drop_obj(ctx, ref);
  }
  fz_catch(ctx) {
    recordCaught(ctx, failure);
    return nullptr;
  }
  return pixmap;
}

fz_buffer* copyPdfPage(fz_context* ctx, fz_document* doc, int pageIndex, Error* failure) {
  pdf_document* src = pdf_specifics(ctx, doc);
  if (src == nullptr) {
    *failure = Error(ErrorKind::damaged, "PDF 문서가 아닙니다");
    return nullptr;
  }
  pdf_document* dst = nullptr;
  pdf_graft_map* map = nullptr;
  fz_output* out = nullptr;
  fz_buffer* buffer = nullptr;
  fz_var(dst);
  fz_var(map);
  fz_var(out);
  fz_var(buffer);
  fz_try(ctx) {
    dst = pdf_create_document(ctx);
    // The map remembers copied objects, so resources referred to more than once are copied once.
    map = pdf_new_graft_map(ctx, dst);
    pdf_graft_mapped_page(ctx, map, 0, src, pageIndex);
    buffer = fz_new_buffer(ctx, 8192);
    out = fz_new_output_with_buffer(ctx, buffer);
    pdf_write_options options = pdf_default_write_options;
    pdf_write_document(ctx, dst, out, &options);
    // Flushes the last bytes into the buffer, which is complete only after this succeeds.
    fz_close_output(ctx, out);
  }
  fz_always(ctx) {
    fz_drop_output(ctx, out);
    pdf_drop_graft_map(ctx, map);
    pdf_drop_document(ctx, dst);
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, buffer);
    recordCaught(ctx, failure);
    return nullptr;
  }
  return buffer;
}

void dropBuffer(fz_context* ctx, fz_buffer* buffer) {
  fz_drop_buffer(ctx, buffer);
}

}  // namespace tarvex::rendering::engine
