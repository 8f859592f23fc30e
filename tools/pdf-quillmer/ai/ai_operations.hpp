// The AI subsystem's bound operations: reading and saving the user's AI connections.
//
// The settings answered to the page never hold a key; a save takes keys in and answers what a
// read answers. Both read the files anew (see ai_settings.hpp).
// Thread rules: each operation runs on its caller's task; saves serialise on the settings'
// own lock, nothing of App is locked.
#pragma once

#include "ai/ai_settings.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"

namespace tarvex::ai {

[[nodiscard]] Result<AIConnectionSettings> GetAIConnectionSettings(App& app);
[[nodiscard]] Result<AIConnectionSettings> SaveAIConnectionSettings(App& app,
                                                                    AIConnectionSettings settings);

// Adds the operations above by their names.
void registerAIOperations(OperationTable& table);

}  // namespace tarvex::ai
