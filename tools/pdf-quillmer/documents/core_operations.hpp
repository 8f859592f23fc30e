// The bound operations of the documents core (page records, save helpers, working files).
#pragma once

#include "core/operation_table.hpp"

namespace tarvex::documents {

// Adds "CleanupWorkingPDFs" (paths, pathsInUse).
void registerDocumentsCoreOperations(OperationTable& table);

}  // namespace tarvex::documents
