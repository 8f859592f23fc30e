#include "shell/operations.hpp"

#include "documents/documents_operations.hpp"
#include "pageimport/pageimport_operations.hpp"
#include "pageops/pageops_operations.hpp"
#include "rendering/rendering_operations.hpp"
#include "shell/launch_files.hpp"
#include "shell/lifecycle.hpp"

namespace tarvex::shell {

void registerAllOperations(OperationTable& table) {
  registerShellOperations(table);
  rendering::registerRenderingOperations(table);
  pageimport::registerPageImportOperations(table);
  documents::registerDocumentsOperations(table);
  pageops::registerPageOpsOperations(table);
  registerLaunchFileOperations(table);
}

}  // namespace tarvex::shell
