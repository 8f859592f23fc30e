// The one place where every subsystem's bound operations enter the operation table, and where
// the subsystems are lent the files the program carries.
#pragma once

#include "core/app.hpp"
#include "core/operation_table.hpp"

namespace tarvex::shell {

void registerAllOperations(OperationTable& table);

// Installs the embedded asset store's files as the program's carried files in `services`: the
// store path "plugins/<id>/<file>" is the asset "/plugins/<id>/<file>".
void installCarriedFiles(Services& services);

}  // namespace tarvex::shell
