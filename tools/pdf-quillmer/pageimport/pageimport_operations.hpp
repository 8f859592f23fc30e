// The page-import subsystem's bound operation: the page calls it on every PDF it opens, to make
// the file's crop boxes physical (crop_boxes.hpp).
//
// Thread rules: runs on its caller's task; `stateMu` is taken only to register the result.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"

namespace tarvex::pageimport {

// EnsurePhysicalCropBoxes (path) → SaveResult {success, filePath, pageCount, message}.
[[nodiscard]] Result<SaveResult> EnsurePhysicalCropBoxes(App& app, std::string path);

// Adds "EnsurePhysicalCropBoxes" (path).
void registerPageImportOperations(OperationTable& table);

}  // namespace tarvex::pageimport
