#include "rendering/rendering_operations.hpp"

#include "core/services.hpp"
#include "rendering/composited_preview.hpp"
#include "rendering/page_images.hpp"
#include "rendering/preview_file_server.hpp"
#include "rendering/render_engine.hpp"
#include "rendering/saved_thumbnails.hpp"
#include "rendering/viewer_fonts.hpp"

namespace tarvex::rendering {

PreviewTokens previewTokensOf(App& app) {
  return {app.stateMu, app.pdfPreviewTokens};
}

Result<std::string> OpenPDFPreviewURL(App& app, std::string path) {
  return openPDFPreviewURLAt(previewTokensOf(app), app.hooks.ensureViewerFontFile, path,
                             PreviewClock::now());
}

PageImageStores pageImageStoresOf(App& app) {
  Services& services = app.services();
  return {services.documentCaches, services.previewContexts, services.pageImages,
          services.imageDecode};
}

Result<EmbeddedPDFPageImage> GetPDFPageMainImage(App& app, std::string path, int64_t pageNo) {
  return pageMainImage(pageImageStoresOf(app), path, pageNo);
}

Result<EmbeddedPDFPageImage> GetPDFPageListImage(App& app, std::string path, int64_t pageNo,
                                                 int64_t widthPx) {
  return pageListImage(pageImageStoresOf(app), path, pageNo, widthPx);
}

Result<std::vector<EmbeddedPDFThumbnail>> GetPDFEmbeddedThumbnails(App& app, std::string path) {
  return pageImageThumbnails(pageImageStoresOf(app), path);
}

Result<EmbeddedPDFThumbnail> GetPDFPageEmbeddedThumbnail(App& app, std::string path,
                                                         int64_t pageNo) {
  return pageImageThumbnail(pageImageStoresOf(app), path, pageNo);
}

CompositedPreviewStores compositedPreviewStoresOf(App& app) {
  Services& services = app.services();
  return {services.documentCaches, services.previewContexts, services.compositedPreviews,
          app.hooks.liveObjectEditPageBytes, nullptr};
}

Result<bool> GetPDFPageNeedsCompositedPreview(App& app, std::string path, int64_t pageNo) {
  return pageNeedsCompositedPreview(compositedPreviewStoresOf(app), path, pageNo);
}

Result<EmbeddedPDFPageImage> GetPDFPageCompositedPreview(App& app, std::string path, int64_t pageNo,
                                                         int64_t pixels) {
  return pageCompositedPreview(compositedPreviewStoresOf(app), path, pageNo, pixels);
}

void installRenderEngineHooks(AppHooks& hooks) {
  hooks.warmupRenderEngine = &warmupRenderEngineAsync;
  hooks.shutdownRenderEngine = &shutdownRenderEngine;
}

void installPreviewHooks(AppHooks& hooks) {
  auto fonts = std::make_shared<ViewerFontFiles>();
  hooks.ensureViewerFontFile = [fonts](const std::string& absolutePath) {
    return fonts->ensureViewerFontFile(absolutePath);
  };
  hooks.applySavedPageThumbnails = [](const std::filesystem::path& savedPdf,
                                      std::span<const PageItem> items) -> Result<int64_t> {
    auto count = applySavedPageThumbnails(savedPdf, items);
    if (!count) return std::unexpected(count.error());
    return count->written;
  };
}

void registerRenderingOperations(OperationTable& table) {
  table.add("OpenPDFPreviewURL", {"path"}, &OpenPDFPreviewURL);
  table.add("GetPDFPageMainImage", {"path", "pageNo"}, &GetPDFPageMainImage);
  table.add("GetPDFPageListImage", {"path", "pageNo", "width"}, &GetPDFPageListImage);
  table.add("GetPDFEmbeddedThumbnails", {"path"}, &GetPDFEmbeddedThumbnails);
  table.add("GetPDFPageEmbeddedThumbnail", {"path", "pageNo"}, &GetPDFPageEmbeddedThumbnail);
  table.add("GetPDFPageNeedsCompositedPreview", {"path", "pageNo"},
            &GetPDFPageNeedsCompositedPreview);
  table.add("GetPDFPageCompositedPreview", {"path", "pageNo", "pixels"},
            &GetPDFPageCompositedPreview);
}

}  // namespace tarvex::rendering
