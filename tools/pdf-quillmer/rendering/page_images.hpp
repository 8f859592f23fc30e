// The page-image answers the page asks for: a page's main image (for the large preview), its
// list image (for the grid), and the /Thumb images a file stores, each cached by the stores of
// page_image_store.hpp.
//
// A list image is made from the stored main image when there is one, without reading the PDF
// again; each page is recognised once, answers that are not found included. Images past their
// size or byte limit are scaled down and re-encoded once as JPEG under the image-decode lock.
//
// Thread rules: any task may call. previewMu is held while a document is parsed and a page is
// examined, and released while an image file is written as base64 text or shrunk; stores follow
// the document-cache protocol, so a reader that raced with a release hands its answer over
// without keeping it.
// `pageImageThumbnails` holds previewMu for its whole run, and so does `pageImageThumbnail` unless
// a straight reader answers it. A straight reader (page_image_straight.hpp) reads the file with
// previewMu let go.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/page_image_store.hpp"
#include "core/preview_context_store.hpp"

namespace tarvex::rendering {

class StraightPageReader;

inline constexpr int64_t kMainImageSidePx = 2048;
inline constexpr int64_t kMainImageBytes = 1'200'000;
inline constexpr int64_t kListImageMinPx = 64;
inline constexpr int64_t kListImageMaxPx = 320;
inline constexpr int64_t kListImageBytes = 80'000;
inline constexpr int kShrinkJpegQuality = 82;

// What the page-image answers read and keep.
struct PageImageStores {
  DocumentCaches& caches;
  PreviewContextStore& documents;  // owns previewMu
  PageImageStore& images;
  ImageDecodeLock& decode;
};

// The image, scaled so its longer side is at most `largestSide` (0 or less: 2048) and
// re-encoded when it is larger or its file exceeds `byteLimit`; unchanged when it cannot be
// decoded. The new size follows from the file's header; a JPEG is decoded only at the reduced
// scale that still covers it, so a list image of a scan costs a fraction of a whole decode.
// Takes the image-decode lock when it decodes for a side larger than a list image's.
EmbeddedPDFPageImage shrinkEmbeddedPreviewImageTo(int64_t largestSide, int64_t byteLimit,
                                                  EmbeddedPDFPageImage image,
                                                  ImageDecodeLock& decode);
// The same for an image read out of the file: its file is decoded as it is, and written as
// base64 text only when it is answered unchanged.
EmbeddedPDFPageImage shrinkPageImageFileTo(int64_t largestSide, int64_t byteLimit,
                                           const ReadPageImage& read, ImageDecodeLock& decode);

// GetPDFPageMainImage and GetPDFPageListImage (width clamped to 64..320).
[[nodiscard]] Result<EmbeddedPDFPageImage> pageMainImage(const PageImageStores& stores,
                                                         std::string_view path, int64_t pageNo);
[[nodiscard]] Result<EmbeddedPDFPageImage> pageListImage(const PageImageStores& stores,
                                                         std::string_view path, int64_t pageNo,
                                                         int64_t widthPx);

// Whether the page has a main image (pageMainImage's `found`), from its cached answer, the
// picture an earlier question recognised for it, or by recognising the page alone: the image is not
// shrunk, so a question about a scan's page costs its recognition, not the decode and re-encode of
// its picture. A page without one has that answer cached as pageMainImage would cache it; a page
// with one keeps the image it read as recognised, so the page's list and main images are made
// without reading it again.
// With `straight` (used by the calling task alone), a page it answers is recognised from the file
// straight (page_image_straight.hpp) with previewMu let go, unless the store keeps the file's
// checked parse; the answer and what is kept of it are the same.
[[nodiscard]] Result<bool> pageHasMainImage(const PageImageStores& stores, std::string_view path,
                                            int64_t pageNo, StraightPageReader* straight = nullptr);

// GetPDFEmbeddedThumbnails: every page's stored thumbnail in page order, pages without one left
// out; kept per file until its size or modification time changes.
[[nodiscard]] Result<std::vector<EmbeddedPDFThumbnail>> pageImageThumbnails(
    const PageImageStores& stores, std::string_view path);
// GetPDFPageEmbeddedThumbnail: one page's, an empty record when it has none. With `straight`,
// as pageHasMainImage: a page that reader shows to store none gets that empty record without a
// qpdf parse.
[[nodiscard]] Result<EmbeddedPDFThumbnail> pageImageThumbnail(
    const PageImageStores& stores, std::string_view path, int64_t pageNo,
    StraightPageReader* straight = nullptr);

}  // namespace tarvex::rendering
