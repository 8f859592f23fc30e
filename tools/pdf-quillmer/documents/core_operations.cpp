/*
 * Binds the working-file clean-up by name, listing its arguments in call order.
 */
#include "documents/core_operations.hpp"

#include "core/working_files.hpp"

namespace tarvex::documents {

void registerDocumentsCoreOperations(OperationTable& table) {
  table.add("CleanupWorkingPDFs", {"paths", "pathsInUse"}, &CleanupWorkingPDFs);
}

}  // namespace tarvex::documents
