#include "shell/operations.hpp"

#include "documents/core_operations.hpp"
#include "documents/document_cache_operations.hpp"
#include "rendering/preview_file_server.hpp"
#include "shell/lifecycle.hpp"

namespace tarvex::shell {

void registerAllOperations(OperationTable& table) {
  registerShellOperations(table);
  documents::registerDocumentsCoreOperations(table);
  documents::registerDocumentCacheOperations(table);
  rendering::registerPreviewOperations(table);
}

}  // namespace tarvex::shell
