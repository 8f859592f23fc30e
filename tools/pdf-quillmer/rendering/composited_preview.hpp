// Composited previews: pages the page's display library shows wrongly (a non-isolated
// transparency group whose artwork combines clips with images or shadings) are shown from a
// render of the rendering engine instead, as a JPEG.
//
// The test renders nothing: it reads the page's dictionaries and makes plain byte searches, so
// the page may ask it of every page it shows. Answers are kept in the composited-preview store
// (core/composited_preview_store.hpp): verdicts per page, images per page and pixel size. A page
// under object editing is rendered from its live bytes on every call and nothing is kept.
//
// Thread rules: any task may call. The test runs under previewMu alone; the render under the
// rendering gate alone, the file read before the job starts; the store's lock only around its
// maps. Stores follow the document-cache protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.hpp"
#include "core/composited_preview_store.hpp"
#include "core/page_image_store.hpp"
#include "core/preview_context_store.hpp"

namespace tarvex::rendering {

inline constexpr int64_t kMinCompositedPx = 32;
inline constexpr int64_t kMaxCompositedPx = 8192;
inline constexpr int kCompositedJpegQuality = 88;

// The byte searches of the artwork test.
bool contentShowsComplexClipArtwork(std::string_view content);
bool pageHasNonIsolatedTransparencyGroup(QPDFObjectHandle page);
// Forms searched down to six levels below the page; a form met twice is searched once.
bool resourcesShowComplexClipArtwork(QPDFObjectHandle resources, int depth);
// The whole test for page `pageNo` (1-based); false for a page that cannot be read.
bool pageNeedsEngineCompositedPreview(QPDF& pdf, int64_t pageNo);

// The render job: page `pageNo` of the PDF `bytes` fitted into pixels x pixels with
// annotations, as a JPEG of quality 88.
[[nodiscard]] Result<EmbeddedPDFPageImage> renderPDFPageCompositedJPEGFromBytes(
    std::string_view bytes, int64_t pageNo, int64_t pixels);
// The same for a file, read whole first ("PDF 읽기 실패: %s").
[[nodiscard]] Result<EmbeddedPDFPageImage> renderPDFPageCompositedJPEG(std::string_view path,
                                                                       int64_t pageNo,
                                                                       int64_t pixels);

struct CompositedPreviewStores {
  DocumentCaches& caches;
  PreviewContextStore& documents;
  CompositedPreviewStore& store;
  // The live bytes of a page under object editing (a one-page PDF), or nothing.
  std::function<std::optional<std::string>(const std::string& path, int64_t pageNo)> liveBytes;
  // Stands in for the render (tests); unset: renderPDFPageCompositedJPEG.
  std::function<Result<EmbeddedPDFPageImage>(std::string_view path, int64_t pageNo, int64_t pixels)>
      renderFile;
};

// GetPDFPageNeedsCompositedPreview.
[[nodiscard]] Result<bool> pageNeedsCompositedPreview(const CompositedPreviewStores& stores,
                                                      std::string_view path, int64_t pageNo);
// GetPDFPageCompositedPreview: found false when the page needs none.
[[nodiscard]] Result<EmbeddedPDFPageImage> pageCompositedPreview(
    const CompositedPreviewStores& stores, std::string_view path, int64_t pageNo, int64_t pixels);

}  // namespace tarvex::rendering
