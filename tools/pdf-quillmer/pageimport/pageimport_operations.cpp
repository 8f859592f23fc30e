/*
 * Binds one operation-table entry to a thin adapter, which takes the file-info service and the
 * working-file list from the application and hands the path on by move.
 */
#include "pageimport/pageimport_operations.hpp"

#include <utility>

#include "core/services.hpp"
#include "core/working_file_operations.hpp"
#include "pageimport/crop_boxes.hpp"

namespace tarvex::pageimport {

Result<SaveResult> EnsurePhysicalCropBoxes(App& app, std::string path) {
  return ensurePhysicalCropBoxes(app.services().visibleInfo, workingFileList(app), std::move(path));
}

void registerPageImportOperations(OperationTable& table) {
  table.add("EnsurePhysicalCropBoxes", {"path"}, &EnsurePhysicalCropBoxes);
}

}  // namespace tarvex::pageimport
