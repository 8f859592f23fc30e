// Handing the update over to a temporary copy of the updater.
//
// When the archive carries a new updater for the install folder, the run continues in a copy of
// the running program in the user's private temporary folder ("tarvex-updater-run-<pid>"), so
// the installed file is replaced like any other. The copy is created exclusively (never through
// a link or over an existing file) with mode 0600 and made executable for the owner only once
// it is complete. Copies of earlier runs are removed first.
// Thread rules: runs on the main thread before the update starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "tarvex_updater/updater_log.hpp"

namespace tarvex::updater {

inline constexpr std::string_view kTempUpdaterPrefix = "tarvex-updater-run-";

// The running program's file made absolute (what /proc/self/exe names; else `argv0` made
// absolute); empty when unknown.
[[nodiscard]] std::filesystem::path runningExecutablePath(std::string_view argv0);

// Removes every "tarvex-updater-run-*" in `folder` except `ownPath` (failures ignored).
void cleanOldTempUpdaters(const std::filesystem::path& folder,
                          const std::filesystem::path& ownPath);

// Copies the running program to "<folder>/tarvex-updater-run-<pid>".
[[nodiscard]] Result<std::filesystem::path> copySelfTo(const std::filesystem::path& folder,
                                                       pid_t pid);

enum class Handover { kContinueHere, kHandedOver };

// When the archive replaces the running updater: copies it, starts the copy with `args` in the
// install folder and returns kHandedOver (the caller ends with 0). A failing copy or start is
// logged and the run continues here, skipping the archive's updater entry.
[[nodiscard]] Handover relaunchFromTempIfNeeded(const std::filesystem::path& self,
                                                const std::filesystem::path& zip,
                                                const std::filesystem::path& installDir,
                                                const std::vector<std::string>& args,
                                                const UpdaterLog& log);

}  // namespace tarvex::updater
