// Reading a page's single image and its stored /Thumb image out of a parsed document.
//
// An image is answered as a file the page can draw: a DCT stream as its JPEG bytes, samples of
// gray, RGB and indexed images (after /Decode) as a PNG. What cannot be shown faithfully that
// way is "not found", so the page renders the page instead: JPX, JBIG2 and CCITT coding, masks,
// stencil masks, Lab, Separation and DeviceN colour, a DCT image with its own /Decode.
// Thread rules: over a qpdf parse, the caller holds the document's lock (previewMu) for the whole
// call; over the straight reader's objects, no lock (the caller's task alone uses them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "base/pdf_matrix.hpp"
#include "core/page_image_store.hpp"

namespace tarvex::rendering {

enum class ImageStreamUse { pageImage, thumbnail };

// The image with its file written into dataBase64.
EmbeddedPDFPageImage withBase64(ReadPageImage read);

// The image of an image stream; found false for what the page cannot draw (see above). Over
// qpdf's objects, or the same answer over the straight reader's (pdf/direct_handles.hpp), which
// throws direct::Unreadable where it leaves the stream to qpdf.
template <class Handle>
[[nodiscard]] Result<ReadPageImage> readImageStream(Handle stream, ImageStreamUse use);
// The same with its file written as base64.
[[nodiscard]] Result<EmbeddedPDFPageImage> embeddedImageFromStream(QPDFObjectHandle stream,
                                                                   ImageStreamUse use);

// The six numbers of a matrix array; nothing unless it is exactly six numbers. Either object
// model, as readImageStream.
template <class Handle>
std::optional<PdfMatrix> pdfMatrixFromObject(Handle array);

struct EmbeddedThumbnailAnswer {
  EmbeddedPDFThumbnail thumbnail;
  bool found = false;
};
// The page's /Thumb image (the page's own entry, not inherited). Errors: unreadable page or
// stream; a page number outside the document.
[[nodiscard]] Result<EmbeddedThumbnailAnswer> extractEmbeddedPageThumbnail(QPDF& pdf,
                                                                           int64_t pageNo);

}  // namespace tarvex::rendering
