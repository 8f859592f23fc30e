#include "rendering/rendering_operations.hpp"

#include "rendering/preview_file_server.hpp"
#include "rendering/render_engine.hpp"

namespace tarvex::rendering {

PreviewTokens previewTokensOf(App& app) {
  return {app.stateMu, app.pdfPreviewTokens};
}

Result<std::string> OpenPDFPreviewURL(App& app, std::string path) {
  return openPDFPreviewURLAt(previewTokensOf(app), app.hooks.ensureViewerFontFile, path,
                             PreviewClock::now());
}

void installRenderEngineHooks(AppHooks& hooks) {
  hooks.warmupRenderEngine = &warmupRenderEngineAsync;
  hooks.shutdownRenderEngine = &shutdownRenderEngine;
}

void registerRenderingOperations(OperationTable& table) {
  table.add("OpenPDFPreviewURL", {"path"}, &OpenPDFPreviewURL);
}

}  // namespace tarvex::rendering
