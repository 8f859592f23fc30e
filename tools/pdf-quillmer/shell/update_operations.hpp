// The update client's bound operations: the checks the page asks for, and the update that hands
// the program over to the updater and quits.
//
// Once the updater has started, closing is confirmed (the page asked about unsaved tabs before it
// called), the window state is saved, and a background task asks the shell to quit after 400 ms
// and ends the process with exit code 0 after 1.2 s in any case, through the one exit path:
// the updater waits for this process to end before it replaces the files.
// Thread rules: the operations run on the caller's task; the quit task is detached.
#pragma once

#include <string>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/operation_table.hpp"
#include "update/update_check.hpp"

namespace tarvex::shell {

[[nodiscard]] update::UpdateCheckResult CheckForUpdate(App& app);
[[nodiscard]] Status DownloadAndStartUpdate(App& app);
[[nodiscard]] std::string GetUpdateServerURL(App& app);

void registerUpdateOperations(OperationTable& table);

}  // namespace tarvex::shell
