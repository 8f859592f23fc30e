// The one place where every subsystem's bound operations enter the operation table, and where
// the subsystems are lent the files the program carries.
#pragma once

#include "core/app.hpp"
#include "core/operation_table.hpp"

namespace tarvex::shell {

void registerAllOperations(OperationTable& table);

// Lends the embedded asset store's files to the back end (`AppHooks::carriedFile`): the store
// path "plugins/<id>/<file>" is the asset "/plugins/<id>/<file>".
void installCarriedFiles(AppHooks& hooks);

}  // namespace tarvex::shell
