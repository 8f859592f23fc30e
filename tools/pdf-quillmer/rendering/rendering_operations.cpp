#include "rendering/rendering_operations.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>

#include <fmt/printf.h>

#include "base/trim_text.hpp"
#include "core/services.hpp"
#include "pdf/pdf_path_check.hpp"
#include "rendering/colour_mode.hpp"
#include "rendering/composited_preview.hpp"
#include "rendering/gray_conversion.hpp"
#include "rendering/near_gray.hpp"
#include "rendering/page_image_straight.hpp"
#include "rendering/page_images.hpp"
#include "rendering/page_main_image.hpp"
#include "rendering/preview_file_server.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/saved_thumbnails.hpp"
#include "rendering/viewer_fonts.hpp"

namespace tarvex::rendering {

PreviewTokens previewTokensOf(App& app) {
  return app.services().previewTokens();
}

Result<std::string> OpenPDFPreviewURL(App& app, std::string path) {
  return openPDFPreviewURLAt(previewTokensOf(app), viewerFileCall(app.services().viewerFonts.get()),
                             path, PreviewClock::now());
}

PageImageStores pageImageStoresOf(App& app) {
  Services& services = app.services();
  return {services.documentCaches, services.previewContexts, services.pageImages,
          services.imageDecode};
}

Result<EmbeddedPDFPageImage> GetPDFPageMainImage(App& app, std::string path, int pageNo) {
  return pageMainImage(pageImageStoresOf(app), path, pageNo);
}

Result<EmbeddedPDFPageImage> GetPDFPageListImage(App& app, std::string path, int pageNo,
                                                 int64_t widthPx) {
  return pageListImage(pageImageStoresOf(app), path, pageNo, widthPx);
}

Result<std::vector<EmbeddedPDFThumbnail>> GetPDFEmbeddedThumbnails(App& app, std::string path) {
  return pageImageThumbnails(pageImageStoresOf(app), path);
}

Result<EmbeddedPDFThumbnail> GetPDFPageEmbeddedThumbnail(App& app, std::string path, int pageNo) {
  return pageImageThumbnail(pageImageStoresOf(app), path, pageNo);
}

Result<int64_t> PreparePDFPageLookups(App& app, std::string path) {
  if (auto valid = pdf::validatePDFPath(path); !valid) return std::unexpected(valid.error());
  PreviewContextStore& documents = app.services().previewContexts;
  auto held = documents.lock();
  auto document = documents.previewPDFContextLocked(held, path);
  if (!document) return std::unexpected(document.error());
  return static_cast<int64_t>((*document)->pdf->getAllPages().size());
}

CompositedPreviewStores compositedPreviewStoresOf(App& app) {
  Services& services = app.services();
  return {services.documentCaches, services.previewContexts, services.compositedPreviews,
          livePageBytesCall(services.objectEdits.get()), nullptr};
}

Result<bool> GetPDFPageNeedsCompositedPreview(App& app, std::string path, int pageNo) {
  return pageNeedsCompositedPreview(compositedPreviewStoresOf(app), path, pageNo);
}

Result<EmbeddedPDFPageImage> GetPDFPageCompositedPreview(App& app, std::string path, int pageNo,
                                                         int64_t pixels) {
  return pageCompositedPreview(compositedPreviewStoresOf(app), path, pageNo, pixels);
}

ThumbnailRouteOf thumbnailRouteOf(App& app, std::string_view path) {
  // The chain's own order: the thumbnail the file stores, the page's single image, and only
  // then a render of the page with its annotations (the composited preview and the display
  // library's render draw the same). A question that fails leaves the page to the chain, which
  // asks it again in its own way.
  // The file's first pages are read straight from it, without a qpdf parse, where that reader
  // answers as the parse would: a scan's first card then waits for one page and its picture
  // rather than for qpdf's read of the whole cross-reference table. The routes are asked in
  // order on one task, which alone uses the reader.
  auto straight =
      std::make_shared<StraightPageReader>(path, app.services().previewContexts.openFailures());
  return [&app, path, straight](int64_t pageNo) {
    const PageImageStores images = pageImageStoresOf(app);
    auto stored = pageImageThumbnail(images, path, pageNo, straight.get());
    if (!stored) return ThumbnailRoute::unanswered;
    if (!stored->dataBase64.empty()) return ThumbnailRoute::leftToChain;
    // Only whether the page is a single image: its picture is the chain's to make, at the size
    // the chain asks for, and shrinking a scan to the preview's size here would hold up every
    // render of the request.
    auto main = pageHasMainImage(images, path, pageNo, straight.get());
    if (!main) return ThumbnailRoute::unanswered;
    if (*main) return ThumbnailRoute::leftToImage;
    return ThumbnailRoute::render;
  };
}

Result<std::vector<PageThumbnailRender>> GetPDFPageThumbnailRenders(App& app, std::string path,
                                                                    std::vector<int> pageNos,
                                                                    int64_t pixels,
                                                                    std::string encodingName) {
  auto encoding = thumbnailEncodingNamed(encodingName);
  if (!encoding) return std::unexpected(encoding.error());
  // A page left to its single image carries the list image the chain would ask for at this
  // size, made from the image its route question has just recognised.
  const PageListImageOf listImageOf =
      [&app, &path](int64_t pageNo, int64_t px) -> std::optional<EmbeddedPDFPageImage> {
    auto image = pageListImage(pageImageStoresOf(app), path, pageNo, px);
    if (!image) return std::nullopt;
    return std::move(*image);
  };
  return renderPageThumbnails(path, {pageNos.begin(), pageNos.end()}, pixels,
                              thumbnailRouteOf(app, path), listImageOf, *encoding);
}

Result<std::vector<std::string>> CheckGrayConversion(App&, std::string path,
                                                     std::vector<int> pageNos) {
  if (auto st = pdf::validatePDFPath(path); !st) return std::unexpected(st.error());
  const std::vector<int64_t> pages(pageNos.begin(), pageNos.end());
  return grayConversionLeftovers(std::filesystem::path(trimWhiteSpace(path)), pages);
}

Result<ColorModeInfo> GetPDFColorMode(App& app, std::string path, int pageNo) {
  // Every page number keeps its own key ("path#0" and "path#-1" are two entries).
  return getPDFColorMode(app.services().colourModes, app.services().previewContexts, path, pageNo);
}

Result<bool> IsPDFPageNearGray(App& app, std::string path, int pageNo, int64_t tolerance) {
  const int tol = static_cast<int>(std::clamp<int64_t>(tolerance, 0, 100));
  return isPDFPageNearGray(app.services().nearGray, path, std::max(0, pageNo), tol);
}

Result<std::vector<NearGrayVerdict>> ArePDFPagesNearGray(App& app, std::string path,
                                                         std::vector<int> pageNos,
                                                         int64_t tolerance) {
  const int tol = static_cast<int>(std::clamp<int64_t>(tolerance, 0, 100));
  return arePDFPagesNearGray(app.services().nearGray, path, {pageNos.begin(), pageNos.end()}, tol);
}

void emitMeasureProgress(const App& app, std::string_view event, std::string_view firstMessage,
                         std::string_view message, int done, int total) {
  if (total <= 0) return;
  done = std::clamp(done, 0, total);
  const double percent = static_cast<double>(done) / total * 100.0;
  const std::string text = done == 0 ? fmt::sprintf(std::string(firstMessage), total)
                                     : fmt::sprintf(std::string(message), done, total);
  app.emit(
      event,
      nlohmann::json{{"current", done}, {"total", total}, {"percent", percent}, {"message", text}});
}

Result<std::vector<FooterNumberShift>> MeasureFooterNumberShifts(
    App& app, std::vector<FooterNumberShiftRequest> requests) {
  return measureFooterNumberShifts(requests, [&app](int done, int total) {
    emitMeasureProgress(app, "footer-center:progress", "쪽번호 계산 준비… (0/%d)",
                        "쪽번호 계산 중… (%d/%d)", done, total);
  });
}

DeskewImageSeam deskewImageSeamOf(App& app) {
  Services& services = app.services();
  DeskewImageSeam seam;
  // The same answer and cache as the preview's main image, so a page measured first is not
  // extracted again when it is shown, and the measure sees the image the preview shows.
  seam.payload = [stores = pageImageStoresOf(app)](
                     std::string_view path, int64_t pageNo) -> std::optional<DeskewImagePayload> {
    auto image = pageMainImage(stores, path, pageNo);
    if (!image || !image->found || image->dataBase64.empty()) return std::nullopt;
    return DeskewImagePayload{std::move(image->dataBase64), image->contentRotation,
                              image->contentSkew};
  };
  seam.decode = [](std::string_view dataBase64) { return decodePageImagePixels(dataBase64); };
  seam.holdDecodeLock = [&services] { return services.imageDecode.hold(); };
  return seam;
}

Result<std::vector<ScanDeskewResult>> MeasureScanDeskew(App& app,
                                                        std::vector<ScanDeskewRequest> requests) {
  return measureScanDeskew(requests, deskewImageSeamOf(app), [&app](int done, int total) {
    emitMeasureProgress(app, "scan-deskew:progress", "기울기 계산 준비… (0/%d)",
                        "기울기 계산 중… (%d/%d)", done, total);
  });
}

namespace {

// The process's engine gate (render_engine.hpp): whichever engine is installed when asked.
class InstalledRenderEngine final : public RenderEngineService {
 public:
  void warmUp() override { warmupRenderEngineAsync(); }
  void shutDown() override { shutdownRenderEngine(); }
};

class RepairedViewerFonts final : public ViewerFontService {
 public:
  std::string viewerFile(const std::string& absolutePath) override {
    return files_.ensureViewerFontFile(absolutePath);
  }

