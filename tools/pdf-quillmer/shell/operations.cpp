#include "shell/operations.hpp"

#include "documents/core_operations.hpp"
#include "documents/document_cache_operations.hpp"
#include "documents/image_input.hpp"
#include "documents/open_files.hpp"
#include "documents/save_commands.hpp"
#include "pageimport/crop_boxes_operations.hpp"
#include "rendering/preview_file_server.hpp"
#include "shell/launch_files.hpp"
#include "shell/lifecycle.hpp"

namespace tarvex::shell {

void registerAllOperations(OperationTable& table) {
  registerShellOperations(table);
  documents::registerDocumentsCoreOperations(table);
  documents::registerDocumentCacheOperations(table);
  rendering::registerPreviewOperations(table);
  documents::registerOpenFilesOperations(table);
  documents::registerImageInputOperations(table);
  registerLaunchFileOperations(table);
  documents::registerSaveOperations(table);
  pageimport::registerCropBoxOperations(table);
}

}  // namespace tarvex::shell
