// The one place where every subsystem's bound operations enter the operation table.
#pragma once

#include "core/operation_table.hpp"

namespace tarvex::shell {

void registerAllOperations(OperationTable& table);

}  // namespace tarvex::shell
