/*
 * Fills one operation table by passing it to each subsystem's registration function in turn, and
 * lends the embedded assets to the subsystems through a small adapter. The adapter turns a store
 * path into an asset URL and returns a view of the bytes it finds.
 */
#include "shell/operations.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_operations.hpp"
#include "core/services.hpp"
#include "documents/documents_operations.hpp"
#include "extensions/extensions_operations.hpp"
#include "imposition/imposition_operations.hpp"
#include "layers/layers_operations.hpp"
#include "pageimport/pageimport_operations.hpp"
#include "pageobjects/pageobjects_operations.hpp"
#include "pageops/pageops_operations.hpp"
#include "printing/printing_operations.hpp"
#include "printprep/printprep_operations.hpp"
#include "rendering/rendering_operations.hpp"
#include "shell/asset_store.hpp"
#include "shell/launch_files.hpp"
#include "shell/lifecycle.hpp"
#include "shell/update_operations.hpp"

namespace tarvex::shell {

// A subsystem whose registration is not called here has no operations in the table, however
// complete its own code is.
void registerAllOperations(OperationTable& table) {
  registerShellOperations(table);
  rendering::registerRenderingOperations(table);
  pageimport::registerPageImportOperations(table);
  documents::registerDocumentsOperations(table);
  pageops::registerPageOpsOperations(table);
  printprep::registerPrintPrepOperations(table);
  layers::registerLayersOperations(table);
  printing::registerPrintingOperations(table);
  imposition::bindImpositionOperations(table);
  pageobjects::registerPageObjectsOperations(table);
  registerLaunchFileOperations(table);
  extensions::registerExtensionsOperations(table);
  registerUpdateOperations(table);
  ai::registerAIOperations(table);
}

namespace {

class EmbeddedCarriedFiles final : public CarriedFileStore {
 public:
  std::optional<std::string_view> find(std::string_view storePath) const override {
    // Asset URLs start with a slash and store paths do not.
    std::string url = "/";
    url += storePath;
    const auto asset = embeddedAssets().find(url);
    if (!asset) return std::nullopt;
    // The view borrows the asset's bytes and copies nothing; it does not depend on the local
    // `url`. Its length comes from the asset, so zero bytes inside a file do not cut it short.
    return std::string_view(reinterpret_cast<const char*>(asset->bytes.data()),
                            asset->bytes.size());
  }
};

}  // namespace

void installCarriedFiles(Services& services) {
  // Hands over a factory and not a finished object; the lambda captures nothing, so it holds no
  // reference to `services`.
  services.carriedFiles.install([] { return std::make_unique<EmbeddedCarriedFiles>(); });
}

}  // namespace tarvex::shell
