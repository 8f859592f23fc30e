/*
 * Thin adapters that turn an `App` into the guarded list the registry functions work on, so
 * neither entry point locks `stateMu` itself.
 */
#include "core/working_file_operations.hpp"

#include <utility>

#include "core/services.hpp"

namespace tarvex {
namespace {

constexpr const char* kNoAppMessage = "앱이 준비되지 않았습니다";

}  // namespace

Status trackEditResultPDF(App* app, std::string_view path) {
  if (app == nullptr) return fail(ErrorKind::internal, kNoAppMessage);
  registerEditResultPDF(workingFileList(*app), path);
  return ok();
}

Status CleanupWorkingPDFs(App& app, std::vector<std::string> paths,
                          std::vector<std::string> pathsInUse) {
  // The hook is built anew on each call, so a service installed later is used from the next
  // clean-up on.
  return cleanupWorkingPDFs(workingFileList(app),
                            discardWorkspacesCall(app.services().objectEdits.get()),
                            std::move(paths), std::move(pathsInUse));
}

}  // namespace tarvex
