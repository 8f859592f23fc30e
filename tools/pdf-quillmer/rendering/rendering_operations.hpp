// The rendering subsystem's place in the application: its bound operation, the engine gate's
// hooks and the preview handler over `App`'s token registry.
//
// Thread rules: as preview_file_server.hpp and render_engine.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/page_image_store.hpp"
#include "rendering/preview_file_server_httplib.hpp"

namespace tarvex::rendering {

// `App::pdfPreviewTokens` under `App::stateMu`.
PreviewTokens previewTokensOf(App& app);

// The URL path of a fresh token for the PDF at `path`; the file served is the viewer copy that
// `App::hooks.ensureViewerFontFile` names, or the file itself when the hook is unset.
[[nodiscard]] Result<std::string> OpenPDFPreviewURL(App& app, std::string path);

// Page images of scanned pages and the thumbnails files store (page_images.hpp).
[[nodiscard]] Result<EmbeddedPDFPageImage> GetPDFPageMainImage(App& app, std::string path,
                                                               int64_t pageNo);
[[nodiscard]] Result<EmbeddedPDFPageImage> GetPDFPageListImage(App& app, std::string path,
                                                               int64_t pageNo, int64_t widthPx);
[[nodiscard]] Result<std::vector<EmbeddedPDFThumbnail>> GetPDFEmbeddedThumbnails(App& app,
                                                                                 std::string path);
[[nodiscard]] Result<EmbeddedPDFThumbnail> GetPDFPageEmbeddedThumbnail(App& app, std::string path,
                                                                       int64_t pageNo);

// Composited previews (composited_preview.hpp); an edited page is rendered from the bytes of
// `App::hooks.liveObjectEditPageBytes`.
[[nodiscard]] Result<bool> GetPDFPageNeedsCompositedPreview(App& app, std::string path,
                                                            int64_t pageNo);
[[nodiscard]] Result<EmbeddedPDFPageImage> GetPDFPageCompositedPreview(App& app, std::string path,
                                                                       int64_t pageNo,
                                                                       int64_t pixels);

// Sets the hooks' `warmupRenderEngine` and `shutdownRenderEngine` to the installed engine's
// warm-up and shut-down; given before `NewApp`, which starts the warm-up through them.
void installRenderEngineHooks(AppHooks& hooks);

// Sets the hooks of viewer font repair (the preview URL, the whole-file transfer and the save
// show and write a file's repaired copy) and of the thumbnails the save writes into files.
void installPreviewHooks(AppHooks& hooks);

// Adds "OpenPDFPreviewURL" (path) and the page-image operations above.
void registerRenderingOperations(OperationTable& table);

}  // namespace tarvex::rendering
