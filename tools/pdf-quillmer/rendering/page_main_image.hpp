// The single image of a scanned page, for measurements that prefer the page's own pixels over a
// render (scan straightening): recognise it in a parsed document, find it in the page-image
// cache, decode it to pixels under the image-decode lock.
//
// Where the stores live: `App::services().pageImages` (the page-image cache, under previewMu:
// `services().previewContexts.lock()`) and `App::services().imageDecode` (the lock).
//
// Thread rules: `extractDirectPageImage`, `readDirectPageImage` and `storedMainPageImageLocked` run
// with previewMu held (qpdf objects are not thread-safe); `readPageImageStraight` and `withBase64`
// of what was read need no lock (the straight reader's objects are the calling task's alone).
// `decodePageImagePixels` runs with no other lock, never inside the rendering gate, and with the
// image-decode lock held for an image larger than a list image's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include <qpdf/QPDF.hh>

#include "base/error.hpp"
#include "core/page_image_store.hpp"
#include "rendering/bitmap.hpp"
#include "rendering/page_image_extract.hpp"

namespace tarvex::pdf::direct {
class Objects;
}

namespace tarvex::rendering {

// The image that stands for page `pageNo` (1-based) of `pdf`, found false when the page paints
// anything besides one image (text, marks, masks, a second image), when the image cannot be
// shown as it is (mirrored, turned by other than a right angle or a small skew) or when it is
// coded in a way the page cannot draw (JPX, JBIG2, CCITT). Errors: unreadable page or stream.
[[nodiscard]] Result<EmbeddedPDFPageImage> extractDirectPageImage(QPDF& pdf, int64_t pageNo);
// The same with its file not yet written as base64 (withBase64 does that once previewMu is let go).
[[nodiscard]] Result<ReadPageImage> readDirectPageImage(QPDF& pdf, int64_t pageNo);
// readDirectPageImage's answer for the same page of the same file, read by the same rules from
// the objects the straight reader reads (pdf/direct_handles.hpp) instead of a qpdf parse;
// nothing where that reader leaves the page to qpdf (it cannot read an object or a stream's
// data, pdf::pageAt would not find the page by its walk, qpdf's read would fail). Never throws.
[[nodiscard]] std::optional<ReadPageImage> readPageImageStraight(pdf::direct::Objects& objects,
                                                                 int64_t pageNo);

// The cached main image of (path as given, page), when stored as found with data.
std::optional<EmbeddedPDFPageImage> storedMainPageImageLocked(
    const PageImageStore& store, const std::unique_lock<std::mutex>& previewHeld,
    std::string_view path, int64_t pageNo);

// The pixels of a page image's file (base64 of a JPEG or PNG), RGBA, rows top first, as coded:
// `contentRotation` and `contentSkew` are not applied. The caller holds the image-decode lock for
// an image larger than a list image's.
[[nodiscard]] Result<Bitmap> decodePageImagePixels(std::string_view dataBase64);

}  // namespace tarvex::rendering