 private:
  ViewerFontFiles files_;
};

class SavedPageThumbnails final : public SavedThumbnailService {
 public:
  Result<int64_t> attachThumbnails(QPDF& document, std::span<const PageItem> items) override {
    // The save hands its merged document (or its copy of the one source): pages as copied.
    auto count = attachSavedPageThumbnails(document, items, SavedPagesOrigin::copiedFromItems);
    if (!count) return std::unexpected(count.error());
    return count->written;
  }
};

}  // namespace

void installRenderingServices(Services& services) {
  services.renderEngine.install([] { return std::make_unique<InstalledRenderEngine>(); });
  services.viewerFonts.install([] { return std::make_unique<RepairedViewerFonts>(); });
  services.savedThumbnails.install([] { return std::make_unique<SavedPageThumbnails>(); });
}

void registerRenderingOperations(OperationTable& table) {
  table.add("OpenPDFPreviewURL", {"path"}, &OpenPDFPreviewURL);
  table.add("GetPDFPageMainImage", {"path", "pageNo"}, &GetPDFPageMainImage);
  table.add("GetPDFPageListImage", {"path", "pageNo", "width"}, &GetPDFPageListImage);
  table.add("GetPDFEmbeddedThumbnails", {"path"}, &GetPDFEmbeddedThumbnails);
  table.add("GetPDFPageEmbeddedThumbnail", {"path", "pageNo"}, &GetPDFPageEmbeddedThumbnail);
  table.add("PreparePDFPageLookups", {"path"}, &PreparePDFPageLookups);
  table.add("GetPDFPageNeedsCompositedPreview", {"path", "pageNo"},
            &GetPDFPageNeedsCompositedPreview);
  table.add("GetPDFPageCompositedPreview", {"path", "pageNo", "pixels"},
            &GetPDFPageCompositedPreview);
  table.add("GetPDFPageThumbnailRenders",
            {"path", binding::list("pageNos", kMaxThumbnailRenderPages), "pixels", "encoding"},
            &GetPDFPageThumbnailRenders);
  table.add("GetPDFColorMode", {"path", "pageNo"}, &GetPDFColorMode);
  table.add("CheckGrayConversion", {"path", binding::list("pageNos", kMaxPageListEntries)},
            &CheckGrayConversion);
  table.add("IsPDFPageNearGray", {"path", "pageNo", "tolerance"}, &IsPDFPageNearGray);
  table.add("ArePDFPagesNearGray",
            {"path", binding::list("pageNos", kMaxNearGrayPages), "tolerance"},
            &ArePDFPagesNearGray);
  table.add("MeasureFooterNumberShifts", {binding::list("requests", kMaxPageListEntries)},
            &MeasureFooterNumberShifts);
  table.add("MeasureScanDeskew", {binding::list("requests", kMaxPageListEntries)},
            &MeasureScanDeskew);
}

}  // namespace tarvex::rendering
