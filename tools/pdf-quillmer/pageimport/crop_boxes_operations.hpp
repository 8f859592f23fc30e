// The bound operation that makes a file's crop boxes physical when the page opens it.
//
// The user's file is only read. A file without own crops answers its own (cleaned) path; any
// other answers a new working file "pdf-merge-crop-bake-*.pdf", created exclusively in the
// private work folder and registered in `App::workingFiles` at once, so the clean-up removes it
// with the tab that used it. Thread rules: runs on its caller's task; `stateMu` is taken only to
// register the result.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "core/page_item.hpp"

namespace tarvex::pageimport {

// EnsurePhysicalCropBoxes (path) → SaveResult {success, filePath, pageCount, message}.
[[nodiscard]] Result<SaveResult> EnsurePhysicalCropBoxes(App& app, std::string path);

// Adds "EnsurePhysicalCropBoxes" (path).
void registerCropBoxOperations(OperationTable& table);

}  // namespace tarvex::pageimport
