// The rendering subsystem's place in the application: its bound operation, the engine gate's
// hooks and the preview handler over `App`'s token registry.
//
// Thread rules: as preview_file_server.hpp and render_engine.hpp.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "rendering/preview_file_server_httplib.hpp"

namespace tarvex::rendering {

// `App::pdfPreviewTokens` under `App::stateMu`.
PreviewTokens previewTokensOf(App& app);

// The URL path of a fresh token for the PDF at `path`; the file served is the viewer copy that
// `App::hooks.ensureViewerFontFile` names, or the file itself when the hook is unset.
[[nodiscard]] Result<std::string> OpenPDFPreviewURL(App& app, std::string path);

// Sets the hooks' `warmupRenderEngine` and `shutdownRenderEngine` to the installed engine's
// warm-up and shut-down; given before `NewApp`, which starts the warm-up through them.
void installRenderEngineHooks(AppHooks& hooks);

// Adds "OpenPDFPreviewURL" (path).
void registerRenderingOperations(OperationTable& table);

}  // namespace tarvex::rendering
